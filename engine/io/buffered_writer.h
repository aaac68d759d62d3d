// Writes to a report file in large pieces: small writes are gathered, a long
// one goes as it is after what is held.
#ifndef VANTREL_ENGINE_IO_BUFFERED_WRITER_H_
#define VANTREL_ENGINE_IO_BUFFERED_WRITER_H_

#include <cstddef>
#include <vector>

#include "engine/io/file_access.h"

namespace vantrel {

class BufferedWriter {
 public:
  // Over `file`; null writes nothing (and never fails).
  explicit BufferedWriter(ReportFile* file);

  [[nodiscard]] bool write(const void* data, std::size_t length, IoFailure* failure);
  // Writes what is held; the caller closes the file after.
  [[nodiscard]] bool flush(IoFailure* failure);

 private:
  ReportFile* file_;
  std::vector<char> buffer_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_BUFFERED_WRITER_H_
