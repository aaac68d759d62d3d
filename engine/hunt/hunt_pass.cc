// A pass of a step over the whole snapshot, as a plan on the one run that
// every kind of run goes through: the inputs read padded with the widest
// value's look-ahead, scanned for every encoding (hunt_scan.h), the output
// taken apart by the step's writer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/hunt/hunt_scan.h"
#include "engine/hunt/hunt_step.h"
#include "engine/hunt/hunt_step_view.h"
#include "engine/hunt/hunt_step_writer.h"
#include "engine/io/input_reading.h"
#include "engine/io/random_access_reader.h"
#include "engine/run/run.h"

namespace vantrel {
namespace {

// The look-ahead of a pass: the widest value's bytes after its first (more
// where it finds numbers as text: ScanPlan::text).
constexpr std::size_t kLookahead = 7;
// A snapshot read in less time than threads take to start.
constexpr std::uint64_t kSmallSnapshot = 4 << 20;

// A dense step's bits for the scans of the next pass, from any thread.
class DenseBits final : public PreviousBits {
 public:
  DenseBits(RandomAccessReader& reader, EncodingSet layout) : reader_(reader), layout_(layout) {}
  EncodingSet layout() const override { return layout_; }
  bool read(std::uint64_t firstWord, std::size_t words, std::uint64_t* out) override {
    const std::size_t per = static_cast<std::size_t>(std::popcount(layout_));
    const std::size_t bytes = words * per * 8;
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    if (!reader_.read(firstWord * per * 8, buffer_.data(), bytes, &failure_)) {
      failed_ = true;
      return false;
    }
    for (std::size_t k = 0; k < words * per; ++k) out[k] = loadWord(buffer_.data() + 8 * k);
    return true;
  }
  bool failed(IoFailure* failure) const {
    if (failed_) *failure = failure_;
    return failed_;
  }
  const std::string& path() const { return reader_.path(); }

 private:
  RandomAccessReader& reader_;
  EncodingSet layout_;
  std::mutex mutex_;
  std::vector<unsigned char> buffer_;
  bool failed_ = false;
  IoFailure failure_;
};

// An input that reads as its file followed by `pad` zero bytes (the pass's
// look-ahead), so that a pass can take every offset of the file with the
// widest look-ahead; the tests never take a value past the file's end.
class PaddedInput final : public InputFile {
 public:
  PaddedInput(std::unique_ptr<InputFile> inner, std::size_t pad)
      : inner_(std::move(inner)), pad_(pad) {}
  std::uint64_t size() const override { return inner_->size() + pad_; }
  FileIdentity identity() const override { return inner_->identity(); }
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    if (position_ < inner_->size()) {
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), inner_->size() - position_));
      if (!inner_->read(buffer.first(want), got, failure)) return false;
      position_ += *got;
      return true;
    }
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size() - position_));
    std::memset(buffer.data(), 0, n);
    position_ += n;
    *got = n;
    return true;
  }
  bool positionedReads() const override { return inner_->positionedReads(); }
  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure* failure) override {
    if (offset < inner_->size()) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), inner_->size() - offset));
      return inner_->readAt(offset, buffer.first(want), got, failure);
    }
    const auto n =
        offset >= size()
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size() - offset));
    std::memset(buffer.data(), 0, n);
    *got = n;
    return true;
  }
  // In place only within the file: the look-ahead past its end is read.
  bool viewsInPlace() const override { return inner_->viewsInPlace(); }
  const unsigned char* view(std::uint64_t offset, std::size_t length) override {
    const std::uint64_t inner = inner_->size();
    if (offset > inner || length > inner - offset) return nullptr;
    return inner_->view(offset, length);
  }
  bool viewIntact(IoFailure* failure) override { return inner_->viewIntact(failure); }
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    if (!inner_->currentSize(size, failure)) return false;
    *size += pad_;
    return true;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  std::size_t pad_;
  std::uint64_t position_ = 0;
};

// The file system, except that the pass's inputs read padded.
class PaddingAccess final : public ForwardingFileAccess {
 public:
  PaddingAccess(FileAccess& files, const std::vector<std::string>& padded, std::size_t pad)
      : ForwardingFileAccess(files), files_(files), padded_(padded), pad_(pad) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    auto in = files_.openInput(path, failure);
    if (!in || std::find(padded_.begin(), padded_.end(), path) == padded_.end()) return in;
    return std::make_unique<PaddedInput>(std::move(in), pad_);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    return files_.createReport(path, inputs, failure);
  }

 private:
  FileAccess& files_;
  const std::vector<std::string>& padded_;
  std::size_t pad_;
};

// The files a pass writes: paths, empty for none.
struct PassFiles {
  std::string list, bits, data, text;
  std::uint64_t listLimit = 0;
  // Synced before they are named: a step after the first replaces a hunt.txt
  // that is synced, and that must never name a file a crash left unwritten.
  // (The first step replaces nothing; its files, and hunt.txt, are new.)
  bool durable = false;
  // Where they are made durable: the step's batch, or, where null, each
  // by its own close().
  SyncBatch* batch = nullptr;
};

// One pass of a step, as a plan on the one run: the snapshot (and the
// previous copy) read with the look-ahead the widest value needs, scanned
// for every encoding, written to the step's files.
class HuntStepPlan final : public RunPlan {
 public:
  // `head`: the records of the numbers as text before kTextShift, written
  // before the pass's.
  HuntStepPlan(const std::vector<std::string>& inputs, std::uint64_t limit, std::size_t lookahead,
               const HuntSegmentScan& scan, ScanOutput output, EncodingSet layout,
               const PassFiles& files, bool changedFloats, StepTally* tally, DenseBits* previous,
               const std::vector<unsigned char>& head)
      : inputs_(inputs),
        limit_(limit),
        lookahead_(lookahead),
        head_(head),
        scan_(scan),
        output_(output),
        layout_(layout),
        files_(files),
        changedFloats_(changedFloats),
        tally_(tally),
        previous_(previous),
        outputPath_(!files.list.empty() ? files.list : files.data) {}

  const char* action() const override { return "hunt"; }
  std::size_t inputCount() const override { return inputs_.size(); }
  const std::string& inputPath(std::size_t k) const override { return inputs_[k]; }
  std::size_t lookahead() const override { return lookahead_; }
  // Every offset up to the limit: the inputs read padded, and each test
  // takes a value only where it lies wholly before the limit.
  std::uint64_t positionCount(std::uint64_t shortest) const override {
    return std::min(shortest >= lookahead_ ? shortest - lookahead_ : 0, limit_);
  }
  const SegmentScan& scan() override { return scan_; }
  std::unique_ptr<ReportFile> createOutput(FileAccess& access, std::span<const FileIdentity> files,
                                           IoFailure* failure) override {
    std::unique_ptr<ReportFile> made[4];
    const std::string* paths[4] = {&files_.list, &files_.bits, &files_.data, &files_.text};
    for (int k = 0; k < 4; ++k) {
      if (paths[k]->empty()) continue;
      made[k] = access.createReport(*paths[k], files, failure);
      if (!made[k]) {
        outputPath_ = *paths[k];
        return nullptr;
      }
      if (files_.durable && files_.batch)
        (void)made[k]->syncIn(*files_.batch, BatchNaming::BeforeSync);  // else synced by close()
      else if (files_.durable)
        made[k]->keepDurable();
    }
    auto out = std::make_unique<StepOutput>(
        std::move(made[0]), std::move(made[1]), std::move(made[2]), output_, layout_, limit_,
        files_.listLimit, changedFloats_, tally_, std::move(made[3]));
    if (!head_.empty() &&
        !out->write(reinterpret_cast<const char*>(head_.data()), head_.size(), failure)) {
      outputPath_ = files_.text;
      return nullptr;
    }
    return out;
  }
  std::string outputName() const override { return "the hunt's state"; }
  const std::string& outputPath() const override { return outputPath_; }
  bool finishPass(IoError* error) override {
    IoFailure failure;
    switch (scan_.failed()) {
      case HuntSegmentScan::Trouble::None:
        return true;
      case HuntSegmentScan::Trouble::OutOfMemory:
        throw std::bad_alloc();
      case HuntSegmentScan::Trouble::PreviousUnreadable:
        if (previous_ && previous_->failed(&failure)) {
          *error = IoError::of("the hunt's state", previous_->path(), failure);
          return false;
        }
        break;
      case HuntSegmentScan::Trouble::Internal:
        break;
    }
    *error = IoError::of("the hunt's state", outputPath_, {"write", "a pass went out of step"});
    return false;
  }

 private:
  const std::vector<std::string>& inputs_;
  std::uint64_t limit_;
  std::size_t lookahead_;
  const std::vector<unsigned char>& head_;
  const HuntSegmentScan& scan_;
  ScanOutput output_;
  EncodingSet layout_;
  PassFiles files_;
  bool changedFloats_;
  StepTally* tally_;
  DenseBits* previous_;
  std::string outputPath_;
};

}  // namespace

HuntResult fullPass(const StepContext& context, InputFile& snapshot, const std::string& path,
                    const StepState* previous, const ScanPlan& planIn, int number,
                    ProgressSink& progress, StepState* out, bool* textDone) {
  ScanPlan plan = planIn;
  IoFailure failure;
  *textDone = false;
  std::unique_ptr<DenseBits> previousBits;
  const bool relation = plan.relation && plan.active != 0;
  std::vector<std::string> inputs{path};
  if (previous && relation) {
    const std::string copy = context.files.path(previous->dataStep, "data");
    inputs.push_back(copy);
    // A copy cut short is the hunt damaged, said of the copy.
    const std::unique_ptr<InputFile> in = context.access.openInput(copy, &failure);
    if (!in) return HuntResult::failure(copy, failure);
    if (in->size() < plan.limit)
      return HuntResult::failure(copy, {"read", "the copy does not hold the step's offsets"});
  }
  // Without the earlier copy among the inputs, the scan has no second file to
  // compare with (every encoding dropped before the pass).
  if (inputs.size() < 2) plan.relation = false;
  if (previous && previous->kind == StepKind::Dense) {
    previousBits =
        std::make_unique<DenseBits>(context.files.bits(previous->info.number), previous->layout);
    plan.previous = previousBits.get();
  }
  const std::uint64_t positions = plan.limit;
  const bool all =
      plan.active != 0 && planIn.tests[std::countr_zero(plan.active)].kind == HuntTestKind::Any;
  if (all) plan.text = nullptr;
  const int slots = std::popcount(plan.active);
  const std::uint64_t denseBytes =
      (positions / 64 + 1) * (static_cast<std::uint64_t>(slots) * 8 + 64);
  const bool same =
      planIn.tests[plan.active ? std::countr_zero(plan.active) : 0].kind == HuntTestKind::Same;

  const std::size_t lookahead = plan.text ? kTextLookahead : kLookahead;

  // The inputs as the pass reads them: each file followed by the look-ahead.
  PaddingAccess padded(context.access, inputs, lookahead);
  RunOptions runOptions;
  runOptions.access = &padded;
  runOptions.path = context.options.path == HuntScanPath::Plain ? ScanPath::Plain : ScanPath::Fast;
  // A small snapshot is read in less time than threads take to start.
  runOptions.threads = context.options.threads != HuntOptions::kAutomatic
                           ? std::max(context.options.threads, 1)
                       : positions < kSmallSnapshot ? 1
                                                    : RunOptions::kAutomatic;
  runOptions.segmentBytes =
      context.options.segmentBytes == 0 ? 0 : (context.options.segmentBytes + 63) / 64 * 64;

  // Every offset a candidate: the step is the copy alone.
  if (all) {
    HuntResult copied = copyPass(context, snapshot, path, positions, number, progress);
    if (!copied.ok()) return copied;
    out->kind = StepKind::All;
    out->layout = 0;
    out->dataStep = number;
    for (int e = 0; e < kEncodingCount; ++e) {
      out->counts[e] = 0;
      out->hashes[e] = 0;
      if (((plan.active >> e) & 1) == 0) continue;
      out->counts[e] = everyOffsetCount(positions, encodingWidth(static_cast<Encoding>(e)),
                                        context.folder.align);
      out->hashes[e] = layoutSeed(e);
    }
    return HuntResult::success();
  }

  // The numbers as text that start before kTextShift, which no block of the
  // pass marks: read here, from the snapshot's first bytes.
  std::vector<unsigned char> head;
  if (plan.text) {
    std::vector<unsigned char> first(
        static_cast<std::size_t>(std::min<std::uint64_t>(snapshot.size(), kTextLookahead)));
    if (!readFully(snapshot, first, &failure)) return HuntResult::failure(path, failure);
    std::vector<TextHit> hits;
    TextClasses classes;
    const TextView view{first.data(), first.size(), true, first.size() == snapshot.size()};
    try {
      plan.text->find(view, 0, kTextShift, &classes, &hits);
    } catch (const std::bad_alloc&) {
      return HuntResult::refused(HuntFailure::OutOfMemory, "");
    }
    for (const TextHit& h : hits) {
      unsigned char record[kRecordBytes];
      storeWord(record, recordKey(h.at, h.encoding));
      storeWord(record + 8, std::bit_cast<std::uint64_t>(h.value));
      head.insert(head.end(), record, record + kRecordBytes);
    }
  }
  // A list first (unless most stay: same after bitmaps); bitmaps when the
  // list would pass an eighth of them.
  for (const ScanOutput output : {ScanOutput::Sparse, ScanOutput::Dense}) {
    if (output == ScanOutput::Sparse && (previous && previous->kind != StepKind::List && same))
      continue;
    PassFiles files;
    ScanPlan passPlan = plan;
    // Values that stayed the same are the previous step's: its copy serves
    // this step too, and a list keeps the floats whose bits changed all the
    // same (0 and -0, two NaNs).
    const bool sharesData = output == ScanOutput::Dense && previous && same;
    passPlan.changedFloats = sharesData;
    files.list =
        output == ScanOutput::Sparse || sharesData ? context.files.path(number, "list") : "";
    files.bits = output == ScanOutput::Dense ? context.files.path(number, "bits") : "";
    files.data =
        output == ScanOutput::Dense && !sharesData ? context.files.path(number, "data") : "";
    files.durable = previous != nullptr;
    files.batch = context.batch;
    files.listLimit = context.options.listBytes != 0
                          ? context.options.listBytes
                          : std::max<std::uint64_t>(denseBytes / 8, 1 << 20);
    // Numbers as text with a list only; with bits, the text step finds them.
    if (output == ScanOutput::Dense) passPlan.text = nullptr;
    if (passPlan.text) files.text = context.files.path(number, "text");
    StepTally tally;
    HuntSegmentScan scan(passPlan, output);
    const std::vector<unsigned char> none;
    HuntStepPlan stepPlan(inputs, positions, lookahead, scan, output, passPlan.active, files,
                          sharesData, &tally, previousBits.get(), passPlan.text ? head : none);
    const RunResult result = runPlan(stepPlan, progress, runOptions);
    // The pass opens the snapshot again: one that changed since the step
    // measured it was being written, and the pass's offsets are not the
    // step's. Said of the snapshot, before whatever the pass made of it.
    if (!progress.cancelled() && !sameSizeAsMeasured(snapshot, &failure))
      return HuntResult::failure(path, failure);
    if (!result.ok()) {
      if (tally.tooDense) continue;
      if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
      return HuntResult::of(result);
    }
    *textDone = passPlan.text != nullptr;
    out->kind = output == ScanOutput::Sparse ? StepKind::List : StepKind::Dense;
    out->layout = output == ScanOutput::Dense ? plan.active : 0;
    out->dataStep = output == ScanOutput::Sparse ? 0 : sharesData ? previous->dataStep : number;
    for (int e = 0; e < kEncodingCount; ++e) {
      out->counts[e] = tally.counts[e];
      out->hashes[e] = tally.hashes[e];
    }
    return HuntResult::success();
  }
  (void)failure;
  return HuntResult::refused(HuntFailure::Internal, "no way to keep the candidates");
}

}  // namespace vantrel
