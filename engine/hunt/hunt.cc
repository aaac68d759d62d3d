// The hunt's interface: opening, stepping, undoing and reading a hunt
// folder. The steps themselves are hunt_step.cc's; a step holds the folder's
// lock, reads the folder afresh (another program may have moved it on), and
// takes effect when hunt.txt is replaced naming it.
#include "engine/hunt/hunt.h"

#include <algorithm>
#include <new>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_follow.h"
#include "engine/hunt/hunt_report.h"
#include "engine/hunt/hunt_step.h"
#include "engine/hunt/hunt_step_files.h"
#include "engine/hunt/hunt_step_view.h"
#include "engine/hunt/snapshot_store.h"
#include "engine/io/buffered_writer.h"
#include "engine/io/input_reading.h"
#include "engine/io/lock_owner.h"
#include "engine/io/report_temporaries.h"
#include "engine/pipeline/read_pipeline.h"

namespace vantrel {
namespace {

// A report line after its number: "OFFSET\tENCODING\tVALUE..." and CR LF,
// the value at each of `steps` steps ("?" where unknown).
void candidateLine(const Candidate& c, std::size_t steps, std::string* line) {
  *line = std::to_string(c.offset);
  *line += '\t';
  *line += encodingName(c.encoding);
  for (std::size_t k = 0; k < steps; ++k) {
    *line += '\t';
    *line += c.known[k] ? valueText(c.values[k], c.encoding) : std::string("?");
  }
  *line += "\r\n";
}

// The most bytes of text candidates' lines a report holds while the other
// lines are formatted around them.
constexpr std::size_t kMostTextLineBytes = 16u << 20;

// The most bytes of hunt.txt read: a hunt has at most a few thousand steps.
constexpr std::uint64_t kMostStateBytes = 16u << 20;

// The folder's lock, held while a step runs (FileAccess::takeLock), with
// its owner's record (lock_owner.h): a lock left by a process that is gone
// (killed, or the system restarted) is taken over by the next step, which
// says so. While held, its names are where a second signal's handler
// removes them (removeTemporaryReports()).
class FolderLock {
 public:
  FolderLock(FileAccess& access, const std::string& folder)
      : access_(access),
        folder_(folder),
        path_(joinPath(folder, kLockName)),
        owner_(joinPath(path_, kLockOwnerName)) {}
  ~FolderLock() { forget(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // What taking the lock took over, for the step to say: empty, or one
  // line ("took over the lock of process 1234, which is gone").
  const std::string& notice() const { return notice_; }

  HuntResult take() {
    IoFailure failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool busy = false;
      lock_ = access_.takeLock(path_, lockOwnerRecord(), &busy, &failure);
      if (lock_) {
        ownerSlot_ = temporaries::remember(owner_.c_str());
        lockSlot_ = temporaries::remember(path_.c_str());
        return HuntResult::success();
      }
      if (!busy) return HuntResult::failure(path_, failure);
      std::string record;
      IoFailure ignored;
      if (!access_.readLock(path_, &record, &ignored)) record.clear();
      // A lock without a record: its taker was stopped between making it
      // and writing the record, or an older program made it. Left alone
      // while it may be either, taken over once old.
      const bool gone = record.empty() ? lockFolderOlderThan(path_, kOwnerlessSeconds)
                                       : lockOwnerState(record) == LockOwner::Gone;
      if (attempt == 0 && gone && access_.removeTree(path_, &ignored)) {
        notice_ = record.empty() ? "took over a lock without an owner, left " +
                                       std::to_string(kOwnerlessSeconds) + " s or more ago"
                                 : "took over the lock of process " +
                                       std::to_string(lockOwnerProcess(record)) + ", which is gone";
        continue;
      }
      const std::uint64_t pid = lockOwnerProcess(record);
      return HuntResult::refused(HuntFailure::Busy,
                                 "\"" + folder_ + "\" is busy: another step is running" +
                                     (pid != 0 ? " (process " + std::to_string(pid) + ")"
                                               : " (or one was killed: remove \"" + path_ + "\")"));
    }
    return HuntResult::refused(HuntFailure::Busy, "\"" + folder_ + "\" is busy");
  }
  // Lets the lock go after `result`: a lock that cannot be removed turns a
  // success into a failure saying what was `done` and what to remove, so
  // that the next step's "busy" is no surprise.
  HuntResult release(HuntResult result, const char* done) {
    if (!lock_) return result;
    IoFailure failure;
    const bool released = lock_->release(&failure);
    lock_.reset();
    forget();
    if (released || !result.ok()) return result;
    return HuntResult::failure(
        path_, {failure.operation,
                failure.reason + " (" + done + "; remove \"" + path_ + "\" before the next step)"});
  }

 private:
  static constexpr int kOwnerlessSeconds = 10;

  // (After the lock is removed: a second signal in between finds it gone.)
  void forget() {
    lock_.reset();
    temporaries::forget(ownerSlot_);
    temporaries::forget(lockSlot_);
    ownerSlot_ = lockSlot_ = -1;
  }

  FileAccess& access_;
  std::string folder_;
  std::string path_;
  std::string owner_;
  std::unique_ptr<HeldLock> lock_;
  int ownerSlot_ = -1, lockSlot_ = -1;
  std::string notice_;
};

// What a step says of its snapshot besides what it found.
void noteSnapshot(const StepState& step, StepSummary* summary) {
  for (const std::string& note : step.notes) summary->notes.push_back(note);
  if (step.info.size == 0) summary->notes.push_back("the snapshot is empty: it holds no value");
}

HuntResult damagedFile(const std::string& path, const std::string& why) {
  return HuntResult::refused(HuntFailure::Request, "\"" + path + "\" is damaged: " + why);
}

// Whether two names are of the same folder (false where either cannot be
// looked at).
bool sameFolder(FileAccess& access, const std::string& a, const std::string& b) {
  PathInfo one, two;
  IoFailure ignored;
  return access.describe(a, true, &one, &ignored) && access.describe(b, true, &two, &ignored) &&
         one.kind == PathKind::Folder && one.identity == two.identity;
}

HuntResult notAHunt(const std::string& folder, const std::string& why) {
  return HuntResult::refused(HuntFailure::Request,
                             "\"" + folder + "\" is not a hunt (" + why + ")");
}

}  // namespace

struct Hunt::State {
  State(const std::string& where, const HuntOptions& with)
      : folder(where),
        options(with),
        access(with.access ? with.access : &systemFileAccess()),
        files(*access, where) {}

  std::string folder;
  HuntOptions options;
  FileAccess* access;
  FolderState folderState;
  StepSummary summary;
  std::vector<HuntStep> stepInfo;
  StepFiles files;
  // Over the newest step; made again whenever the folder moves on.
  std::unique_ptr<StepView> view;
  // What the last step's or undo's taking of the lock took over, or empty.
  std::string lockNotice;
  // The running step's batch (sync_batch.h): its files, made durable
  // together when the step is committed. Null between steps, and for a
  // first step, whose files and hunt.txt are new.
  SyncBatch* batch = nullptr;
  // The running step's new snapshot as its follow read it, for the step's
  // other readers (held_ranges.h); let go once its snapshot is kept.
  HeldRanges held;

  const StepState& newest() const { return folderState.steps.back(); }
  StepContext context() { return {*access, options, folderState, files, batch, &held}; }

  // Reads the folder's hunt.txt into a new state.
  static HuntResult read(const std::string& folder, const HuntOptions& options,
                         std::unique_ptr<State>* out);
  // Takes the folder's lock and reads the folder afresh into *state.
  static HuntResult lockAndReopen(std::unique_ptr<State>* state, FolderLock* lock);

  // Removes the files of step `number`, which hunt.txt does not name: those
  // of a step undone, or of one that failed after its pass.
  HuntResult removeStepFiles(int number);

  // hunt.txt replaced whole by `next`, which is then the hunt's state; the
  // running step's batch, if any, flushed first, so that it never names a
  // file whose bytes are not durable.
  HuntResult writeState(FolderState next);
  // The switch: hunt.txt replaced naming the new step. (Files of the step's
  // number from an earlier step were removed before it ran.)
  HuntResult commit(const StepState& step);
  // What the hunt shows, after its state changed.
  void settle();
  SnapshotStore snapshots() {
    SnapshotStore store(*access, folder, folderState.keepBytes);
    store.syncIn(batch);
    return store;
  }
  // Keeps the step's snapshot (before the step is committed, so that a
  // committed step's snapshot is kept whenever it fits the budget).
  HuntResult keepSnapshot(const StepState& step, const std::string& file, bool* same = nullptr) {
    bool kept = false;
    HuntResult r = snapshots().keepFile(step.info.number, file, &kept, same);
    // Too large to keep: its candidates' neighbourhoods, to follow moves.
    if (r.ok() && !kept) r = keepNeighbourhoods(context(), step, file);
    held.clear();
    return r;
  }
};

HuntResult Hunt::State::read(const std::string& folder, const HuntOptions& options,
                             std::unique_ptr<State>* out) {
  auto state = std::make_unique<State>(folder, options);
  IoFailure failure;
  PathInfo info;
  if (!state->access->describe(folder, true, &info, &failure))
    return HuntResult::failure(folder, failure);
  if (info.kind == PathKind::Missing) return notAHunt(folder, "there is no such folder");
  if (info.kind != PathKind::Folder) return notAHunt(folder, "it is not a folder");
  const std::string path = joinPath(folder, kStateFileName);
  if (!state->access->describe(path, true, &info, &failure))
    return HuntResult::failure(path, failure);
  if (info.kind == PathKind::Missing)
    return notAHunt(folder, std::string("it has no ") + kStateFileName);
  std::unique_ptr<InputFile> in = state->access->openOwnFile(path, &failure);
  if (!in && failure.reason == kNotOwnFile) return damagedFile(path, failure.reason);
  if (!in) return HuntResult::failure(path, failure);
  if (in->size() > kMostStateBytes) return notAHunt(folder, "its hunt.txt is too large");
  std::string text(static_cast<std::size_t>(in->size()), '\0');
  if (!readFully(*in, {reinterpret_cast<unsigned char*>(text.data()), text.size()}, &failure))
    return HuntResult::failure(path, failure);
  std::string problem;
  bool damaged = false;
  if (!parseFolderText(text, &state->folderState, &problem, &damaged))
    return damaged ? damagedFile(path, problem) : notAHunt(folder, problem);
  HuntResult checked = state->files.check(state->folderState.steps);
  if (!checked.ok()) return checked;
  state->settle();
  *out = std::move(state);
  return HuntResult::success();
}

HuntResult Hunt::State::removeStepFiles(int number) {
  IoFailure failure;
  // "snap": what the step kept of its snapshot (snapshot_store.h), or
  // "near": its candidates' neighbourhoods, where it was too large; "moves":
  // where its candidates were the step before; "text": its text candidates.
  for (const char* suffix : {"list", "bits", "data", "snap", "moves", "near", "text"}) {
    const std::string path = files.path(number, suffix);
    if (!access->removeFile(path, &failure)) return HuntResult::failure(path, failure);
  }
  return HuntResult::success();
}

HuntResult Hunt::State::lockAndReopen(std::unique_ptr<State>* state, FolderLock* lock) {
  HuntResult result = lock->take();
  if (!result.ok()) return result;
  (*state)->lockNotice = lock->notice();
  std::unique_ptr<State> fresh;
  result = read((*state)->folder, (*state)->options, &fresh);
  if (result.ok()) {
    fresh->lockNotice = lock->notice();
    *state = std::move(fresh);
  }
  return result;
}

HuntResult Hunt::State::writeState(FolderState next) {
  const std::string text = folderText(next);
  const std::string path = joinPath(folder, kStateFileName);
  IoFailure failure;
  std::unique_ptr<ReportFile> report = access->createReport(path, {}, &failure);
  if (!report || !report->write(text.data(), text.size(), &failure))
    return HuntResult::failure(path, failure);
  // hunt.txt is synced with the step's files, back to back, and moved over
  // the old one only after all of them; where it cannot join the batch,
  // the batch is flushed before it is moved.
  std::string failedPath;
  const bool joined = batch && report->syncIn(*batch, BatchNaming::AfterSync);
  if (batch && !joined && !batch->flush(&failedPath, &failure))
    return HuntResult::failure(failedPath, failure);
  if (!report->close(&failure)) return HuntResult::failure(path, failure);
  if (joined && !batch->flush(&failedPath, &failure))
    return HuntResult::failure(failedPath, failure);
  folderState = std::move(next);
  settle();
  return HuntResult::success();
}

HuntResult Hunt::State::commit(const StepState& step) {
  FolderState next = folderState;
  next.steps.push_back(step);
  return writeState(std::move(next));
}

void Hunt::State::settle() {
  files.forget();
  view.reset();
  stepInfo.clear();
  for (const StepState& step : folderState.steps) {
    stepInfo.push_back(step.info);
    stepInfo.back().moved = step.moved;
  }
  if (folderState.steps.empty()) return;
  summary = summarizeStep(newest());
  view = std::make_unique<StepView>(newest(), folderState.align, files);
}

Hunt::Hunt(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hunt::~Hunt() = default;

HuntResult Hunt::start(const std::string& folder, const std::string& file, const HuntTest& test,
                       EncodingSet encodings, int align, ProgressSink& progress,
                       const HuntOptions& options, std::unique_ptr<Hunt>* hunt,
                       StepSummary* summary) {
  return guardedHuntCall([&] {
    if (encodings == 0 || (encodings & ~kAllEncodings) != 0)
      return HuntResult::refused(HuntFailure::Request, "no encodings to follow");
    if (align != 1 && align != 2 && align != 4 && align != 8)
      return HuntResult::refused(HuntFailure::Request, "the alignment must be 1, 2, 4 or 8");
    auto state = std::make_unique<State>(folder, options);
    FileAccess& access = *state->access;
    IoFailure failure;
    PathInfo info;
    const auto foundNothing = [&] {
      std::unique_ptr<State> old;
      return State::read(folder, options, &old).ok() && old->folderState.steps.size() == 1 &&
             old->summary.total == 0;
    };
    // A hunt whose only step found nothing (a typo in the number, the
    // wrong file) holds nothing to keep: a start on it begins it anew, in
    // place, under its lock. Anything else there is kept.
    bool anew = false;
    // A name that cannot be looked at is said by the folder's creation.
    if (access.describe(folder, false, &info, &failure) && info.kind != PathKind::Missing) {
      if (!foundNothing())
        return HuntResult::refused(HuntFailure::Request,
                                   "\"" + folder + "\" exists: a new hunt needs a new folder");
      anew = true;
    } else if (!access.createFolder(folder, &failure)) {
      return HuntResult::failure(folder, failure);
    }
    state->folderState.encodings = encodings;
    state->folderState.align = align;
    state->folderState.keepBytes = options.keepBytes != 0 ? options.keepBytes : kDefaultKeepBytes;
    HuntResult result = HuntResult::success();
    {
      FolderLock lock(access, folder);
      result = lock.take();
      // (Looked at again under the lock: another program may have moved it on.)
      if (result.ok() && anew && !foundNothing())
        result = HuntResult::refused(HuntFailure::Request,
                                     "\"" + folder + "\" exists: a new hunt needs a new folder");
      StepState step;
      if (result.ok()) result = runStep(state->context(), file, test, progress, &step);
      if (result.ok()) result = state->keepSnapshot(step, file);
      if (result.ok()) result = state->commit(step);
      result = lock.release(std::move(result), "the hunt is started");
    }
    if (!result.ok() && anew) return result;  // the old hunt stays as it was
    if (!result.ok() && state->folderState.steps.empty()) {
      // A failed first step leaves no folder behind (a removal that fails
      // leaves the first failure to be told).
      state.reset();
      IoFailure ignored;
      (void)access.removeTree(folder, &ignored);
      return result;
    }
    if (!result.ok()) return result;
    if (anew)
      state->summary.notes.push_back("\"" + folder +
                                     "\" held a hunt whose only step found nothing: replaced");
    noteSnapshot(state->newest(), &state->summary);
    *summary = state->summary;
    hunt->reset(new Hunt(std::move(state)));
    return result;
  });
}

HuntResult Hunt::open(const std::string& folder, const HuntOptions& options,
                      std::unique_ptr<Hunt>* hunt) {
  return guardedHuntCall([&] {
    std::unique_ptr<State> state;
    HuntResult result = State::read(folder, options, &state);
    if (result.ok()) hunt->reset(new Hunt(std::move(state)));
    return result;
  });
}

HuntResult Hunt::next(const std::string& file, const HuntTest& test, ProgressSink& progress,
                      StepSummary* summary) {
  return guardedHuntCall([&] {
    FolderLock lock(*state_->access, state_->folder);
    HuntResult result = State::lockAndReopen(&state_, &lock);
    // A step on a hunt that has nothing left can find nothing either: it is
    // kept like any other (undo takes it back), and says so.
    std::string alreadyEmpty;
    if (result.ok() && state_->summary.total == 0)
      alreadyEmpty = "the hunt had no candidate left before this step (none since step " +
                     std::to_string(state_->newest().info.number) + ")";
    const int number = result.ok() ? static_cast<int>(state_->folderState.steps.size()) + 1 : 0;
    if (result.ok()) result = state_->removeStepFiles(number);
    // The step's files are synced together when it is committed; a step
    // that fails leaves those named so far as leftovers (removed above by
    // the next step of this number), never named by hunt.txt.
    SyncBatch batch(*state_->access);
    state_->batch = &batch;
    struct Unset {
      SyncBatch*& batch;
      ~Unset() { batch = nullptr; }
    } unset{state_->batch};
    StepState step;
    if (result.ok()) result = runStep(state_->context(), file, test, progress, &step);
    // The same bytes as the step before: most often the file given again
    // before the program saved it anew.
    bool same = false;
    if (result.ok()) result = state_->keepSnapshot(step, file, &same);
    state_->held.clear();  // also after a step that failed
    if (result.ok()) result = state_->commit(step);
    if (result.ok()) {
      if (!state_->lockNotice.empty()) state_->summary.notes.push_back(state_->lockNotice);
      if (!alreadyEmpty.empty()) state_->summary.notes.push_back(alreadyEmpty);
      if (same)
        state_->summary.notes.push_back("the snapshot holds the same bytes as step " +
                                        std::to_string(number - 1) +
                                        "'s: the file has not changed since");
      noteSnapshot(state_->newest(), &state_->summary);
      *summary = state_->summary;
    }
    return lock.release(std::move(result), "the step is kept");
  });
}

HuntResult Hunt::undo() {
  return guardedHuntCall([&] {
    FolderLock lock(*state_->access, state_->folder);
    HuntResult result = State::lockAndReopen(&state_, &lock);
    if (!result.ok()) return result;
    State& s = *state_;
    if (s.folderState.steps.size() <= 1)
      return HuntResult::refused(HuntFailure::Request,
                                 "the hunt is at its first step: there is nothing to undo");
    FolderState previous = s.folderState;
    const int gone = previous.steps.back().info.number;
    previous.steps.pop_back();
    result = s.writeState(std::move(previous));
    if (!result.ok()) return result;
    // The step is undone: a file of it that stays is no part of the hunt,
    // and the next step removes it before it runs.
    result = s.removeStepFiles(gone);
    if (!result.ok()) {
      const HuntIoError& e = result.error();
      result = HuntResult::failure(
          e.path,
          {e.operation, e.reason + " (the step is undone; the next step removes the file)"});
    }
    return lock.release(std::move(result), "the step is undone");
  });
}

const std::string& Hunt::folder() const { return state_->folder; }
const std::string& Hunt::lockNotice() const { return state_->lockNotice; }
std::uint64_t Hunt::keepBytes() const { return state_->folderState.keepBytes; }

HuntResult Hunt::keptSnapshot(int step, std::vector<unsigned char>* bytes, bool* kept) {
  return keptSnapshotAfter(step, {}, false, bytes, kept);
}

HuntResult Hunt::keptSnapshotAfter(int step, std::span<const unsigned char> before, bool beforeKept,
                                   std::vector<unsigned char>* bytes, bool* kept) {
  return guardedHuntCall([&] {
    *kept = false;
    bytes->clear();
    const auto& steps = state_->folderState.steps;
    if (step < 1 || static_cast<std::size_t>(step) > steps.size())
      return HuntResult::refused(HuntFailure::Request, "no step " + std::to_string(step));
    // Without the step before, readAfter reads the step's chain as read does.
    return state_->snapshots().readAfter(step, steps[static_cast<std::size_t>(step) - 1].info.size,
                                         before, beforeKept && step > 1, bytes, kept);
  });
}

HuntResult Hunt::keptSnapshotIs(int step, std::span<const unsigned char> before, bool beforeKept,
                                std::span<const unsigned char> bytes, bool* same) {
  return guardedHuntCall([&] {
    *same = false;
    const auto& steps = state_->folderState.steps;
    if (step < 1 || static_cast<std::size_t>(step) > steps.size())
      return HuntResult::refused(HuntFailure::Request, "no step " + std::to_string(step));
    return state_->snapshots().sameAs(step, steps[static_cast<std::size_t>(step) - 1].info.size,
                                      before, beforeKept && step > 1, bytes, same);
  });
}

EncodingSet Hunt::encodings() const { return state_->folderState.encodings; }
int Hunt::align() const { return state_->folderState.align; }

const std::vector<HuntStep>& Hunt::steps() const { return state_->stepInfo; }

const StepSummary& Hunt::summary() const { return state_->summary; }

std::uint64_t Hunt::candidateCount(Encoding encoding) const {
  return state_->newest().counts[static_cast<int>(encoding)];
}

// An offset kept under two encodings counts twice, in line with the walk of eachCandidate.
std::uint64_t Hunt::candidateCount() const { return state_->summary.total; }

HuntResult Hunt::candidate(std::uint64_t index, Candidate* out) {
  return guardedHuntCall([&] {
    State& s = *state_;
    if (index >= candidateCount())
      return HuntResult::refused(HuntFailure::Request, "no candidate " + std::to_string(index));
    std::uint64_t offset = 0;
    Encoding encoding = Encoding::U8;
    HuntResult found = s.view->at(index, &offset, &encoding);
    if (!found.ok()) return found;
    const std::size_t steps = s.folderState.steps.size();
    out->offset = offset;
    out->encoding = encoding;
    out->values.assign(steps, 0);
    out->known.assign(steps, false);
    out->offsets.assign(steps, offset);
    // Each step's offset, from the newest back through the steps' moves.
    for (std::size_t k = steps - 1; k > 0; --k) {
      HuntResult r = s.files.offsetBefore(s.folderState.steps, static_cast<int>(k) + 1,
                                          out->offsets[k], encoding, &out->offsets[k - 1]);
      if (!r.ok()) return r;
    }
    for (std::size_t k = 0; k < steps; ++k) {
      bool known = false;
      HuntResult r = s.files.valueAt(s.folderState.steps, static_cast<int>(k) + 1, out->offsets[k],
                                     encoding, &out->values[k], &known);
      if (!r.ok()) return r;
      out->known[k] = known;
    }
    return HuntResult::success();
  });
}

std::uint64_t Hunt::candidateCount(EncodingSet encodings) const {
  std::uint64_t n = 0;
  for (int e = 0; e < kEncodingCount; ++e)
    if ((encodings >> e) & 1) n += candidateCount(static_cast<Encoding>(e));
  return n;
}

HuntResult Hunt::eachCandidate(EncodingSet encodings, std::uint64_t limit,
                               const std::function<bool(const Candidate&)>& visit) {
  return guardedHuntCall([&] {
    State& s = *state_;
    const std::size_t steps = s.folderState.steps.size();
    // Each earlier step's values found by moving forward, in report order;
    // where candidates moved, an earlier step's offsets are not in report
    // order, and each is looked up back through the steps' moves.
    std::vector<std::uint64_t> cursors(steps, 0), textCursors(steps, 0);
    bool moves = false;
    for (const StepState& step : s.folderState.steps) moves = moves || step.moved != 0;
    Candidate c;
    std::uint64_t taken = 0;
    HuntResult inner = HuntResult::success();
    HuntResult walked = s.view->each(
        [&](std::uint64_t offset, Encoding e) {
          if (taken == limit) return false;
          if (((encodings >> static_cast<int>(e)) & 1) == 0) return true;
          ++taken;
          c.offset = offset;
          c.encoding = e;
          c.values.assign(steps, 0);
          c.known.assign(steps, false);
          c.offsets.assign(steps, offset);
          for (std::size_t k = steps; moves && k-- > 1;) {
            inner = s.files.offsetBefore(s.folderState.steps, static_cast<int>(k) + 1, c.offsets[k],
                                         e, &c.offsets[k - 1]);
            if (!inner.ok()) return false;
          }
          for (std::size_t k = 0; k < steps; ++k) {
            bool known = false;
            inner =
                moves ? s.files.valueAt(s.folderState.steps, static_cast<int>(k) + 1, c.offsets[k],
                                        e, &c.values[k], &known)
                      : s.files.valueInOrder(s.folderState.steps, static_cast<int>(k) + 1, offset,
                                             e, &cursors[k], &textCursors[k], &c.values[k], &known);
            if (!inner.ok()) return false;
            c.known[k] = known;
          }
          return visit(c);
        },
        (encodings & kFixedEncodings) == 0);
    if (!inner.ok()) return inner;
    return walked;
  });
}

HuntResult Hunt::writeReport(const std::string& path, ProgressSink& progress, EncodingSet encodings,
                             std::uint64_t limit) {
  return guardedHuntCall([&] {
    State& s = *state_;
    IoFailure failure;
    // The report may replace neither the hunt's own files nor a step's
    // snapshot (the user's file, which later steps read): the folder is
    // looked at by name, and they are the report's inputs by identity, so
    // that any other name for one of them is refused too.
    if (path != "-" && sameFolder(*s.access, parentFolder(path), s.folder))
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + path + "\" is in the hunt's folder \"" + s.folder +
                                     "\": a report there would change the hunt");
    std::vector<std::string> kept;
    for (const HuntStep& step : s.stepInfo) kept.push_back(step.file);
    std::vector<std::string> names;
    if (s.access->listFolder(s.folder, &names, &failure))
      for (const std::string& name : names) kept.push_back(joinPath(s.folder, name));
    std::vector<FileIdentity> inputs;
    std::vector<std::size_t> whose;  // inputs[i] is kept[whose[i]]
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // Only files: opening a FIFO would wait for a writer.
      IoFailure ignored;
      PathInfo info;
      if (!s.access->describe(kept[k], true, &info, &ignored) || info.kind != PathKind::File)
        continue;
      const std::unique_ptr<InputFile> in = s.access->openInput(kept[k], &ignored);
      if (!in) continue;
      inputs.push_back(in->identity());
      whose.push_back(k);
    }
    std::unique_ptr<ReportFile> report = s.access->createReport(path, inputs, &failure);
    if (!report && failure.sameAsInput < whose.size()) {
      const std::size_t k = whose[failure.sameAsInput];
      const std::string name = path == "-" ? "standard output" : "\"" + path + "\"";
      return HuntResult::refused(
          HuntFailure::Request,
          k < s.stepInfo.size()
              ? name + " is the snapshot of step " + std::to_string(k + 1) +
                    ": a report there would replace it"
              : name + " is a file of the hunt: a report there would change the hunt");
    }
    if (!report) return HuntResult::failure(path, failure);
    // A dense hunt's whole report is formatted on the pipeline's workers;
    // the plain path, a hunt with a list step, and a report of some
    // encodings or of the first candidates only are written here, one by
    // one.
    const bool whole = limit >= candidateCount() &&
                       (encodings & s.folderState.encodings) == s.folderState.encodings;
    const std::size_t steps = s.folderState.steps.size();
    if (s.options.path == HuntScanPath::Fast && whole && reportFromCopies(s.folderState)) {
      // The text candidates' lines first, one by one (a text's values at
      // each step come from where it was then); the rest on the workers.
      // Held in memory up to kMostTextLineBytes; more are written one by
      // one with the rest.
      TextLines texts;
      std::string line;
      bool fits = true;
      HuntResult made = HuntResult::success();
      if (candidateCount(kTextEncodings) != 0)
        made = eachCandidate(kTextEncodings, ~std::uint64_t{0}, [&](const Candidate& c) {
          candidateLine(c, steps, &line);
          if (texts.bytes.size() + line.size() > kMostTextLineBytes) return fits = false;
          texts.offsets.push_back(c.offset);
          texts.starts.push_back(texts.bytes.size());
          texts.bytes += line;
          return true;
        });
      if (!made.ok()) return made;
      if (fits)
        return writeReportFromCopies(s.folderState, s.folder, candidateCount(), *s.access,
                                     std::move(report), path, texts, progress, s.options);
    }
    BufferedWriter out(report.get());
    const std::uint64_t count = std::min(candidateCount(encodings), limit);
    ChunkSchedule schedule(count, 1);
    progress.beginProgress(schedule.progressMax());
    if (count != 0) {
      std::string header = "##\tOffset\tEncoding";
      for (std::size_t k = 0; k < steps; ++k) header += "\tStep" + std::to_string(k + 1);
      header += "\r\n";
      if (!out.write(header.data(), header.size(), &failure))
        return HuntResult::failure(path, failure);
    }
    std::string line;
    std::uint64_t number = 0;
    HuntResult inner = HuntResult::success();
    HuntResult walked = eachCandidate(encodings, limit, [&](const Candidate& c) {
      if (number % 4096 == 0 && progress.cancelled()) {
        inner = HuntResult::refused(HuntFailure::Cancelled, "the report was not written");
        return false;
      }
      ++number;
      const std::string numberText = std::to_string(number) + '\t';
      candidateLine(c, steps, &line);
      if (!out.write(numberText.data(), numberText.size(), &failure) ||
          !out.write(line.data(), line.size(), &failure)) {
        inner = HuntResult::failure(path, failure);
        return false;
      }
      schedule.advanceTo(number, progress);
      return true;
    });
    if (!inner.ok()) return inner;
    if (!walked.ok()) return walked;
    if (!out.flush(&failure) || !report->close(&failure)) return HuntResult::failure(path, failure);
    return HuntResult::success();
  });
}

}  // namespace vantrel
