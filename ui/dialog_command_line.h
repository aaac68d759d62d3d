// What the programs with a window (vantrel, vantrel-hunter; vantrel.exe and
// vantrel-hunter.exe) do with their command line: they take no argument but
// --help and --version (and any start of them no other shares: "--vers"),
// which they answer on standard output without opening a window, as every
// Vantrel program does. Anything else is refused as every Vantrel program
// refuses a wrong argument, with two lines on standard error
//
//   vantrel: unknown option '--bogus'
//   Try 'vantrel --help' for more information.
//
// and exit status 2, before any window or toolkit starts. The texts have LF
// line ends; the Windows entries write CR LF. The version's copyright and
// licence lines are the command lines' own.
#ifndef VANTREL_UI_DIALOG_COMMAND_LINE_H_
#define VANTREL_UI_DIALOG_COMMAND_LINE_H_

#include <string>
#include <string_view>

#include "engine/run/run_result.h"

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.96"
#endif

namespace vantrel {

enum class DialogCommandLine { OpenDialog, Help, Version, Refused };

// The exit statuses of a program with a window: closed normally; --help or
// --version could not be written; a wrong argument; the window could not be
// opened (-1, which a POSIX system reports as 255).
inline constexpr int kWindowClosed = 0;
inline constexpr int kWindowOutputFailed = 1;
inline constexpr int kWindowArgumentRefused = 2;
inline constexpr int kWindowNotOpened = -1;

// What the arguments (argv[1] on) ask for: -h, --help or --version anywhere
// before a wrong argument answers it; no argument opens the window; any
// other argument is refused, the reason (escaped: printableName) in
// *problem.
inline DialogCommandLine readDialogCommandLine(int argc, const char* const* argv,
                                               std::string* problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "-h") return DialogCommandLine::Help;
    if (arg.size() > 2 && arg.starts_with("--")) {
      // Both names start differently: any start of one is that one.
      const std::string_view name = std::string_view(arg).substr(2);
      if (std::string_view("help").starts_with(name)) return DialogCommandLine::Help;
      if (std::string_view("version").starts_with(name)) return DialogCommandLine::Version;
      *problem = "unknown option '" + printableName(arg) + "'";
      return DialogCommandLine::Refused;
    }
    *problem = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
               printableName(arg) + "'";
    return DialogCommandLine::Refused;
  }
  return DialogCommandLine::OpenDialog;
}

// The two lines of a refused argument, for `program`.
inline std::string refusedArgumentText(std::string_view program, const std::string& problem) {
  return std::string(program) + ": " + problem + "\nTry '" + std::string(program) +
         " --help' for more information.\n";
}

// The exit statuses as --help and the manual pages state them.
inline constexpr const char* kWindowExitStatusText =
    "Exit status: 0 when the window is closed, 1 when this help or the version\n"
    "cannot be written, 2 for a wrong argument, 255 when the window cannot be\n"
    "opened (-1 as Windows reports it).\n";

inline std::string dialogHelpText() {
  return std::string(
             "Usage: vantrel [--help | --version]\n"
             "Opens the Vantrel dialog: two files compared value by value at equal offsets,\n"
             "and every offset where the chosen test holds listed in a report. Everything\n"
             "is chosen in the dialog; it takes no other argument.\n"
             "\n"
             "  -h, --help            show this help, and exit\n"
             "      --version         show the program's version, and exit\n"
             "\n") +
         kWindowExitStatusText +
         "The same comparison on the command line: vantrel-compare --help.\n";
}

// "NAME (Vantrel) VERSION", the copyright line and the licence line, for a
// program with a window (the hunter's window too).
inline std::string windowProgramVersionText(std::string_view name) {
  return std::string(name) + " (Vantrel) " VANTREL_VERSION
                             "\n"
                             "Copyright (c) 2026 The Vantrel developers\n"
                             "License MIT: free to use, copy, change and pass on; there is NO "
                             "WARRANTY.\n";
}

inline std::string dialogVersionText() { return windowProgramVersionText("vantrel"); }

}  // namespace vantrel

#endif  // VANTREL_UI_DIALOG_COMMAND_LINE_H_
