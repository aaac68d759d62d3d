#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/console.h"

namespace vantrel {

void writeText(StandardStream stream, std::string_view text) {
  if (stream == StandardStream::Output) clearProgressForOutput();
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  if (stream == StandardStream::Error) std::fflush(file);
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool reportSharesTerminal(const std::string& path) {
  struct stat error {};
  struct stat report {};
  if (isatty(STDERR_FILENO) != 1 || fstat(STDERR_FILENO, &error) != 0) return false;
  const int found = path == "-" ? fstat(STDOUT_FILENO, &report) : stat(path.c_str(), &report);
  return found == 0 && S_ISCHR(report.st_mode) && report.st_rdev == error.st_rdev;
}

void useBinaryStandardOutput() {}

}  // namespace vantrel
