// vantrel-hunt: where a number lives in a file, found one snapshot at a time.
//
//   vantrel-hunt start HUNT FILE TEST [--as ENCODINGS] [--align A] [-j N]
//   vantrel-hunt next  HUNT FILE TEST [-j N]
//   vantrel-hunt show  HUNT [--as ENCODINGS] [--limit N] [-o REPORT]
//   vantrel-hunt undo  HUNT
//   vantrel-hunt set   FILE OFFSET VALUE --as ENCODING [--no-backup]
//   vantrel-hunt write HUNT VALUE [CANDIDATE...] [--file FILE] [--no-backup] [--no-sums]
//   vantrel-hunt sums  HUNT [FILE]
//   vantrel-hunt restore FILE
//
// Exit status: 0 when candidates are left (start, next, show) or the verb
// did its work (undo, set, write, sums, restore), 1 when none is left, 2 on any failure, with one
// line on standard error that names the argument or the file and the
// reason. A malformed command line creates and changes nothing.
#ifndef VANTREL_CLI_HUNT_APP_H_
#define VANTREL_CLI_HUNT_APP_H_

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/hunt/hunt_write.h"

namespace vantrel {

class FileAccess;

struct HuntArguments {
  enum class Action {
    Start,
    Next,
    Show,
    Undo,
    Set,
    Write,
    Sums,
    Restore,
    Help,
    Version
  } action = Action::Help;
  std::string hunt;                       // HUNT
  std::string file;                       // FILE
  HuntTest test;                          // start, next
  EncodingSet encodings = kAllEncodings;  // start; show: the encodings listed
  int align = 1;
  int threads = HuntOptions::kAutomatic;
  // show: the rows printed; with -o, every row unless --limit is given.
  std::uint64_t limit = 20;
  bool limitGiven = false;
  std::optional<std::string> output;  // show -o: "-" is standard output
  // set
  std::uint64_t offset = 0;
  Encoding encoding = Encoding::U8;
  std::uint64_t value = 0;
  std::string valueText;  // set, write: VALUE as typed
  bool backup = true;
  // write
  std::vector<NamedCandidate> named;
  bool noSums = false;
  std::uint64_t keepBytes = 0;  // start --keep; 0: the default
};

// Parses the arguments after the program's name. On failure returns
// nothing and sets *problem to one line that names the argument and why.
std::optional<HuntArguments> parseHuntArguments(const std::vector<std::string>& args,
                                                std::string* problem);

// The whole program, with its files taken from `files`. `stdoutClosed`:
// standard output was closed when the program started, so "-" as the report
// is refused. `stop`, where given, is set (by a signal handler) to stop a
// step, which then leaves the hunt at its previous step. Never throws.
int runHuntCli(int argc, char** argv, FileAccess& files, bool stdoutClosed = false,
               const volatile std::sig_atomic_t* stop = nullptr);

}  // namespace vantrel

#endif  // VANTREL_CLI_HUNT_APP_H_
