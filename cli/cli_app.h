// vantrel-compare: the compare engine for scripts and pipelines.
//
// Exit status, as grep's: 0 when at least one offset matched, 1 when none
// did, 2 on any failure (bad arguments, a file that cannot be opened, read
// or written), with a one-line message on standard error. The report goes to
// the named file, or to standard output for '-' or none; its bytes are the
// same either way, CR LF included.
#ifndef VANTREL_CLI_CLI_APP_H_
#define VANTREL_CLI_CLI_APP_H_

namespace vantrel {

class FileAccess;

// The whole program, with its files taken from `files` (the real file system
// in the executable; tests give one that fails on demand). `stdoutClosed`:
// standard output was closed when the program started (what stands there
// now is /dev/null), so "-" as the report is refused. Never throws.
int runCli(int argc, char** argv, FileAccess& files, bool stdoutClosed = false);

}  // namespace vantrel

#endif  // VANTREL_CLI_CLI_APP_H_
