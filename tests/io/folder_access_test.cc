// The file seam's folders, whole files and lock, held to one contract on
// the real file system and on the in-memory test files (which stand in for
// it in the hunt's tests): what a path names, folders made once and
// removed only empty, a tree removed whole, a file removed (a missing one
// is no failure), a copy that never replaces, and a lock one holder at a
// time, with its owner record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/io/input_reading.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

using testing::MemoryFileAccess;
using testing::TempDir;

// A file access with a folder to work in: the real file system in a
// temporary folder, or the memory files under "root".
struct Place {
  const char* name;
  std::function<void(std::function<void(FileAccess&, const std::string& root)>)> with;
};

std::vector<Place> places() {
  return {
      {"the file system",
       [](auto body) {
         TempDir dir;
         body(systemFileAccess(), dir.file("root"));
       }},
      {"memory files",
       [](auto body) {
         MemoryFileAccess memory;
         body(memory, "root");
       }},
  };
}

std::string contentOf(FileAccess& access, const std::string& path) {
  IoFailure failure;
  std::unique_ptr<InputFile> in = access.openInput(path, &failure);
  if (!in) return "<" + failure.reason + ">";
  std::string bytes(static_cast<std::size_t>(in->size()), '\0');
  if (!readFully(*in, {reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()}, &failure))
    return "<" + failure.reason + ">";
  return bytes;
}

bool writeFile(FileAccess& access, const std::string& path, const std::string& bytes) {
  IoFailure failure;
  std::unique_ptr<ReportFile> out = access.createReport(path, {}, &failure);
  return out && out->write(bytes.data(), bytes.size(), &failure) && out->close(&failure);
}

PathKind kindOf(FileAccess& access, const std::string& path) {
  PathInfo info;
  IoFailure failure;
  EXPECT_TRUE(access.describe(path, false, &info, &failure)) << failure.reason;
  return info.kind;
}

std::vector<std::string> sortedNames(FileAccess& access, const std::string& path) {
  std::vector<std::string> names;
  IoFailure failure;
  EXPECT_TRUE(access.listFolder(path, &names, &failure)) << failure.reason;
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderAccessTest, FoldersAreMadeOnceListedAndRemovedOnlyEmpty) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.name);
    place.with([](FileAccess& access, const std::string& root) {
      IoFailure failure;
      EXPECT_EQ(kindOf(access, root), PathKind::Missing);
      ASSERT_TRUE(access.createFolder(root, &failure)) << failure.reason;
      EXPECT_EQ(kindOf(access, root), PathKind::Folder);
      EXPECT_FALSE(access.createFolder(root, &failure));
      EXPECT_EQ(failure.operation, "create");
      ASSERT_TRUE(writeFile(access, root + "/a", "one"));
      ASSERT_TRUE(access.createFolder(root + "/sub", &failure));
      ASSERT_TRUE(writeFile(access, root + "/sub/b", "two"));
      EXPECT_EQ(kindOf(access, root + "/a"), PathKind::File);
      EXPECT_EQ(sortedNames(access, root), (std::vector<std::string>{"a", "sub"}));
      // Not empty: refused, and nothing of it gone.
      EXPECT_FALSE(access.removeFolder(root + "/sub", &failure));
      EXPECT_EQ(failure.operation, "remove");
      EXPECT_EQ(contentOf(access, root + "/sub/b"), "two");
      // A file removed, and again: what a clean-up wanted is so.
      EXPECT_TRUE(access.removeFile(root + "/sub/b", &failure)) << failure.reason;
      EXPECT_TRUE(access.removeFile(root + "/sub/b", &failure)) << failure.reason;
      EXPECT_TRUE(access.removeFolder(root + "/sub", &failure)) << failure.reason;
      EXPECT_EQ(sortedNames(access, root), (std::vector<std::string>{"a"}));
      // A whole tree, and a tree that is not there.
      ASSERT_TRUE(access.createFolder(root + "/sub", &failure));
      ASSERT_TRUE(access.createFolder(root + "/sub/deeper", &failure));
      ASSERT_TRUE(writeFile(access, root + "/sub/deeper/c", "three"));
      EXPECT_TRUE(access.removeTree(root, &failure)) << failure.reason;
      EXPECT_EQ(kindOf(access, root), PathKind::Missing);
      EXPECT_TRUE(access.removeTree(root, &failure)) << failure.reason;
      std::vector<std::string> names;
      EXPECT_FALSE(access.listFolder(root, &names, &failure));
      EXPECT_EQ(failure.operation, "list");
    });
  }
}

TEST(FolderAccessTest, ACopyIsWholeAndNeverReplaces) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.name);
    place.with([](FileAccess& access, const std::string& root) {
      IoFailure failure;
      ASSERT_TRUE(access.createFolder(root, &failure));
      std::string bytes(200000, '\0');
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 13);
      ASSERT_TRUE(writeFile(access, root + "/file", bytes));
      ASSERT_TRUE(access.copyFile(root + "/file", root + "/file.bak", &failure)) << failure.reason;
      EXPECT_EQ(contentOf(access, root + "/file.bak"), bytes);
      ASSERT_TRUE(writeFile(access, root + "/other", "kept"));
      EXPECT_FALSE(access.copyFile(root + "/file", root + "/other", &failure));
      EXPECT_EQ(failure.operation, "create");
      EXPECT_EQ(contentOf(access, root + "/other"), "kept");
      // A missing original is the original's failure, and leaves no copy.
      EXPECT_FALSE(access.copyFile(root + "/none", root + "/none.bak", &failure));
      EXPECT_EQ(failure.operation, "open");
      EXPECT_EQ(kindOf(access, root + "/none.bak"), PathKind::Missing);
    });
  }
}

TEST(FolderAccessTest, ALockHasOneHolderAtATimeAndKeepsItsOwnerRecord) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.name);
    place.with([](FileAccess& access, const std::string& root) {
      IoFailure failure;
      ASSERT_TRUE(access.createFolder(root, &failure));
      const std::string path = root + "/lock";
      bool held = true;
      std::unique_ptr<HeldLock> first = access.takeLock(path, "pid 12", &held, &failure);
      ASSERT_NE(first, nullptr) << failure.reason;
      EXPECT_FALSE(held);
      std::string owner;
      ASSERT_TRUE(access.readLock(path, &owner, &failure)) << failure.reason;
      EXPECT_EQ(owner, "pid 12");
      std::unique_ptr<HeldLock> second = access.takeLock(path, "", &held, &failure);
      EXPECT_EQ(second, nullptr);
      EXPECT_TRUE(held);
      EXPECT_TRUE(first->release(&failure)) << failure.reason;
      EXPECT_EQ(kindOf(access, path), PathKind::Missing);
      // Free again; a lock without an owner record reads as none, and one
      // let go by its end is gone too.
      second = access.takeLock(path, "", &held, &failure);
      ASSERT_NE(second, nullptr) << failure.reason;
      ASSERT_TRUE(access.readLock(path, &owner, &failure)) << failure.reason;
      EXPECT_EQ(owner, "");
      second.reset();
      EXPECT_EQ(kindOf(access, path), PathKind::Missing);
      // A lock that cannot be made (its folder is gone) is a failure, not
      // someone's lock.
      ASSERT_TRUE(access.removeTree(root, &failure));
      EXPECT_EQ(access.takeLock(path, "", &held, &failure), nullptr);
      EXPECT_FALSE(held);
      EXPECT_EQ(failure.operation, "create");
    });
  }
}

}  // namespace
}  // namespace vantrel
