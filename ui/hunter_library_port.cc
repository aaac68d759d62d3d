#include "ui/hunter_library_port.h"

#include <filesystem>
#include <system_error>

namespace vantrel {
namespace {

// The window's progress sink, asking the step to stop when the window's
// cancel check says so.
class CancellableProgress final : public ProgressSink {
 public:
  CancellableProgress(ProgressSink& shown, const CancelCheck& cancelled)
      : shown_(shown), cancelled_(cancelled) {}
  void beginProgress(std::int64_t max) override { shown_.beginProgress(max); }
  void stepProgress() override { shown_.stepProgress(); }
  bool cancelled() const override { return cancelled_ && cancelled_(); }

 private:
  ProgressSink& shown_;
  const CancelCheck& cancelled_;
};

HuntStatus statusOf(const HuntResult& result) {
  if (result.ok()) return {};
  return {result.message()};
}

// What a step's result means for the window.
HuntStepOutcome outcomeOf(const HuntResult& result, const StepSummary& summary) {
  HuntStepOutcome outcome;
  if (result.kind() == HuntFailure::Cancelled) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.status = statusOf(result);
  if (!result.ok()) return outcome;
  outcome.candidates = summary.total;
  // The lines about dropped candidates, as the command line prints them.
  const std::string text = summary.text();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find("cannot hold") != std::string::npos ||
        line.find("past the end") != std::string::npos)
      outcome.notes.push_back(line);
    start = end + 1;
  }
  if (summary.moved != 0) outcome.notes.push_back(summary.movedLine());
  if (summary.total == 0) {
    for (int e = 0; e < kEncodingCount; ++e) {
      if (contains(summary.before, static_cast<Encoding>(e)))
        outcome.encodingsBefore.push_back(encodingName(static_cast<Encoding>(e)));
    }
  }
  return outcome;
}

// The encodings as the start was given them: a group's name where the set is
// one.
std::string encodingsText(EncodingSet set) {
  for (const char* group : {"all", "int", "float"}) {
    const auto groupSet = parseEncodings(group, nullptr);
    if (groupSet && *groupSet == set) return group;
  }
  return encodingNames(set, ",");
}

// The count line of a step's printed lines: the last one.
std::string countLine(const StepSummary& summary, std::uint64_t candidates) {
  StepSummary counts = summary;
  counts.moved = 0;  // its line follows the count's
  std::string text = counts.text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto lineStart = text.find_last_of('\n');
  std::string last = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
  if (!last.empty()) return last;
  return std::to_string(candidates) + (candidates == 1 ? " candidate" : " candidates");
}

std::optional<Encoding> encodingNamed(const std::string& name) {
  for (int e = 0; e < kEncodingCount; ++e) {
    if (name == encodingName(static_cast<Encoding>(e))) return static_cast<Encoding>(e);
  }
  return std::nullopt;
}

}  // namespace

HuntLibraryPort::HuntLibraryPort(HuntOptions options) : options_(options) {}
HuntLibraryPort::~HuntLibraryPort() = default;

Hunt* HuntLibraryPort::opened(const std::string& folder, HuntStatus& status) {
  if (hunt_ && hunt_->folder() == folder) return hunt_.get();
  hunt_.reset();
  status = statusOf(Hunt::open(folder, options_, &hunt_));
  if (!status.ok()) hunt_.reset();
  return hunt_.get();
}

HuntStatus HuntLibraryPort::load(const std::string& folder, HuntSummary& summary) {
  HuntStatus status;
  // Afresh, so that a step made meanwhile (by vantrel-hunt) is seen.
  hunt_.reset();
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  summary = HuntSummary{};
  for (const HuntStep& step : hunt->steps()) summary.steps.push_back({step.file, step.test});
  summary.encodings = encodingsText(hunt->encodings());
  summary.align = hunt->align();
  summary.candidates = hunt->candidateCount();
  summary.countText = countLine(hunt->summary(), summary.candidates);
  return {};
}

HuntStepOutcome HuntLibraryPort::start(const std::string& folder, const HuntStartRequest& request,
                                       ProgressSink& progress, const CancelCheck& cancelled) {
  HuntStepOutcome outcome;
  std::string problem;
  const auto test = parseHuntTest(request.test, &problem);
  if (!test) {
    outcome.status.error = problem;
    return outcome;
  }
  const auto encodings = parseEncodings(request.encodings, &problem);
  if (!encodings) {
    outcome.status.error = problem;
    return outcome;
  }
  CancellableProgress sink(progress, cancelled);
  std::unique_ptr<Hunt> hunt;
  StepSummary summary;
  const HuntResult result = Hunt::start(folder, request.file, *test, *encodings, request.align,
                                        sink, options_, &hunt, &summary);
  if (result.ok()) hunt_ = std::move(hunt);
  return outcomeOf(result, summary);
}

HuntStepOutcome HuntLibraryPort::next(const std::string& folder, const std::string& file,
                                      const std::string& test, ProgressSink& progress,
                                      const CancelCheck& cancelled) {
  HuntStepOutcome outcome;
  std::string problem;
  const auto parsed = parseHuntTest(test, &problem);
  if (!parsed) {
    outcome.status.error = problem;
    return outcome;
  }
  Hunt* hunt = opened(folder, outcome.status);
  if (hunt == nullptr) return outcome;
  CancellableProgress sink(progress, cancelled);
  StepSummary summary;
  const HuntResult result = hunt->next(file, *parsed, sink, &summary);
  return outcomeOf(result, summary);
}

HuntStatus HuntLibraryPort::undo(const std::string& folder) {
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  return statusOf(hunt->undo());
}

HuntStatus HuntLibraryPort::candidates(const std::string& folder, std::uint64_t first,
                                       std::uint64_t count, std::vector<HuntCandidate>& out) {
  out.clear();
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  const std::uint64_t total = hunt->candidateCount();
  Candidate c;
  for (std::uint64_t i = first; i < total && i - first < count; ++i) {
    status = statusOf(hunt->candidate(i, &c));
    if (!status.ok()) return status;
    HuntCandidate row;
    row.offset = c.offset;
    row.encoding = encodingName(c.encoding);
    // A candidate that moved with the file's layout: its offset at the first
    // step and at each step where it changed, after the value.
    bool moved = false;
    for (const std::uint64_t at : c.offsets) moved = moved || at != c.offset;
    for (std::size_t s = 0; s < c.values.size(); ++s) {
      const bool known = s >= c.known.size() || c.known[s];
      row.values.push_back(known ? valueText(c.values[s], c.encoding) : "?");
      if (moved && s < c.offsets.size() && (s == 0 || c.offsets[s] != c.offsets[s - 1]))
        row.values.back() += " @" + std::to_string(c.offsets[s]);
    }
    out.push_back(std::move(row));
  }
  return {};
}

HuntStatus HuntLibraryPort::set(const HuntWrite& write, std::string& backupPath) {
  const auto encoding = encodingNamed(write.encoding);
  if (!encoding) return {"\"" + write.encoding + "\" is not an encoding"};
  std::string problem;
  const auto raw = parseEncodedValue(write.value, *encoding, &problem);
  if (!raw) return {"Cannot write " + write.value + " as " + write.encoding + ": " + problem};
  SetOptions options;
  options.access = options_.access;
  options.backup = write.backup;
  backupPath.clear();
  return statusOf(setValue(write.file, write.offset, *encoding, *raw, options, &backupPath));
}

HuntStatus HuntLibraryPort::exportReport(const std::string& folder, const std::string& reportPath) {
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  NullProgress progress;
  return statusOf(hunt->writeReport(reportPath, progress));
}

HuntStatus HuntLibraryPort::discard(const std::string& folder) {
  HuntStatus status;
  if (opened(folder, status) == nullptr) return status;
  hunt_.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) return {"Cannot remove the hunt \"" + folder + "\": " + ec.message()};
  return {};
}

}  // namespace vantrel
