// Files held in memory behind the engine's file-access seam, with faults to
// order: an open or a create that fails, a read error, a full disk after N
// bytes, an input that shrinks or grows while it is read, short reads.
#ifndef VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_
#define VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "engine/file_access.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

struct Faults {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  std::string failOpen;    // the input path whose open fails
  std::string failCreate;  // the report path whose creation fails
  std::size_t reportSpace = kNever;  // report bytes written before the disk is full
  bool failClose = false;            // the report's close reports a deferred write error

  std::string changing;  // the input path that fails, shrinks or grows while it is read
  std::size_t changeAfter = kNever;  // ... once this many of its bytes were read
  enum class Change { ReadError, Shrink, Grow } change = Change::ReadError;

  std::size_t readChunk = kNever;  // the most one read returns
};

class MemoryFileAccess final : public FileAccess {
 public:
  // Inputs by path; reports are written here too.
  std::map<std::string, std::string> files;
  Faults faults;
  int openInputs = 0;   // inputs open now
  int openReports = 0;  // reports open now

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;

  static FileIdentity identityOf(const std::string& path);
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_MEMORY_FILES_H_
