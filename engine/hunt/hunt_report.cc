#include "engine/hunt/hunt_report.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "engine/hunt/hunt_step_files.h"
#include "engine/hunt/hunt_step_view.h"
#include "engine/hunt/hunt_words.h"
#include "engine/io/input_reading.h"
#include "engine/pipeline/read_pipeline.h"
#include "engine/run/run.h"
#include "engine/text/decimal_text.h"
#include "engine/text/value_text.h"

namespace vantrel {
namespace {

// Offsets per entry of the newest step's rank table, a multiple of 64.
constexpr std::uint64_t kRankSpan = 16384;
// Words of 64 offsets read at once while walking a dense step's bits.
constexpr std::size_t kWalkWords = 256;
// Lines per segment of the pass, where the options leave it to the report:
// enough for two or three pieces of a few thousand lines each, and many
// segments for the threads to share.
constexpr std::size_t kReportSegment = 16384;
// The longest encoding name ("text16le").
constexpr std::size_t kMostNameBytes = 8;

// The header line: "##\tOffset\tEncoding\tStep1 ... StepN" and CR LF.
std::string headerLine(std::size_t steps) {
  std::string header = "##\tOffset\tEncoding";
  for (std::size_t k = 0; k < steps; ++k) header += "\tStep" + std::to_string(k + 1);
  header += "\r\n";
  return header;
}

// Bytes of a step's copy read at once by a thread that formats lines.
constexpr std::size_t kCopyWindow = 64 * 1024;

// What a thread formats with: readers of the step files of its own (a
// reader keeps a window of its file, so it serves one thread), and the
// scratch of a walk over the newest step's bits.
struct ThreadFiles {
  ThreadFiles(FileAccess& access, const std::string& folder) : files(access, folder) {}
  StepFiles files;
  std::vector<unsigned char> words;
  // For each step whose copy is an earlier step's: the next record of its
  // list of changed floats.
  std::vector<std::uint64_t> cursors;
  // For each step: the bytes of its copy around the offsets being written.
  struct Window {
    RandomAccessReader* copy = nullptr;
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
  };
  std::vector<Window> windows;
};

// An encoding's name and the TAB after it, as the bytes of a word; and the
// format of its values.
struct EncodingText {
  std::uint64_t nameThenTab = 0;
  std::size_t length = 0;
  ValueFormat format;
};

// The lines of candidates [offset + from, offset + to): every position of
// the pass is a line, so mark() marks them all and format() writes them.
class ReportScan final : public SegmentScan {
 public:
  // `before[t]`: how many of the other candidates come before text line t.
  ReportScan(const FolderState& folder, const std::string& folderPath, FileAccess& access,
             std::vector<std::uint64_t> rank, const TextLines& texts,
             std::vector<std::uint64_t> before)
      : folder_(folder),
        newest_(folder.steps.back()),
        folderPath_(folderPath),
        access_(access),
        rank_(std::move(rank)),
        texts_(texts),
        before_(std::move(before)),
        header_(headerLine(folder.steps.size())) {
    // The fixed-width encodings' names and tabs fit a word ("text16le" and
    // its tab do not; their lines are made before).
    for (int e = 0; e < kFixedEncodingCount; ++e) {
      if (newest_.counts[e] != 0) left_ |= EncodingSet{1} << e;
      const char* name = encodingName(static_cast<Encoding>(e));
      EncodingText& text = names_[static_cast<std::size_t>(e)];
      text.length = std::strlen(name) + 1;
      char bytes[8] = {};
      std::memcpy(bytes, name, text.length - 1);
      bytes[text.length - 1] = '\t';
      std::memcpy(&text.nameThenTab, bytes, sizeof bytes);
      text.format = encodingFormat(static_cast<Encoding>(e));
    }
  }

  std::size_t maxLineBytes() const override {
    // The number and the offset, at most 20 digits each, the name, and a
    // value for every step, each after a TAB; CR LF.
    return 20 + 1 + 20 + 1 + kMostNameBytes + folder_.steps.size() * (1 + kMaxValueText) + 2;
  }
  std::size_t leadBytes() const override { return header_.size(); }

  std::uint64_t mark(const unsigned char* const*, std::size_t count, std::uint64_t,
                     std::uint64_t* bits) const override {
    const std::size_t words = (count + 63) / 64;
    std::fill(bits, bits + words, ~std::uint64_t{0});
    if (count % 64 != 0) bits[words - 1] = (std::uint64_t{1} << (count % 64)) - 1;
    return count;
  }

  char* format(const unsigned char* const*, const std::uint64_t*, std::size_t from, std::size_t to,
               std::uint64_t offset, std::uint64_t firstNumber, char* out) const override {
    if (failed()) return out;
    ThreadFiles* own = nullptr;
    try {
      own = take();
      if (own == nullptr) {
        note({}, {"read", "more threads than the report prepared for"});
        return out;
      }
      char* end = writeLines(*own, offset + from, to - from, firstNumber, out);
      giveBack(own);
      return end;
    } catch (const std::bad_alloc&) {
      note({}, {"read", "out of memory"}, true);
    } catch (const std::exception& e) {
      note({}, {"read", e.what()}, false);
    }
    if (own) giveBack(own);
    return out;
  }

  // Opens the files of `threads` threads, on the calling thread: the file
  // layer is called from the thread that runs the report, never from its
  // workers. A file that cannot be opened fails the pass.
  void prepare(int threads) {
    for (int t = 0; t < threads; ++t) {
      auto made = std::make_unique<ThreadFiles>(access_, folderPath_);
      made->cursors.resize(folder_.steps.size());
      made->windows.resize(folder_.steps.size());
      for (std::size_t k = 0; k < folder_.steps.size(); ++k) {
        made->windows[k].copy = &made->files.data(folder_.steps[k].dataStep);
        made->windows[k].bytes.reset(new unsigned char[kCopyWindow]);
      }
      IoFailure failure;
      for (RandomAccessReader* r : readersOf(made->files)) {
        if (!r->open(&failure)) {
          note(r->path(), failure);
          return;
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      owned_.push_back(std::move(made));
      free_.push_back(owned_.back().get());
    }
  }

  // The readers a thread needs: the newest step's bits where it has them,
  // each step's copy, and the lists of changed floats.
  std::vector<RandomAccessReader*> readersOf(StepFiles& files) const {
    std::vector<RandomAccessReader*> readers;
    if (newest_.kind == StepKind::Dense) readers.push_back(&files.bits(newest_.info.number));
    for (const StepState& step : folder_.steps) {
      readers.push_back(&files.data(step.dataStep));
      if (step.dataStep != step.info.number) readers.push_back(&files.list(step.info.number));
    }
    return readers;
  }

  // Whether a line could not be written, and why.
  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  void failure(std::string* path, IoFailure* failure, bool* outOfMemory) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *path = failedPath_;
    *failure = failure_;
    *outOfMemory = outOfMemory_;
  }

 private:
  ThreadFiles* take() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    ThreadFiles* own = free_.back();
    free_.pop_back();
    return own;
  }
  void giveBack(ThreadFiles* own) const {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(own);
  }
  void note(const std::string& path, IoFailure failure, bool outOfMemory = false) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    failed_ = true;
    failedPath_ = path;
    failure_ = std::move(failure);
    outOfMemory_ = outOfMemory;
  }

  // Calls visit(offset, encoding) for the newest step's candidates from
  // number `index` (from 0) on, in report order, until it returns false.
  template <class Visit>
  bool walkFrom(ThreadFiles& own, std::uint64_t index, Visit&& visit) const {
    std::uint64_t rest = 0;
    const auto skipping = [&](std::uint64_t p, Encoding e) {
      if (rest != 0) {
        --rest;
        return true;
      }
      return visit(p, e);
    };
    if (newest_.kind == StepKind::All) {
      // Below `full` offsets every encoding fits: the offset is a division.
      const auto count = static_cast<std::uint64_t>(std::popcount(left_));
      const auto align = static_cast<std::uint64_t>(folder_.align);
      const std::uint64_t full = everyOffsetCount(newest_.limit, 8, folder_.align);
      std::uint64_t first = 0;
      rest = index;
      if (count != 0 && rest < full * count) {
        first = rest / count * align;
        rest %= count;
      } else {
        rest -= full * count;
        first = full * align;
      }
      visitEveryOffset(first, newest_.limit, folder_.align, left_, skipping);
      return true;
    }
    if (rank_.empty()) return false;
    const auto span = static_cast<std::size_t>(std::upper_bound(rank_.begin(), rank_.end(), index) -
                                               rank_.begin() - 1);
    rest = index - rank_[span];
    RandomAccessReader& r = own.files.bits(newest_.info.number);
    const auto per = static_cast<std::size_t>(std::popcount(newest_.layout));
    const std::uint64_t words = (newest_.limit + 63) / 64;
    own.words.resize(kWalkWords * per * 8);
    IoFailure failure;
    for (std::uint64_t w0 = span * (kRankSpan / 64); w0 < words; w0 += kWalkWords) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kWalkWords, words - w0));
      if (per != 0 && !r.read(w0 * per * 8, own.words.data(), n * per * 8, &failure)) {
        note(r.path(), failure);
        return false;
      }
      for (std::size_t w = 0; w < n; ++w) {
        WordGroup group;
        group.decode(&own.words[w * per * 8], newest_.layout);
        const auto here = static_cast<std::uint64_t>(group.candidates);
        if (rest >= here) {
          rest -= here;
          continue;
        }
        if (!group.visit(64 * (w0 + w), skipping)) return true;
      }
    }
    return true;
  }

  // The first record of step's list of changed floats at `key` or after.
  bool seek(ThreadFiles& own, int step, std::uint64_t key, std::uint64_t* cursor) const {
    RandomAccessReader& r = own.files.list(step);
    IoFailure failure;
    if (!r.open(&failure)) {
      note(r.path(), failure);
      return false;
    }
    std::uint64_t low = 0, high = r.size() / kRecordBytes;
    unsigned char rec[kRecordBytes];
    while (low < high) {
      const std::uint64_t mid = low + (high - low) / 2;
      if (!r.read(mid * kRecordBytes, rec, kRecordBytes, &failure)) {
        note(r.path(), failure);
        return false;
      }
      if (loadWord(rec) < key)
        low = mid + 1;
      else
        high = mid;
    }
    *cursor = low;
    return true;
  }

  // Step `step`'s value at (p, e): the changed float's record where its list
  // has one, else the bytes of its copy.
  bool valueOf(ThreadFiles& own, int step, std::uint64_t p, Encoding e, std::uint64_t* raw) const {
    const StepState& s = folder_.steps[static_cast<std::size_t>(step - 1)];
    IoFailure failure;
    if (s.dataStep != step) {
      RandomAccessReader& r = own.files.list(step);
      const std::uint64_t records = r.size() / kRecordBytes;
      const std::uint64_t key = recordKey(p, e);
      std::uint64_t& cursor = own.cursors[static_cast<std::size_t>(step - 1)];
      unsigned char rec[kRecordBytes];
      for (; cursor < records; ++cursor) {
        if (!r.read(cursor * kRecordBytes, rec, kRecordBytes, &failure)) {
          note(r.path(), failure);
          return false;
        }
        const std::uint64_t k = loadWord(rec);
        if (k < key) continue;
        if (k == key) {
          *raw = loadWord(rec + 8);
          return true;
        }
        break;
      }
    }
    const ValueFormat& f = names_[static_cast<std::size_t>(e)].format;
    ThreadFiles::Window& window = own.windows[static_cast<std::size_t>(step - 1)];
    const auto width = static_cast<std::size_t>(f.width);
    if (p < window.start || p + width > window.start + window.length) {
      // The offsets to come are larger: the window starts at this one.
      RandomAccessReader& r = *window.copy;
      const std::uint64_t size = r.size();
      if (p + width > size) {
        note(r.path(), {"read", kShrankReason});
        return false;
      }
      window.length = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyWindow, size - p));
      window.start = p;
      if (!r.readExact(p, window.bytes.get(), window.length, &failure)) {
        window.length = 0;
        note(r.path(), failure);
        return false;
      }
    }
    *raw = rawValueAt(window.bytes.get() + (p - window.start), f.width, f.order);
    return true;
  }

  char* writeLines(ThreadFiles& own, std::uint64_t index, std::size_t lines,
                   std::uint64_t firstNumber, char* out) const {
    if (index == 0) {
      std::memcpy(out, header_.data(), header_.size());
      out += header_.size();
    }
    const int steps = static_cast<int>(folder_.steps.size());
    bool seeked = false;
    std::uint64_t number = firstNumber;
    CounterText numberText, offsetText;
    numberText.set(number);
    std::size_t left = lines;
    bool ok = true;
    // Of the first `index` lines, `text` are text lines: those whose place
    // (the other candidates before them, and the text lines) is below it.
    std::size_t text = 0;
    {
      std::size_t low = 0, high = before_.size();
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (before_[mid] + mid < index)
          low = mid + 1;
        else
          high = mid;
      }
      text = low;
    }
    std::uint64_t fixed = index - text;  // the next other candidate's number among them
    // The text lines due before the other candidate numbered `fixed`
    // (all that are left, at the end); false once the piece is full.
    const auto textLinesUpTo = [&](std::uint64_t bound) {
      for (; text < before_.size() && before_[text] <= bound; ++text) {
        if (left == 0) return false;
        numberText.moveTo(number++);
        out = numberText.write(out);
        const std::size_t start = texts_.starts[text];
        const std::size_t end =
            text + 1 < texts_.starts.size() ? texts_.starts[text + 1] : texts_.bytes.size();
        std::memcpy(out, texts_.bytes.data() + start, end - start);
        out += end - start;
        --left;
      }
      return left != 0;
    };
    if (!textLinesUpTo(fixed)) return out;
    walkFrom(own, fixed, [&](std::uint64_t p, Encoding e) {
      if (!textLinesUpTo(fixed)) return false;
      ++fixed;
      if (!seeked) {
        // The lists of changed floats, from this piece's first candidate.
        for (int k = 1; k <= steps && ok; ++k)
          if (folder_.steps[static_cast<std::size_t>(k - 1)].dataStep != k)
            ok = seek(own, k, recordKey(p, e), &own.cursors[static_cast<std::size_t>(k - 1)]);
        seeked = true;
        if (!ok) return false;
      }
      numberText.moveTo(number++);
      out = numberText.write(out);
      offsetText.moveTo(p);
      out = offsetText.write(out);
      const EncodingText& name = names_[static_cast<std::size_t>(e)];
      decimal::store(out, name.nameThenTab);
      out += name.length;
      for (int k = 1; k <= steps; ++k) {
        std::uint64_t raw = 0;
        if (!valueOf(own, k, p, e, &raw)) {
          ok = false;
          return false;
        }
        if (k != 1) *out++ = '\t';
        out = formatValue(out, raw, name.format);
      }
      *out++ = '\r';
      *out++ = '\n';
      return --left != 0;
    });
    if (ok && left != 0) textLinesUpTo(~std::uint64_t{0});
    if (ok && left != 0)
      note(own.files.path(newest_.info.number, newest_.kind == StepKind::All ? "data" : "bits"),
           {"read", "the candidates' counts are damaged"});
    return out;
  }

  const FolderState& folder_;
  const StepState& newest_;
  const std::string& folderPath_;
  FileAccess& access_;
  // Of a dense newest step: the candidates before each span of kRankSpan
  // offsets.
  const std::vector<std::uint64_t> rank_;
  const TextLines& texts_;
  const std::vector<std::uint64_t> before_;
  const std::string header_;
  EncodingSet left_ = 0;
  EncodingText names_[kEncodingCount];

  mutable std::mutex mutex_;
  // Under the mutex:
  mutable std::vector<std::unique_ptr<ThreadFiles>> owned_;
  mutable std::vector<ThreadFiles*> free_;
  mutable bool failed_ = false;
  mutable std::string failedPath_;
  mutable IoFailure failure_;
  mutable bool outOfMemory_ = false;
};

// The report as a plan of the one run, with no inputs: its positions are
// the candidates' numbers.
class ReportPlan final : public RunPlan {
 public:
  ReportPlan(ReportScan& scan, std::uint64_t count, std::unique_ptr<ReportFile> report,
             const std::string& path)
      : scan_(scan), count_(count), report_(std::move(report)), path_(path) {}

  const char* action() const override { return "hunt"; }
  std::size_t inputCount() const override { return 0; }
  const std::string& inputPath(std::size_t) const override { return path_; }
  std::size_t lookahead() const override { return 0; }
  std::uint64_t positionCount(std::uint64_t) const override { return count_; }
  const SegmentScan& scan() override { return scan_; }
  std::unique_ptr<ReportFile> createOutput(FileAccess&, std::span<const FileIdentity>,
                                           IoFailure*) override {
    return std::move(report_);
  }
  const std::string& outputPath() const override { return path_; }
  bool finishPass(IoError* error) override {
    if (!scan_.failed()) return true;
    std::string path;
    IoFailure failure;
    bool outOfMemory = false;
    scan_.failure(&path, &failure, &outOfMemory);
    if (outOfMemory) throw std::bad_alloc();
    *error = IoError::of("the hunt's state", path, std::move(failure));
    return false;
  }
  bool passFailed() const override { return scan_.failed(); }
  void prepare(const ReadPipeline& pipeline, std::uint64_t) override {
    scan_.prepare(pipeline.threads());
  }

 private:
  ReportScan& scan_;
  std::uint64_t count_;
  std::unique_ptr<ReportFile> report_;
  const std::string& path_;
};

// The candidates before each span of the newest dense step's bits, read
// once; the total must be the step's count. *before gets, for each text
// offset (in order), how many of the bits' candidates lie at it or before.
HuntResult rankOf(const StepState& step, StepFiles& files, std::uint64_t count,
                  const std::vector<std::uint64_t>& textOffsets, std::vector<std::uint64_t>* rank,
                  std::vector<std::uint64_t>* before) {
  RandomAccessReader& r = files.bits(step.info.number);
  const auto per = static_cast<std::size_t>(std::popcount(step.layout));
  const std::uint64_t words = (step.limit + 63) / 64;
  const std::uint64_t wordsPerSpan = kRankSpan / 64;
  std::vector<unsigned char> buffer;
  std::uint64_t total = 0;
  std::size_t text = 0;
  IoFailure failure;
  for (std::uint64_t w = 0; w < words; w += wordsPerSpan) {
    const auto n = static_cast<std::size_t>(std::min(wordsPerSpan, words - w));
    buffer.resize(n * per * 8);
    if (per != 0 && !r.read(w * per * 8, buffer.data(), n * per * 8, &failure))
      return HuntResult::failure(r.path(), failure);
    rank->push_back(total);
    for (std::size_t g = 0; g < n; ++g) {
      const std::uint64_t base = 64 * (w + g);
      WordGroup group;
      if (per != 0) group.decode(&buffer[g * per * 8], step.layout);
      // The text offsets in this group: the group's candidates up to each.
      for (; text < textOffsets.size() && textOffsets[text] < base + 64; ++text) {
        const std::uint64_t j = textOffsets[text] - std::min(textOffsets[text], base);
        const std::uint64_t upTo = j >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << j) - 1;
        std::uint64_t here = 0;
        for (const std::uint64_t row : group.rows)
          here += static_cast<std::uint64_t>(countBits(row & upTo));
        before->push_back(total + here);
      }
      total += static_cast<std::uint64_t>(group.candidates);
    }
  }
  for (; text < textOffsets.size(); ++text) before->push_back(total);
  if (total + textOffsets.size() != count)
    return HuntResult::refused(HuntFailure::Internal, "the candidates' bits are damaged");
  return HuntResult::success();
}

// For each text offset (in order), how many candidates of a step that keeps
// every offset lie at it or before: each encoding's aligned offsets up to
// it where its value fits before the limit.
std::vector<std::uint64_t> everyOffsetBefore(const StepState& step, int align,
                                             const std::vector<std::uint64_t>& textOffsets) {
  std::vector<std::uint64_t> before;
  before.reserve(textOffsets.size());
  for (const std::uint64_t q : textOffsets) {
    std::uint64_t n = 0;
    for (int e = 0; e < kFixedEncodingCount; ++e) {
      if (step.counts[e] == 0) continue;
      const auto width = static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e)));
      if (step.limit < width) continue;
      n += std::min(q, step.limit - width) / static_cast<std::uint64_t>(align) + 1;
    }
    before.push_back(n);
  }
  return before;
}

}  // namespace

bool reportFromCopies(const FolderState& folder) {
  if (folder.steps.empty()) return false;
  for (const StepState& step : folder.steps)
    if (step.kind == StepKind::List || step.dataStep < 1) return false;
  return true;
}

HuntResult writeReportFromCopies(const FolderState& folder, const std::string& folderPath,
                                 std::uint64_t count, FileAccess& access,
                                 std::unique_ptr<ReportFile> report, const std::string& path,
                                 const TextLines& texts, ProgressSink& progress,
                                 const HuntOptions& options) {
  const StepState& newest = folder.steps.back();
  std::vector<std::uint64_t> rank, before;
  if (newest.kind == StepKind::Dense) {
    StepFiles files(access, folderPath);
    HuntResult ranked = rankOf(newest, files, count, texts.offsets, &rank, &before);
    if (!ranked.ok()) return ranked;
  } else {
    before = everyOffsetBefore(newest, folder.align, texts.offsets);
  }
  // A file that reads only in order goes back by opening itself again,
  // which only the calling thread may do: such a report is written on it
  // alone.
  bool positioned = true;
  {
    StepFiles files(access, folderPath);
    ReportScan probe(folder, folderPath, access, {}, texts, {});
    IoFailure failure;
    for (RandomAccessReader* r : probe.readersOf(files)) {
      if (!r->open(&failure)) return HuntResult::failure(r->path(), failure);
      positioned = positioned && r->file()->positionedReads();
    }
  }
  ReportScan scan(folder, folderPath, access, std::move(rank), texts, std::move(before));
  ReportPlan plan(scan, count, std::move(report), path);
  RunOptions run;
  run.access = &access;
  run.threads = positioned ? options.threads : 1;
  run.segmentBytes = options.segmentBytes != 0 ? options.segmentBytes : kReportSegment;
  const RunResult result = runPlan(plan, progress, run);
  if (result.ok()) return HuntResult::success();
  if (progress.cancelled())
    return HuntResult::refused(HuntFailure::Cancelled, "the report was not written");
  return HuntResult::of(result);
}

}  // namespace vantrel
