// The hunter window's port carried out by the hunt library (engine/hunt):
// each call turned into the library's, its types passed through as they are.
// Holds the hunt it last opened, so that the list's pages are read from one
// open hunt; the window's logic never calls it from two threads at once.
#ifndef VANTREL_UI_HUNTER_LIBRARY_PORT_H_
#define VANTREL_UI_HUNTER_LIBRARY_PORT_H_

#include <memory>
#include <string>

#include "engine/hunt/hunt.h"
#include "ui/hunter_port.h"

namespace vantrel {

class HuntLibraryPort final : public HuntPort {
 public:
  // `options` reach every step (tests give a file-access seam through them).
  explicit HuntLibraryPort(HuntOptions options = {});
  ~HuntLibraryPort() override;
  HuntLibraryPort(const HuntLibraryPort&) = delete;
  HuntLibraryPort& operator=(const HuntLibraryPort&) = delete;

  HuntStatus load(const std::string& folder, HuntSummary& summary) override;
  HuntStepOutcome start(const std::string& folder, const HuntStartRequest& request,
                        ProgressSink& progress, const CancelCheck& cancelled) override;
  HuntStepOutcome next(const std::string& folder, const std::string& file, const HuntTest& test,
                       ProgressSink& progress, const CancelCheck& cancelled) override;
  HuntStatus undo(const std::string& folder) override;
  HuntStatus candidates(const std::string& folder, std::uint64_t first, std::uint64_t count,
                        std::vector<Candidate>& out) override;
  HuntStatus valuesNow(const std::string& file, const std::vector<HuntPlace>& places,
                       std::vector<std::optional<std::uint64_t>>& out) override;
  HuntWriteOutcome write(const HuntWriteRequest& request, ProgressSink& progress,
                         const CancelCheck& cancelled) override;
  HuntStatus restore(const std::string& file, const std::string& backupPath) override;
  HuntStatus exportReport(const std::string& folder, const std::string& reportPath,
                          ProgressSink& progress, const CancelCheck& cancelled) override;
  HuntStatus discard(const std::string& folder) override;
  bool exists(const std::string& path) override;
  HuntStatus makeFolder(const std::string& path) override;

 private:
  // The open hunt in `folder`, opened afresh when it is another; null with
  // `status` saying why when it cannot be opened.
  Hunt* opened(const std::string& folder, HuntStatus& status);
  FileAccess& access() const;

  HuntOptions options_;
  std::unique_ptr<Hunt> hunt_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_LIBRARY_PORT_H_
