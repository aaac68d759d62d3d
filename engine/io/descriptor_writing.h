// Writing to an open descriptor on POSIX systems, for the file seam's
// reports: every byte written or a failure, space reserved ahead of the
// bytes, and their writeback started as they come. (The Windows build
// writes through handles in file_access_win32.cc.)
#ifndef VANTREL_ENGINE_IO_DESCRIPTOR_WRITING_H_
#define VANTREL_ENGINE_IO_DESCRIPTOR_WRITING_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/io/file_access.h"

namespace vantrel {

// The most bytes one read or write call is given.
inline constexpr std::size_t kMostBytesPerCall = std::size_t{1} << 30;

// Writes all `length` bytes, going on after a short write or an interrupt.
// False, with "write" and the reason (a write that takes nothing is a full
// disk), where it cannot.
[[nodiscard]] bool writeAll(int fd, const char* data, std::size_t length, IoFailure* failure);
// Writes the parts one after the other in as few calls as the system takes,
// as writeAll() would write them in turn.
[[nodiscard]] bool writePartsAll(int fd, std::span<const ReportPart> parts, IoFailure* failure);

// Reserves a file's space ahead of the bytes about to be written, a step at
// a time, beyond its end. A write into reserved space costs the file system
// much less than one that must find room for every page as it comes. Only a
// speed-up: where the file system cannot reserve, or the disk is too full
// to, the writes go on unreserved and fail, if they must, as they would have.
class SpaceReservation {
 public:
  // Before `length` more bytes are written after `written`.
  void reserveFor(int fd, std::uint64_t written, std::size_t length);
  // Gives back the space reserved past the file's last byte. The bytes are
  // all there whatever this does, so a failure here fails nothing.
  void giveBack(int fd, std::uint64_t written) const;

 private:
  // Space reserved at a time: the most a report may hold past its end
  // before it is closed.
  static constexpr std::uint64_t kStep = 32 * 1024 * 1024;
  static constexpr std::uint64_t kFirstStep = 1024 * 1024;

  std::uint64_t reserved_ = 0;  // the end of the space reserved (or tried)
  bool reserving_ = true;       // false once the file system refused
};

// Starts the writeback of a file's bytes as they come, so that it goes on
// while the rest is made and the final sync waits only for the last of
// them. A hint; the sync is what counts.
class WritebackHints {
 public:
  // After the file's first `written` bytes are written.
  void wrote(int fd, std::uint64_t written);
  // Starts the writeback of whatever is not on its way yet: the file is
  // whole (`written` bytes), and its sync comes later.
  void finish(int fd, std::uint64_t written);

 private:
  // Bytes written between two starts of their writeback.
  static constexpr std::uint64_t kStep = 8 * 1024 * 1024;

  std::uint64_t started_ = 0;  // bytes whose writeback has been started
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_DESCRIPTOR_WRITING_H_
