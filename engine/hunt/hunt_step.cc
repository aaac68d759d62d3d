// The step algorithms: what a step reads, and which pass it takes. A step
// after a list reads only its candidates' offsets of the new snapshot; a
// step that keeps every offset copies the snapshot; any other step is a
// full pass (hunt_pass.cc).
#include "engine/hunt/hunt_step.h"

#include <algorithm>
#include <bit>
#include <map>
#include <new>
#include <optional>

#include "engine/hunt/hunt_follow.h"
#include "engine/hunt/hunt_step_view.h"
#include "engine/hunt/hunt_step_writer.h"
#include "engine/hunt/hunt_text_step.h"
#include "engine/hunt/hunt_words.h"
#include "engine/hunt/offset_map.h"
#include "engine/hunt/snapshot_store.h"
#include "engine/hunt/text_scan.h"
#include "engine/io/input_reading.h"
#include "engine/io/random_access_reader.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/read_pipeline.h"
#include "engine/pipeline/work_crew.h"

namespace vantrel {
namespace {

constexpr std::size_t kRecordBatch = 32768;
// Records of a list that are worth a thread of their own.
constexpr std::size_t kRecordsPerThread = 4096;
// The most bytes of a snapshot one read of a list step takes at once.
constexpr std::uint64_t kSpanBytes = 16 * 1024;

// The list of the previous step as the new snapshot places it, where the
// step follows the list (`follow`, hunt_follow.h) and some of its bytes
// moved: *moved the records (each key at its candidate's new offset, in key
// order; a candidate whose bytes are not found again keeps its offset, and
// of two that land on one key the first is kept), *from each record's offset
// before. Both empty where nothing moved or the list is not followed.
HuntResult followMoves(const StepContext& context, const StepFollow& follow,
                       RandomAccessReader& before, RandomAccessReader& snapshot,
                       std::vector<unsigned char>* moved, std::vector<std::uint64_t>* from) {
  const std::uint64_t records = before.size() / kRecordBytes;
  if (records == 0 || records > kMostFollowedRecords || !follow.followsList())
    return HuntResult::success();
  std::vector<unsigned char> list(static_cast<std::size_t>(records) * kRecordBytes);
  IoFailure failure;
  if (!before.read(0, list.data(), list.size(), &failure))
    return HuntResult::failure(before.path(), failure);
  // Each record's new place, from its place's sides (looked up, not held:
  // the follow holds them once for both kinds).
  const auto placeOf = [&](std::size_t k, std::uint64_t* p, Encoding* e,
                           std::optional<std::uint64_t>* to) {
    const std::uint64_t key = loadWord(&list[k * kRecordBytes]);
    if ((key & 31) >= static_cast<std::uint64_t>(kEncodingCount)) return false;
    *e = static_cast<Encoding>(key & 31);
    *p = key >> 5;
    *to = OffsetMap::placeOf(follow.sides(*p, static_cast<std::uint64_t>(encodingWidth(*e))));
    return true;
  };
  bool shifted = false;
  for (std::size_t k = 0; k < records && !shifted; ++k) {
    std::uint64_t p = 0;
    Encoding e = Encoding::U8;
    std::optional<std::uint64_t> to;
    if (!placeOf(k, &p, &e, &to))
      return HuntResult::failure(before.path(), {"read", "the list is damaged"});
    shifted = to && *to != p;
  }
  if (!shifted) return HuntResult::success();
  struct Placed {
    std::uint64_t key, value, old;
  };
  std::vector<Placed> placed;
  placed.reserve(static_cast<std::size_t>(records));
  for (std::size_t k = 0; k < records; ++k) {
    const std::uint64_t value = loadWord(&list[k * kRecordBytes + 8]);
    std::uint64_t p = 0;
    Encoding e = Encoding::U8;
    std::optional<std::uint64_t> to;
    if (!placeOf(k, &p, &e, &to))
      return HuntResult::failure(before.path(), {"read", "the list is damaged"});
    const auto width = static_cast<std::uint64_t>(encodingWidth(e));
    // A new place is taken only where a step could have found it: at a
    // multiple of the alignment, the value wholly inside the snapshot.
    const bool fits = to && *to < (std::uint64_t{1} << 58) &&
                      *to % static_cast<std::uint64_t>(context.folder.align) == 0 &&
                      *to <= snapshot.size() && snapshot.size() - *to >= width;
    const std::uint64_t q = fits ? *to : p;
    placed.push_back({recordKey(q, e), value, p});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.key < b.key; });
  placed.erase(std::unique(placed.begin(), placed.end(),
                           [](const Placed& a, const Placed& b) { return a.key == b.key; }),
               placed.end());
  moved->resize(placed.size() * kRecordBytes);
  from->resize(placed.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    storeWord(&(*moved)[k * kRecordBytes], placed[k].key);
    storeWord(&(*moved)[k * kRecordBytes + 8], placed[k].value);
    (*from)[k] = placed[k].old;
  }
  return HuntResult::success();
}

// The step's moves file, and how many moved by how much.
HuntResult writeMoves(const StepContext& context, int number, const FileIdentity& input,
                      const std::vector<unsigned char>& records, StepState* out) {
  IoFailure failure;
  const std::string movesPath = context.files.path(number, "moves");
  const FileIdentity inputs[] = {input};
  std::unique_ptr<ReportFile> file = context.access.createReport(movesPath, inputs, &failure);
  if (!file) return HuntResult::failure(movesPath, failure);
  keepWithStep(context, *file);  // the synced hunt.txt will name it
  if (!file->write(reinterpret_cast<const char*>(records.data()), records.size(), &failure) ||
      !file->close(&failure))
    return HuntResult::failure(movesPath, failure);
  std::map<std::int64_t, std::uint64_t> by;
  for (std::size_t k = 0; k < records.size(); k += kRecordBytes) {
    const std::uint64_t now = loadWord(&records[k]) >> 5;
    const std::uint64_t was = loadWord(&records[k + 8]);
    ++by[static_cast<std::int64_t>(now - was)];
  }
  out->moved = records.size() / kRecordBytes;
  out->shifts.clear();
  for (const auto& [shift, count] : by) out->shifts.push_back({shift, count});
  std::stable_sort(out->shifts.begin(), out->shifts.end(),
                   [](const StepShift& a, const StepShift& b) { return a.count > b.count; });
  if (out->shifts.size() > kMostShifts) out->shifts.resize(kMostShifts);
  return HuntResult::success();
}

// A step after one whose candidates are a list: only their offsets of the
// new snapshot are read.
// *movesOut gets the records of the step's moves file for the candidates
// that moved.
HuntResult listPass(const StepContext& context, std::unique_ptr<InputFile> snapshotFile,
                    const std::string& path, const StepState& previous, const StepFollow& follow,
                    const ScanPlan& plan, int number, ProgressSink& progress, StepState* out,
                    std::vector<unsigned char>* movesOut) {
  IoFailure failure;
  const FileIdentity inputs[] = {snapshotFile->identity()};
  RandomAccessReader snapshot(context.access, path, std::move(snapshotFile));
  RandomAccessReader* whole = nullptr;
  HuntResult checked = context.files.wholeList(previous, &whole);
  if (!checked.ok()) return checked;
  RandomAccessReader& before = *whole;
  const std::string listPath = context.files.path(number, "list");
  std::unique_ptr<ReportFile> list = context.access.createReport(listPath, inputs, &failure);
  if (!list) return HuntResult::failure(listPath, failure);
  keepWithStep(context, *list);  // the synced hunt.txt will name it
  StepWriter writer(ScanOutput::Sparse, 0, 0, list.get(), nullptr, nullptr, ~std::uint64_t{0});
  std::uint64_t records = before.size() / kRecordBytes;
  const std::uint64_t size = snapshot.size();
  // Where the previous snapshot is kept, the candidates are looked for where
  // its bytes went: `moved` holds the list as it is then tested, each record
  // at its new place, and `from` each one's offset before.
  std::vector<unsigned char> moved;
  std::vector<std::uint64_t> from;
  HuntResult followed = followMoves(context, follow, before, snapshot, &moved, &from);
  if (!followed.ok()) return followed;
  const bool moving = !from.empty();
  if (moving) records = from.size();
  ChunkSchedule schedule(records, 1);
  progress.beginProgress(schedule.progressMax());
  // Batches as long as the list needs, no longer: a short list (a save
  // file's few candidates) touches no more memory than it holds.
  const auto batchRecords = static_cast<std::size_t>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(kRecordBatch, records), 1));
  std::vector<unsigned char> in(batchRecords * kRecordBytes), outBytes(batchRecords * kRecordBytes);
  // A slice of a batch's records: those that still hold go to its own part of
  // outBytes (record k to k, or before). Candidates close together share a
  // read of the snapshot; a lone one reads its own few bytes.
  struct Slice {
    std::size_t from = 0, to = 0, kept = 0;
    std::uint64_t pastEnd = 0;
    bool damaged = false, failed = false;
    IoFailure failure;
    std::vector<unsigned char> span;
    std::uint64_t spanStart = 0, spanLength = 0;
    std::vector<unsigned char> moves;  // records of the step's moves file
  };
  std::uint64_t batchStart = 0;
  const auto evaluate = [&](Slice& slice) {
    for (std::size_t k = slice.from; k < slice.to; ++k) {
      const std::uint64_t key = loadWord(&in[k * kRecordBytes]);
      const std::uint64_t old = loadWord(&in[k * kRecordBytes + 8]);
      const auto e = static_cast<int>(key & 31);
      const std::uint64_t p = key >> 5;
      if (e >= kEncodingCount) {
        slice.damaged = true;
        return;
      }
      const EncodingTest& t = plan.tests[e];
      const int width = encodingWidth(static_cast<Encoding>(e));
      const auto w = static_cast<std::uint64_t>(width);
      if (p + w > size) {
        ++slice.pastEnd;
        continue;
      }
      if (((plan.active >> e) & 1) == 0) continue;
      if (p < slice.spanStart || p + w > slice.spanStart + slice.spanLength) {
        std::uint64_t end = p + w;
        for (std::size_t j = k + 1; j < slice.to; ++j) {
          const std::uint64_t next = loadWord(&in[j * kRecordBytes]);
          const std::uint64_t q = next >> 5;
          const auto f = static_cast<int>(next & 31);
          if (q < p || f >= kEncodingCount) break;
          const std::uint64_t qEnd =
              q + static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(f)));
          if (qEnd - p > kSpanBytes) break;
          if (qEnd <= size) end = std::max(end, qEnd);
        }
        slice.spanLength = 0;
        if (!snapshot.readExact(p, slice.span.data(), static_cast<std::size_t>(end - p),
                                &slice.failure)) {
          slice.failed = true;
          return;
        }
        slice.spanStart = p;
        slice.spanLength = end - p;
      }
      const std::uint64_t value =
          rawValueAt(&slice.span[static_cast<std::size_t>(p - slice.spanStart)], width, t.order);
      if (!huntHolds(t, old, value)) continue;
      const std::size_t to = slice.from + slice.kept++;
      storeWord(&outBytes[to * kRecordBytes], key);
      storeWord(&outBytes[to * kRecordBytes + 8], value);
      if (moving && from[static_cast<std::size_t>(batchStart) + k] != p) {
        unsigned char record[kRecordBytes];
        storeWord(record, key);
        storeWord(record + 8, from[static_cast<std::size_t>(batchStart) + k]);
        slice.moves.insert(slice.moves.end(), record, record + kRecordBytes);
      }
    }
  };
  // Many candidates are read on several threads at once, where the snapshot
  // can be read at any offset from several of them.
  const bool positioned = snapshot.file() && snapshot.file()->positionedReads();
  const int threads = !positioned ? 1
                      : context.options.threads != HuntOptions::kAutomatic
                          ? std::max(context.options.threads, 1)
                          : std::min(usableProcessors(), 8);
  std::vector<Slice> slices(static_cast<std::size_t>(threads));
  WorkCrew crew(threads);
  for (std::uint64_t done = 0; done < records;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(batchRecords, records - done));
    batchStart = done;
    if (moving)
      std::copy_n(moved.begin() + static_cast<std::ptrdiff_t>(done * kRecordBytes),
                  n * kRecordBytes, in.begin());
    else if (!before.read(done * kRecordBytes, in.data(), n * kRecordBytes, &failure))
      return HuntResult::failure(before.path(), failure);
    const std::size_t parts =
        std::clamp<std::size_t>(n / kRecordsPerThread, 1, static_cast<std::size_t>(threads));
    for (std::size_t k = 0; k < parts; ++k) {
      Slice& slice = slices[k];
      slice.from = n * k / parts;
      slice.to = n * (k + 1) / parts;
      slice.kept = 0;
      slice.pastEnd = 0;
      slice.damaged = slice.failed = false;
      slice.spanLength = 0;
      // Here, where a shortage of memory is the step's, not a thread's.
      if (slice.span.empty()) slice.span.resize(kSpanBytes);
      slice.moves.clear();
      if (moving) slice.moves.reserve((slice.to - slice.from) * kRecordBytes);
    }
    crew.run(parts, [&](std::size_t k) { evaluate(slices[k]); });
    for (std::size_t k = 0; k < parts; ++k) {
      const Slice& slice = slices[k];
      if (slice.damaged) return HuntResult::failure(before.path(), {"read", "the list is damaged"});
      if (slice.failed) return HuntResult::failure(path, slice.failure);
      out->pastEnd += slice.pastEnd;
      movesOut->insert(movesOut->end(), slice.moves.begin(), slice.moves.end());
      if (slice.kept != 0 &&
          !writer.write(reinterpret_cast<const char*>(&outBytes[slice.from * kRecordBytes]),
                        slice.kept * kRecordBytes, &failure))
        return HuntResult::failure(listPath, failure);
    }
    done += n;
    schedule.advanceTo(done, progress);
  }
  if (snapshot.file() && !sameSizeAsMeasured(*snapshot.file(), &failure))
    return HuntResult::failure(path, failure);
  if (!writer.finish(&failure) || !list->close(&failure))
    return HuntResult::failure(listPath, failure);
  out->kind = StepKind::List;
  out->layout = 0;
  for (int e = 0; e < kFixedEncodingCount; ++e) {
    out->counts[e] = writer.counts()[e];
    out->hashes[e] = writer.hashes()[e];
  }
  return HuntResult::success();
}

// A step with no fixed-width encoding to follow: an empty list of them.
HuntResult emptyList(const StepContext& context, const FileIdentity& input, int number,
                     bool durable, StepState* out) {
  IoFailure failure;
  const std::string listPath = context.files.path(number, "list");
  const FileIdentity inputs[] = {input};
  std::unique_ptr<ReportFile> list = context.access.createReport(listPath, inputs, &failure);
  if (!list) return HuntResult::failure(listPath, failure);
  if (durable) keepWithStep(context, *list);
  if (!list->close(&failure)) return HuntResult::failure(listPath, failure);
  out->kind = StepKind::List;
  out->layout = 0;
  out->dataStep = 0;
  for (int e = 0; e < kFixedEncodingCount; ++e) {
    out->counts[e] = 0;
    out->hashes[e] = layoutSeed(e);
  }
  return HuntResult::success();
}

}  // namespace

void keepWithStep(const StepContext& context, ReportFile& file) {
  if (!context.batch)
    file.keepDurable();
  else
    (void)file.syncIn(*context.batch, BatchNaming::BeforeSync);  // else synced by close()
}

// A first step that keeps every offset: the snapshot's first `positions`
// bytes copied as they are, a block at a time (each block read once into
// the buffer it is written from), with the run's progress and its check
// that the snapshot did not change while it was read.
HuntResult copyPass(const StepContext& context, InputFile& snapshot, const std::string& path,
                    std::uint64_t positions, int number, ProgressSink& progress) {
  constexpr std::size_t kBlock = 1024 * 1024;
  IoFailure failure;
  const std::string dataPath = context.files.path(number, "data");
  const FileIdentity inputs[] = {snapshot.identity()};
  std::unique_ptr<ReportFile> data = context.access.createReport(dataPath, inputs, &failure);
  if (!data) return HuntResult::failure(dataPath, failure);
  const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
  if (!block) return HuntResult::refused(HuntFailure::OutOfMemory, "");
  ChunkSchedule schedule(positions, 1);
  progress.beginProgress(schedule.progressMax());
  for (std::uint64_t done = 0; done < positions;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, positions - done));
    if (!readFully(snapshot, {block.get(), n}, &failure)) return HuntResult::failure(path, failure);
    if (!data->write(reinterpret_cast<const char*>(block.get()), n, &failure))
      return HuntResult::failure(dataPath, failure);
    done += n;
    schedule.advanceTo(done, progress);
  }
  if (!sameSizeAsMeasured(snapshot, &failure)) return HuntResult::failure(path, failure);
  if (!data->close(&failure)) return HuntResult::failure(dataPath, failure);
  return HuntResult::success();
}

HuntResult runStep(const StepContext& context, const std::string& path, const HuntTest& test,
                   ProgressSink& progress, StepState* out) {
  const bool first = context.folder.steps.empty();
  const int number = static_cast<int>(context.folder.steps.size()) + 1;
  switch (stepTestFit(test.kind, first)) {
    case StepTestFit::Fits:
      break;
    case StepTestFit::NeedsPrevious:
      return HuntResult::refused(HuntFailure::Request,
                                 "'" + test.text +
                                     "': the first step has no previous value; its "
                                     "test is a number, a range or any");
    case StepTestFit::AnyOnlyAtStart:
      return HuntResult::refused(
          HuntFailure::Request, "'any' is only for start: a later step keeps what passes its test");
  }
  IoFailure failure;
  std::unique_ptr<InputFile> snapshot = context.access.openInput(path, &failure);
  if (!snapshot) return HuntResult::failure(path, failure);

  StepState step;
  step.info = {number, path, test.text, snapshot->size()};
  const StepState* previous = first ? nullptr : &context.folder.steps.back();
  EncodingSet had = 0;
  if (first) {
    had = context.folder.encodings;
  } else {
    for (int e = 0; e < kEncodingCount; ++e)
      if (previous->counts[e] != 0) had |= EncodingSet{1} << e;
  }
  step.before = first ? 0 : had;

  auto plan = std::make_unique<ScanPlan>();
  plan->align = context.folder.align;
  plan->relation = isRelationTest(test.kind);
  plan->path = context.options.path;
  EncodingSet textActive = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (((had >> e) & 1) == 0) continue;
    if (!compileTest(test, static_cast<Encoding>(e), &plan->tests[e]))
      step.cannotHold |= EncodingSet{1} << e;
    else if (isTextEncoding(static_cast<Encoding>(e)))
      textActive |= EncodingSet{1} << e;
    else
      plan->active |= EncodingSet{1} << e;
  }
  const std::uint64_t size = snapshot->size();
  step.limit = first ? size : std::min(size, previous->limit);
  plan->limit = step.limit;

  // Candidates of the previous step that the new snapshot is too short for.
  if (previous && size < previous->limit) {
    for (int e = 0; e < kFixedEncodingCount; ++e) {
      if (((had >> e) & 1) == 0) continue;
      const int w = encodingWidth(static_cast<Encoding>(e));
      if (previous->kind == StepKind::All)
        step.pastEnd += everyOffsetCount(previous->limit, w, context.folder.align) -
                        everyOffsetCount(size, w, context.folder.align);
    }
    if (previous->kind == StepKind::Dense) {
      RandomAccessReader& r = context.files.bits(previous->info.number);
      const int per = std::popcount(previous->layout);
      const std::uint64_t firstWord = (size >= 8 ? size - 8 : 0) / 64;
      const std::uint64_t words = (previous->limit + 63) / 64;
      std::vector<unsigned char> group(static_cast<std::size_t>(per) * 8);
      for (std::uint64_t w = firstWord; w < words; ++w) {
        if (!r.read(w * group.size(), group.data(), group.size(), &failure))
          return HuntResult::failure(r.path(), failure);
        WordGroup candidates;
        candidates.decode(group.data(), previous->layout);
        candidates.visit(64 * w, [&](std::uint64_t p, Encoding e) {
          if (p + static_cast<std::uint64_t>(encodingWidth(e)) > size) ++step.pastEnd;
          return true;
        });
      }
    }
  }

  // The first step finds the numbers as text in the pass over the snapshot
  // (read once), except for `any`: every offset is then a copy, and every
  // number as text is taken only while they are few (textStep).
  std::optional<TextScan> textScan;
  if (first && textActive != 0 &&
      plan->tests[std::countr_zero(textActive)].kind != HuntTestKind::Any) {
    textScan.emplace(plan->tests, textActive, context.options.path == HuntScanPath::Plain);
    plan->text = &*textScan;
    plan->textEnd = size;
  }

  HuntResult result = HuntResult::success();
  // Where the previous step's candidates went, both kinds looked for at once.
  const bool listFollowed =
      previous && previous->kind == StepKind::List && (had & kFixedEncodings) != 0;
  StepFollow follow;
  if (previous) {
    result = followPrevious(context, *previous, path, listFollowed, textActive, &follow);
    if (!result.ok()) return result;
  }
  std::vector<unsigned char> moves;
  const FileIdentity input = snapshot->identity();
  bool textDone = false;
  if ((had & kFixedEncodings) == 0 && !plan->text)
    result = emptyList(context, input, number, previous != nullptr, &step);
  else if (previous && previous->kind == StepKind::List)
    result = listPass(context, std::move(snapshot), path, *previous, follow, *plan, number,
                      progress, &step, &moves);
  else
    result =
        fullPass(context, *snapshot, path, previous, *plan, number, progress, &step, &textDone);
  if (!result.ok()) return result;
  // The text encodings: a list of their own, whatever the others' kind.
  std::vector<unsigned char> textMoves;
  if (!textDone) {
    result = textStep(context, path, previous, follow, plan->tests, textActive, number, progress,
                      &step, &textMoves);
    if (!result.ok()) return result;
  }
  if (!textMoves.empty()) {
    // One moves file, in key order.
    std::vector<unsigned char> merged(moves.size() + textMoves.size());
    const auto keyOf = [](const unsigned char* r) { return loadWord(r); };
    std::size_t a = 0, b = 0, o = 0;
    while (a < moves.size() || b < textMoves.size()) {
      const bool fromA =
          b == textMoves.size() || (a < moves.size() && keyOf(&moves[a]) < keyOf(&textMoves[b]));
      const unsigned char* r = fromA ? &moves[a] : &textMoves[b];
      std::copy(r, r + kRecordBytes, merged.begin() + static_cast<std::ptrdiff_t>(o));
      o += kRecordBytes;
      (fromA ? a : b) += kRecordBytes;
    }
    moves = std::move(merged);
  }
  if (!moves.empty()) {
    result = writeMoves(context, number, input, moves, &step);
    if (!result.ok()) return result;
  }
  *out = step;
  return result;
}

}  // namespace vantrel
