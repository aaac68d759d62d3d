// Ranges close together are read as one: a read costs a call whatever its
// length, and a list's neighbourhoods are often nearer one another than a
// page. Far apart, each range is read alone, never a window around it, so
// that a sparse list reads its neighbourhoods and not the file.
#include "engine/hunt/snapshot_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/pipeline/work_crew.h"

namespace vantrel {
namespace {

// Ranges whose gap is at most this are read together, up to kMostJoined.
constexpr std::uint64_t kJoinGap = 8192;
constexpr std::uint64_t kMostJoined = 256 * 1024;
// The ranges worth a thread of their own.
constexpr std::size_t kRangesPerThread = 256;

}  // namespace

SnapshotReader::SnapshotReader(RandomAccessReader& reader, int threads)
    : reader_(reader), threads_(std::max(threads, 1)) {}

SnapshotReader::~SnapshotReader() = default;

bool SnapshotReader::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  return reader_.read(offset, out, n, &failure_);
}

bool SnapshotReader::readPart(std::span<const ByteRange> ranges, unsigned char* out,
                              std::vector<unsigned char>* buffer, IoFailure* failure) {
  for (std::size_t k = 0; k < ranges.size();) {
    // Ranges [k, j) read as one: [from, to) of the file.
    const std::uint64_t from = ranges[k].offset;
    std::uint64_t to = from + ranges[k].length;
    std::size_t j = k + 1;
    while (j < ranges.size() && ranges[j].offset <= to + kJoinGap &&
           std::max(to, ranges[j].offset + ranges[j].length) - from <= kMostJoined) {
      to = std::max(to, ranges[j].offset + ranges[j].length);
      ++j;
    }
    if (j == k + 1) {
      if (ranges[k].length > 0 && !reader_.readExact(from, out, ranges[k].length, failure))
        return false;
      out += ranges[k].length;
      k = j;
      continue;
    }
    buffer->resize(static_cast<std::size_t>(to - from));
    if (!reader_.readExact(from, buffer->data(), buffer->size(), failure)) return false;
    for (; k < j; ++k) {
      std::memcpy(out, buffer->data() + (ranges[k].offset - from), ranges[k].length);
      out += ranges[k].length;
    }
  }
  return true;
}

bool SnapshotReader::readMany(std::span<const ByteRange> ranges, unsigned char* out) {
  if (!reader_.open(&failure_)) return false;
  const bool positioned = reader_.file() != nullptr && reader_.file()->positionedReads();
  const std::size_t parts = positioned
                                ? std::clamp<std::size_t>(ranges.size() / kRangesPerThread, 1,
                                                          static_cast<std::size_t>(threads_))
                                : 1;
  if (parts == 1) {
    std::vector<unsigned char> buffer;
    return readPart(ranges, out, &buffer, &failure_);
  }
  // Each part's ranges and where its bytes go.
  std::vector<std::size_t> first(parts + 1), at(parts + 1, 0);
  for (std::size_t p = 0; p <= parts; ++p) first[p] = ranges.size() * p / parts;
  for (std::size_t p = 0; p < parts; ++p) {
    at[p + 1] = at[p];
    for (std::size_t k = first[p]; k < first[p + 1]; ++k) at[p + 1] += ranges[k].length;
  }
  std::vector<std::vector<unsigned char>> buffers(parts);
  std::vector<IoFailure> failures(parts);
  // 1 read, 0 failed, 2 out of memory (thrown here, not on a crew's thread).
  std::vector<char> outcome(parts, 0);
  if (!crew_) crew_ = std::make_unique<WorkCrew>(threads_);
  crew_->run(parts, [&](std::size_t p) {
    try {
      outcome[p] = readPart(ranges.subspan(first[p], first[p + 1] - first[p]), out + at[p],
                            &buffers[p], &failures[p])
                       ? 1
                       : 0;
    } catch (const std::bad_alloc&) {
      outcome[p] = 2;
    }
  });
  for (std::size_t p = 0; p < parts; ++p) {
    if (outcome[p] == 2) throw std::bad_alloc();
    if (outcome[p] == 0) {
      failure_ = failures[p];
      return false;
    }
  }
  return true;
}

}  // namespace vantrel
