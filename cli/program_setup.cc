#include "cli/program_setup.h"

namespace vantrel {
namespace {

// What a run holds open besides its inputs: standard input, output and
// error, the --within report, and for the report the old one (looked at
// before it is replaced), the temporary beside it and its folder.
constexpr std::uint64_t kBesideInputs = 7;

}  // namespace

bool prepareProgram() {
  const bool stdoutClosed = openClosedStandardDescriptors();
  removeReportOnSignals();
  return stdoutClosed;
}

std::string makeRoomForOpenFiles(std::uint64_t inputs) {
  const std::uint64_t needed = inputs + kBesideInputs;
  const std::uint64_t allowed = raiseOpenFilesLimit(needed);
  if (allowed >= needed) return {};
  return std::to_string(inputs) + " files need " + std::to_string(needed) +
         " open at once with the report, but at most " + std::to_string(allowed) +
         " files can be open (ulimit -Hn)";
}

}  // namespace vantrel
