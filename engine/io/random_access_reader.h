// A file read at any offset: positioned reads where the file has them,
// else by reading on from the start (reopening to go back). A window of the
// last bytes read is kept, so that near reads cost no call. Not for use by
// several threads at once.
#ifndef VANTREL_ENGINE_IO_RANDOM_ACCESS_READER_H_
#define VANTREL_ENGINE_IO_RANDOM_ACCESS_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/file_access.h"

namespace vantrel {

class RandomAccessReader {
 public:
  RandomAccessReader(FileAccess& access, std::string path)
      : access_(access), path_(std::move(path)) {}
  // Over a file already open at its start.
  RandomAccessReader(FileAccess& access, std::string path, std::unique_ptr<InputFile> opened)
      : access_(access), path_(std::move(path)), file_(std::move(opened)) {}

  const std::string& path() const { return path_; }

  // Opens the file if it is not open yet.
  [[nodiscard]] bool open(IoFailure* failure);
  // The file's size when it was opened; 0 before.
  std::uint64_t size() const { return file_ ? file_->size() : 0; }
  InputFile* file() { return file_.get(); }

  // Exactly `length` bytes at `offset` (opening the file as needed), through
  // the window; a file that ends sooner fails with kShrankReason.
  [[nodiscard]] bool read(std::uint64_t offset, unsigned char* out, std::size_t length,
                          IoFailure* failure);
  // The same, read as asked (no window).
  [[nodiscard]] bool readExact(std::uint64_t offset, unsigned char* out, std::size_t length,
                               IoFailure* failure);

 private:
  bool readDirect(std::uint64_t offset, unsigned char* out, std::size_t length, IoFailure* failure);

  FileAccess& access_;
  std::string path_;
  std::unique_ptr<InputFile> file_;
  std::uint64_t position_ = 0;  // of sequential reads
  std::vector<unsigned char> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_RANDOM_ACCESS_READER_H_
