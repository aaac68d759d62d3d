// The text encodings' step. Their numbers are read with what surrounds
// them (a number is whole only where the characters beside it say so), so
// every read takes a window of the snapshot with textContextBytes on either
// side, and knows whether its edges are the file's.
#include "engine/hunt/hunt_text_step.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "engine/hunt/hunt_step_writer.h"
#include "engine/hunt/hunt_words.h"
#include "engine/hunt/offset_map.h"
#include "engine/hunt/text_numbers.h"
#include "engine/hunt/text_scan.h"
#include "engine/io/input_reading.h"
#include "engine/io/random_access_reader.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/work_crew.h"

namespace vantrel {
namespace {

// Bytes of the snapshot scanned at once by the first step: a chunk, its
// records kept until the chunks before it are written, where several
// threads scan; a piece, read into a window that every piece reuses, so
// that the window, the scan's bitmaps and (on one thread) the records stay
// small and warm: on a small save, fresh pages cost more than the scan.
constexpr std::size_t kScanBytes = 1 << 20;
constexpr std::size_t kPieceBytes = 32 << 10;
constexpr std::size_t kRecordBatch = 32768;
// The most text candidates `any` takes (16 MiB of list): a snapshot with
// more is not text, or is too large to follow every number of.
constexpr std::uint64_t kMostAnyTextRecords = std::uint64_t{1} << 20;
// The farthest apart a followed number's two sides are looked at together.
constexpr std::uint64_t kMostSidesApart = 4096;

TextForm formOf(Encoding e) { return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le; }

// Enough of the snapshot on either side of a number for any answer.
std::size_t marginBytes() { return textContextBytes(TextForm::Utf16le); }

// The number's characters, as ASCII ("-97.50").
std::string digitsOf(const TextView& view, const TextNumber& n, TextForm form) {
  std::string out;
  const auto unit = static_cast<std::size_t>(textUnitBytes(form));
  for (std::size_t k = 0; k < n.bytes; k += unit) out += static_cast<char>(view.data[n.at + k]);
  return out;
}

// A window of the snapshot, [start, end) widened by the margin and cut at
// the file's edges.
class Window {
 public:
  // `exact`: read as asked, as several threads may at once (positioned
  // reads), not through the reader's own window.
  explicit Window(RandomAccessReader& reader, bool exact = false)
      : reader_(reader), exact_(exact) {}
  bool load(std::uint64_t from, std::uint64_t to, IoFailure* failure) {
    const std::uint64_t size = reader_.size();
    const std::uint64_t margin = marginBytes();
    start_ = from > margin ? from - margin : 0;
    const std::uint64_t end = std::min(size, to + margin);
    if (start_ > end) start_ = end;
    bytes_.resize(static_cast<std::size_t>(end - start_));
    if (!bytes_.empty() &&
        !(exact_ ? reader_.readExact(start_, bytes_.data(), bytes_.size(), failure)
                 : reader_.read(start_, bytes_.data(), bytes_.size(), failure)))
      return false;
    view_ = {bytes_.data(), bytes_.size(), start_ == 0, end == size};
    return true;
  }
  std::uint64_t start() const { return start_; }
  const TextView& view() const { return view_; }

 private:
  RandomAccessReader& reader_;
  bool exact_;
  std::vector<unsigned char> bytes_;
  std::uint64_t start_ = 0;
  TextView view_;
};

struct Found {
  std::uint64_t key, value, was;
};

// Opens the step's text list where it is not yet open, then adds `bytes`
// of records to it.
HuntResult writeRecordBytes(const StepContext& context, int number, const FileIdentity& input,
                            bool durable, const unsigned char* records, std::size_t bytes,
                            StepWriter** writerOut, std::unique_ptr<ReportFile>* file,
                            std::unique_ptr<StepWriter>* writer) {
  IoFailure failure;
  const std::string textPath = context.files.path(number, "text");
  if (!*file) {
    const FileIdentity inputs[] = {input};
    *file = context.access.createReport(textPath, inputs, &failure);
    if (!*file) return HuntResult::failure(textPath, failure);
    if (durable) keepWithStep(context, **file);  // the synced hunt.txt will name it
    *writer = std::make_unique<StepWriter>(ScanOutput::Sparse, 0, 0, file->get(), nullptr, nullptr,
                                           ~std::uint64_t{0});
  }
  if (bytes != 0 && !(*writer)->write(reinterpret_cast<const char*>(records), bytes, &failure))
    return HuntResult::failure(textPath, failure);
  *writerOut = writer->get();
  return HuntResult::success();
}

HuntResult writeRecords(const StepContext& context, int number, const FileIdentity& input,
                        bool durable, const std::vector<Found>& records, StepWriter** writerOut,
                        std::unique_ptr<ReportFile>* file, std::unique_ptr<StepWriter>* writer) {
  std::vector<unsigned char> bytes(records.size() * kRecordBytes);
  for (std::size_t k = 0; k < records.size(); ++k) {
    storeWord(&bytes[k * kRecordBytes], records[k].key);
    storeWord(&bytes[k * kRecordBytes + 8], records[k].value);
  }
  return writeRecordBytes(context, number, input, durable, bytes.data(), bytes.size(), writerOut,
                          file, writer);
}

// One chunk of the first step's scan: the records of its numbers that
// pass, in key order, as the list keeps them.
struct ScanSlice {
  explicit ScanSlice(RandomAccessReader& reader) : window(reader, true) {}
  Window window;
  TextClasses classes;
  std::vector<unsigned char> records;
  bool failed = false, outOfMemory = false;
  IoFailure failure;
};

void scanChunk(std::uint64_t from, std::uint64_t to, const TextScan& scan, ScanSlice& slice) {
  slice.records.clear();
  slice.failed = slice.outOfMemory = false;
  try {
    Window& window = slice.window;
    for (std::uint64_t at = from; at < to; at += kPieceBytes) {
      const std::uint64_t end = std::min<std::uint64_t>(to, at + kPieceBytes);
      if (!window.load(at, end, &slice.failure)) {
        slice.failed = true;
        return;
      }
      const std::uint64_t start = window.start();
      scan.findRecords(window.view(), static_cast<std::size_t>(at - start),
                       static_cast<std::size_t>(end - start), start, &slice.classes,
                       &slice.records);
    }
  } catch (const std::bad_alloc&) {
    slice.outOfMemory = true;
  }
}

// The first step: every whole number of the snapshot, in order, while they
// are at most `most` (*tooMany, and the scan stops, where they are more).
// Chunks are scanned on several threads where the snapshot can be read at
// any offset from several at once, and taken in order.
HuntResult scanSnapshot(RandomAccessReader& snapshot, const TextScan& scan, ProgressSink& progress,
                        int threadsAsked, std::uint64_t most, bool* tooMany,
                        const std::function<HuntResult(const std::vector<unsigned char>&)>& take) {
  std::uint64_t taken = 0;
  *tooMany = false;
  const std::uint64_t size = snapshot.size();
  ChunkSchedule schedule(size, 1);
  progress.beginProgress(schedule.progressMax());
  const bool positioned = snapshot.file() && snapshot.file()->positionedReads();
  const std::uint64_t large = (size + kScanBytes - 1) / kScanBytes;
  const int threads =
      !positioned || large < 2
          ? 1
          : static_cast<int>(std::min<std::uint64_t>(
                large, static_cast<std::uint64_t>(threadsAsked != HuntOptions::kAutomatic
                                                      ? std::max(threadsAsked, 1)
                                                      : std::min(usableProcessors(), 8))));
  // On one thread a chunk is a piece: its records are written at once.
  const std::uint64_t chunkBytes = threads > 1 ? kScanBytes : kPieceBytes;
  const std::uint64_t chunks = (size + chunkBytes - 1) / chunkBytes;
  std::vector<std::unique_ptr<ScanSlice>> slices;
  for (int k = 0; k < threads; ++k) slices.push_back(std::make_unique<ScanSlice>(snapshot));
  WorkCrew crew(threads);
  for (std::uint64_t first = 0; first < chunks;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto parts = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), chunks - first));
    const auto chunkFrom = [&](std::size_t k) { return (first + k) * chunkBytes; };
    crew.run(parts, [&](std::size_t k) {
      scanChunk(chunkFrom(k), std::min<std::uint64_t>(size, chunkFrom(k) + chunkBytes), scan,
                *slices[k]);
    });
    for (std::size_t k = 0; k < parts; ++k) {
      ScanSlice& slice = *slices[k];
      if (slice.outOfMemory) return HuntResult::refused(HuntFailure::OutOfMemory, "");
      if (slice.failed) return HuntResult::failure(snapshot.path(), slice.failure);
      taken += slice.records.size() / kRecordBytes;
      if (taken > most) {
        *tooMany = true;
        return HuntResult::success();
      }
      HuntResult written = take(slice.records);
      if (!written.ok()) return written;
      schedule.advanceTo(std::min<std::uint64_t>(size, chunkFrom(k) + chunkBytes), progress);
    }
    first += parts;
  }
  return HuntResult::success();
}

// The number of the candidate at old offset `p` now: where its sides went
// (where `sides` is given), else at `p`. False where none is there.
bool numberNow(const OffsetMap::Sides* given, std::uint64_t p, Encoding e, Window& window,
               IoFailure* failure, bool* failed, std::uint64_t* at, TextNumber* now) {
  const TextForm form = formOf(e);
  *failed = false;
  if (given) {
    OffsetMap::Sides sides = *given;
    if (sides.start && sides.end &&
        (*sides.end < *sides.start || *sides.end - *sides.start > kMostSidesApart))
      sides.end.reset();
    const std::uint64_t low = sides.start ? *sides.start : sides.end ? *sides.end : 0;
    const std::uint64_t high = sides.end ? *sides.end : low;
    if (sides.start || sides.end) {
      if (!window.load(low, high + 1, failure)) return !(*failed = true);
      // The sides as offsets in the window (a side before it is none).
      OffsetMap::Sides local;
      if (sides.start && *sides.start >= window.start())
        local.start = *sides.start - window.start();
      if (sides.end && *sides.end >= window.start()) local.end = *sides.end - window.start();
      if (followTextNumber(local, window.view(), form, now)) {
        *at = window.start() + now->at;
        return true;
      }
    }
  }
  if (!window.load(p, p + 1, failure)) return !(*failed = true);
  if (p < window.start() || p - window.start() >= window.view().size) return false;
  if (readTextNumber(window.view(), static_cast<std::size_t>(p - window.start()), form, now) !=
      TextRead::Number)
    return false;
  *at = p;
  return true;
}

}  // namespace

HuntResult textStep(const StepContext& context, const std::string& path, const StepState* previous,
                    const StepFollow& follow, const EncodingTest* tests, EncodingSet active,
                    int number, ProgressSink& progress, StepState* out,
                    std::vector<unsigned char>* moves) {
  active &= kTextEncodings;
  for (int e = kFixedEncodingCount; e < kEncodingCount; ++e) {
    out->counts[e] = 0;
    out->hashes[e] = layoutSeed(e);
  }
  if (active == 0 || (previous && textCount(*previous) == 0)) return HuntResult::success();
  IoFailure failure;
  std::unique_ptr<InputFile> opened = context.access.openInput(path, &failure);
  if (!opened) return HuntResult::failure(path, failure);
  const FileIdentity input = opened->identity();
  RandomAccessReader snapshot(context.access, path, std::move(opened));
  if (snapshot.size() != out->info.size) return HuntResult::failure(path, {"read", kShrankReason});
  std::unique_ptr<ReportFile> file;
  std::unique_ptr<StepWriter> writer;
  StepWriter* w = nullptr;
  const auto take = [&](const std::vector<Found>& records) {
    return writeRecords(context, number, input, previous != nullptr, records, &w, &file, &writer);
  };
  HuntResult result = take({});
  if (!result.ok()) return result;

  if (!previous) {
    // Every number is a candidate of `any`: as many as a list holds well
    // (a binary snapshot's digits read as numbers by the million).
    bool any = false, tooMany = false;
    for (const Encoding e : {Encoding::Text, Encoding::Text16le})
      any = any || (contains(active, e) && tests[static_cast<int>(e)].kind == HuntTestKind::Any);
    const TextScan scan(tests, active, context.options.path == HuntScanPath::Plain);
    const auto takeBytes = [&](const std::vector<unsigned char>& records) {
      return writeRecordBytes(context, number, input, false, records.data(), records.size(), &w,
                              &file, &writer);
    };
    result = scanSnapshot(snapshot, scan, progress, context.options.threads,
                          any ? kMostAnyTextRecords : ~std::uint64_t{0}, &tooMany, takeBytes);
    if (!result.ok()) return result;
    if (tooMany) {
      // Unclosed, the list is not kept.
      writer.reset();
      file.reset();
      out->notes.push_back("more than " + std::to_string(kMostAnyTextRecords) +
                           " numbers as text: " + encodingNames(active, ", ") +
                           " dropped (a number as the test keeps them)");
      return HuntResult::success();
    }
  } else {
    RandomAccessReader* before = nullptr;
    result = context.files.wholeTextList(*previous, &before);
    if (!result.ok()) return result;
    // Where the step followed the list, each candidate's sides, looked for
    // with the fixed-width ones' (hunt_follow.h).
    const bool following = follow.followsText();
    const std::uint64_t records = textCount(*previous);
    ChunkSchedule schedule(records, 1);
    progress.beginProgress(schedule.progressMax());
    Window window(snapshot);
    std::vector<unsigned char> batch(
        static_cast<std::size_t>(std::min<std::uint64_t>(records, kRecordBatch)) * kRecordBytes);
    // Followed candidates are held until every one is placed; those tested
    // in place keep their order and go out batch by batch.
    std::vector<Found> kept;
    for (std::uint64_t done = 0; done < records;) {
      if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kRecordBatch, records - done));
      if (!before->read(done * kRecordBytes, batch.data(), n * kRecordBytes, &failure))
        return HuntResult::failure(before->path(), failure);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = loadWord(&batch[k * kRecordBytes]);
        const std::uint64_t value = loadWord(&batch[k * kRecordBytes + 8]);
        const auto e = static_cast<int>(key & 31);
        if (e >= kEncodingCount || !isTextEncoding(static_cast<Encoding>(e)))
          return HuntResult::failure(before->path(), {"read", "the list is damaged"});
        if (!contains(active, static_cast<Encoding>(e))) continue;
        const std::uint64_t p = key >> 5;
        std::uint64_t at = p;
        TextNumber now;
        bool failed = false;
        // A number the previous snapshot did not show is tested in place.
        const std::uint64_t was = following ? follow.textBytes(done + k) : 0;
        const OffsetMap::Sides sides = was != 0 ? follow.sides(p, was) : OffsetMap::Sides{};
        const bool there = numberNow(was != 0 ? &sides : nullptr, p, static_cast<Encoding>(e),
                                     window, &failure, &failed, &at, &now);
        if (failed) return HuntResult::failure(path, failure);
        if (!there ||
            !textHolds(tests[e], digitsOf(window.view(), now, formOf(static_cast<Encoding>(e))),
                       now.value, value))
          continue;
        kept.push_back(
            {recordKey(at, static_cast<Encoding>(e)), std::bit_cast<std::uint64_t>(now.value), p});
      }
      if (!following) {
        result = take(kept);
        if (!result.ok()) return result;
        kept.clear();
      }
      done += n;
      schedule.advanceTo(done, progress);
    }
    if (following) {
      // Two candidates that land on one number: the first is kept.
      std::stable_sort(kept.begin(), kept.end(),
                       [](const Found& a, const Found& b) { return a.key < b.key; });
      kept.erase(std::unique(kept.begin(), kept.end(),
                             [](const Found& a, const Found& b) { return a.key == b.key; }),
                 kept.end());
      for (const Found& f : kept) {
        if (f.key >> 5 == f.was) continue;
        unsigned char record[kRecordBytes];
        storeWord(record, f.key);
        storeWord(record + 8, f.was);
        moves->insert(moves->end(), record, record + kRecordBytes);
      }
      result = take(kept);
      if (!result.ok()) return result;
    }
  }
  if (snapshot.file() && !sameSizeAsMeasured(*snapshot.file(), &failure))
    return HuntResult::failure(path, failure);
  const std::string textPath = context.files.path(number, "text");
  if (!w->finish(&failure) || !file->close(&failure)) return HuntResult::failure(textPath, failure);
  for (int e = kFixedEncodingCount; e < kEncodingCount; ++e) {
    out->counts[e] = w->counts()[e];
    out->hashes[e] = w->hashes()[e];
  }
  return HuntResult::success();
}

}  // namespace vantrel
