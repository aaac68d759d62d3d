#include "engine/hunt/hunt_step_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantrel {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t a, std::uint64_t b) {
  h ^= a * 0x9E3779B97F4A7C15ull;
  h = std::rotl(h, 29) * 0xBF58476D1CE4E5B9ull;
  h ^= b * 0x94D049BB133111EBull;
  return std::rotl(h, 31) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

std::uint64_t layoutSeed(int e) {
  const ValueFormat f = encodingFormat(static_cast<Encoding>(e));
  return 0x51ED27 + static_cast<std::uint64_t>(f.width) * 2 + (f.order == ByteOrder::Big ? 1 : 0);
}

StepWriter::StepWriter(ScanOutput output, EncodingSet layout, std::uint64_t positions,
                       ReportFile* list, ReportFile* bits, ReportFile* data,
                       std::uint64_t listLimit, bool changedFloats, ReportFile* text)
    : changedFloats_(changedFloats),
      output_(output),
      layout_(layout),
      slots_(std::popcount(layout)),
      positions_(positions),
      list_(list),
      bits_(bits),
      data_(data),
      text_(text),
      splitText_(text != nullptr),
      listLimit_(listLimit) {
  for (int e = 0; e < kEncodingCount; ++e) hashes_[e] = layoutSeed(e);
}

bool StepWriter::write(const char* data, std::size_t length, IoFailure* failure) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (output_ == ScanOutput::Sparse) return writeList(p, length, failure);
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

// Records, counted and hashed whole however the pieces cut them.
bool StepWriter::writeList(const unsigned char* p, std::size_t length, IoFailure* failure) {
  if (!splitText_) {
    bytes_ += length;
    if (bytes_ > listLimit_) {
      tooDense_ = true;
      *failure = {"write", kTooDense};
      return false;
    }
  }
  if (held_ != 0) {
    const std::size_t n = std::min(kRecordBytes - held_, length);
    std::memcpy(record_ + held_, p, n);
    held_ += n;
    p += n;
    length -= n;
    if (held_ < kRecordBytes) return true;
    held_ = 0;
    if (!takeRecords(record_, 1, failure)) return false;
  }
  const std::size_t whole = length / kRecordBytes;
  if (!takeRecords(p, whole, failure)) return false;
  held_ = length - whole * kRecordBytes;
  std::memcpy(record_, p + whole * kRecordBytes, held_);
  return true;
}

// Whole records, each to its file: runs of the same file written at once.
bool StepWriter::takeRecords(const unsigned char* p, std::size_t records, IoFailure* failure) {
  std::size_t runStart = 0;
  bool runText = false;
  const auto flushRun = [&](std::size_t end) {
    if (end == runStart) return true;
    const std::size_t bytes = (end - runStart) * kRecordBytes;
    const unsigned char* at = p + runStart * kRecordBytes;
    if (runText) return text_.write(at, bytes, failure);
    if (splitText_) {
      bytes_ += bytes;
      if (bytes_ > listLimit_) {
        tooDense_ = true;
        *failure = {"write", kTooDense};
        return false;
      }
    }
    return list_.write(at, bytes, failure);
  };
  for (std::size_t k = 0; k < records; ++k) {
    const unsigned char* r = p + k * kRecordBytes;
    const std::uint64_t key = loadWord(r), value = loadWord(r + 8);
    const auto e = static_cast<int>(key & 31);
    if (e >= kEncodingCount) {
      *failure = {"write", "a record out of order"};
      return false;
    }
    ++counts_[e];
    hashes_[e] = mix(hashes_[e], key >> 5, value);
    const bool text = splitText_ && isTextEncoding(static_cast<Encoding>(e));
    if (text != runText) {
      if (!flushRun(k)) return false;
      runStart = k;
      runText = text;
    }
  }
  return flushRun(records);
}

bool StepWriter::finish(IoFailure* failure) {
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
  return list_.flush(failure) && bits_.flush(failure) && data_.flush(failure) &&
         text_.flush(failure);
}

// With changed floats (ScanPlan::changedFloats): the words, a count, then
// that many records; else the words and the group's bytes.
std::size_t StepWriter::groupBytes() const {
  const std::size_t words = static_cast<std::size_t>(slots_) * 8;
  if (changedFloats_) {
    if (held_ < words + 8) return words + 8;
    return words + 8 + static_cast<std::size_t>(loadWord(group_ + words)) * kRecordBytes;
  }
  const std::uint64_t left = positions_ - word_ * 64;
  return words + static_cast<std::size_t>(std::min<std::uint64_t>(64, left));
}

bool StepWriter::takeGroup(IoFailure* failure) {
  const bool ok = takeGroupAt(group_, held_, failure);
  held_ = 0;
  return ok;
}

// One whole group of `size` bytes at `g`.
bool StepWriter::takeGroupAt(const unsigned char* g, std::size_t size, IoFailure* failure) {
  WordGroup group;
  group.decode(g, layout_);
  for (int e = 0; e < kEncodingCount; ++e) {
    const std::uint64_t w = group.rows[e];
    if (w == 0) continue;
    counts_[e] += static_cast<std::uint64_t>(countBits(w));
    hashes_[e] = mix(hashes_[e], word_, w);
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

// The size of the group that starts at `g`, where `length` bytes of it are
// there to tell; 0 where they are not.
std::size_t StepWriter::groupSizeAt(const unsigned char* g, std::size_t length) const {
  const std::size_t words = static_cast<std::size_t>(slots_) * 8;
  if (changedFloats_) {
    if (length < words + 8) return 0;
    return words + 8 + static_cast<std::size_t>(loadWord(g + words)) * kRecordBytes;
  }
  const std::uint64_t left = positions_ - word_ * 64;
  return words + static_cast<std::size_t>(std::min<std::uint64_t>(64, left));
}

StepOutput::StepOutput(std::unique_ptr<ReportFile> list, std::unique_ptr<ReportFile> bits,
                       std::unique_ptr<ReportFile> data, ScanOutput output, EncodingSet layout,
                       std::uint64_t positions, std::uint64_t listLimit, bool changedFloats,
                       StepTally* tally, std::unique_ptr<ReportFile> text)
    : list_(std::move(list)),
      bits_(std::move(bits)),
      data_(std::move(data)),
      text_(std::move(text)),
      writer_(output, layout, positions, list_.get(), bits_.get(), data_.get(), listLimit,
              changedFloats, text_.get()),
      tally_(tally) {}

bool StepOutput::write(const char* data, std::size_t length, IoFailure* failure) {
  if (writer_.write(data, length, failure)) return true;
  tally_->tooDense = writer_.tooDense();
  return false;
}

bool StepOutput::close(IoFailure* failure) {
  if (!writer_.finish(failure)) return false;
  for (ReportFile* f : {list_.get(), bits_.get(), data_.get(), text_.get()})
    if (f && !f->close(failure)) return false;
  for (int e = 0; e < kEncodingCount; ++e) {
    tally_->counts[e] = writer_.counts()[e];
    tally_->hashes[e] = writer_.hashes()[e];
  }
  return true;
}

}  // namespace vantrel
