// Files held in memory behind the engine's file-access seam, with faults to
// order: an open or a create that fails, a read error, a full disk after N
// bytes, an input that shrinks or grows while it is read, short reads, a
// slow disk, and inputs far larger than memory (a claimed size, zeros but
// for a few bytes). Reports behave as real ones: a file is replaced only by
// a report that was closed, a stream keeps whatever was written to it.
#ifndef VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_
#define VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/io/file_access.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

struct Faults {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  std::string failOpen;                     // the input path whose open fails
  std::string failCreate;                   // the report path whose creation fails
  std::size_t reportSpace = kNever;         // report bytes written before the disk is full
  bool failClose = false;                   // the report's close reports a deferred write error
  std::chrono::microseconds writeDelay{0};  // how long each report write takes

  std::string changing;              // the input path that fails, shrinks or grows while it is read
  std::size_t changeAfter = kNever;  // ... once this many of its bytes were read
  enum class Change { ReadError, Shrink, Grow } change = Change::ReadError;

  std::size_t readChunk = kNever;  // the most one read returns
};

// A report held in memory: what was written, in how many writes (a piece
// of parts counts as one); the write
// that would pass `space` bytes fails as a full disk does.
class MemoryReport : public ReportFile {
 public:
  explicit MemoryReport(std::size_t space = Faults::kNever,
                        std::chrono::microseconds delay = std::chrono::microseconds(0))
      : space_(space), delay_(delay) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override;
  // One write of all the parts, as a gathered write is one call.
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override;
  bool close(IoFailure*) override { return true; }

  std::string bytes;
  int writes = 0;

 private:
  std::size_t space_;
  std::chrono::microseconds delay_;
};

// An input of `size` bytes that are zero but for `bytes`, for sizes that do
// not fit in memory.
struct SparseFile {
  std::uint64_t size = 0;
  std::map<std::uint64_t, unsigned char> bytes;
};

class MemoryFileAccess final : public FileAccess {
 public:
  // Inputs by path; reports are written here too.
  std::map<std::string, std::string> files;
  std::map<std::string, SparseFile> sparseFiles;
  // Report paths written as streams (standard output, a device): each write
  // lands at once, and a failed run leaves what was written.
  std::set<std::string> streams;
  // What the last report that was never closed had written, by path.
  std::map<std::string, std::string> discarded;
  Faults faults;
  int openInputs = 0;   // inputs open now
  int openReports = 0;  // reports open now

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override;
  // As the file system does: the report opened to be read back is marked
  // so, and a new report may then replace it whole (never write into it).
  std::unique_ptr<InputFile> openReportToRead(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;

  static FileIdentity identityOf(const std::string& path);

  // Folders by path ("h", "h/lock"), beside the files, for what keeps its
  // state in one (a hunt). A file's folder need not be listed here.
  std::set<std::string> folders;
  bool describe(const std::string& path, bool followLinks, PathInfo* info,
                IoFailure* failure) override;
  bool createFolder(const std::string& path, IoFailure* failure) override;
  bool removeFolder(const std::string& path, IoFailure* failure) override;
  bool removeTree(const std::string& path, IoFailure* failure) override;
  bool listFolder(const std::string& path, std::vector<std::string>* names,
                  IoFailure* failure) override;
  bool removeFile(const std::string& path, IoFailure* failure) override;
  bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) override;
};

// The inputs of a MemoryFileAccess read at any offset (the way the pipeline
// reads files on Linux on several threads) or in order, failing with an error from byte `failAt` of
// `failing` on; `within` is read only in order, as a --within report is.
// Reports go through the memory files as they are.
class PositionedAccess : public ForwardingFileAccess {
 public:
  explicit PositionedAccess(MemoryFileAccess& files) : ForwardingFileAccess(files), files_(files) {}

  std::string failing;
  std::uint64_t failAt = UINT64_MAX;
  std::string within;
  // Reads at an offset asked of the inputs so far, from any thread.
  std::atomic<std::uint64_t> readsAt{0};

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<InputFile> openReportToRead(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;

 private:
  MemoryFileAccess& files_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_
