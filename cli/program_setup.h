// What both command-line programs do first, before they look at their
// arguments: standard descriptors that are closed are opened on the null
// device, and the signals that end a program remove the report being written.
#ifndef VANTREL_CLI_PROGRAM_SETUP_H_
#define VANTREL_CLI_PROGRAM_SETUP_H_

namespace vantrel {

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the program opens lands on one of them (and a report meant
// for standard output cannot go into an input). Then SIGINT, SIGTERM and
// SIGHUP (SIGBREAK on Windows) first remove any temporary report, so the old
// report stays as it was, and then end the program as the signal would; a
// signal the caller chose to ignore stays ignored. Returns whether standard
// output was closed, for the report "-" to be refused.
bool prepareProgram();

}  // namespace vantrel

#endif  // VANTREL_CLI_PROGRAM_SETUP_H_
