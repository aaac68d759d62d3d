#include "engine/hunt/hunt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_scan.h"
#include "engine/hunt/hunt_tests.h"
#include "engine/io/input_reading.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/read_pipeline.h"
#include "engine/run/run.h"
#include "engine/text/decimal_text.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWindowBytes = 16 * 1024;
constexpr std::size_t kOutputBytes = 1024 * 1024;
constexpr std::size_t kRecordBatch = 32768;
// Records of a list that are worth a thread of their own.
constexpr std::size_t kRecordsPerThread = 4096;
// The most bytes of a snapshot one read of a list step takes at once.
constexpr std::uint64_t kSpanBytes = 16 * 1024;
// Offsets per entry of a dense step's rank table, a multiple of 64.
constexpr std::uint64_t kRankSpan = 16384;
// The look-ahead of a pass: the widest value's bytes after its first.
constexpr std::size_t kLookahead = 7;
constexpr std::uint64_t kSmallSnapshot = 4 << 20;
constexpr const char* kTooDense = "the candidates are too many for a list";

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

fs::path fsPath(const std::string& path) { return fs::path(path); }

HuntResult ioFailure(const std::string& path, const IoFailure& f) {
  return HuntResult::failure({path, f.operation, f.reason});
}

std::uint64_t mix(std::uint64_t h, std::uint64_t a, std::uint64_t b) {
  h ^= a * 0x9E3779B97F4A7C15ull;
  h = std::rotl(h, 29) * 0xBF58476D1CE4E5B9ull;
  h ^= b * 0x94D049BB133111EBull;
  return std::rotl(h, 31) * 0x9E3779B97F4A7C15ull;
}

// Encodings with the same width and byte order read the same raw bits at
// one offset, so dense sets of equal offsets have equal values.
std::uint64_t layoutSeed(int e) {
  const ValueFormat f = encodingFormat(static_cast<Encoding>(e));
  return 0x51ED27 + static_cast<std::uint64_t>(f.width) * 2 + (f.order == ByteOrder::Big ? 1 : 0);
}

// Reads a file at any offset: positioned reads where the file has them,
// else by reading on from the start (reopening to go back). A window of the
// last bytes read is kept, so that near reads cost no call.
class FileReader {
 public:
  FileReader(FileAccess& access, std::string path) : access_(access), path_(std::move(path)) {}
  FileReader(FileAccess& access, std::string path, std::unique_ptr<InputFile> opened)
      : access_(access), path_(std::move(path)), file_(std::move(opened)) {}

  const std::string& path() const { return path_; }

  [[nodiscard]] bool open(IoFailure* failure) {
    if (file_) return true;
    file_ = access_.openInput(path_, failure);
    position_ = 0;
    return file_ != nullptr;
  }
  std::uint64_t size() const { return file_ ? file_->size() : 0; }
  InputFile* file() { return file_.get(); }

  // Exactly `length` bytes at `offset`; a file that ends sooner fails.
  [[nodiscard]] bool read(std::uint64_t offset, unsigned char* out, std::size_t length,
                          IoFailure* failure) {
    if (!open(failure)) return false;
    if (length > kWindowBytes / 2) return readDirect(offset, out, length, failure);
    if (offset < windowStart_ || offset + length > windowStart_ + windowLength_) {
      if (window_.empty()) window_.resize(kWindowBytes);
      const std::uint64_t start = offset / 4096 * 4096;
      const std::uint64_t end = std::min<std::uint64_t>(file_->size(), start + kWindowBytes);
      if (offset + length > end) {
        *failure = {"read", kShrankReason};
        return false;
      }
      windowLength_ = 0;
      if (!readDirect(start, window_.data(), static_cast<std::size_t>(end - start), failure))
        return false;
      windowStart_ = start;
      windowLength_ = static_cast<std::size_t>(end - start);
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), length);
    return true;
  }
  // Exactly `length` bytes at `offset`, read as asked (no window).
  [[nodiscard]] bool readExact(std::uint64_t offset, unsigned char* out, std::size_t length,
                               IoFailure* failure) {
    return open(failure) && readDirect(offset, out, length, failure);
  }

 private:
  bool readDirect(std::uint64_t offset, unsigned char* out, std::size_t length,
                  IoFailure* failure) {
    if (file_->positionedReads()) {
      std::size_t done = 0;
      while (done < length) {
        std::size_t got = 0;
        if (!file_->readAt(offset + done, {out + done, length - done}, &got, failure)) return false;
        if (got == 0) {
          *failure = {"read", kShrankReason};
          return false;
        }
        done += got;
      }
      return true;
    }
    if (offset < position_) {
      file_.reset();
      if (!open(failure)) return false;
    }
    unsigned char skip[4096];
    while (position_ < offset) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - position_));
      if (!readFully(*file_, {skip, n}, failure)) return false;
      position_ += n;
    }
    if (!readFully(*file_, {out, length}, failure)) return false;
    position_ += length;
    return true;
  }

  FileAccess& access_;
  std::string path_;
  std::unique_ptr<InputFile> file_;
  std::uint64_t position_ = 0;  // of sequential reads
  std::vector<unsigned char> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

// A dense step's bits for the scans of the next pass, from any thread.
class DenseBits final : public PreviousBits {
 public:
  DenseBits(FileReader& reader, EncodingSet layout) : reader_(reader), layout_(layout) {}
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
  FileReader& reader_;
  EncodingSet layout_;
  std::mutex mutex_;
  std::vector<unsigned char> buffer_;
  bool failed_ = false;
  IoFailure failure_;
};

// An input that reads as its file followed by kLookahead zero bytes, so that
// a pass can take every offset of the file with the widest look-ahead; the
// tests never take a value past the file's end.
class PaddedInput final : public InputFile {
 public:
  explicit PaddedInput(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  std::uint64_t size() const override { return inner_->size() + kLookahead; }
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
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    if (!inner_->currentSize(size, failure)) return false;
    *size += kLookahead;
    return true;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  std::uint64_t position_ = 0;
};

// The file system, except that the pass's inputs read padded.
class PaddingAccess final : public FileAccess {
 public:
  PaddingAccess(FileAccess& files, const std::vector<std::string>& padded)
      : files_(files), padded_(padded) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    auto in = files_.openInput(path, failure);
    if (!in || std::find(padded_.begin(), padded_.end(), path) == padded_.end()) return in;
    return std::make_unique<PaddedInput>(std::move(in));
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    return files_.createReport(path, inputs, failure);
  }

 private:
  FileAccess& files_;
  const std::vector<std::string>& padded_;
};

// Writes to a file in large pieces.
class BufferedOut {
 public:
  explicit BufferedOut(ReportFile* file) : file_(file) {
    if (file_) buffer_.reserve(kOutputBytes);
  }
  [[nodiscard]] bool write(const void* data, std::size_t length, IoFailure* failure) {
    if (!file_) return true;  // nothing asked for
    const auto* p = static_cast<const char*>(data);
    // A long piece goes as it is, after what is held.
    if (length >= kOutputBytes / 2) return flush(failure) && file_->write(p, length, failure);
    while (length != 0) {
      const std::size_t n = std::min(length, kOutputBytes - buffer_.size());
      buffer_.insert(buffer_.end(), p, p + n);
      p += n;
      length -= n;
      if (buffer_.size() == kOutputBytes && !flush(failure)) return false;
    }
    return true;
  }
  [[nodiscard]] bool flush(IoFailure* failure) {
    if (!file_ || buffer_.empty()) return true;
    const bool ok = file_->write(buffer_.data(), buffer_.size(), failure);
    buffer_.clear();
    return ok;
  }

 private:
  ReportFile* file_;
  std::vector<char> buffer_;
};

// Takes a pass's output (hunt_scan.h) apart into the step's files, counting
// each encoding's candidates and hashing them as they go by. Single
// threaded: the pipeline's writer calls it in order.
class StepWriter final : public ReportFile {
 public:
  // List: records to `list`, failing once they pass `listLimit` bytes.
  // Dense: each group's words to `bits` (none where layout is empty) and
  // its bytes to `data`, for `positions` offsets.
  StepWriter(ScanOutput output, EncodingSet layout, std::uint64_t positions, ReportFile* list,
             ReportFile* bits, ReportFile* data, std::uint64_t listLimit,
             bool changedFloats = false)
      : changedFloats_(changedFloats),
        output_(output),
        layout_(layout),
        slots_(std::popcount(layout)),
        positions_(positions),
        list_(list),
        bits_(bits),
        data_(data),
        listLimit_(listLimit) {
    for (int e = 0; e < kEncodingCount; ++e) hashes_[e] = layoutSeed(e);
  }

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (output_ == ScanOutput::Sparse) {
      bytes_ += length;
      if (bytes_ > listLimit_) {
        tooDense_ = true;
        *failure = {"write", kTooDense};
        return false;
      }
      for (std::size_t k = 0; k < length; ++k) {
        record_[held_++] = p[k];
        if (held_ == kRecordBytes) {
          held_ = 0;
          const std::uint64_t key = loadWord(record_), value = loadWord(record_ + 8);
          const auto e = static_cast<int>(key & 31);
          if (e >= kEncodingCount) {
            *failure = {"write", "a record out of order"};
            return false;
          }
          ++counts_[e];
          hashes_[e] = mix(hashes_[e], key >> 5, value);
        }
      }
      return list_.write(data, length, failure);
    }
    if (slots_ == 0) {
      // Every offset a candidate: only the copy, as it comes.
      counted_ += length;
      if (counted_ > positions_) {
        *failure = {"write", "the pass went past its offsets"};
        return false;
      }
      word_ = counted_ / 64;
      return data_.write(data, length, failure);
    }
    while (length != 0) {
      // Whole groups straight from the piece, where nothing is held.
      if (held_ == 0) {
        const std::size_t size = groupSizeAt(p, length);
        if (size != 0 && size <= length) {
          if (word_ * 64 >= positions_) {
            *failure = {"write", "the pass went past its offsets"};
            return false;
          }
          if (!takeGroupAt(p, size, failure)) return false;
          p += size;
          length -= size;
          continue;
        }
      }
      const std::size_t want = groupBytes() - held_;
      const std::size_t n = std::min(want, length);
      std::memcpy(group_ + held_, p, n);
      held_ += n;
      p += n;
      length -= n;
      if (groupBytes() > sizeof group_) {
        *failure = {"write", "a group out of step"};
        return false;
      }
      if (held_ == groupBytes() && !takeGroup(failure)) return false;
    }
    return true;
  }
  bool close(IoFailure*) override { return true; }

  // After a pass: what is held written out, and everything accounted for.
  [[nodiscard]] bool finish(IoFailure* failure) {
    if (output_ == ScanOutput::Dense && slots_ == 0) {
      if (counted_ != positions_) {
        *failure = {"write", "the pass ended short of its offsets"};
        return false;
      }
    } else if (output_ == ScanOutput::Dense && (held_ != 0 || word_ * 64 < positions_)) {
      *failure = {"write", "the pass ended short of its offsets"};
      return false;
    }
    if (output_ == ScanOutput::Sparse && held_ != 0) {
      *failure = {"write", "the pass ended inside a record"};
      return false;
    }
    return list_.flush(failure) && bits_.flush(failure) && data_.flush(failure);
  }
  bool tooDense() const { return tooDense_; }
  const std::uint64_t* counts() const { return counts_; }
  const std::uint64_t* hashes() const { return hashes_; }

 private:
  // With changed floats (ScanPlan::changedFloats): the words, a count, then
  // that many records; else the words and the group's bytes.
  std::size_t groupBytes() const {
    const std::size_t words = static_cast<std::size_t>(slots_) * 8;
    if (changedFloats_) {
      if (held_ < words + 8) return words + 8;
      return words + 8 + static_cast<std::size_t>(loadWord(group_ + words)) * kRecordBytes;
    }
    const std::uint64_t left = positions_ - word_ * 64;
    return words + static_cast<std::size_t>(std::min<std::uint64_t>(64, left));
  }
  bool takeGroup(IoFailure* failure) {
    const bool ok = takeGroupAt(group_, held_, failure);
    held_ = 0;
    return ok;
  }
  // One whole group of `size` bytes at `g`.
  bool takeGroupAt(const unsigned char* g, std::size_t size, IoFailure* failure) {
    int slot = 0;
    for (int e = 0; e < kEncodingCount; ++e) {
      if (((layout_ >> e) & 1) == 0) continue;
      const std::uint64_t w = loadWord(g + 8 * slot++);
      counts_[e] += static_cast<std::uint64_t>(countBits(w));
      if (w != 0) hashes_[e] = mix(hashes_[e], word_, w);
    }
    const std::size_t bits = static_cast<std::size_t>(slots_) * 8;
    if (bits != 0 && !bits_.write(g, bits, failure)) return false;
    if (changedFloats_) {
      if (!list_.write(g + bits + 8, size - bits - 8, failure)) return false;
    } else if (!data_.write(g + bits, size - bits, failure)) {
      return false;
    }
    ++word_;
    return true;
  }
  // The size of the group that starts at `g`, where `length` bytes of it
  // are there to tell; 0 where they are not.
  std::size_t groupSizeAt(const unsigned char* g, std::size_t length) const {
    const std::size_t words = static_cast<std::size_t>(slots_) * 8;
    if (changedFloats_) {
      if (length < words + 8) return 0;
      return words + 8 + static_cast<std::size_t>(loadWord(g + words)) * kRecordBytes;
    }
    const std::uint64_t left = positions_ - word_ * 64;
    return words + static_cast<std::size_t>(std::min<std::uint64_t>(64, left));
  }

  bool changedFloats_;
  ScanOutput output_;
  EncodingSet layout_;
  int slots_;
  std::uint64_t positions_;
  BufferedOut list_, bits_, data_;
  std::uint64_t listLimit_;
  std::uint64_t bytes_ = 0;
  bool tooDense_ = false;
  unsigned char record_[kRecordBytes];
  unsigned char group_[kEncodingCount * 8 + 8 + 64 * 4 * kRecordBytes];
  std::size_t held_ = 0;
  std::uint64_t word_ = 0;
  std::uint64_t counted_ = 0;  // bytes of a copy alone
  std::uint64_t counts_[kEncodingCount] = {};
  std::uint64_t hashes_[kEncodingCount];
};

// The files a pass writes: paths, empty for none.
struct StepFiles {
  std::string list, bits, data;
  std::uint64_t listLimit = 0;
  // Synced before they are named: a step after the first replaces a hunt.txt
  // that is synced, and that must never name a file a crash left unwritten.
  // (The first step replaces nothing; its files, and hunt.txt, are new.)
  bool durable = false;
};

// What a pass found, kept by its plan once the output is gone.
struct StepTally {
  std::uint64_t counts[kEncodingCount] = {};
  std::uint64_t hashes[kEncodingCount] = {};
  bool tooDense = false;
};

// A pass's output: the step's files and the writer that fills them. close()
// puts them in place; destroyed unclosed, it leaves none of them.
class StepOutput final : public ReportFile {
 public:
  StepOutput(std::unique_ptr<ReportFile> list, std::unique_ptr<ReportFile> bits,
             std::unique_ptr<ReportFile> data, ScanOutput output, EncodingSet layout,
             std::uint64_t positions, std::uint64_t listLimit, bool changedFloats, StepTally* tally)
      : list_(std::move(list)),
        bits_(std::move(bits)),
        data_(std::move(data)),
        writer_(output, layout, positions, list_.get(), bits_.get(), data_.get(), listLimit,
                changedFloats),
        tally_(tally) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    if (writer_.write(data, length, failure)) return true;
    tally_->tooDense = writer_.tooDense();
    return false;
  }
  bool close(IoFailure* failure) override {
    if (!writer_.finish(failure)) return false;
    for (ReportFile* f : {list_.get(), bits_.get(), data_.get()})
      if (f && !f->close(failure)) return false;
    for (int e = 0; e < kEncodingCount; ++e) {
      tally_->counts[e] = writer_.counts()[e];
      tally_->hashes[e] = writer_.hashes()[e];
    }
    return true;
  }

 private:
  std::unique_ptr<ReportFile> list_, bits_, data_;
  StepWriter writer_;
  StepTally* tally_;
};

// One pass of a step, as a plan on the one run: the snapshot (and the
// previous copy) read with the look-ahead the widest value needs, scanned
// for every encoding, written to the step's files.
class HuntStepPlan final : public RunPlan {
 public:
  HuntStepPlan(const std::vector<std::string>& inputs, std::uint64_t limit,
               const HuntSegmentScan& scan, ScanOutput output, EncodingSet layout,
               const StepFiles& files, bool changedFloats, StepTally* tally, DenseBits* previous)
      : inputs_(inputs),
        limit_(limit),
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
  std::size_t lookahead() const override { return kLookahead; }
  // Every offset up to the limit: the inputs read padded, and each test
  // takes a value only where it lies wholly before the limit.
  std::uint64_t positionCount(std::uint64_t shortest) const override {
    return std::min(shortest >= kLookahead ? shortest - kLookahead : 0, limit_);
  }
  const SegmentScan& scan() override { return scan_; }
  std::unique_ptr<ReportFile> createOutput(FileAccess& access, std::span<const FileIdentity> files,
                                           IoFailure* failure) override {
    std::unique_ptr<ReportFile> made[3];
    const std::string* paths[3] = {&files_.list, &files_.bits, &files_.data};
    for (int k = 0; k < 3; ++k) {
      if (paths[k]->empty()) continue;
      made[k] = access.createReport(*paths[k], files, failure);
      if (!made[k]) {
        outputPath_ = *paths[k];
        return nullptr;
      }
      if (files_.durable) made[k]->keepDurable();
    }
    return std::make_unique<StepOutput>(std::move(made[0]), std::move(made[1]), std::move(made[2]),
                                        output_, layout_, limit_, files_.listLimit, changedFloats_,
                                        tally_);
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
  const HuntSegmentScan& scan_;
  ScanOutput output_;
  EncodingSet layout_;
  StepFiles files_;
  bool changedFloats_;
  StepTally* tally_;
  DenseBits* previous_;
  std::string outputPath_;
};

// Whether a list step's file holds a record for each of its candidates, no
// more and no fewer: a list cut short (or grown) is the hunt damaged, not a
// smaller hunt.
bool listWhole(const StepState& step, const FileReader& list) {
  std::uint64_t records = 0;
  for (int e = 0; e < kEncodingCount; ++e) records += step.counts[e];
  return list.size() % kRecordBytes == 0 && list.size() / kRecordBytes == records;
}

HuntResult damagedList(const FileReader& list) {
  return HuntResult::failure({list.path(), "read", "the list does not hold the step's candidates"});
}

// Candidates of every offset p (a multiple of align) with p + width <= limit.
std::uint64_t allCount(std::uint64_t limit, int width, int align) {
  const auto w = static_cast<std::uint64_t>(width);
  return limit < w ? 0 : (limit - w) / static_cast<std::uint64_t>(align) + 1;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The folder's lock: a folder made at the start of a step and removed at
// its end. Making a folder either succeeds or finds it there, at once.
class FolderLock {
 public:
  explicit FolderLock(std::string folder) : path_(joinPath(folder, kLockName)) {}
  ~FolderLock() {
    if (held_) {
      std::error_code ec;
      fs::remove(fsPath(path_), ec);
    }
  }
  HuntResult take(const std::string& folder) {
    std::error_code ec;
    if (fs::create_directory(fsPath(path_), ec)) {
      held_ = true;
      return HuntResult::success();
    }
    if (ec) return HuntResult::failure({path_, "create", ec.message()});
    return HuntResult::refused(HuntFailure::Busy,
                               "\"" + folder +
                                   "\" is busy: another step is running (or one was "
                                   "killed: remove \"" +
                                   path_ + "\")");
  }

 private:
  std::string path_;
  bool held_ = false;
};

}  // namespace

std::string HuntResult::message() const {
  switch (kind_) {
    case HuntFailure::None:
      return {};
    case HuntFailure::Io:
      return printableName("cannot " + error_.operation + " \"" + error_.path +
                           "\": " + error_.reason);
    case HuntFailure::OutOfMemory:
      return reason_.empty() ? "out of memory" : printableName(reason_);
    case HuntFailure::Cancelled:
      return reason_.empty() ? "the step was stopped; the hunt is at its previous step"
                             : printableName(reason_);
    default:
      return printableName(reason_);
  }
}

std::string StepSummary::text() const {
  std::string out;
  if (pastEnd != 0)
    out += plural(pastEnd, "candidate", "candidates") + " past the end of the snapshot dropped\n";
  if (cannotHold != 0) {
    // A fraction drops all eighteen integer encodings: said in three words.
    EncodingSet integers = 0;
    for (int e = 0; e < kEncodingCount; ++e)
      if (encodingFormat(static_cast<Encoding>(e)).type != ValueType::Float)
        integers |= EncodingSet{1} << e;
    std::string names;
    EncodingSet rest = cannotHold;
    if ((cannotHold & integers) == integers) {
      names = "every integer encoding";
      rest &= ~integers;
    }
    if (rest != 0) names += (names.empty() ? "" : ", ") + encodingNames(rest, ", ");
    out += "cannot hold " + test + ", dropped: " + names + "\n";
  }
  if (left == 0) {
    out += "no candidate left";
    if (before != 0) out += " (before this step: " + encodingNames(before, ", ") + ")";
    return out + "\n";
  }
  for (const Line& line : lines)
    out += encodingNames(line.encodings, "/") + ": " +
           plural(line.candidates, "candidate", "candidates") + "\n";
  out += plural(total, "candidate", "candidates") + " in " +
         plural(static_cast<std::uint64_t>(std::popcount(left)), "encoding", "encodings") + "\n";
  return out;
}

struct Hunt::State {
  std::string folder;
  HuntOptions options;
  FileAccess* access = nullptr;
  FolderState folderState;
  StepSummary summary;
  std::vector<HuntStep> stepInfo;
  // Readers of the steps' files, opened as needed (index: step - 1).
  std::vector<std::unique_ptr<FileReader>> lists, bits, data;
  // Of the newest dense step: the candidates before each span counted so
  // far, and before the first span not yet counted.
  std::vector<std::uint64_t> rank;
  std::uint64_t rankTotal = 0;
  bool rankBuilt = false;

  std::string file(int step, const char* suffix) const {
    return joinPath(folder, stepFileName(step, suffix));
  }
  FileReader& reader(std::vector<std::unique_ptr<FileReader>>& kind, int step, const char* suffix) {
    if (kind.size() < static_cast<std::size_t>(step)) kind.resize(static_cast<std::size_t>(step));
    auto& r = kind[static_cast<std::size_t>(step - 1)];
    if (!r) r = std::make_unique<FileReader>(*access, file(step, suffix));
    return *r;
  }
  void forgetReaders() {
    lists.clear();
    bits.clear();
    data.clear();
    rank.clear();
    rankTotal = 0;
    rankBuilt = false;
  }
  const StepState& newest() const { return folderState.steps.back(); }

  HuntResult runStep(const std::string& path, const HuntTest& test, ProgressSink& progress,
                     StepState* out);
  HuntResult fullPass(InputFile& snapshot, const std::string& path, const StepState* previous,
                      const ScanPlan& plan, int number, ProgressSink& progress, StepState* out);
  HuntResult listPass(std::unique_ptr<InputFile> snapshot, const std::string& path,
                      const StepState& previous, const ScanPlan& plan, int number,
                      ProgressSink& progress, StepState* out);
  HuntResult copyPass(InputFile& snapshot, const std::string& path, std::uint64_t positions,
                      int number, ProgressSink& progress);
  HuntResult commit(StepState step);
  void summarize();
  HuntResult valueAt(int step, std::uint64_t offset, Encoding e, std::uint64_t* raw, bool* known);
  HuntResult buildRank(std::uint64_t index);
  // Calls visit(offset, encoding) for each candidate of the newest step in
  // report order, until it returns false.
  HuntResult eachCandidate(const std::function<bool(std::uint64_t, Encoding)>& visit);
  // valueAt for keys asked in increasing order: *cursor (from 0) keeps the
  // place in a list step.
  HuntResult valueInOrder(int step, std::uint64_t offset, Encoding e, std::uint64_t* cursor,
                          std::uint64_t* raw, bool* known);
  // A record of step's list: by binary search, or moving *cursor forward
  // (keys asked in increasing order).
  HuntResult findInList(int step, std::uint64_t key, std::uint64_t* cursor, bool forward,
                        std::uint64_t* raw, bool* known);
};

// What the newest step left, from its counts and hashes.
void Hunt::State::summarize() {
  const StepState& s = newest();
  StepSummary sum;
  sum.step = s.info.number;
  sum.before = s.before;
  sum.cannotHold = s.cannotHold;
  sum.pastEnd = s.pastEnd;
  sum.test = s.info.test;
  EncodingSet placed = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (s.counts[e] == 0) continue;
    sum.left |= EncodingSet{1} << e;
    sum.total += s.counts[e];
    if ((placed >> e) & 1) continue;
    StepSummary::Line line{EncodingSet{1} << e, s.counts[e]};
    for (int f = e + 1; f < kEncodingCount; ++f)
      if (s.counts[f] == s.counts[e] && s.hashes[f] == s.hashes[e])
        line.encodings |= EncodingSet{1} << f;
    placed |= line.encodings;
    sum.lines.push_back(line);
  }
  summary = sum;
  stepInfo.clear();
  for (const StepState& step : folderState.steps) stepInfo.push_back(step.info);
}

HuntResult Hunt::State::runStep(const std::string& path, const HuntTest& test,
                                ProgressSink& progress, StepState* out) {
  const bool first = folderState.steps.empty();
  const int number = static_cast<int>(folderState.steps.size()) + 1;
  if (first && isRelationTest(test.kind))
    return HuntResult::refused(HuntFailure::Request,
                               "'" + test.text +
                                   "': the first step has no previous value; its "
                                   "test is a number, a range or any");
  if (!first && test.kind == HuntTestKind::Any)
    return HuntResult::refused(HuntFailure::Request,
                               "'any' is only for start: a later step keeps what passes its test");
  IoFailure failure;
  std::unique_ptr<InputFile> snapshot = access->openInput(path, &failure);
  if (!snapshot) return ioFailure(path, failure);

  StepState step;
  step.info = {number, path, test.text, snapshot->size()};
  const StepState* previous = first ? nullptr : &newest();
  EncodingSet had = 0;
  if (first) {
    had = folderState.encodings;
  } else {
    for (int e = 0; e < kEncodingCount; ++e)
      if (previous->counts[e] != 0) had |= EncodingSet{1} << e;
  }
  step.before = first ? 0 : had;

  auto plan = std::make_unique<ScanPlan>();
  plan->align = folderState.align;
  plan->relation = isRelationTest(test.kind);
  plan->path = options.path;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (((had >> e) & 1) == 0) continue;
    if (compileTest(test, static_cast<Encoding>(e), &plan->tests[e]))
      plan->active |= EncodingSet{1} << e;
    else
      step.cannotHold |= EncodingSet{1} << e;
  }
  const std::uint64_t size = snapshot->size();
  step.limit = first ? size : std::min(size, previous->limit);
  plan->limit = step.limit;

  // Candidates of the previous step that the new snapshot is too short for.
  if (previous && size < previous->limit) {
    for (int e = 0; e < kEncodingCount; ++e) {
      if (((had >> e) & 1) == 0) continue;
      const int w = encodingWidth(static_cast<Encoding>(e));
      if (previous->kind == StepKind::All)
        step.pastEnd +=
            allCount(previous->limit, w, folderState.align) - allCount(size, w, folderState.align);
    }
    if (previous->kind == StepKind::Dense) {
      FileReader& r = reader(bits, previous->info.number, "bits");
      const int per = std::popcount(previous->layout);
      const std::uint64_t firstWord = (size >= 8 ? size - 8 : 0) / 64;
      const std::uint64_t words = (previous->limit + 63) / 64;
      std::vector<unsigned char> group(static_cast<std::size_t>(per) * 8);
      for (std::uint64_t w = firstWord; w < words; ++w) {
        if (!r.read(w * group.size(), group.data(), group.size(), &failure))
          return ioFailure(r.path(), failure);
        int slot = 0;
        for (int e = 0; e < kEncodingCount; ++e) {
          if (((previous->layout >> e) & 1) == 0) continue;
          std::uint64_t word = loadWord(group.data() + 8 * slot++);
          const auto width = static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e)));
          for (; word != 0; word &= word - 1) {
            const std::uint64_t p = 64 * w + static_cast<std::uint64_t>(std::countr_zero(word));
            if (p + width > size) ++step.pastEnd;
          }
        }
      }
    }
  }

  HuntResult result = HuntResult::success();
  if (previous && previous->kind == StepKind::List)
    result = listPass(std::move(snapshot), path, *previous, *plan, number, progress, &step);
  else
    result = fullPass(*snapshot, path, previous, *plan, number, progress, &step);
  if (!result.ok()) return result;
  *out = step;
  return result;
}

// One pass over the whole snapshot (and the previous copy, for a test
// against it): a list of the candidates where they are few, else their
// bits and a copy of the snapshot.
// One pass over the whole snapshot (and the previous copy, for a test
// against it), as a plan on the one run: a list of the candidates where they
// are few, else their bits and a copy of the snapshot.
HuntResult Hunt::State::fullPass(InputFile& snapshot, const std::string& path,
                                 const StepState* previous, const ScanPlan& planIn, int number,
                                 ProgressSink& progress, StepState* out) {
  ScanPlan plan = planIn;
  IoFailure failure;
  std::unique_ptr<DenseBits> previousBits;
  const bool relation = plan.relation && plan.active != 0;
  std::vector<std::string> inputs{path};
  if (previous && relation) {
    const std::string copy = file(previous->dataStep, "data");
    inputs.push_back(copy);
    // A copy cut short is the hunt damaged, said of the copy.
    const std::unique_ptr<InputFile> in = access->openInput(copy, &failure);
    if (!in) return ioFailure(copy, failure);
    if (in->size() < plan.limit)
      return HuntResult::failure({copy, "read", "the copy does not hold the step's offsets"});
  }
  // Without the earlier copy among the inputs, the scan has no second file to
  // compare with (every encoding dropped before the pass).
  if (inputs.size() < 2) plan.relation = false;
  if (previous && previous->kind == StepKind::Dense) {
    previousBits =
        std::make_unique<DenseBits>(reader(bits, previous->info.number, "bits"), previous->layout);
    plan.previous = previousBits.get();
  }
  const std::uint64_t positions = plan.limit;
  const bool all =
      plan.active != 0 && planIn.tests[std::countr_zero(plan.active)].kind == HuntTestKind::Any;
  const int slots = std::popcount(plan.active);
  const std::uint64_t denseBytes =
      (positions / 64 + 1) * (static_cast<std::uint64_t>(slots) * 8 + 64);
  const bool same =
      planIn.tests[plan.active ? std::countr_zero(plan.active) : 0].kind == HuntTestKind::Same;

  // The inputs as the pass reads them: each file followed by the look-ahead.
  PaddingAccess padded(*access, inputs);
  RunOptions runOptions;
  runOptions.access = &padded;
  runOptions.path = options.path == HuntScanPath::Plain ? ScanPath::Plain : ScanPath::Fast;
  // A small snapshot is read in less time than threads take to start.
  runOptions.threads = options.threads != HuntOptions::kAutomatic ? std::max(options.threads, 1)
                       : positions < kSmallSnapshot               ? 1
                                                                  : RunOptions::kAutomatic;
  runOptions.segmentBytes = options.segmentBytes == 0 ? 0 : (options.segmentBytes + 63) / 64 * 64;

  // Every offset a candidate: the step is the copy alone.
  if (all) {
    HuntResult copied = copyPass(snapshot, path, positions, number, progress);
    if (!copied.ok()) return copied;
    out->kind = StepKind::All;
    out->layout = 0;
    out->dataStep = number;
    for (int e = 0; e < kEncodingCount; ++e) {
      out->counts[e] = 0;
      out->hashes[e] = 0;
      if (((plan.active >> e) & 1) == 0) continue;
      out->counts[e] =
          allCount(positions, encodingWidth(static_cast<Encoding>(e)), folderState.align);
      out->hashes[e] = layoutSeed(e);
    }
    return HuntResult::success();
  }

  // A list first (unless most stay: same after bitmaps); bitmaps when the
  // list would pass an eighth of them.
  for (const ScanOutput output : {ScanOutput::Sparse, ScanOutput::Dense}) {
    if (output == ScanOutput::Sparse && (previous && previous->kind != StepKind::List && same))
      continue;
    StepFiles files;
    ScanPlan passPlan = plan;
    // Values that stayed the same are the previous step's: its copy serves
    // this step too, and a list keeps the floats whose bits changed all the
    // same (0 and -0, two NaNs).
    const bool sharesData = output == ScanOutput::Dense && previous && same;
    passPlan.changedFloats = sharesData;
    files.list = output == ScanOutput::Sparse || sharesData ? file(number, "list") : "";
    files.bits = output == ScanOutput::Dense ? file(number, "bits") : "";
    files.data = output == ScanOutput::Dense && !sharesData ? file(number, "data") : "";
    files.durable = previous != nullptr;
    files.listLimit = options.listBytes != 0 ? options.listBytes
                                             : std::max<std::uint64_t>(denseBytes / 8, 1 << 20);
    StepTally tally;
    HuntSegmentScan scan(passPlan, output);
    HuntStepPlan stepPlan(inputs, positions, scan, output, passPlan.active, files, sharesData,
                          &tally, previousBits.get());
    const RunResult result = runPlan(stepPlan, progress, runOptions);
    // The pass opens the snapshot again: one that changed since the step
    // measured it was being written, and the pass's offsets are not the
    // step's. Said of the snapshot, before whatever the pass made of it.
    if (!progress.cancelled() && !sameSizeAsMeasured(snapshot, &failure))
      return ioFailure(path, failure);
    if (!result.ok()) {
      if (tally.tooDense) continue;
      if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
      if (result.kind() == FailureKind::OutOfMemory)
        return HuntResult::refused(HuntFailure::OutOfMemory, "");
      if (result.kind() == FailureKind::Io)
        return HuntResult::failure(
            {result.error().path, result.error().operation, result.error().reason});
      return HuntResult::refused(HuntFailure::Internal, result.message());
    }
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

// A step after one whose candidates are a list: only their offsets of the
// new snapshot are read.
HuntResult Hunt::State::listPass(std::unique_ptr<InputFile> snapshotFile, const std::string& path,
                                 const StepState& previous, const ScanPlan& plan, int number,
                                 ProgressSink& progress, StepState* out) {
  IoFailure failure;
  const FileIdentity inputs[] = {snapshotFile->identity()};
  FileReader snapshot(*access, path, std::move(snapshotFile));
  FileReader& before = reader(lists, previous.info.number, "list");
  if (!before.open(&failure)) return ioFailure(before.path(), failure);
  if (!listWhole(previous, before)) return damagedList(before);
  const std::string listPath = file(number, "list");
  std::unique_ptr<ReportFile> list = access->createReport(listPath, inputs, &failure);
  if (!list) return ioFailure(listPath, failure);
  list->keepDurable();  // the synced hunt.txt will name it
  StepWriter writer(ScanOutput::Sparse, 0, 0, list.get(), nullptr, nullptr, ~std::uint64_t{0});
  const std::uint64_t records = before.size() / kRecordBytes;
  const std::uint64_t size = snapshot.size();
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
  };
  const auto evaluate = [&](Slice& slice) {
    if (slice.span.empty()) slice.span.resize(kSpanBytes);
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
      const std::uint64_t value = rawValueAt(&slice.span[p - slice.spanStart], width, t.order);
      if (!huntHolds(t, old, value)) continue;
      const std::size_t to = slice.from + slice.kept++;
      storeWord(&outBytes[to * kRecordBytes], key);
      storeWord(&outBytes[to * kRecordBytes + 8], value);
    }
  };
  // Many candidates are read on several threads at once, where the snapshot
  // can be read at any offset from several of them.
  const bool positioned = snapshot.file() && snapshot.file()->positionedReads();
  const int threads = !positioned ? 1
                      : options.threads != HuntOptions::kAutomatic
                          ? std::max(options.threads, 1)
                          : std::min(usableProcessors(), 8);
  std::vector<Slice> slices(static_cast<std::size_t>(threads));
  for (std::uint64_t done = 0; done < records;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(batchRecords, records - done));
    if (!before.read(done * kRecordBytes, in.data(), n * kRecordBytes, &failure))
      return ioFailure(before.path(), failure);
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
    }
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < parts; ++k) {
      try {
        workers.emplace_back(evaluate, std::ref(slices[k]));
      } catch (const std::system_error&) {
        evaluate(slices[k]);  // no thread to be had: read it here
      }
    }
    evaluate(slices[0]);
    for (std::thread& worker : workers) worker.join();
    for (std::size_t k = 0; k < parts; ++k) {
      const Slice& slice = slices[k];
      if (slice.damaged) return HuntResult::failure({before.path(), "read", "the list is damaged"});
      if (slice.failed) return ioFailure(path, slice.failure);
      out->pastEnd += slice.pastEnd;
      if (slice.kept != 0 &&
          !writer.write(reinterpret_cast<const char*>(&outBytes[slice.from * kRecordBytes]),
                        slice.kept * kRecordBytes, &failure))
        return ioFailure(listPath, failure);
    }
    done += n;
    schedule.advanceTo(done, progress);
  }
  if (snapshot.file() && !sameSizeAsMeasured(*snapshot.file(), &failure))
    return ioFailure(path, failure);
  if (!writer.finish(&failure) || !list->close(&failure)) return ioFailure(listPath, failure);
  out->kind = StepKind::List;
  out->layout = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    out->counts[e] = writer.counts()[e];
    out->hashes[e] = writer.hashes()[e];
  }
  return HuntResult::success();
}

// A first step that keeps every offset: the snapshot's first `positions`
// bytes copied as they are, a block at a time (each block read once into
// the buffer it is written from), with the run's progress and its check
// that the snapshot did not change while it was read.
HuntResult Hunt::State::copyPass(InputFile& snapshot, const std::string& path,
                                 std::uint64_t positions, int number, ProgressSink& progress) {
  constexpr std::size_t kBlock = 1024 * 1024;
  IoFailure failure;
  const std::string dataPath = file(number, "data");
  const FileIdentity inputs[] = {snapshot.identity()};
  std::unique_ptr<ReportFile> data = access->createReport(dataPath, inputs, &failure);
  if (!data) return ioFailure(dataPath, failure);
  const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
  if (!block) return HuntResult::refused(HuntFailure::OutOfMemory, "");
  ChunkSchedule schedule(positions, 1);
  progress.beginProgress(schedule.progressMax());
  for (std::uint64_t done = 0; done < positions;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, positions - done));
    if (!readFully(snapshot, {block.get(), n}, &failure)) return ioFailure(path, failure);
    if (!data->write(reinterpret_cast<const char*>(block.get()), n, &failure))
      return ioFailure(dataPath, failure);
    done += n;
    schedule.advanceTo(done, progress);
  }
  if (!sameSizeAsMeasured(snapshot, &failure)) return ioFailure(path, failure);
  if (!data->close(&failure)) return ioFailure(dataPath, failure);
  return HuntResult::success();
}

// The switch: hunt.txt replaced whole, naming the new step. Files of the
// step's number that it does not use (from an earlier, undone or failed
// step) are removed after.
HuntResult Hunt::State::commit(StepState step) {
  FolderState next = folderState;
  next.steps.push_back(step);
  const std::string text = folderText(next);
  const std::string path = joinPath(folder, kStateFileName);
  IoFailure failure;
  std::unique_ptr<ReportFile> report = access->createReport(path, {}, &failure);
  if (!report || !report->write(text.data(), text.size(), &failure) || !report->close(&failure))
    return ioFailure(path, failure);
  folderState = std::move(next);
  forgetReaders();
  const int n = step.info.number;
  std::error_code ec;
  if (step.kind != StepKind::List && step.dataStep == n) fs::remove(fsPath(file(n, "list")), ec);
  if (step.kind != StepKind::Dense) fs::remove(fsPath(file(n, "bits")), ec);
  if (step.dataStep != n) fs::remove(fsPath(file(n, "data")), ec);
  summarize();
  return HuntResult::success();
}

HuntResult Hunt::State::valueAt(int step, std::uint64_t offset, Encoding e, std::uint64_t* raw,
                                bool* known) {
  const StepState& s = folderState.steps[static_cast<std::size_t>(step - 1)];
  const ValueFormat f = encodingFormat(e);
  IoFailure failure;
  *known = false;
  if (s.kind != StepKind::List && s.dataStep != step) {
    // The earlier copy, but for the floats whose bits changed.
    std::uint64_t cursor = 0;
    HuntResult r = findInList(step, recordKey(offset, e), &cursor, false, raw, known);
    if (!r.ok() || *known) return r;
  }
  if (s.kind != StepKind::List) {
    FileReader& r = reader(data, s.dataStep, "data");
    unsigned char bytes[8];
    if (!r.read(offset, bytes, static_cast<std::size_t>(f.width), &failure))
      return ioFailure(r.path(), failure);
    *raw = rawValueAt(bytes, f.width, f.order);
    *known = true;
    return HuntResult::success();
  }
  std::uint64_t cursor = 0;
  return findInList(step, recordKey(offset, e), &cursor, false, raw, known);
}

HuntResult Hunt::State::findInList(int step, std::uint64_t key, std::uint64_t* cursor, bool forward,
                                   std::uint64_t* raw, bool* known) {
  FileReader& r = reader(lists, step, "list");
  IoFailure failure;
  *known = false;
  if (!r.open(&failure)) return ioFailure(r.path(), failure);
  const std::uint64_t records = r.size() / kRecordBytes;
  unsigned char rec[kRecordBytes];
  if (forward) {
    for (; *cursor < records; ++*cursor) {
      if (!r.read(*cursor * kRecordBytes, rec, kRecordBytes, &failure))
        return ioFailure(r.path(), failure);
      const std::uint64_t k = loadWord(rec);
      if (k < key) continue;
      if (k == key) {
        *raw = loadWord(rec + 8);
        *known = true;
      }
      break;
    }
    return HuntResult::success();
  }
  std::uint64_t low = 0, high = records;
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (!r.read(mid * kRecordBytes, rec, kRecordBytes, &failure))
      return ioFailure(r.path(), failure);
    const std::uint64_t k = loadWord(rec);
    if (k == key) {
      *raw = loadWord(rec + 8);
      *known = true;
      return HuntResult::success();
    }
    if (k < key)
      low = mid + 1;
    else
      high = mid;
  }
  return HuntResult::success();
}

// Counts the spans of the newest dense step's bits in order until the one
// that holds candidate `index`: the first rows of a window cost a span, not
// the whole file.
HuntResult Hunt::State::buildRank(std::uint64_t index) {
  const StepState& s = newest();
  FileReader& r = reader(bits, s.info.number, "bits");
  const std::size_t per = static_cast<std::size_t>(std::popcount(s.layout));
  const std::uint64_t words = (s.limit + 63) / 64;
  const std::uint64_t wordsPerSpan = kRankSpan / 64;
  std::vector<unsigned char> buffer;
  IoFailure failure;
  while (!rankBuilt && rankTotal <= index) {
    const std::uint64_t w = rank.size() * wordsPerSpan;
    if (w >= words) {
      rankBuilt = true;
      break;
    }
    const std::size_t n = static_cast<std::size_t>(std::min(wordsPerSpan, words - w));
    buffer.resize(n * per * 8);
    if (per != 0 && !r.read(w * per * 8, buffer.data(), n * per * 8, &failure))
      return ioFailure(r.path(), failure);
    rank.push_back(rankTotal);
    for (std::size_t k = 0; k < n * per; ++k)
      rankTotal += static_cast<std::uint64_t>(countBits(loadWord(&buffer[8 * k])));
  }
  return HuntResult::success();
}

HuntResult Hunt::State::eachCandidate(const std::function<bool(std::uint64_t, Encoding)>& visit) {
  const StepState& st = newest();
  IoFailure failure;
  EncodingSet left = 0;
  for (int e = 0; e < kEncodingCount; ++e)
    if (st.counts[e] != 0) left |= EncodingSet{1} << e;
  if (st.kind == StepKind::List) {
    FileReader& r = reader(lists, st.info.number, "list");
    if (!r.open(&failure)) return ioFailure(r.path(), failure);
    if (!listWhole(st, r)) return damagedList(r);
    const std::uint64_t records = r.size() / kRecordBytes;
    const auto batchRecords = static_cast<std::size_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(kRecordBatch, records), 1));
    std::vector<unsigned char> batch(batchRecords * kRecordBytes);
    for (std::uint64_t done = 0; done < records;) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(batchRecords, records - done));
      if (!r.read(done * kRecordBytes, batch.data(), n * kRecordBytes, &failure))
        return ioFailure(r.path(), failure);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = loadWord(&batch[k * kRecordBytes]);
        if (!visit(key >> 5, static_cast<Encoding>(key & 31))) return HuntResult::success();
      }
      done += n;
    }
    return HuntResult::success();
  }
  if (st.kind == StepKind::All) {
    const auto align = static_cast<std::uint64_t>(folderState.align);
    for (std::uint64_t p = 0; p < st.limit; p += align)
      for (int e = 0; e < kEncodingCount; ++e) {
        if (((left >> e) & 1) == 0) continue;
        if (p + static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e))) > st.limit)
          continue;
        if (!visit(p, static_cast<Encoding>(e))) return HuntResult::success();
      }
    return HuntResult::success();
  }
  FileReader& r = reader(bits, st.info.number, "bits");
  const std::size_t per = static_cast<std::size_t>(std::popcount(st.layout));
  const std::uint64_t words = (st.limit + 63) / 64;
  const std::uint64_t chunk = 256;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(chunk) * per * 8);
  for (std::uint64_t w0 = 0; w0 < words; w0 += chunk) {
    const auto n = static_cast<std::size_t>(std::min(chunk, words - w0));
    if (!r.read(w0 * per * 8, buffer.data(), n * per * 8, &failure))
      return ioFailure(r.path(), failure);
    for (std::size_t w = 0; w < n; ++w) {
      std::uint64_t row[kEncodingCount] = {};
      std::uint64_t any = 0;
      int slot = 0;
      for (int e = 0; e < kEncodingCount; ++e)
        if ((st.layout >> e) & 1) any |= row[e] = loadWord(&buffer[(w * per + slot++) * 8]);
      for (; any != 0; any &= any - 1) {
        const int j = std::countr_zero(any);
        for (int e = 0; e < kEncodingCount; ++e)
          if (((row[e] >> j) & 1) &&
              !visit(64 * (w0 + w) + static_cast<std::uint64_t>(j), static_cast<Encoding>(e)))
            return HuntResult::success();
      }
    }
  }
  return HuntResult::success();
}

HuntResult Hunt::State::valueInOrder(int step, std::uint64_t offset, Encoding e,
                                     std::uint64_t* cursor, std::uint64_t* raw, bool* known) {
  const StepState& s = folderState.steps[static_cast<std::size_t>(step - 1)];
  if (s.kind == StepKind::List || s.dataStep != step) {
    HuntResult r = findInList(step, recordKey(offset, e), cursor, true, raw, known);
    if (!r.ok() || *known || s.kind == StepKind::List) return r;
  }
  return valueAt(step, offset, e, raw, known);
}

Hunt::Hunt(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hunt::~Hunt() = default;

HuntResult Hunt::start(const std::string& folder, const std::string& file, const HuntTest& test,
                       EncodingSet encodings, int align, ProgressSink& progress,
                       const HuntOptions& options, std::unique_ptr<Hunt>* hunt,
                       StepSummary* summary) {
  try {
    if (encodings == 0 || (encodings & ~kAllEncodings) != 0)
      return HuntResult::refused(HuntFailure::Request, "no encodings to follow");
    if (align != 1 && align != 2 && align != 4 && align != 8)
      return HuntResult::refused(HuntFailure::Request, "the alignment must be 1, 2, 4 or 8");
    std::error_code ec;
    const fs::path where = fsPath(folder);
    if (fs::exists(fs::symlink_status(where, ec)))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + folder + "\" exists: a new hunt needs a new folder");
    if (!fs::create_directory(where, ec))
      return HuntResult::failure({folder, "create", ec ? ec.message() : "it exists"});
    auto state = std::make_unique<State>();
    state->folder = folder;
    state->options = options;
    state->access = options.access ? options.access : &systemFileAccess();
    state->folderState.encodings = encodings;
    state->folderState.align = align;
    HuntResult result = HuntResult::success();
    {
      FolderLock lock(folder);
      result = lock.take(folder);
      StepState step;
      if (result.ok()) result = state->runStep(file, test, progress, &step);
      if (result.ok()) result = state->commit(step);
    }
    if (!result.ok()) {
      state.reset();
      fs::remove_all(where, ec);
      return result;
    }
    *summary = state->summary;
    hunt->reset(new Hunt(std::move(state)));
    return result;
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

HuntResult Hunt::open(const std::string& folder, const HuntOptions& options,
                      std::unique_ptr<Hunt>* hunt) {
  try {
    auto state = std::make_unique<State>();
    state->folder = folder;
    state->options = options;
    state->access = options.access ? options.access : &systemFileAccess();
    std::error_code ec;
    const fs::file_status status = fs::status(fsPath(folder), ec);
    if (!fs::exists(status))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + folder + "\" is not a hunt (there is no such folder)");
    if (!fs::is_directory(status))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + folder + "\" is not a hunt (it is not a folder)");
    const std::string path = joinPath(folder, kStateFileName);
    if (!fs::exists(fs::status(fsPath(path), ec)))
      return HuntResult::refused(
          HuntFailure::Request,
          "\"" + folder + "\" is not a hunt (it has no " + kStateFileName + ")");
    IoFailure failure;
    std::unique_ptr<InputFile> in = state->access->openInput(path, &failure);
    if (!in) return ioFailure(path, failure);
    if (in->size() > (16u << 20))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + folder + "\" is not a hunt (its hunt.txt is too large)");
    std::string text(static_cast<std::size_t>(in->size()), '\0');
    if (!readFully(*in, {reinterpret_cast<unsigned char*>(text.data()), text.size()}, &failure))
      return ioFailure(path, failure);
    std::string problem;
    if (!parseFolderText(text, &state->folderState, &problem))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + folder + "\" is not a hunt (" + problem + ")");
    state->summarize();
    hunt->reset(new Hunt(std::move(state)));
    return HuntResult::success();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

HuntResult Hunt::next(const std::string& file, const HuntTest& test, ProgressSink& progress,
                      StepSummary* summary) {
  try {
    FolderLock lock(state_->folder);
    HuntResult result = lock.take(state_->folder);
    if (!result.ok()) return result;
    // Another program may have moved the hunt on since it was opened.
    std::unique_ptr<Hunt> fresh;
    result = open(state_->folder, state_->options, &fresh);
    if (!result.ok()) return result;
    state_ = std::move(fresh->state_);
    StepState step;
    result = state_->runStep(file, test, progress, &step);
    if (result.ok()) result = state_->commit(step);
    if (result.ok()) *summary = state_->summary;
    return result;
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

HuntResult Hunt::undo() {
  try {
    FolderLock lock(state_->folder);
    HuntResult result = lock.take(state_->folder);
    if (!result.ok()) return result;
    std::unique_ptr<Hunt> fresh;
    result = open(state_->folder, state_->options, &fresh);
    if (!result.ok()) return result;
    state_ = std::move(fresh->state_);
    State& s = *state_;
    if (s.folderState.steps.size() <= 1)
      return HuntResult::refused(HuntFailure::Request,
                                 "the hunt is at its first step: there is nothing to undo");
    FolderState previous = s.folderState;
    const int gone = previous.steps.back().info.number;
    previous.steps.pop_back();
    const std::string text = folderText(previous);
    const std::string path = joinPath(s.folder, kStateFileName);
    IoFailure failure;
    std::unique_ptr<ReportFile> report = s.access->createReport(path, {}, &failure);
    if (!report || !report->write(text.data(), text.size(), &failure) || !report->close(&failure))
      return ioFailure(path, failure);
    s.folderState = std::move(previous);
    s.forgetReaders();
    std::error_code ec;
    for (const char* suffix : {"list", "bits", "data"})
      fs::remove(fsPath(s.file(gone, suffix)), ec);
    s.summarize();
    return HuntResult::success();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

const std::string& Hunt::folder() const { return state_->folder; }
EncodingSet Hunt::encodings() const { return state_->folderState.encodings; }
int Hunt::align() const { return state_->folderState.align; }

const std::vector<HuntStep>& Hunt::steps() const { return state_->stepInfo; }

const StepSummary& Hunt::summary() const { return state_->summary; }

std::uint64_t Hunt::candidateCount(Encoding encoding) const {
  return state_->newest().counts[static_cast<int>(encoding)];
}

std::uint64_t Hunt::candidateCount() const { return state_->summary.total; }

HuntResult Hunt::candidate(std::uint64_t index, Candidate* out) {
  try {
    State& s = *state_;
    const StepState& st = s.newest();
    if (index >= candidateCount())
      return HuntResult::refused(HuntFailure::Request, "no candidate " + std::to_string(index));
    IoFailure failure;
    std::uint64_t offset = 0;
    Encoding encoding = Encoding::U8;
    EncodingSet left = s.summary.left;
    if (st.kind == StepKind::List) {
      FileReader& r = s.reader(s.lists, st.info.number, "list");
      unsigned char rec[kRecordBytes];
      if (!r.read(index * kRecordBytes, rec, kRecordBytes, &failure))
        return ioFailure(r.path(), failure);
      offset = loadWord(rec) >> 5;
      encoding = static_cast<Encoding>(loadWord(rec) & 31);
    } else if (st.kind == StepKind::All) {
      const int count = std::popcount(left);
      const auto align = static_cast<std::uint64_t>(s.folderState.align);
      const std::uint64_t full = allCount(st.limit, 8, s.folderState.align);
      std::uint64_t rest = index;
      std::uint64_t p = 0;
      if (rest < full * static_cast<std::uint64_t>(count)) {
        p = rest / static_cast<std::uint64_t>(count) * align;
        rest %= static_cast<std::uint64_t>(count);
      } else {
        rest -= full * static_cast<std::uint64_t>(count);
        p = full * align;
      }
      for (; p < st.limit; p += align) {
        for (int e = 0; e < kEncodingCount; ++e) {
          if (((left >> e) & 1) == 0) continue;
          if (p + static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e))) > st.limit)
            continue;
          if (rest == 0) {
            offset = p;
            encoding = static_cast<Encoding>(e);
            goto found;
          }
          --rest;
        }
      }
      return HuntResult::refused(HuntFailure::Internal, "the candidates' counts are damaged");
    } else {
      HuntResult built = s.buildRank(index);
      if (!built.ok()) return built;
      if (s.rank.empty() || s.rankTotal <= index)
        return HuntResult::refused(HuntFailure::Internal, "the candidates' bits are damaged");
      const auto span = static_cast<std::size_t>(
          std::upper_bound(s.rank.begin(), s.rank.end(), index) - s.rank.begin() - 1);
      std::uint64_t rest = index - s.rank[span];
      FileReader& r = s.reader(s.bits, st.info.number, "bits");
      const std::size_t per = static_cast<std::size_t>(std::popcount(st.layout));
      const std::uint64_t words = (st.limit + 63) / 64;
      unsigned char group[kEncodingCount * 8];
      for (std::uint64_t w = span * (kRankSpan / 64); w < words; ++w) {
        if (!r.read(w * per * 8, group, per * 8, &failure)) return ioFailure(r.path(), failure);
        std::uint64_t row[kEncodingCount] = {};
        std::uint64_t any = 0;
        int slot = 0;
        for (int e = 0; e < kEncodingCount; ++e)
          if ((st.layout >> e) & 1) any |= row[e] = loadWord(group + 8 * slot++);
        const auto here = static_cast<std::uint64_t>([&] {
          int n = 0;
          for (int e = 0; e < kEncodingCount; ++e) n += std::popcount(row[e]);
          return n;
        }());
        if (rest >= here) {
          rest -= here;
          continue;
        }
        for (; any != 0; any &= any - 1) {
          const int j = std::countr_zero(any);
          for (int e = 0; e < kEncodingCount; ++e) {
            if (((row[e] >> j) & 1) == 0) continue;
            if (rest == 0) {
              offset = 64 * w + static_cast<std::uint64_t>(j);
              encoding = static_cast<Encoding>(e);
              goto found;
            }
            --rest;
          }
        }
      }
      return HuntResult::refused(HuntFailure::Internal, "the candidates' bits are damaged");
    }
  found:
    out->offset = offset;
    out->encoding = encoding;
    out->values.assign(s.folderState.steps.size(), 0);
    out->known.assign(s.folderState.steps.size(), false);
    for (std::size_t k = 0; k < s.folderState.steps.size(); ++k) {
      bool known = false;
      HuntResult r = s.valueAt(static_cast<int>(k) + 1, offset, encoding, &out->values[k], &known);
      if (!r.ok()) return r;
      out->known[k] = known;
    }
    return HuntResult::success();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  }
}

HuntResult Hunt::writeReport(const std::string& path, ProgressSink& progress) {
  try {
    State& s = *state_;
    IoFailure failure;
    // The report may replace neither the hunt's own files nor a step's
    // snapshot (the user's file, which later steps read): the folder is
    // looked at by name, and they are the report's inputs by identity, so
    // that any other name for one of them is refused too.
    std::error_code ec;
    const fs::path parent = fsPath(path).parent_path();
    if (path != "-" &&
        fs::equivalent(parent.empty() ? fs::path(".") : parent, fsPath(s.folder), ec))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + path + "\" is in the hunt's folder \"" + s.folder +
                                     "\": a report there would change the hunt");
    std::vector<std::string> kept;
    for (const HuntStep& step : s.stepInfo) kept.push_back(step.file);
    for (const auto& entry : fs::directory_iterator(fsPath(s.folder), ec))
      kept.push_back(entry.path().string());
    std::vector<FileIdentity> inputs;
    std::vector<std::size_t> whose;  // inputs[i] is kept[whose[i]]
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // Only files: opening a FIFO would wait for a writer.
      if (!fs::is_regular_file(fs::status(fsPath(kept[k]), ec))) continue;
      IoFailure ignored;
      const std::unique_ptr<InputFile> in = s.access->openInput(kept[k], &ignored);
      if (!in) continue;
      inputs.push_back(in->identity());
      whose.push_back(k);
    }
    std::unique_ptr<ReportFile> report = s.access->createReport(path, inputs, &failure);
    if (!report && failure.sameAsInput < whose.size()) {
      const std::size_t k = whose[failure.sameAsInput];
      const std::string name = path == "-" ? "standard output" : "\"" + path + "\"";
      return HuntResult::refused(
          HuntFailure::Request,
          k < s.stepInfo.size()
              ? name + " is the snapshot of step " + std::to_string(k + 1) +
                    ": a report there would replace it"
              : name + " is a file of the hunt: a report there would change the hunt");
    }
    if (!report) return ioFailure(path, failure);
    BufferedOut out(report.get());
    const std::uint64_t count = candidateCount();
    const std::size_t steps = s.folderState.steps.size();
    ChunkSchedule schedule(count, 1);
    progress.beginProgress(schedule.progressMax());
    if (count != 0) {
      std::string header = "##\tOffset\tEncoding";
      for (std::size_t k = 0; k < steps; ++k) header += "\tStep" + std::to_string(k + 1);
      header += "\r\n";
      if (!out.write(header.data(), header.size(), &failure)) return ioFailure(path, failure);
    }
    // In report order, each earlier step's values found by moving forward.
    std::vector<std::uint64_t> cursors(steps, 0);
    std::string line;
    std::uint64_t number = 0;
    HuntResult inner = HuntResult::success();
    HuntResult walked = s.eachCandidate([&](std::uint64_t offset, Encoding e) {
      if (number % 4096 == 0 && progress.cancelled()) {
        inner = HuntResult::refused(HuntFailure::Cancelled, "the report was not written");
        return false;
      }
      ++number;
      line = std::to_string(number);
      line += '\t';
      line += std::to_string(offset);
      line += '\t';
      line += encodingName(e);
      for (std::size_t k = 0; k < steps; ++k) {
        std::uint64_t raw = 0;
        bool known = false;
        inner = s.valueInOrder(static_cast<int>(k) + 1, offset, e, &cursors[k], &raw, &known);
        if (!inner.ok()) return false;
        line += '\t';
        line += known ? valueText(raw, e) : std::string("?");
      }
      line += "\r\n";
      if (!out.write(line.data(), line.size(), &failure)) {
        inner = ioFailure(path, failure);
        return false;
      }
      schedule.advanceTo(number, progress);
      return true;
    });
    if (!inner.ok()) return inner;
    if (!walked.ok()) return walked;
    if (!out.flush(&failure) || !report->close(&failure)) return ioFailure(path, failure);
    return HuntResult::success();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  }
}

}  // namespace vantrel
