// vantrel-track: a value followed through a series of files.
//
//   vantrel-track -w N [--signed | --float] [--big-endian] [--align A]
//                 [--within REPORT] [-o REPORT] [-j N] FILE1 TEST1 [FILE2 TEST2 ...]
//
// Exit status as vantrel-compare's: 0 when an offset matched, 1 when none
// did, 2 on any failure, with one line on standard error that names the
// argument or the file and the reason. A malformed argument creates no
// report.
#ifndef VANTREL_CLI_TRACK_APP_H_
#define VANTREL_CLI_TRACK_APP_H_

#include <optional>
#include <string>
#include <vector>

#include "engine/series/series_run.h"

namespace vantrel {

class FileAccess;

// What the command line asks for, or why it cannot be run.
struct TrackArguments {
  enum class Action { Run, Help, Version } action = Action::Run;
  SeriesRequest request;  // outputPath "-": standard output
  // -j N: the run's threads (RunOptions::threads).
  int threads = RunOptions::kAutomatic;
};

// Parses the arguments after the program's name. On failure returns
// nothing and sets *problem to one line that names the argument and why.
std::optional<TrackArguments> parseTrackArguments(const std::vector<std::string>& args,
                                                  std::string* problem);

// Parses one TEST for `format`: a number, any, same,
// changed, up, down, up:N or down:N.
std::optional<FileTest> parseFileTest(const std::string& text, const ValueFormat& format,
                                      std::string* problem);

// The whole program, with its files taken from `files`. `stdoutClosed`:
// standard output was closed when the program started, so "-" as the report
// is refused. Never throws.
int runTrackCli(int argc, char** argv, FileAccess& files, bool stdoutClosed = false);

}  // namespace vantrel

#endif  // VANTREL_CLI_TRACK_APP_H_
