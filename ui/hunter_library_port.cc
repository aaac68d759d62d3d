#include "ui/hunter_library_port.h"

#include <algorithm>
#include <array>

#include "engine/hunt/hunt_write.h"
#include "engine/kernels/values.h"
#include "engine/sums/sum_search.h"

namespace vantrel {
namespace {

// The window's progress sink, asking the work to stop when the window's
// cancel check says so.
class CancellableProgress final : public ProgressSink {
 public:
  // Both arguments are kept by reference, so they must outlive this sink; start and next build it
  // as a local for one library call.
  CancellableProgress(ProgressSink& shown, const CancelCheck& cancelled)
      : shown_(shown), cancelled_(cancelled) {}
  void beginProgress(std::int64_t max) override { shown_.beginProgress(max); }
  void stepProgress() override { shown_.stepProgress(); }
  // An empty check means the step can't be cancelled; calling an empty std::function would throw.
  bool cancelled() const override { return cancelled_ && cancelled_(); }

 private:
  ProgressSink& shown_;
  const CancelCheck& cancelled_;
};

HuntStatus statusOf(const HuntResult& result) {
  HuntStatus status;
  if (result.kind() == HuntFailure::Cancelled) {
    status.cancelled = true;
  } else if (!result.ok()) {
    status.error = result.message();
  }
  return status;
}

HuntStatus failed(std::string error) {
  HuntStatus status;
  status.error = std::move(error);
  return status;
}

// A file operation's failure in the hunt's own words, as its steps say it.
HuntStatus failedOn(const std::string& path, const IoFailure& failure) {
  return failed(HuntResult::failure(path, failure).message());
}

// A step's test as the folder records it, read back; a test the folder
// holds but this program does not read is kept as typed.
HuntTest testOf(const std::string& text) {
  std::string problem;
  if (auto test = parseHuntTest(text, &problem)) return *test;
  HuntTest kept;
  kept.kind = HuntTestKind::Number;
  kept.first = text;
  kept.text = text;
  return kept;
}

}  // namespace

HuntLibraryPort::HuntLibraryPort(HuntOptions options) : options_(options) {}
HuntLibraryPort::~HuntLibraryPort() = default;

FileAccess& HuntLibraryPort::access() const {
  return options_.access != nullptr ? *options_.access : systemFileAccess();
}

Hunt* HuntLibraryPort::opened(const std::string& folder, HuntStatus& status) {
  // The match is on the folder's text, so another spelling of the same folder opens it anew. A
  // reused hunt leaves `status` untouched, so callers pass in a fresh one.
  if (hunt_ && hunt_->folder() == folder) return hunt_.get();
  hunt_.reset();
  status = statusOf(Hunt::open(folder, options_, &hunt_));
  // Keeps a failed open from leaving anything held, since callers tell failure by the null return.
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
  for (const HuntStep& step : hunt->steps())
    summary.steps.push_back({step.file, testOf(step.test)});
  summary.encodings = hunt->encodings();
  summary.align = hunt->align();
  summary.candidates = hunt->candidateCount();
  summary.last = hunt->summary();
  return {};
}

HuntStepOutcome HuntLibraryPort::start(const std::string& folder, const HuntStartRequest& request,
                                       ProgressSink& progress, const CancelCheck& cancelled) {
  CancellableProgress sink(progress, cancelled);
  std::unique_ptr<Hunt> hunt;
  HuntStepOutcome outcome;
  const HuntResult result = Hunt::start(folder, request.file, request.test, request.encodings,
                                        request.align, sink, options_, &hunt, &outcome.summary);
  if (result.ok()) hunt_ = std::move(hunt);
  outcome.status = statusOf(result);
  return outcome;
}

HuntStepOutcome HuntLibraryPort::next(const std::string& folder, const std::string& file,
                                      const HuntTest& test, ProgressSink& progress,
                                      const CancelCheck& cancelled) {
  HuntStepOutcome outcome;
  Hunt* hunt = opened(folder, outcome.status);
  if (hunt == nullptr) return outcome;
  CancellableProgress sink(progress, cancelled);
  outcome.status = statusOf(hunt->next(file, test, sink, &outcome.summary));
  return outcome;
}

HuntStatus HuntLibraryPort::undo(const std::string& folder) {
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  return statusOf(hunt->undo());
}

HuntStatus HuntLibraryPort::candidates(const std::string& folder, std::uint64_t first,
                                       std::uint64_t count, std::vector<Candidate>& out) {
  out.clear();
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  const std::uint64_t total = hunt->candidateCount();
  for (std::uint64_t i = first; i < total && i - first < count; ++i) {
    Candidate c;
    status = statusOf(hunt->candidate(i, &c));
    if (!status.ok()) return status;
    out.push_back(std::move(c));
  }
  return {};
}

HuntStatus HuntLibraryPort::valuesNow(const std::string& file, const std::vector<HuntPlace>& places,
                                      std::vector<std::optional<std::uint64_t>>& out) {
  out.assign(places.size(), std::nullopt);
  IoFailure failure;
  const std::unique_ptr<InputFile> in = access().openInput(file, &failure);
  if (!in) return failedOn(file, failure);
  if (!in->positionedReads()) return {};
  // As a step reads each value (a text's as its number's double).
  for (std::size_t i = 0; i < places.size(); ++i)
    if (!valueInFile(*in, places[i].offset, places[i].encoding, &out[i], &failure))
      return failedOn(file, failure);
  return {};
}

HuntWriteOutcome HuntLibraryPort::write(const HuntWriteRequest& request, ProgressSink&,
                                        const CancelCheck& cancelled) {
  HuntWriteOutcome outcome;
  Hunt* hunt = opened(request.folder, outcome.status);
  if (hunt == nullptr) return outcome;
  // The command line's write: every check first (the value fits, the file
  // still holds the hunt's last values, every checksum over the bytes is
  // understood), then the value and the checksums in one replaced file.
  WriteRequest asked;
  asked.value = request.value;
  asked.file = request.file;
  for (const HuntPlace& place : request.places)
    asked.named.push_back({place.offset, place.encoding});
  WritePlan plan;
  outcome.status = statusOf(planWrite(*hunt, asked, access(), /*forSums=*/false, &plan));
  if (!outcome.status.ok()) return outcome;
  if (cancelled && cancelled()) {
    outcome.status.cancelled = true;
    return outcome;
  }
  outcome.status = statusOf(carryOutWrite(plan, request.backup, access(), &outcome.backupPath));
  if (!outcome.status.ok()) return outcome;
  for (const PlannedWrite& w : plan.writes) {
    for (int e = 0; e < kEncodingCount; ++e) {
      if (contains(w.encodings, static_cast<Encoding>(e)))
        outcome.written.push_back({w.offset, static_cast<Encoding>(e)});
    }
    for (const auto& [offset, encodings] : w.alsoAt) {
      for (int e = 0; e < kEncodingCount; ++e) {
        if (contains(encodings, static_cast<Encoding>(e)))
          outcome.written.push_back({offset, static_cast<Encoding>(e)});
      }
    }
  }
  for (const SumScheme& sum : plan.sums) outcome.checksums.push_back(schemeText(sum));
  return outcome;
}

HuntStatus HuntLibraryPort::restore(const std::string& file, const std::string&) {
  // The newest backup, which the write just made.
  std::string from;
  return statusOf(restoreBackup(file, access(), &from));
}

HuntStatus HuntLibraryPort::exportReport(const std::string& folder, const std::string& reportPath,
                                         ProgressSink& progress, const CancelCheck& cancelled) {
  HuntStatus status;
  Hunt* hunt = opened(folder, status);
  if (hunt == nullptr) return status;
  CancellableProgress sink(progress, cancelled);
  return statusOf(hunt->writeReport(reportPath, sink));
}

// The folders of the hunts, through the file seam as every file is.
HuntStatus HuntLibraryPort::discard(const std::string& folder) {
  HuntStatus status;
  if (opened(folder, status) == nullptr) return status;
  hunt_.reset();
  IoFailure failure;
  if (!access().removeTree(folder, &failure)) return failedOn(folder, failure);
  return {};
}

bool HuntLibraryPort::exists(const std::string& path) {
  PathInfo info;
  IoFailure failure;
  // A path that cannot be looked at is not taken as free.
  if (!access().describe(path, /*followLinks=*/false, &info, &failure)) return true;
  return info.kind != PathKind::Missing;
}

HuntStatus HuntLibraryPort::makeFolder(const std::string& path) {
  // Each folder on the way that is not there yet, from the top: every
  // separator ends one, and the path itself is the last.
  for (std::size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
    const std::string folder = end == std::string::npos ? path : path.substr(0, end);
    PathInfo info;
    IoFailure failure;
    // A drive ("C:") or a name that cannot be looked at is left to the
    // folders after it, which say what is wrong.
    const bool known = folder.back() != ':' && access().describe(folder, true, &info, &failure);
    if (known && info.kind == PathKind::Missing && !access().createFolder(folder, &failure))
      return failedOn(folder, failure);
    if (known && info.kind != PathKind::Missing && info.kind != PathKind::Folder)
      return failed("\"" + folder + "\" is not a folder: the hunts cannot be kept in it");
    if (end == std::string::npos) return {};
  }
}

}  // namespace vantrel
