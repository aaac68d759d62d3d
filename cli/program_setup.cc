#include "cli/program_setup.h"

namespace vantrel {
namespace {

// What a run opens besides its inputs (the --within report counted among
// them): the report, or the temporary that replaces it.
constexpr std::uint64_t kBesideInputs = 1;

// Descriptors left free beyond the run's own where the hard limit allows,
// for what the runtime and libraries open on their own while it runs (a
// pipe, a locale file).
constexpr std::uint64_t kHeadroom = 16;

}  // namespace

bool prepareProgram() {
  const bool stdoutClosed = openClosedStandardDescriptors();
  keepRunBuffersOnHeap();
  removeReportOnSignals();
  return stdoutClosed;
}

std::string makeRoomForOpenFiles(std::uint64_t inputs) {
  const std::uint64_t needed = descriptorLimitFor(inputs + kBesideInputs);
  const std::uint64_t allowed = raiseOpenFilesLimit(needed + kHeadroom);
  if (allowed >= needed) return {};
  return "too many files: the run needs " + std::to_string(needed) + " open at once, at most " +
         std::to_string(allowed) + " can be (ulimit -Hn)";
}

}  // namespace vantrel
