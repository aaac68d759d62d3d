/*
 * Writes through stdio and flushes standard error at once, while standard output stays buffered
 * until something flushes it; binary mode needs no work here.
 */
#include <unistd.h>

#include <cstdio>

#include "cli/console.h"

namespace vantrel {

void writeText(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  if (stream == StandardStream::Error) std::fflush(file);
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void useBinaryStandardOutput() {}

}  // namespace vantrel
