// The main dialog on Qt 6 Widgets: the window built from the control table,
// DialogServices carried out on its widgets, and every command handed to the
// dialog logic. It makes no decisions of its own.
#ifndef VANTREL_UI_QT_QT_MAIN_DIALOG_H_
#define VANTREL_UI_QT_QT_MAIN_DIALOG_H_

#include <QDialog>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/compare_run.h"
#include "ui/dialog_services.h"
#include "ui/main_dialog.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/progress_scale.h"

class QCloseEvent;
class QIcon;
class QLineEdit;
class QProgressBar;

namespace vantrel {

class DialogPrompts;

// The window behaves as the Windows dialog manager makes the template behave:
// - every control is a child of the dialog itself, placed from its dialog
//   units with the dialog font's base units; the window has a fixed size, a
//   title and a close box but no minimize or maximize box, and opens at the
//   top-left corner of the screen;
// - Tab visits the template's tab stops (Exit, the five fields, the three
//   test buttons, the three browse buttons) in template order, never a radio
//   button; the focus starts on Exit;
// - each WS_GROUP run of radio buttons is one exclusive group of its own, for
//   clicks and arrow keys alike;
// - Exit is the default button, so Enter in a field or on a radio button is
//   Exit; a push button that has the focus takes Enter for itself, as on
//   Windows; Esc is IDCANCEL and the close box is the close command, each
//   handed to the logic, which ends the dialog with 0.
class QtMainDialog final : public QDialog, public DialogServices {
  Q_OBJECT

 public:
  // `prompts` must outlive the dialog. Builds the whole window; shows nothing.
  explicit QtMainDialog(DialogPrompts& prompts, RunOptions runOptions = {});
  ~QtMainDialog() override;

  // The widget of each row of mainDialogControls(), in template order.
  const std::vector<QWidget*>& controls() const { return controls_; }
  // The control with this id, or null (ids of -1 are not looked up).
  QWidget* control(int id) const;
  BaseUnits baseUnits() const { return units_; }
  MainDialog& logic() { return logic_; }

  std::string fieldText(int id, std::size_t maxChars) override;
  std::uint32_t fieldNumber(int id) override;
  bool isChecked(int id) override;
  void setFieldText(int id, const std::string& text) override;
  // The bar repaints at once: the run holds the dialog's thread, so no event
  // loop would paint it until the run ends.
  void beginProgress(std::int64_t max) override;
  void stepProgress() override;
  void showMessage(const std::string& text, const std::string& caption,
                   MessageIcon icon) override;
  // A chosen path longer than kMaxPathChars bytes is refused with an "Error"
  // box, as if the open-file dialog had failed.
  std::optional<std::string> chooseFile(const FileChoice& choice) override;
  void endDialog(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 public slots:
  // Esc and any other way Qt cancels a dialog: the IDCANCEL command.
  void reject() override;

 private:
  void buildControls();
  void command(int id);
  QLineEdit* edit(int id) const;

  DialogPrompts& prompts_;
  MainDialog logic_;
  BaseUnits units_;
  std::vector<QWidget*> controls_;
  std::map<int, QWidget*> byId_;
  QProgressBar* progressBar_ = nullptr;
  ProgressScale progressScale_;
  std::int64_t progressPosition_ = 0;
  int paintedFill_ = 0;  // the bar's filled width, in pixels, when last painted
};

// The program's icon, a 32 x 32 picture, compiled into the program.
QIcon applicationIcon();

}  // namespace vantrel

#endif  // VANTREL_UI_QT_QT_MAIN_DIALOG_H_
