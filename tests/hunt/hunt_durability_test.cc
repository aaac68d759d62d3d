// The order in which a hunt makes its files durable, seen through a file
// access that logs every creation, sync, naming and folder sync: every file
// a step's hunt.txt names is synced before hunt.txt is synced and moved into
// place, and the folder after; write and set make the backup durable and the
// new file's bytes too before the new file is moved over the old. And what
// a step killed before its hunt.txt leaves (files named but never synced):
// read by nothing, and removed by the next step of that number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/hunt/hunt_set.h"
#include "engine/hunt/hunt_write.h"
#include "engine/io/sync_batch.h"
#include "tests/hunt/parsed_test.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

#ifndef _WIN32

using testing::test;

std::string nameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Every operation that decides what survives a crash, in order: "create F",
// "close F" (a file that syncs itself there, or is handed to a batch),
// "synced F" (its sync in a batch has returned), "named F" (named by the
// batch, after its syncs), "folder D" (a folder synced), "link B" (a new
// name of a file, durable only with its folder). F and B are file names,
// D a folder's path.
class RecordingAccess final : public ForwardingFileAccess {
 public:
  explicit RecordingAccess(FileAccess& inner) : ForwardingFileAccess(inner) {}

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;
  bool linkCopy(const std::string& original, const std::string& path, bool* nameTaken,
                IoFailure* failure) override {
    if (!inner().linkCopy(original, path, nameTaken, failure)) return false;
    log.push_back("link " + nameOf(path));
    return true;
  }
  bool syncFolder(const std::string& path, IoFailure* failure) override {
    log.push_back("folder " + path);
    return inner().syncFolder(path, failure);
  }

  std::vector<std::string> log;
};

// Placed in a batch right after the file's own member: it runs when that
// one's sync (and naming) has returned.
class AfterMember final : public SyncBatch::Member {
 public:
  AfterMember(std::vector<std::string>& log, std::string name, bool namedByBatch)
      : log_(log), name_(std::move(name)), namedByBatch_(namedByBatch) {}
  const std::string& path() const override { return name_; }
  bool sync(IoFailure*) override {
    log_.push_back("synced " + name_);
    return true;
  }
  bool place(std::string*, IoFailure*) override {
    if (namedByBatch_) log_.push_back("named " + name_);
    return true;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool namedByBatch_;
};

class RecordingReport final : public ReportFile {
 public:
  RecordingReport(std::unique_ptr<ReportFile> inner, std::vector<std::string>& log,
                  std::string name)
      : inner_(std::move(inner)), log_(log), name_(std::move(name)) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    return inner_->write(data, length, failure);
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    return inner_->writeParts(parts, failure);
  }
  bool prefersEqualPieces() const override { return inner_->prefersEqualPieces(); }
  void keepDurable() override { inner_->keepDurable(); }
  bool syncIn(SyncBatch& batch, BatchNaming naming) override {
    if (!inner_->syncIn(batch, naming)) return false;
    batch_ = &batch;
    naming_ = naming;
    return true;
  }
  bool close(IoFailure* failure) override {
    if (!inner_->close(failure)) return false;
    log_.push_back("close " + name_);
    if (batch_)
      batch_->add(std::make_unique<AfterMember>(log_, name_, naming_ == BatchNaming::AfterSync));
    return true;
  }

 private:
  std::unique_ptr<ReportFile> inner_;
  std::vector<std::string>& log_;
  std::string name_;
  SyncBatch* batch_ = nullptr;
  BatchNaming naming_ = BatchNaming::AfterSync;
};

std::unique_ptr<ReportFile> RecordingAccess::createReport(const std::string& path,
                                                          std::span<const FileIdentity> inputs,
                                                          IoFailure* failure) {
  std::unique_ptr<ReportFile> inner = ForwardingFileAccess::createReport(path, inputs, failure);
  if (!inner) return nullptr;
  log.push_back("create " + nameOf(path));
  return std::make_unique<RecordingReport>(std::move(inner), log, nameOf(path));
}

// Where `entry` is in `log` (first time), or -1.
long at(const std::vector<std::string>& log, const std::string& entry) {
  const auto it = std::find(log.begin(), log.end(), entry);
  return it == log.end() ? -1 : static_cast<long>(it - log.begin());
}

std::string logText(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& entry : log) text += "  " + entry + "\n";
  return text;
}

// The names of the folder `dir` that start with `prefix`.
std::vector<std::string> namesStarting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A save: random bytes, a u32le `gold` at 1000, the same number as text at
// 3000 (so that text candidates come and go with it), and `inserted` bytes
// put in at 200 (moving both).
std::string save(std::uint32_t gold, std::size_t inserted = 0) {
  std::mt19937 random(38);
  std::string bytes(8192, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
  for (std::size_t k = 0; k < 4; ++k) bytes[1000 + k] = static_cast<char>(gold >> (8 * k));
  const std::string text = " " + std::to_string(gold) + " ";
  bytes.replace(3000, text.size(), text);
  bytes.insert(200, std::string(inserted, '#'));
  return bytes;
}

struct StepCase {
  const char* name;
  // The steps before the one logged (a test per step, the first a start),
  // the logged step's snapshot and test, and the options.
  std::vector<std::pair<std::string, std::string>> before;
  std::string snapshot, test;
  std::uint64_t keepBytes = 0;  // 0: the default
  bool undoFirst = false;       // an undo before the logged step
};

class HuntDurability : public ::testing::Test {
 protected:
  RecordingAccess access_{systemFileAccess()};
  TempDir dir_;
  NullProgress quiet_;
};

TEST_F(HuntDurability, AStepsFilesAreSyncedBeforeItsHuntTxtIsMovedAndTheFolderAfter) {
  // Snapshots: a, b (gold changed), c (changed again), d (c with bytes
  // inserted near the start, so that candidates move).
  const StepCase cases[] = {
      {"next changed after any (dense)", {{"a", "any"}}, "b", "changed"},
      {"next from a list", {{"a", "any"}, {"b", "changed"}}, "c", "down"},
      {"next from a first step's list, text numbers too", {{"a", "1012563520"}}, "b", "changed"},
      {"next same, the candidates moved", {{"b", "1300"}}, "d", "same"},
      {"next over the budget, neighbourhoods kept", {{"a", "any"}}, "b", "changed", 1024},
      {"next after an undo, the same number again",
       {{"a", "any"}, {"b", "changed"}, {"c", "down"}},
       "c",
       "down",
       0,
       true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string snapshots[] = {dir.write("a", save(1012563520)), dir.write("b", save(1300)),
                                     dir.write("c", save(1200)), dir.write("d", save(1300, 17))};
    const auto file = [&](const std::string& n) { return dir.file(n); };
    HuntOptions options;
    options.access = &access_;
    options.keepBytes = c.keepBytes;
    const std::string folder = dir.file("h");
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    ASSERT_TRUE(Hunt::start(folder, file(c.before[0].first), test(c.before[0].second),
                            kAllEncodings, 1, quiet_, options, &hunt, &sum)
                    .ok());
    for (std::size_t k = 1; k < c.before.size(); ++k)
      ASSERT_TRUE(hunt->next(file(c.before[k].first), test(c.before[k].second), quiet_, &sum).ok());
    if (c.undoFirst) {
      ASSERT_TRUE(hunt->undo().ok());
    }
    access_.log.clear();
    ASSERT_TRUE(hunt->next(file(c.snapshot), test(c.test), quiet_, &sum).ok());
    const std::vector<std::string>& log = access_.log;
    SCOPED_TRACE("log:\n" + logText(log));

    const long named = at(log, "named hunt.txt");
    ASSERT_GE(named, 0) << "hunt.txt was not moved into place by the step's batch";
    const long synced = at(log, "synced hunt.txt");
    ASSERT_GE(synced, 0);
    EXPECT_LT(synced, named);
    // Every file of the step hunt.txt now names (all there are of its
    // number) was synced before hunt.txt was.
    const int number = static_cast<int>(hunt->steps().size());
    const std::vector<std::string> stepFiles =
        namesStarting(folder, "step-" + std::to_string(number) + ".");
    ASSERT_FALSE(stepFiles.empty());
    for (const std::string& name : stepFiles) {
      SCOPED_TRACE(name);
      const long made = at(log, "create " + name);
      const long done = at(log, "synced " + name);
      EXPECT_GE(made, 0) << "a file of the step that the step did not write";
      ASSERT_GE(done, 0) << "a file hunt.txt names that was never synced";
      EXPECT_LT(done, synced);
    }
    // Nothing the step wrote was left unsynced (a file abandoned unclosed
    // leaves nothing).
    for (const std::string& entry : log) {
      if (entry.rfind("close ", 0) == 0) {
        EXPECT_GE(at(log, "synced " + entry.substr(6)), 0) << entry << " was never synced";
      }
    }
    // The rename reaches the disk with its folder, synced after it.
    bool folderAfter = false;
    for (std::size_t k = static_cast<std::size_t>(named) + 1; k < log.size(); ++k)
      folderAfter = folderAfter || log[k] == "folder " + folder;
    EXPECT_TRUE(folderAfter) << "the folder was not synced after hunt.txt was moved";
  }
}

TEST_F(HuntDurability, UndoSyncsHuntTxtBeforeItIsMovedAndTheFolderAfter) {
  const std::string a = dir_.write("a", save(1012563520)), b = dir_.write("b", save(1300));
  HuntOptions options;
  options.access = &access_;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(
      Hunt::start(dir_.file("h"), a, test("any"), kAllEncodings, 1, quiet_, options, &hunt, &sum)
          .ok());
  ASSERT_TRUE(hunt->next(b, test("changed"), quiet_, &sum).ok());
  access_.log.clear();
  ASSERT_TRUE(hunt->undo().ok());
  // Without step files to wait for, hunt.txt syncs itself when it is
  // closed, before its rename (the file seam's replace), and the undo makes
  // no batch of its own.
  EXPECT_EQ(access_.log, (std::vector<std::string>{"create hunt.txt", "close hunt.txt"}));
  EXPECT_EQ(hunt->steps().size(), 1u);
}

struct ChangeCase {
  const char* name;
  bool write;   // write (else set)
  bool backup;  // with a backup
};

TEST_F(HuntDurability, WriteAndSetMakeTheBackupAndTheNewBytesDurableBeforeTheRename) {
  const ChangeCase cases[] = {
      {"write with a backup", true, true},
      {"write --no-backup", true, false},
      {"set with a backup", false, true},
      {"set --no-backup", false, false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string first = dir.write("first", save(1012563520));
    const std::string file = dir.write("save", save(1300));
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    ASSERT_TRUE(Hunt::start(dir.file("h"), first, test("1012563520"), setOf(Encoding::U32le), 1,
                            quiet_, {}, &hunt, &sum)
                    .ok());
    ASSERT_TRUE(hunt->next(file, test("1300"), quiet_, &sum).ok());
    access_.log.clear();
    std::string backup;
    if (c.write) {
      WriteRequest request;
      request.value = "4242";
      request.noSums = true;  // (the number as text changes with it, as a checksum would)
      WritePlan plan;
      const HuntResult planned = planWrite(*hunt, request, access_, false, &plan);
      ASSERT_TRUE(planned.ok()) << planned.message();
      ASSERT_TRUE(carryOutWrite(plan, c.backup, access_, &backup).ok());
    } else {
      SetOptions options;
      options.access = &access_;
      options.backup = c.backup;
      ASSERT_TRUE(setValue(file, 1000, Encoding::U32le, 4242, options, &backup).ok());
    }
    const std::vector<std::string>& log = access_.log;
    SCOPED_TRACE("log:\n" + logText(log));
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const long named = at(log, "named save");
    ASSERT_GE(named, 0) << "the new file was not moved over the old by the batch";
    const long synced = at(log, "synced save");
    ASSERT_GE(synced, 0);
    EXPECT_LT(synced, named);
    if (c.backup) {
      ASSERT_EQ(nameOf(backup), "save.bak");
      const long linked = at(log, "link save.bak");
      ASSERT_GE(linked, 0);
      // The backup's name is synced with its folder after it is made and
      // before the new file takes the old one's name.
      bool durable = false;
      for (long k = linked + 1; k < named; ++k)
        durable = durable || log[static_cast<std::size_t>(k)] == "folder " + folder;
      EXPECT_TRUE(durable) << "the backup was not durable before the rename";
      EXPECT_EQ(readFile(dir.file("save.bak")), save(1300));
    }
    bool folderAfter = false;
    for (std::size_t k = static_cast<std::size_t>(named) + 1; k < log.size(); ++k)
      folderAfter = folderAfter || log[k] == "folder " + folder;
    EXPECT_TRUE(folderAfter) << "the folder was not synced after the rename";
    const std::string now = readFile(file);
    EXPECT_EQ(static_cast<unsigned char>(now[1000]) | static_cast<unsigned char>(now[1001]) << 8,
              4242);
  }
}

// The candidates a hunt shows, as text, to compare two folders by.
std::string shown(Hunt& hunt) {
  std::string text;
  const auto line = [&](const Candidate& c) {
    text.append(std::to_string(c.offset));
    text.push_back(' ');
    text.append(encodingName(c.encoding));
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      text.push_back(' ');
      text.append(c.known[k] ? std::to_string(c.values[k]) : std::string("?"));
    }
    text.push_back('\n');
    return true;
  };
  EXPECT_TRUE(hunt.eachCandidate(kAllEncodings, ~std::uint64_t{0}, line).ok());
  return text;
}

// Files of step `number` as a killed step leaves them: named, their bytes
// whatever reached the disk (here, some that make no sense).
void plantLeftovers(const std::string& folder, int number) {
  const std::string junk = "not what a step writes\n";
  for (const char* suffix : {"list", "bits", "data", "snap", "moves", "near", "text"}) {
    const std::filesystem::path path =
        std::filesystem::path(folder) / ("step-" + std::to_string(number) + "." + suffix);
    FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
}

// Every file of the folder with its bytes, but hunt.txt's own (which names
// the folder's snapshots by their paths).
std::vector<std::pair<std::string, std::string>> folderFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : namesStarting(folder, "step-"))
    files.emplace_back(name, readFile((std::filesystem::path(folder) / name).string()));
  return files;
}

TEST_F(HuntDurability, LeftoversOfAKilledStepAreReadByNothingAndRemovedByTheNextStep) {
  const std::string a = dir_.write("a", save(1012563520)), b = dir_.write("b", save(1300)),
                    c = dir_.write("c", save(1200));
  struct Then {
    const char* name;
    // What is done on both folders, the clean one and the one with the
    // leftovers: 0 show, 1 next, 2 undo then next twice.
    int what;
  };
  const Then thens[] = {{"show", 0}, {"next", 1}, {"undo, then two steps", 2}};
  for (const Then& then : thens) {
    SCOPED_TRACE(then.name);
    std::string seen[2];
    std::vector<std::pair<std::string, std::string>> left[2];
    for (int planted = 0; planted < 2; ++planted) {
      const std::string folder =
          dir_.file(std::string("h-") + then.name + "-" + std::to_string(planted));
      std::unique_ptr<Hunt> hunt;
      StepSummary sum;
      ASSERT_TRUE(
          Hunt::start(folder, a, test("any"), kAllEncodings, 1, quiet_, {}, &hunt, &sum).ok());
      ASSERT_TRUE(hunt->next(b, test("changed"), quiet_, &sum).ok());
      if (planted) plantLeftovers(folder, 3);
      // A new opening, as a new program would: only hunt.txt is read.
      ASSERT_TRUE(Hunt::open(folder, {}, &hunt).ok());
      if (then.what == 1) {
        ASSERT_TRUE(hunt->next(c, test("down"), quiet_, &sum).ok());
      }
      if (then.what == 2) {
        ASSERT_TRUE(hunt->undo().ok());
        ASSERT_TRUE(hunt->next(b, test("changed"), quiet_, &sum).ok());
        ASSERT_TRUE(hunt->next(c, test("down"), quiet_, &sum).ok());
      }
      seen[planted] = shown(*hunt);
      left[planted] = folderFiles(folder);
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[1], seen[0]) << "the leftovers changed what the hunt shows";
    if (then.what != 0) {
      EXPECT_EQ(left[1], left[0]) << "a leftover stayed beside the step that took its number";
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace vantrel
