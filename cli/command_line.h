// The one style of every Vantrel command line: GNU-style options (short
// "-w 4" and "-w4", long "--width 4" and "--width=4", "--" ends the
// options, options and operands in any order), "--help" and "--version" on
// standard output with exit 0, and every mistake in the arguments refused
// with one line that names the argument as the user wrote it,
//
//   vantrel-track: -w '5': the width must be 1, 2, 3, 4 or 8 bytes
//   Try 'vantrel-track --help' for more information.
//
// and exit 2, before any file is opened.
#ifndef VANTREL_CLI_COMMAND_LINE_H_
#define VANTREL_CLI_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Exit statuses of every command line: an offset matched (or help was
// shown), none did, and trouble (bad arguments, a file that failed).
inline constexpr int kExitFound = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitTrouble = 2;
// --help or --version that could not be written (a full disk, a closed
// pipe), as GNU programs end then.
inline constexpr int kExitWriteFailed = 1;

// One option a program takes. A flag takes no value; an option with a value
// takes the next argument, or the rest of "-wN" / "--width=N"; one with two
// ("-e V1 V2") takes the next two ("--exact=V1 V2" gives the first inline).
struct OptionSpec {
  char shortName;           // 0: none
  const char* longName;     // without the dashes
  const char* valueName;    // shown in the help: "N", "VALUE1 VALUE2"; nullptr: a flag
  int values;               // 0, 1 or 2
  const char* description;  // one line of help; may hold "\n" for a second line
};

// What --help and --version show; every pointer outlives the parse.
struct ProgramInfo {
  const char* name;     // "vantrel-compare"
  const char* usage;    // after "Usage: NAME ", may hold "\n" for more lines
  const char* summary;  // one sentence under the usage
  std::span<const OptionSpec> options;
  const char* epilogue;  // after the options: operands, values, exit status
};

// An option as it was given: its declaration, its name as the user spelled it
// ("-w", "--width") and its values.
struct GivenOption {
  const OptionSpec* declared = nullptr;
  std::string spelling;
  std::vector<std::string> values;
};

struct CommandLine {
  enum class Action { Run, Help, Version } action = Action::Run;
  std::vector<GivenOption> options;   // in the order given, each option once
  std::vector<std::string> operands;  // everything that is not an option

  // The option whose long name is `longName`, or nullptr.
  const GivenOption* find(const char* longName) const;
};

// Decides whether an argument that starts with '-' is an operand all the
// same (a negative number, for vantrel-track's tests).
using OperandTest = bool (*)(const std::string& arg);

// Splits `args` (the arguments after the program's name) by `info`'s
// options. A long option may be shortened to any start of its name that no
// other long option shares ("--wid" for "--width"), as getopt_long takes
// it; a name spelled out whole is that option even where it starts another
// ("--zero", not "--zero-file"). Refuses, saying why in *problem: an unknown
// option (naming the nearest one when it is a slip away: "did you mean
// '--width'?"), an ambiguous start (naming the options it starts), an option
// given twice (any option, flags included), a missing value, an empty
// value, and a value that is itself an option ("-w -d"). "--help"/"-h" or
// "--version" (or a start of them) anywhere before "--" makes the action
// Help or Version.
std::optional<CommandLine> parseCommandLine(const ProgramInfo& info,
                                            const std::vector<std::string>& args,
                                            std::string* problem, OperandTest isOperand = nullptr);

// The --help text: the usage line, the summary, the options aligned in one
// column (with -h, --help and --version added), then the epilogue; every
// line within 79 columns (a longer one is cut at a space and goes on under
// its own start, a paragraph's into its next line).
std::string helpText(const ProgramInfo& info);

// Writes the --help text (answerHelp) or the --version text (answerVersion)
// to standard output and returns kExitFound, or, when it could not be
// written, says so in one line on standard error and returns
// kExitWriteFailed.
int answerHelp(const ProgramInfo& info);
int answerVersion(const char* program);

// Flushes standard output: `status` when everything written to it arrived,
// else one line on standard error ("PROGRAM: cannot write standard output:
// REASON") and kExitWriteFailed.
int finishStandardOutput(const char* program, int status);

// The --version text: "NAME (Vantrel) VERSION", the copyright line and the
// licence line.
std::string versionText(const char* program);

// "NAME: PROBLEM" and the pointer to --help on standard error; returns
// kExitTrouble. PROBLEM is escaped as every message is (printableName).
int usageError(const char* program, const std::string& problem);

// "'TEXT'": how a value the user gave is quoted in a message.
std::string quoted(const std::string& text);

}  // namespace vantrel

#endif  // VANTREL_CLI_COMMAND_LINE_H_
