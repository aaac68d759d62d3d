// What the Qt programs (vantrel, vantrel-hunter) do before and while Qt
// starts: their command line is answered before Qt sees any of it, and
// until the window is shown Qt's own messages are held, so that a program
// that cannot open its window says so in one line of its own rather than
// in Qt's words.
#ifndef VANTREL_UI_QT_PROGRAM_START_H_
#define VANTREL_UI_QT_PROGRAM_START_H_

#include <QIcon>
#include <optional>
#include <string>

namespace vantrel {

// The exit status when the command line ends the program before any window
// (help, version, a refused argument: ui/dialog_command_line.h), or nothing
// when the window is to open. `helpText` and `versionText` are what --help
// and --version write; a failed write is one line and kWindowOutputFailed.
std::optional<int> answerWindowCommandLine(const char* program, int argc, const char* const* argv,
                                           const std::string& helpText,
                                           const std::string& versionText);

// Installs the message handler for Qt's start: Qt's messages are held, and
// a fatal one (no display, no platform plugin) ends the program with
// kWindowNotOpened and "PROGRAM: cannot open WHAT: REASON" alone. Where Qt
// would surely find no display (the X platform, DISPLAY not set) it ends
// the same way before Qt starts. `program` and `what` ("the dialog") must
// live as long as the program.
void holdQtStartMessages(const char* program, const char* what);

// The window is shown: the held messages go out as Qt would have written
// them, and Qt's handler is back.
void releaseQtStartMessages();

// The hunter window's own icon (resources/vantrel-hunter.png), as the
// dialog's is applicationIcon().
QIcon hunterIcon();

}  // namespace vantrel

#endif  // VANTREL_UI_QT_PROGRAM_START_H_
