// vantrel-hunter: the hunt in a window. The entry point shows the hunter
// window over the hunt library, its hunts kept in the user's data folder, and
// returns 0 when the window is closed, -1 when it cannot be shown; --help and
// --version are answered on standard output before Qt starts.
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
#include "ui/qt/qt_main_dialog.h"

namespace {

constexpr int kWindowNotShown = -1;

QtMessageHandler previousHandler = nullptr;

// Until the window exists, a fatal Qt error (no display, no platform plugin)
// means that it cannot be shown: the program ends with -1 and says why,
// where Qt would abort.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    if (previousHandler != nullptr) previousHandler(type, context, message);
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (message.contains(QLatin1String("platform plugin")) && (display == nullptr || *display == 0)) {
    std::fprintf(stderr,
                 "vantrel-hunter: cannot open the window: no display (DISPLAY is not set)\n");
  } else {
    std::fprintf(stderr, "vantrel-hunter: cannot open the window: %s\n", qPrintable(message));
  }
  std::fflush(stderr);
  std::_Exit(kWindowNotShown);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt gets none of the command line.
  const vantrel::DialogCommandLine commandLine = vantrel::readDialogCommandLine(argc, argv);
  if (commandLine != vantrel::DialogCommandLine::OpenDialog) {
    const std::string text = commandLine == vantrel::DialogCommandLine::Help
                                 ? vantrel::hunterHelpText(/*windows=*/false)
                                 : vantrel::hunterVersionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("vantrel-hunter"), nullptr};

  previousHandler = qInstallMessageHandler(startupMessageHandler);
  try {
    QApplication app(qtArgc, qtArgv);
    QApplication::setWindowIcon(vantrel::applicationIcon());
    QApplication::setApplicationName(QStringLiteral("vantrel-hunter"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-hunter"));
    vantrel::QtHunterPrompts prompts;
    vantrel::HuntLibraryPort port;
    vantrel::QtHunterWindow window(prompts, port,
                                   vantrel::huntsFolderFor(environment, /*windows=*/false));
    qInstallMessageHandler(previousHandler);
    window.show();
    window.start();
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel-hunter: cannot open the window: %s\n", e.what());
    return kWindowNotShown;
  }
}
