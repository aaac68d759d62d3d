// The backup kept beside a file before it is changed: whole under the first
// free name, with the original's mode and owner, beside a symbolic link's
// target, and on a full disk or a kill at any moment absent rather than
// part of a file.
#include "engine/io/backup_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#endif

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDir;

std::string someBytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}

#ifndef _WIN32
// The names in a folder (the links and full-disk cases, POSIX only).
std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}
#endif

TEST(BackupFileTest, KeepsAWholeCopyUnderTheFirstFreeName) {
  TempDir dir;
  // Past the copy's block of 1 MiB, so that it takes more than one.
  const std::string bytes = someBytes(2 * 1024 * 1024 + 7);
  const std::string f = dir.write("save.dat", bytes);
  std::string backup, failedPath;
  IoFailure failure;
  ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure)) << failure.reason;
  EXPECT_EQ(backup, f + ".bak");
  EXPECT_EQ(readFile(f + ".bak"), bytes);
  ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure)) << failure.reason;
  EXPECT_EQ(backup, f + ".bak.1");
#ifndef _WIN32
  // A name held by a symbolic link is taken, even one that leads nowhere:
  // it is neither followed nor replaced.
  ASSERT_EQ(::symlink("nowhere", (f + ".bak.2").c_str()), 0);
  ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure)) << failure.reason;
  EXPECT_EQ(backup, f + ".bak.3");
  EXPECT_FALSE(fileExists(dir.file("nowhere")));
#endif
  EXPECT_EQ(readFile(backup), bytes);
  EXPECT_EQ(readFile(f), bytes) << "the original is only read";
}

#ifndef _WIN32
TEST(BackupFileTest, TheBackupHasTheOriginalsModeAndOwner) {
  TempDir dir;
  const std::string f = dir.write("save.dat", someBytes(5000));
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;
  };
  const Case cases[] = {
      {"read-only for its owner", 0400, false},
      {"shared with the group", 0640, false},
      {"set-group-id", 02750, false},
      {"another user's, set-user-id", 04755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a file away
    const uid_t uid = c.otherOwner ? 4321 : ::geteuid();
    const gid_t gid = c.otherOwner ? 4322 : ::getegid();
    ASSERT_EQ(::chown(f.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
    std::string backup, failedPath;
    IoFailure failure;
    ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure))
        << failure.reason;
    struct stat st {};
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    ::unlink(backup.c_str());
  }
}

TEST(BackupFileTest, ASymbolicLinksBackupSitsBesideItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "saves");
  std::filesystem::create_directory(dir.path() / "links");
  const std::string target = dir.write("saves/slot1.sav", someBytes(300));
  const std::string link = dir.file("links/current.sav");
  ASSERT_EQ(::symlink("../saves/slot1.sav", link.c_str()), 0);
  std::string backup, failedPath;
  IoFailure failure;
  ASSERT_TRUE(backUpFile(systemFileAccess(), link, &backup, &failedPath, &failure))
      << failure.reason;
  EXPECT_EQ(std::filesystem::canonical(backup),
            std::filesystem::canonical(dir.path() / "saves") / "slot1.sav.bak");
  EXPECT_EQ(readFile(backup), readFile(target));
  EXPECT_EQ(namesIn(dir.path() / "links"), std::set<std::string>{"current.sav"});
}

TEST(BackupFileTest, HardLinksAreCounted) {
  TempDir dir;
  const std::string f = dir.write("a", "x");
  EXPECT_EQ(otherLinksOf(f), 0u);
  ASSERT_EQ(::link(f.c_str(), dir.file("b").c_str()), 0);
  ASSERT_EQ(::link(f.c_str(), dir.file("c").c_str()), 0);
  EXPECT_EQ(otherLinksOf(f), 2u);
  EXPECT_EQ(otherLinksOf(dir.file("missing")), 0u);
}
#endif

TEST(BackupFileTest, AFullDiskLeavesNoBackup) {
  testing::MemoryFileAccess memory;
  memory.files["save"] = someBytes(3000);
  memory.faults.reportSpace = 1000;
  std::string backup, failedPath;
  IoFailure failure;
  EXPECT_FALSE(backUpFile(memory, "save", &backup, &failedPath, &failure));
  EXPECT_EQ(failedPath, "save.bak");
  EXPECT_EQ(failure.reason, "No space left on device");
  EXPECT_EQ(memory.files.count("save.bak"), 0u);
  EXPECT_EQ(memory.openReports, 0);
  EXPECT_TRUE(backup.empty());

#ifndef _WIN32
  // And on a real file system that fills up: a small tmpfs of its own
  // (mounting one needs root; elsewhere the memory files above stand in).
  if (::geteuid() != 0) return;
  TempDir dir;
  const std::string mount = dir.file("small");
  std::filesystem::create_directory(mount);
  if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs could be mounted here";
  const std::string f = mount + "/save";
  {
    const std::string bytes = someBytes(160 * 1024);
    testing::TempDir scratch;
    std::filesystem::copy_file(scratch.write("save", bytes), f);
  }
  EXPECT_FALSE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure));
  EXPECT_EQ(failedPath, f + ".bak");
  EXPECT_EQ(failure.reason, "No space left on device");
  const std::set<std::string> left = namesIn(mount);
  EXPECT_EQ(::system(("umount '" + mount + "'").c_str()), 0);
  EXPECT_EQ(left, std::set<std::string>{"save"}) << "no backup, no temporary";
#endif
}

#ifndef _WIN32
// A child that backs the file up, killed at random moments of the copy:
// after each kill the backup is absent or whole, and nothing else is left.
TEST(BackupFileTest, AKillAtAnyMomentLeavesTheBackupAbsentOrWhole) {
  TempDir dir;
  const std::string bytes = someBytes(8 * 1024 * 1024);
  const std::string f = dir.write("save", bytes);
  auto child = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string backup, failedPath;
      IoFailure failure;
      ::_exit(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure) ? 0 : 3);
    }
    return pid;
  };
  // How long one backup takes here, to kill within it.
  const auto begin = std::chrono::steady_clock::now();
  const pid_t first = child();
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
  std::filesystem::remove(f + ".bak");
  std::mt19937 random(33);
  int whole = 0, absent = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t pid = child();
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(took + 1)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::set<std::string> left = namesIn(dir.path());
    if (left.count("save.bak")) {
      EXPECT_EQ(readFile(f + ".bak"), bytes) << "a backup that is not whole";
      ++whole;
    } else {
      ++absent;
    }
    EXPECT_EQ(left.size(), left.count("save.bak") ? 2u : 1u) << "a temporary was left";
    std::filesystem::remove(f + ".bak");
  }
  EXPECT_EQ(readFile(f), bytes);
  std::cout << "backups whole " << whole << ", absent " << absent << " of 40 kills\n";
}
#endif

}  // namespace
}  // namespace vantrel
