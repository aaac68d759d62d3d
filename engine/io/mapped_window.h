// A window of a file mapped into memory, read in place: the copy-free way a
// run on one thread reads its inputs (InputFile::view()).
//
// A file that becomes shorter while a window of it is mapped would end the
// program with SIGBUS at the first byte past its new end. A process-wide
// handler, installed with the first window, keeps it alive instead: a page of
// a window that can no longer be read is replaced by a page of zeros, and the
// window remembers it (intact() turns false), so that the reader can read
// the range again through ordinary reads, which see the shortened file as it
// is. A SIGBUS outside every window goes on to the handler that was there
// before (or the default, which ends the program as it would have).
#ifndef VANTREL_ENGINE_IO_MAPPED_WINDOW_H_
#define VANTREL_ENGINE_IO_MAPPED_WINDOW_H_

#include <cstddef>
#include <cstdint>

namespace vantrel {

class MappedWindow {
 public:
  // Over the open descriptor `fd` (not owned), whose bytes [start, start +
  // size) are the file's, as it measured when it was opened.
  MappedWindow(int fd, std::uint64_t start, std::uint64_t size);
  ~MappedWindow();
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // Bytes [offset, offset + length) of the file, in place: valid until the
  // next call, or the window's end. Null where the range is not wholly inside
  // the file's measured size, is longer than a window, or the system would
  // not map it (the caller then reads).
  const unsigned char* view(std::uint64_t offset, std::size_t length);
  // False where a page of the window in use could not be read since it was
  // mapped (the file became shorter): what the view showed there was zeros.
  // The window is then given up, and view() offers nothing more.
  bool checkIntact();

 private:
  void unmap();

  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  unsigned char* base_ = nullptr;  // the mapping, at a page of the file
  std::size_t length_ = 0;
  std::uint64_t first_ = 0;  // the file's offset that base_ shows
  int slot_ = -1;            // the guard's record of the mapping
  bool failed_ = false;      // the system would not map: reads from now on
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_MAPPED_WINDOW_H_
