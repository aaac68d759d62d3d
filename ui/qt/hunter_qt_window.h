// The hunter window on Qt 6 Widgets: the controls of hunterControls(), placed
// by layoutHunter at every size, HunterServices carried out on them, and every
// command handed to the window's logic. It makes no decisions of its own.
// The candidates are a CandidateView, which draws only the rows in sight.
#ifndef VANTREL_UI_QT_HUNTER_QT_WINDOW_H_
#define VANTREL_UI_QT_HUNTER_QT_WINDOW_H_

#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/hunter_services.h"
#include "ui/hunter_window.h"

class QCloseEvent;
class QProgressBar;
class QResizeEvent;

namespace vantrel {

class CandidateView;
class HunterPrompts;

class QtHunterWindow final : public QWidget, public HunterServices {
  Q_OBJECT

 public:
  // `prompts` and `port` must outlive the window. Builds the whole window at
  // its default size; shows nothing, and opens the logic (resuming the kept
  // hunt) only when start() is called.
  QtHunterWindow(HunterPrompts& prompts, HuntPort& port, std::string huntsFolder);
  ~QtHunterWindow() override;

  void start();
  HunterWindow& logic() { return logic_; }
  // The widget of control `id`, or null.
  QWidget* control(int id) const;
  CandidateView* candidateView() const { return list_; }

  PathEncoding pathEncoding() override;
  std::string text(int id) override;
  void setText(int id, const std::string& text) override;
  int choice(int id) override;
  void setChoice(int id, int index) override;
  void setEntries(int id, const std::vector<std::string>& entries) override;
  bool readOnly(const std::string& path) override;
  std::vector<int> ticked(int id) override;
  void setTicked(int id, const std::vector<int>& entries) override;
  bool isChecked(int id) override;
  void setChecked(int id, bool checked) override;
  void setEnabled(int id, bool enabled) override;
  void focus(int id) override;
  void showRows(std::uint64_t rows, const std::vector<std::string>& columns) override;
  std::optional<std::uint64_t> selectedRow() override;
  void showProgress(const BarView& view) override;
  void waitForStep(const std::function<bool()>& finished,
                   const std::function<void()>& tick) override;
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool ask(const std::string& text, const std::string& caption) override;
  std::optional<std::string> chooseFile(const FileChoice& choice) override;
  std::optional<std::string> chooseSaveFile(const SaveChoice& choice) override;
  void closeWindow() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void placeControls();
  // The lines the status's text takes at its width.
  int statusLines() const;
  void command(int id);

  HunterPrompts& prompts_;
  HunterWindow logic_;
  std::vector<QWidget*> controls_;  // in hunterControls() order
  std::map<int, QWidget*> byId_;
  CandidateView* list_ = nullptr;
  QProgressBar* bar_ = nullptr;
  bool closing_ = false;
  bool filling_ = false;  // the logic is setting a list's choice: no command
};

}  // namespace vantrel

#endif  // VANTREL_UI_QT_HUNTER_QT_WINDOW_H_
