#include "engine/pipeline/segment_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "engine/io/input_reading.h"
#include "engine/io/page_faults.h"

namespace vantrel {

SegmentReader::SegmentReader(std::span<InputFile* const> inputs, std::size_t lookahead)
    : inputs_(inputs.begin(), inputs.end()),
      lookahead_(lookahead),
      positioned_(std::all_of(inputs_.begin(), inputs_.end(),
                              [](const InputFile* f) { return f->positionedReads(); })),
      carry_(inputs_.size() * lookahead) {}

void SegmentReader::readInOrder() {
  // A pair at most: each input shown in place holds a window of its file
  // mapped (a few MiB, which count in the program's memory).
  constexpr std::size_t kMostViewed = 2;
  viewing_ = inPlace_ = positioned_ && inputs_.size() <= kMostViewed &&
                        std::all_of(inputs_.begin(), inputs_.end(),
                                    [](const InputFile* f) { return f->viewsInPlace(); });
  positioned_ = false;
}

RangeRead SegmentReader::readRange(std::uint64_t start, std::size_t count, std::size_t from,
                                   std::size_t to, unsigned char* const* dest, std::size_t origin,
                                   bool positioned) const {
  RangeRead result;
  std::size_t limit = to;
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    std::size_t done = from;
    IoFailure failure;
    bool ok = true;
    bool outOfMemory = false;
    try {
      while (done < limit) {
        std::size_t got = 0;
        const std::span<unsigned char> buffer(dest[k] + (done - origin), limit - done);
        ok = positioned ? inputs_[k]->readAt(start + done, buffer, &got, &failure)
                        : inputs_[k]->read(buffer, &got, &failure);
        if (!ok) break;
        if (got == 0) {
          failure = {"read", kShrankReason};
          ok = false;
          break;
        }
        done += got;
      }
    } catch (const std::bad_alloc&) {
      ok = false;
      outOfMemory = true;
    } catch (const std::exception& e) {
      failure = {"read", e.what()};
      ok = false;
    }
    if (!ok) {
      limit = done;
      result.ok = false;
      result.failure = {k, std::move(failure), outOfMemory};
    }
  }
  result.whole = result.ok ? count : limit > lookahead_ ? std::min(count, limit - lookahead_) : 0;
  return result;
}

RangeRead SegmentReader::readAt(std::uint64_t start, std::size_t count, std::size_t from,
                                std::size_t to, unsigned char* const* dest,
                                std::size_t origin) const {
  return readRange(start, count, from, to, dest, origin, positioned_);
}

RangeRead SegmentReader::readNext(std::size_t count, unsigned char* const* dest,
                                  const unsigned char** at) {
  if (viewing_) {
    // In place where every input can show the whole segment; else (the last
    // segment of a padded input, a mapping refused) read at its offset.
    last_ = next_;
    next_ += count;
    if (!inPlace_ && viewAgainAt_ != 0 && last_ >= viewAgainAt_) {
      inPlace_ = true;
      viewAgainAt_ = 0;
      viewedBytes_ = 0;
    }
    viewed_ = inPlace_;
    for (std::size_t k = 0; k < inputs_.size() && viewed_; ++k) {
      try {
        at[k] = inputs_[k]->view(last_, count + lookahead_);
      } catch (const std::exception&) {
        at[k] = nullptr;
      }
      viewed_ = at[k] != nullptr;
    }
    if (viewed_) {
      weighViews(count);
      RangeRead result;
      result.whole = count;
      return result;
    }
    std::copy_n(dest, inputs_.size(), at);
    return readRange(last_, count, 0, count + lookahead_, dest, 0, true);
  }
  std::copy_n(dest, inputs_.size(), at);
  std::size_t from = 0;
  if (!first_ && lookahead_ != 0) {
    for (std::size_t k = 0; k < inputs_.size(); ++k)
      std::memcpy(dest[k], &carry_[k * lookahead_], lookahead_);
    from = lookahead_;
  }
  first_ = false;
  RangeRead result = readRange(0, count, from, count + lookahead_, dest, 0, false);
  if (result.ok && lookahead_ != 0) {
    for (std::size_t k = 0; k < inputs_.size(); ++k)
      std::memcpy(&carry_[k * lookahead_], dest[k] + count, lookahead_);
  }
  return result;
}

// A file mapped in place costs a page fault per piece of its cache (a
// folio), and then a scan from memory rather than from the processor's
// cache; a read costs a copy. Measured on files in the page cache, showing
// in place is the cheaper while the files take fewer than kMostFaultsPerMiB
// faults per MiB (pieces of 100 KiB and more: a file written in large
// blocks); a file read back from the disk in small pieces (64 KiB and less)
// is read faster into a buffer. Weighed on every kWeighBytes of the inputs.
// A file's pieces differ along it: read back from the disk, its first MiB
// come in small pieces and the rest in ever larger ones (the read-ahead
// grows), so reads that take over are given up again kReadBytes on, and
// views weighed afresh.
void SegmentReader::weighViews(std::size_t count) {
  constexpr std::uint64_t kWeighBytes = std::uint64_t{32} << 20;
  constexpr std::uint64_t kReadBytes = std::uint64_t{128} << 20;
  constexpr std::uint64_t kMostFaultsPerMiB = 10;
  if (viewedBytes_ == 0) faultsBefore_ = threadPageFaults();
  viewedBytes_ += static_cast<std::uint64_t>(count) * inputs_.size();
  if (viewedBytes_ < kWeighBytes) return;
  const std::uint64_t faults = threadPageFaults() - faultsBefore_;
  if (faults * (std::uint64_t{1} << 20) > kMostFaultsPerMiB * viewedBytes_) {
    inPlace_ = false;
    viewAgainAt_ = next_ + kReadBytes;
  }
  viewedBytes_ = 0;
}

bool SegmentReader::keptInPlace(std::size_t count, unsigned char* const* dest,
                                const unsigned char** at, RangeRead* read) {
  if (!viewed_) return true;
  bool kept = true;
  for (InputFile* input : inputs_) {
    IoFailure failure;
    if (!input->viewIntact(&failure)) kept = false;
  }
  if (kept) return true;
  // What the files hold now, read as any segment is: a file that ends
  // sooner fails where it ends.
  viewed_ = false;
  std::copy_n(dest, inputs_.size(), at);
  *read = readRange(last_, count, 0, count + lookahead_, dest, 0, true);
  return false;
}

}  // namespace vantrel
