// vantrel: the Qt 6 dialog. The entry point only shows the main dialog and
// returns its result: 0 after a normal end, -1 when the dialog cannot be
// created.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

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

int main(int argc, char** argv) {
  // The one argument it answers is --version (for scripts and the package's
  // checks); any other command line is ignored, and Qt gets none of it.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vantrel %s\n", VANTREL_VERSION);
    return 0;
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
