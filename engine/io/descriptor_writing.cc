#include "engine/io/descriptor_writing.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/io/errno_reason.h"

namespace vantrel {
namespace {

constexpr std::size_t kMostPerCall = kMostBytesPerCall;

IoFailure failureFromErrno(const char* operation, int err) {
  return {operation, reasonFromErrno(err)};
}

}  // namespace

bool writeAll(int fd, const char* data, std::size_t length, IoFailure* failure) {
  while (length > 0) {
    const auto n = ::write(fd, data, length > kMostPerCall ? kMostPerCall : length);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failure = failureFromErrno("write", errno);
      return false;
    }
    if (n == 0) {
      *failure = failureFromErrno("write", ENOSPC);
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the parts in as few calls as the system takes, in order; a call
// that writes less goes on where it stopped.
bool writePartsAll(int fd, std::span<const ReportPart> parts, IoFailure* failure) {
  constexpr std::size_t kMostVectors = 64;  // well under any system's IOV_MAX
  iovec vectors[kMostVectors];
  std::size_t next = 0;  // the first part not yet written whole
  std::size_t skip = 0;  // bytes of it already written
  for (;;) {
    while (next < parts.size() && parts[next].length == skip) {
      ++next;
      skip = 0;
    }
    if (next == parts.size()) return true;
    int count = 0;
    std::size_t total = 0;
    for (std::size_t k = next; k < parts.size() && count < static_cast<int>(kMostVectors); ++k) {
      const std::size_t from = k == next ? skip : 0;
      const std::size_t length = std::min(parts[k].length - from, kMostPerCall - total);
      if (length == 0) {
        if (total == kMostPerCall) break;
        continue;
      }
      vectors[count].iov_base = const_cast<char*>(parts[k].data + from);
      vectors[count].iov_len = length;
      ++count;
      total += length;
    }
    const auto n = ::writev(fd, vectors, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failure = failureFromErrno("write", errno);
      return false;
    }
    if (n == 0) {
      *failure = failureFromErrno("write", ENOSPC);
      return false;
    }
    for (auto left = static_cast<std::size_t>(n); left != 0;) {
      const std::size_t rest = parts[next].length - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      ++next;
      skip = 0;
    }
  }
}

// Reserves a file's space ahead of the bytes about to be written, a step at
// a time, beyond its end. A write into reserved space costs the file system
// much less than one that must find room for every page as it comes. Only a
// speed-up: where the file system cannot reserve, or the disk is too full
// to, the writes go on unreserved and fail, if they must, as they would have.

void SpaceReservation::reserveFor(int fd, std::uint64_t written, std::size_t length) {
#if defined(__linux__)
  // A file that stays within the first step is not worth a reservation
  // (and the giving back of it): that is most hunt states and small reports.
  if (!reserving_ || written + length <= std::max(reserved_, kFirstStep)) return;
  const std::uint64_t from = std::max(reserved_, written);
  // Even a refused step may be reserved in part: giveBack() returns
  // whatever lies past the end either way. The step grows with the file
  // (as much again as it holds, from kFirstStep up to kStep), so that a
  // small file is not made to reserve, and give back, a large one's room.
  const std::uint64_t step = std::clamp<std::uint64_t>(from, kFirstStep, kStep);
  reserved_ = std::max(from + step, written + length);
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(reserved_ - from)) != 0)
    reserving_ = false;
#else
  (void)fd;
  (void)written;
  (void)length;
#endif
}

void SpaceReservation::giveBack(int fd, std::uint64_t written) const {
  // (Tested, not cast to void: a fortified build warns of a cast result.)
  if (reserved_ > written && ::ftruncate(fd, static_cast<off_t>(written)) != 0) {
  }
}

void WritebackHints::wrote(int fd, std::uint64_t written) {
#if defined(__linux__)
  if (written - started_ < kStep) return;
  (void)::sync_file_range(fd, static_cast<off_t>(started_), static_cast<off_t>(written - started_),
                          SYNC_FILE_RANGE_WRITE);
  started_ = written;
#else
  (void)fd;
  (void)written;
#endif
}

void WritebackHints::finish(int fd, std::uint64_t written) {
#if defined(__linux__)
  if (written > started_)
    (void)::sync_file_range(fd, static_cast<off_t>(started_), 0, SYNC_FILE_RANGE_WRITE);
  started_ = written;
#else
  (void)fd;
  (void)written;
#endif
}

}  // namespace vantrel
