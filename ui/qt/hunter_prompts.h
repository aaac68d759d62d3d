// The boxes of the hunter window that wait for a person: the message box, the
// Yes/No question, and the open- and save-file dialogs. The window reaches
// them through HunterPrompts, so that tests can answer in a person's place.
#ifndef VANTREL_UI_QT_HUNTER_PROMPTS_H_
#define VANTREL_UI_QT_HUNTER_PROMPTS_H_

#include <QString>
#include <optional>

#include "ui/hunter_services.h"
#include "ui/qt/dialog_prompts.h"

class QWidget;

namespace vantrel {

class HunterPrompts : public DialogPrompts {
 public:
  // A modal question owned by `owner` with Yes and No (No the default);
  // true for Yes.
  virtual bool ask(QWidget* owner, const QString& text, const QString& caption) = 0;
  // The save-file dialog owned by `owner`: asks before replacing a file; the
  // absolute path confirmed, or nothing when the person cancelled.
  virtual std::optional<QString> chooseSaveFile(QWidget* owner, const SaveChoice& choice) = 0;
};

// Qt's own boxes (the dialog's, for the message box and the open-file
// dialog), modal, each on its own nested event loop.
class QtHunterPrompts final : public HunterPrompts {
 public:
  void showMessage(QWidget* owner, const QString& text, const QString& caption,
                   MessageIcon icon) override;
  std::optional<QString> chooseFile(QWidget* owner, const FileChoice& choice) override;
  bool ask(QWidget* owner, const QString& text, const QString& caption) override;
  std::optional<QString> chooseSaveFile(QWidget* owner, const SaveChoice& choice) override;

 private:
  QtDialogPrompts dialogPrompts_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_QT_HUNTER_PROMPTS_H_
