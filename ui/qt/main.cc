// vantrel: the Qt 6 dialog. The entry point shows the main dialog and returns
// its result: 0 after a normal end, -1 when the dialog cannot be created;
// --help and --version are answered on standard output before Qt starts, so
// they need no display.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ui/dialog_command_line.h"
#include "ui/qt/dialog_prompts.h"
#include "ui/qt/qt_main_dialog.h"

namespace {

constexpr int kDialogNotCreated = -1;

QtMessageHandler previousHandler = nullptr;

// Until the dialog exists, a fatal Qt error (no display to connect to, no
// platform plugin) means that the dialog cannot be created. Qt would abort;
// the program ends with -1 and says why instead. Qt's own warning before it
// (e.g. "could not connect to display") still goes out through the previous
// handler.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    if (previousHandler != nullptr) previousHandler(type, context, message);
    return;
  }
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (message.contains(QLatin1String("platform plugin")) &&
      (platform.isEmpty() || platform == "xcb")) {
    // Qt's own advice ("reinstalling the application") misleads here: the
    // usual cause is that there is no X display to show the dialog on.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      std::fprintf(stderr, "vantrel: cannot open the dialog: no display (DISPLAY is not set)\n");
    } else {
      std::fprintf(stderr, "vantrel: cannot open the dialog: display %s could not be opened\n",
                   display);
    }
  } else {
    std::fprintf(stderr, "vantrel: cannot open the dialog: %s\n", qPrintable(message));
  }
  std::fflush(stderr);
  std::_Exit(kDialogNotCreated);
}

}  // namespace

using vantrel::DialogCommandLine;

int main(int argc, char** argv) {
  // Qt gets none of the command line.
  const DialogCommandLine commandLine = vantrel::readDialogCommandLine(argc, argv);
  if (commandLine != DialogCommandLine::OpenDialog) {
    const std::string text = commandLine == DialogCommandLine::Help ? vantrel::dialogHelpText()
                                                                    : vantrel::dialogVersionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("vantrel"), nullptr};

  previousHandler = qInstallMessageHandler(startupMessageHandler);
  try {
    QApplication app(qtArgc, qtArgv);
    QApplication::setWindowIcon(vantrel::applicationIcon());
    vantrel::QtDialogPrompts prompts;
    vantrel::QtMainDialog dialog(prompts);
    qInstallMessageHandler(previousHandler);
    return dialog.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel: cannot open the dialog: %s\n", e.what());
    return kDialogNotCreated;
  }
}
