// A DialogServices that holds the form in memory and records every call, so
// that the dialog logic can be driven and checked without a window.
#ifndef VANTREL_TESTS_UI_FAKE_DIALOG_SERVICES_H_
#define VANTREL_TESTS_UI_FAKE_DIALOG_SERVICES_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/dialog_services.h"
#include "ui/main_dialog.h"

namespace vantrel::testing {

struct ShownMessage {
  std::string text, caption;
  MessageIcon icon;
};

class FakeDialogServices final : public DialogServices {
 public:
  std::map<int, std::string> fields;
  std::set<int> checked;
  // What the open-file dialog answers, one per call; cancelled when empty.
  std::deque<std::optional<std::string>> chooserAnswers;

  std::vector<std::string> calls;  // every call that changes or shows something, in order
  std::vector<ShownMessage> messages;
  std::vector<FileChoice> choices;
  PathEncoding encoding;  // UTF-8 unless a test says otherwise
  // What the progress bar was told to show, in order; empty before a run.
  std::vector<BarView> bars;
  // Called once while a run works, on the dialog's thread, as a person's
  // input would come; then the wait polls until the run is done.
  std::function<void()> duringRun;

  PathEncoding pathEncoding() override { return encoding; }
  std::string fieldText(int id) override { return text(id); }
  std::uint32_t fieldNumber(int id) override { return parseFieldNumber(text(id)); }
  bool isChecked(int id) override { return checked.count(id) > 0; }
  void setFieldText(int id, const std::string& text) override {
    calls.push_back("setFieldText " + std::to_string(id));
    fields[id] = text;
  }
  void showProgress(const BarView& view) override { bars.push_back(view); }
  void waitForRun(const std::function<bool()>& finished,
                  const std::function<void()>& tick) override {
    calls.push_back("waitForRun");
    if (duringRun) duringRun();
    while (!finished()) {
      tick();
      std::this_thread::yield();
    }
    tick();
  }
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    calls.push_back("showMessage " + caption);
    messages.push_back({text, caption, icon});
  }
  std::optional<std::string> chooseFile(const FileChoice& choice) override {
    calls.push_back("chooseFile");
    choices.push_back(choice);
    if (chooserAnswers.empty()) return std::nullopt;
    auto answer = chooserAnswers.front();
    chooserAnswers.pop_front();
    return answer;
  }
  void endDialog(int result) override { calls.push_back("endDialog " + std::to_string(result)); }

 private:
  std::string text(int id) const {
    const auto it = fields.find(id);
    return it == fields.end() ? std::string() : it->second;
  }
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_UI_FAKE_DIALOG_SERVICES_H_
