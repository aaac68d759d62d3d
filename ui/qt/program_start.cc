/*
 * Answers the command line without Qt, then brackets Qt's start. holdQtStartMessages installs a
 * handler that queues ordinary messages and turns a fatal one into one stderr line and an exit;
 * releaseQtStartMessages restores the former handler and replays the queue. The two share the
 * file-level program name, window description, saved handler and queue, so hold must come first,
 * before the QApplication is built.
 */
#include "ui/qt/program_start.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/io/errno_reason.h"
#include "ui/dialog_command_line.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initIconResources() { Q_INIT_RESOURCE(vantrel); }

namespace vantrel {
namespace {

const char* startProgram = "vantrel";
const char* startWhat = "the window";
QtMessageHandler previousHandler = nullptr;

// Owns copies of the category and text, since the handler's context is only good during its call.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage>& heldMessages() {
  static std::vector<HeldMessage> held;
  return held;
}

bool isEmpty(const char* value) { return value == nullptr || *value == '\0'; }

[[noreturn]] void cannotOpen(const std::string& reason) {
  std::fprintf(stderr, "%s: cannot open %s: %s\n", startProgram, startWhat,
               printableName(reason).c_str());
  // _Exit runs no destructors or atexit handlers and need not flush streams, so the line is
  // flushed first.
  std::fflush(stderr);
  std::_Exit(kWindowNotOpened);
}

// Why the X platform cannot start: no display named, or the one named could
// not be opened. Qt's own advice ("reinstalling the application") misleads
// here: that is the usual cause.
std::string noDisplayReason() {
  const char* display = std::getenv("DISPLAY");
  if (isEmpty(display)) return "no display (DISPLAY is not set)";
  return std::string("display ") + display + " could not be opened";
}

void startMessageHandler(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  if (type != QtFatalMsg) {
    heldMessages().push_back({type, QByteArray(context.category ? context.category : ""), message});
    return;
  }
  // With QT_QPA_PLATFORM=offscreen, say, DISPLAY is beside the point, so Qt's own text becomes the
  // reason.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (message.contains(QLatin1String("platform plugin")) &&
      (platform.isEmpty() || platform == "xcb"))
    cannotOpen(noDisplayReason());
  cannotOpen(message.toStdString());
}

}  // namespace

std::optional<int> answerWindowCommandLine(const char* program, int argc, const char* const* argv,
                                           const std::string& helpText,
                                           const std::string& versionText) {
  std::string problem;
  const DialogCommandLine line = readDialogCommandLine(argc, argv, &problem);
  if (line == DialogCommandLine::OpenDialog) return std::nullopt;
  if (line == DialogCommandLine::Refused) {
    std::fputs(refusedArgumentText(program, problem).c_str(), stderr);
    return kWindowArgumentRefused;
  }
  std::fputs((line == DialogCommandLine::Help ? helpText : versionText).c_str(), stdout);
  // Cleared so that a stale error is not reported; ferror also catches a write that failed before
  // the flush, and if errno is still 0 the line ends without a reason.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kWindowClosed;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write standard output%s%s\n", program, error ? ": " : "",
               error ? reasonFromErrno(error).c_str() : "");
  return kWindowOutputFailed;
}

void holdQtStartMessages(const char* program, const char* what) {
  startProgram = program;
  startWhat = what;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // An explicit xcb counts as X even when WAYLAND_DISPLAY is set; that variable matters only when
  // no platform is named.
  const bool x11 =
      platform == "xcb" || (platform.isEmpty() && isEmpty(std::getenv("WAYLAND_DISPLAY")));
  if (x11 && isEmpty(std::getenv("DISPLAY"))) cannotOpen(noDisplayReason());
  previousHandler = qInstallMessageHandler(startMessageHandler);
}

void releaseQtStartMessages() {
  qInstallMessageHandler(previousHandler);
  std::vector<HeldMessage> held;
  // Emptied before the replay, so the loop walks a list that no handler can append to.
  held.swap(heldMessages());
  for (const HeldMessage& message : held) {
    // The context borrows the category's bytes from `held`, which outlives the loop; file, line
    // and function were not kept.
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    if (previousHandler != nullptr) {
      previousHandler(message.type, context, message.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
  }
}

QIcon hunterIcon() {
  ::initIconResources();
  return QIcon(QStringLiteral(":/vantrel/vantrel-hunter.png"));
}

}  // namespace vantrel
