// What the command-line programs do first, before and just after they look
// at their arguments: standard descriptors that are closed are opened on
// the null device, the signals that end a program remove the report being
// written, and the limit on open files makes room for the run.
#ifndef VANTREL_CLI_PROGRAM_SETUP_H_
#define VANTREL_CLI_PROGRAM_SETUP_H_

#include <cstdint>
#include <string>

namespace vantrel {

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the program opens lands on one of them (and a report meant
// for standard output cannot go into an input). Then SIGINT, SIGTERM and
// SIGHUP (SIGBREAK on Windows) first remove any temporary report, so the old
// report stays as it was, and then end the program as the signal would; a
// signal the caller chose to ignore stays ignored. Returns whether standard
// output was closed, for the report "-" to be refused.
bool prepareProgram();

// Makes room for a run that reads `inputs` files (and a --within report)
// and writes its report: raises the soft limit on open files to what the
// run holds open at once and a little more, as far as the hard limit
// allows. Empty when there is room for the run; else one line saying how
// many files the run needs open and how many can be.
std::string makeRoomForOpenFiles(std::uint64_t inputs);

// The platform's parts of the above, in program_setup_posix.cc and
// program_setup_win32.cc.
bool openClosedStandardDescriptors();
// Has the allocator serve the run's large buffers from its heap, where they
// can be reused, rather than map and unmap each one: what a small run's
// buffers cost is then mostly their use, not the calls that make them.
void keepRunBuffersOnHeap();
void removeReportOnSignals();
// The limit on descriptors under which `newFiles` more can be opened, with
// those open now (the standard three, and any the program was given).
std::uint64_t descriptorLimitFor(std::uint64_t newFiles);
// Raises the soft limit on open descriptors to `wanted` where it is lower,
// up to the hard limit. Returns `wanted` when that many can be open, else
// the most that can.
std::uint64_t raiseOpenFilesLimit(std::uint64_t wanted);

}  // namespace vantrel

#endif  // VANTREL_CLI_PROGRAM_SETUP_H_
