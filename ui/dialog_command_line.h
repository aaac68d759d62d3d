// What the dialog programs (vantrel on Linux, vantrel.exe on Windows) do with
// their command line (the hunter's window reads its own the same way): they answer --help and
// --version on standard output, as every Vantrel program does, without opening a window; any other
// argument is ignored and the dialog opens, as it takes nothing from a
// command line. The texts have LF line ends; the Windows entry writes CR LF.
// The version's copyright and licence lines are the command lines' own.
#ifndef VANTREL_UI_DIALOG_COMMAND_LINE_H_
#define VANTREL_UI_DIALOG_COMMAND_LINE_H_

#include <string>
#include <string_view>

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.96"
#endif

namespace vantrel {

enum class DialogCommandLine { OpenDialog, Help, Version };

// The first of -h, --help and --version among the arguments (argv[1] on)
// decides; none of them opens the dialog.
inline DialogCommandLine readDialogCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "-h" || arg == "--help") return DialogCommandLine::Help;
    if (arg == "--version") return DialogCommandLine::Version;
  }
  return DialogCommandLine::OpenDialog;
}

inline std::string dialogHelpText() {
  return "Usage: vantrel [--help | --version]\n"
         "Opens the Vantrel dialog: two files compared value by value at equal offsets,\n"
         "and every offset where the chosen test holds listed in a report. Everything\n"
         "is chosen in the dialog; any other argument is ignored.\n"
         "\n"
         "  -h, --help            show this help, and exit\n"
         "      --version         show the program's version, and exit\n"
         "\n"
         "Exit status: 0 when the dialog is closed, -1 when it cannot be opened.\n"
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
