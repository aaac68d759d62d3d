// A batch of files made durable together: the order of its work (every
// member synced before any is named, each folder synced once, after), what a
// failure stops, and, on the real file system, which names a file has before
// and after the flush, and what an unflushed batch leaves behind.
#include "engine/io/sync_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::TempDir;

// A member that logs what the batch asks of it, failing where told.
class LoggedMember final : public SyncBatch::Member {
 public:
  LoggedMember(std::vector<std::string>& log, std::string name, std::string folder,
               bool failSync = false)
      : log_(log), name_(std::move(name)), folder_(std::move(folder)), failSync_(failSync) {}
  const std::string& path() const override { return name_; }
  void settle() override { log_.push_back("settle " + name_); }
  bool sync(IoFailure* failure) override {
    log_.push_back("sync " + name_);
    if (failSync_) *failure = {"write", "Input/output error"};
    return !failSync_;
  }
  bool place(std::string* folder, IoFailure*) override {
    log_.push_back("place " + name_);
    *folder = folder_;
    return true;
  }
  ~LoggedMember() override { log_.push_back("gone " + name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_, folder_;
  bool failSync_;
};

class FolderLog final : public ForwardingFileAccess {
 public:
  FolderLog(FileAccess& inner, std::vector<std::string>& log)
      : ForwardingFileAccess(inner), log_(log) {}
  bool syncFolder(const std::string& path, IoFailure* failure) override {
    log_.push_back("folder " + path);
    return inner().syncFolder(path, failure);
  }

 private:
  std::vector<std::string>& log_;
};

TEST(SyncBatch, SyncsEveryMemberBeforeNamingAnyAndEachFolderOnceAfter) {
  struct Case {
    const char* name;
    int failing;  // the member whose sync fails, or -1
    std::vector<std::string> expected;
  };
  // The folder added after c is synced after c's sync, through the access
  // ("folder /b"), and names nothing; the places' folders come last, once.
  const Case cases[] = {
      {"all succeed",
       -1,
       {"settle a", "settle b", "settle c", "sync a", "sync b", "sync c", "folder /b", "place a",
        "gone a", "place b", "gone b", "place c", "gone c", "folder /x", "folder /y"}},
      {"the second sync fails",
       1,
       {"settle a", "settle b", "settle c", "sync a", "sync b", "gone a", "gone b", "gone c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    FolderLog access(systemFileAccess(), log);
    std::string failedPath;
    IoFailure failure;
    bool flushed = false;
    {
      SyncBatch batch(access);
      EXPECT_TRUE(batch.empty());
      batch.add(std::make_unique<LoggedMember>(log, "a", "/x", c.failing == 0));
      batch.add(std::make_unique<LoggedMember>(log, "b", "/y", c.failing == 1));
      batch.add(std::make_unique<LoggedMember>(log, "c", "/x", c.failing == 2));
      batch.addFolder("/b");
      EXPECT_FALSE(batch.empty());
      flushed = batch.flush(&failedPath, &failure);
      EXPECT_TRUE(batch.empty());
    }
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(flushed, c.failing < 0);
    if (c.failing >= 0) {
      EXPECT_EQ(failedPath, "b");
      EXPECT_EQ(failure.reason, "Input/output error");
    }
  }
}

#ifndef _WIN32

// On the real file system: a file named before its sync has its name and
// bytes at close(), one that waits has neither until the flush (an old file
// of that name stays as it was), and an unflushed batch leaves the first
// named and the second nowhere, not even under a temporary name.
TEST(SyncBatch, NamesAFileBeforeItsSyncOnlyWhereAskedAndLeavesNoTemporary) {
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "flushed" : "never flushed");
    TempDir dir;
    dir.write("index", "old index");
    IoFailure failure;
    std::string failedPath;
    {
      SyncBatch batch(systemFileAccess());
      std::unique_ptr<ReportFile> part =
          systemFileAccess().createReport(dir.file("part"), {}, &failure);
      std::unique_ptr<ReportFile> index =
          systemFileAccess().createReport(dir.file("index"), {}, &failure);
      ASSERT_TRUE(part && index);
      ASSERT_TRUE(part->syncIn(batch, BatchNaming::BeforeSync));
      ASSERT_TRUE(index->syncIn(batch, BatchNaming::AfterSync));
      ASSERT_TRUE(part->write("part's bytes", 12, &failure));
      ASSERT_TRUE(index->write("new index", 9, &failure));
      ASSERT_TRUE(part->close(&failure));
      ASSERT_TRUE(index->close(&failure));
      EXPECT_EQ(readFile(dir.file("part")), "part's bytes");
      EXPECT_EQ(readFile(dir.file("index")), "old index") << "named before the batch's syncs";
      if (flush) {
        ASSERT_TRUE(batch.flush(&failedPath, &failure)) << failure.reason;
        EXPECT_EQ(readFile(dir.file("index")), "new index");
      }
    }
    EXPECT_EQ(readFile(dir.file("part")), "part's bytes");
    EXPECT_EQ(readFile(dir.file("index")), flush ? "new index" : "old index");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"index", "part"}));
  }
}

// A file that replaces one is never named before its sync, whatever it
// asks: something may name the old one now.
TEST(SyncBatch, AFileThatReplacesOneWaitsForTheSyncEvenWhenAskedToBeNamedFirst) {
  TempDir dir;
  dir.write("part", "old part");
  IoFailure failure;
  std::string failedPath;
  SyncBatch batch(systemFileAccess());
  std::unique_ptr<ReportFile> part =
      systemFileAccess().createReport(dir.file("part"), {}, &failure);
  ASSERT_TRUE(part);
  ASSERT_TRUE(part->syncIn(batch, BatchNaming::BeforeSync));
  ASSERT_TRUE(part->write("new part", 8, &failure));
  ASSERT_TRUE(part->close(&failure));
  EXPECT_EQ(readFile(dir.file("part")), "old part");
  ASSERT_TRUE(batch.flush(&failedPath, &failure)) << failure.reason;
  EXPECT_EQ(readFile(dir.file("part")), "new part");
}

#endif  // _WIN32

}  // namespace
}  // namespace vantrel
