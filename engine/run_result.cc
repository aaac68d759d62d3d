/*
 * Puts a compare run's failure into one line: the operation, the file's role and path, and the
 * reason.
 */
#include "engine/run_result.h"

#include <cstring>

namespace vantrel {

const char* roleName(FileRole role) {
  switch (role) {
    case FileRole::File1:
      return "File 1";
    case FileRole::File2:
      return "File 2";
    case FileRole::Report:
      return "report";
  }
  return "file";
}

// Copied into a string at once, as a later strerror call may overwrite the text it returned.
std::string reasonFromErrno(int errnoValue) { return std::strerror(errnoValue); }

std::string RunResult::message() const {
  if (ok_) return {};
  return "Cannot " + error_.operation + " " + roleName(error_.role) + " \"" + error_.path +
         "\": " + error_.reason;
}

}  // namespace vantrel
