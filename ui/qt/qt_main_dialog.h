// The main dialog on Qt 6 Widgets: the window built from the control table,
// DialogServices carried out on its widgets, and every command handed to the
// dialog logic. It makes no decisions of its own.
#ifndef VANTREL_UI_QT_QT_MAIN_DIALOG_H_
#define VANTREL_UI_QT_QT_MAIN_DIALOG_H_

#include <QDialog>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/pair/compare_run.h"
#include "ui/dialog_services.h"
#include "ui/main_dialog.h"
#include "ui/qt/dialog_units.h"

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
//   handed to the logic, which ends the dialog with 0;
// - while a run works (on a thread of its own), the window keeps painting in
//   a nested event loop, the pointer is the busy pointer, and every click,
//   key and wheel turn the program is given is discarded; the controls keep
//   their look.
class QtMainDialog final : public QDialog, public DialogServices {
  Q_OBJECT

 public:
  // `prompts` must outlive the dialog. Builds the whole window; shows nothing.
  // `runner` carries out the runs (null: runCompare).
  explicit QtMainDialog(DialogPrompts& prompts, RunOptions runOptions = {}, Runner runner = {});
  ~QtMainDialog() override;

  // The widget of each row of mainDialogControls(), in template order.
  const std::vector<QWidget*>& controls() const { return controls_; }
  // The control with this id, or null (ids of -1 are not looked up).
  QWidget* control(int id) const;
  BaseUnits baseUnits() const { return units_; }
  MainDialog& logic() { return logic_; }

  // Paths are UTF-8, as QFile spells file names on Linux.
  PathEncoding pathEncoding() override;
  std::string fieldText(int id) override;
  std::uint32_t fieldNumber(int id) override;
  bool isChecked(int id) override;
  void setFieldText(int id, const std::string& text) override;
  void showProgress(const BarView& view) override;
  void waitForRun(const std::function<bool()>& finished,
                  const std::function<void()>& tick) override;
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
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
};

// The program's icon, a 32 x 32 picture, compiled into the program.
QIcon applicationIcon();

}  // namespace vantrel

#endif  // VANTREL_UI_QT_QT_MAIN_DIALOG_H_
