// vantrel: the Qt 6 dialog. The entry point shows the main dialog and returns
// its result: 0 after a normal end, -1 (255) when the dialog cannot be
// created; its command line is answered before Qt starts
// (ui/dialog_command_line.h), so that it needs no display.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>

#include "ui/dialog_command_line.h"
#include "ui/qt/dialog_prompts.h"
#include "ui/qt/program_start.h"
#include "ui/qt/qt_main_dialog.h"

int main(int argc, char** argv) {
  // Qt gets none of the command line.
  if (const std::optional<int> status = vantrel::answerWindowCommandLine(
          "vantrel", argc, argv, vantrel::dialogHelpText(), vantrel::dialogVersionText()))
    return *status;
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("vantrel"), nullptr};

  vantrel::holdQtStartMessages("vantrel", "the dialog");
  try {
    QApplication app(qtArgc, qtArgv);
    QApplication::setWindowIcon(vantrel::applicationIcon());
    vantrel::QtDialogPrompts prompts;
    vantrel::QtMainDialog dialog(prompts);
    vantrel::releaseQtStartMessages();
    return dialog.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel: cannot open the dialog: %s\n", e.what());
    return vantrel::kWindowNotOpened;
  }
}
