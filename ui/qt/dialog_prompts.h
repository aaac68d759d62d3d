// The two boxes that wait for a person: the message box and the open-file
// dialog. The main dialog reaches them through DialogPrompts, so that tests
// can answer in a person's place where a real box would block.
#ifndef VANTREL_UI_QT_DIALOG_PROMPTS_H_
#define VANTREL_UI_QT_DIALOG_PROMPTS_H_

#include <QString>
#include <memory>
#include <optional>

#include "ui/dialog_services.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vantrel {

class DialogPrompts {
 public:
  virtual ~DialogPrompts() = default;

  // A modal box owned by `owner` with the caption, the text, the icon and an
  // OK button; returns when it is closed.
  virtual void showMessage(QWidget* owner, const QString& text, const QString& caption,
                           MessageIcon icon) = 0;
  // The open-file dialog owned by `owner`; the absolute path confirmed, or
  // nothing when the person cancelled.
  virtual std::optional<QString> chooseFile(QWidget* owner, const FileChoice& choice) = 0;
};

// Qt's own boxes, modal, each on its own nested event loop.
class QtDialogPrompts final : public DialogPrompts {
 public:
  void showMessage(QWidget* owner, const QString& text, const QString& caption,
                   MessageIcon icon) override;
  std::optional<QString> chooseFile(QWidget* owner, const FileChoice& choice) override;
};

// The boxes QtDialogPrompts shows, configured and not yet shown; each is a
// child of `owner` and is deleted with the returned pointer.
//
// The message box shows its text as plain text, never as markup: an error
// names a file, and a file name may hold '<'. A run of text without a break
// point too wide for the box (a long path) is cut in its middle, keeping its
// start and its end.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MessageIcon icon);
// Qt's widget-based file dialog, alike on every desktop: titled as asked,
// with the choice's one filter, in the folder of the start path with its
// name filled in (the current folder when there is none), accepting a name
// that does not exist yet and asking nothing about an existing one. It opens
// in the detail view, at a size where its side bar and its Size, Type and
// Date columns show whole (as far as the screen allows).
std::unique_ptr<QFileDialog> makeFileDialog(QWidget* owner, const FileChoice& choice);

// The filter line for a choice, e.g. "Text files (*.txt)". The Windows
// pattern "*.*" means every file; it becomes "*", since on Linux "*.*" would
// hide every name without a dot.
QString nameFilterOf(const FileChoice& choice);

}  // namespace vantrel

#endif  // VANTREL_UI_QT_DIALOG_PROMPTS_H_
