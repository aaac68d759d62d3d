// What vantrel-hunter does with its command line, as the dialog programs do
// (ui/dialog_command_line.h): --help and --version answered on standard
// output without opening a window; any other argument refused. The texts
// have LF line ends; the Windows entry writes CR LF.
#ifndef VANTREL_UI_HUNTER_COMMAND_LINE_H_
#define VANTREL_UI_HUNTER_COMMAND_LINE_H_

#include <string>

#include "ui/dialog_command_line.h"

namespace vantrel {

// `windows`: the folder the hunts are kept in is named as on Windows.
inline std::string hunterHelpText(bool windows) {
  return std::string(
             "Usage: vantrel-hunter [--help | --version]\n"
             "Opens Vantrel Hunter: find where a number lives in a file, one snapshot at a\n"
             "time, without knowing how it is stored. Choose the file, type the value, New\n"
             "hunt; change the value in the program that writes the file, then Next with\n"
             "the new value (or same, changed, up, down, up by, down by); select a\n"
             "candidate, type a new value, Write. Everything is chosen in the window; it\n"
             "takes no other argument.\n"
             "\n"
             "  -h, --help            show this help, and exit\n"
             "      --version         show the program's version, and exit\n"
             "\n"
             "The hunt is kept in ") +
         (windows ? "%LOCALAPPDATA%\\Vantrel\\hunts,\n"
                  : "$XDG_DATA_HOME/vantrel/hunts\n(~/.local/share/vantrel/hunts),\n") +
         "where the window goes on with it when it is opened again, and where\n"
         "vantrel-hunt can carry it on: vantrel-hunt --help.\n" +
         kWindowExitStatusText;
}

inline std::string hunterVersionText() { return windowProgramVersionText("vantrel-hunter"); }

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_COMMAND_LINE_H_
