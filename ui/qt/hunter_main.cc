// vantrel-hunter: the hunt in a window. The entry point shows the hunter
// window over the hunt library, its hunts kept in the user's data folder, and
// returns 0 when the window is closed, -1 (255) when it cannot be shown; its
// command line is answered before Qt starts (ui/dialog_command_line.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "ui/hunter_command_line.h"
#include "ui/hunter_library_port.h"
#include "ui/hunter_window.h"
#include "ui/qt/hunter_prompts.h"
#include "ui/qt/hunter_qt_window.h"
#include "ui/qt/program_start.h"
#include "ui/qt/qt_main_dialog.h"

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt gets none of the command line.
  if (const std::optional<int> status = vantrel::answerWindowCommandLine(
          "vantrel-hunter", argc, argv, vantrel::hunterHelpText(/*windows=*/false),
          vantrel::hunterVersionText()))
    return *status;
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("vantrel-hunter"), nullptr};

  vantrel::holdQtStartMessages("vantrel-hunter", "the window");
  try {
    QApplication app(qtArgc, qtArgv);
    QApplication::setWindowIcon(vantrel::hunterIcon());
    QApplication::setApplicationName(QStringLiteral("vantrel-hunter"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-hunter"));
    vantrel::QtHunterPrompts prompts;
    vantrel::HuntLibraryPort port;
    vantrel::QtHunterWindow window(prompts, port,
                                   vantrel::huntsFolderFor(environment, /*windows=*/false));
    vantrel::releaseQtStartMessages();
    window.show();
    window.start();
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel-hunter: cannot open the window: %s\n", e.what());
    return vantrel::kWindowNotOpened;
  }
}
