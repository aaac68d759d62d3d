// The backup kept beside a file before it is changed: whole under the first
// free name, with the original's mode and owner, beside a symbolic link's
// target, and on a full disk or a kill at any moment absent rather than
// part of a file; a new name of the file itself where a link can be made,
// a copy where it cannot.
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
#include <functional>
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

// The real file system without its links (FileAccess::linkCopy is not
// forwarded), or refusing them with `refusal` as a file system would: the
// backup must then be a copy.
class NoLinks final : public ForwardingFileAccess {
 public:
  explicit NoLinks(const char* refusal = nullptr)
      : ForwardingFileAccess(systemFileAccess()), refusal_(refusal) {}
  std::unique_ptr<ReportFile> createCopy(const std::string& path, const std::string& original,
                                         bool* nameTaken, IoFailure* failure) override {
    return systemFileAccess().createCopy(path, original, nameTaken, failure);
  }
  bool linkCopy(const std::string& original, const std::string& path, bool* nameTaken,
                IoFailure* failure) override {
    if (refusal_ == nullptr)
      return ForwardingFileAccess::linkCopy(original, path, nameTaken, failure);
    // As the system refuses: a name that is there is still taken.
    PathInfo info;
    *nameTaken = inner().describe(path, false, &info, failure) && info.kind != PathKind::Missing;
    *failure = {"create", *nameTaken ? "File exists" : refusal_};
    return false;
  }

 private:
  const char* refusal_;
};

FileIdentity identityOf(const std::string& path) {
  PathInfo info;
  IoFailure failure;
  EXPECT_TRUE(systemFileAccess().describe(path, false, &info, &failure)) << failure.reason;
  return info.identity;
}

// Replaces `file` by a new one holding `bytes`, as set and write do.
void replaceWith(const std::string& file, const std::string& bytes) {
  IoFailure failure;
  std::unique_ptr<ReportFile> out = systemFileAccess().createReport(file, {}, &failure);
  ASSERT_TRUE(out) << failure.reason;
  ASSERT_TRUE(out->write(bytes.data(), bytes.size(), &failure)) << failure.reason;
  ASSERT_TRUE(out->close(&failure)) << failure.reason;
}

std::set<std::string> namesOf(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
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

// Where a link can be made the backup is the file itself, under a second
// name, until the change replaces the file by a new one: the backup then
// holds the old bytes, alone, and is not another name of the new file.
TEST(BackupFileTest, TheBackupIsANewNameOfTheFileWhichTheReplaceLeavesWithTheOldBytes) {
  TempDir dir;
  const std::string old = someBytes(100 * 1024), changed = someBytes(100 * 1024 + 3);
  const std::string f = dir.write("save.dat", old);
  const FileIdentity before = identityOf(f);
  ASSERT_TRUE(before.known);
  std::string backup, failedPath;
  IoFailure failure;
  ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure)) << failure.reason;
  EXPECT_EQ(backup, f + ".bak");
  EXPECT_TRUE(identityOf(backup) == before) << "the backup is a copy, not the file";
  EXPECT_EQ(namesOf(dir), (std::set<std::string>{"save.dat", "save.dat.bak"}))
      << "a temporary was left";

  replaceWith(f, changed);
  EXPECT_EQ(readFile(f), changed);
  EXPECT_EQ(readFile(backup), old);
  EXPECT_TRUE(identityOf(backup) == before);
  EXPECT_FALSE(identityOf(f) == before);
  EXPECT_EQ(otherLinksOf(f), 0u) << "the backup counts as another name of the new file";
  EXPECT_EQ(otherLinksOf(backup), 0u) << "the backup shares its bytes with another name";

  // The next change's backup is again the file as it is then.
  ASSERT_TRUE(backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure)) << failure.reason;
  EXPECT_EQ(backup, f + ".bak.1");
  replaceWith(f, old);
  EXPECT_EQ(readFile(f + ".bak.1"), changed);
  EXPECT_EQ(readFile(f + ".bak"), old);
}

// Where no link is made (a file access or a file system without them, a
// file with another name that could be written in place), the backup is a
// copy of its own: the original's bytes, another file, under the first
// free name, with nothing else left beside it.
TEST(BackupFileTest, WhereNoLinkCanBeMadeTheBackupIsACopy) {
  struct Case {
    const char* name;
    const char* refusal;  // the file access's refusal of the link; null: not offered
    bool otherName;       // the file has another name (a hard link) too
    bool nameTaken;       // FILE.bak is there already
  };
  const Case cases[] = {
      {"a file access without links", nullptr, false, false},
      {"a file system without links", "Operation not permitted", false, false},
      {"another device", "Invalid cross-device link", false, true},
      {"a file with another name", "", true, false},
      {"a file with another name, its first backup there", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string old = someBytes(70 * 1000);
    const std::string f = dir.write("save", old);
    std::set<std::string> expected = {"save"};
    if (c.otherName) {
      std::filesystem::create_hard_link(f, dir.file("other"));
      expected.insert("other");
    }
    if (c.nameTaken) {
      dir.write("save.bak", "an earlier backup");
      expected.insert("save.bak");
    }
    const std::string wanted = f + (c.nameTaken ? ".bak.1" : ".bak");
    expected.insert(wanted.substr(wanted.find_last_of("/\\") + 1));
    NoLinks noLinks(c.refusal);
    FileAccess& access = c.refusal != nullptr && *c.refusal == '\0' ? systemFileAccess() : noLinks;
    const FileIdentity before = identityOf(f);
    std::string backup, failedPath;
    IoFailure failure;
    ASSERT_TRUE(backUpFile(access, f, &backup, &failedPath, &failure)) << failure.reason;
    EXPECT_EQ(backup, wanted);
    EXPECT_FALSE(identityOf(backup) == before) << "the backup is the file itself";
    EXPECT_EQ(readFile(backup), old);
    EXPECT_EQ(namesOf(dir), expected) << "a temporary was left";
#ifndef _WIN32
    if (c.otherName) {
      EXPECT_EQ(otherLinksOf(f), 1u) << "the backup counts as another name";
    }
#endif
    replaceWith(f, "new bytes");
    EXPECT_EQ(readFile(backup), old);
  }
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

// The system's link refuses, leaving no new name, all but one lone regular
// file, and never replaces a name that is there, not even a dangling
// symbolic link.
TEST(BackupFileTest, TheLinkIsOnlyOfALoneRegularFileAndNeverOverAName) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> original;  // made in the folder
    bool taken;                                           // the new name is there
  };
  const Case cases[] = {
      {"a symbolic link",
       [](const TempDir& d) {
         d.write("target", "bytes");
         EXPECT_EQ(::symlink("target", d.file("save").c_str()), 0);
         return d.file("save");
       },
       false},
      {"a file with two names",
       [](const TempDir& d) {
         const std::string f = d.write("save", "bytes");
         EXPECT_EQ(::link(f.c_str(), d.file("other").c_str()), 0);
         return f;
       },
       false},
      {"a folder",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.file("save"));
         return d.file("save");
       },
       false},
      {"a FIFO",
       [](const TempDir& d) {
         EXPECT_EQ(::mkfifo(d.file("save").c_str(), 0600), 0);
         return d.file("save");
       },
       false},
      {"a missing file", [](const TempDir& d) { return d.file("save"); }, false},
      {"a name held by a dangling symbolic link",
       [](const TempDir& d) {
         EXPECT_EQ(::symlink("nowhere", d.file("save.bak").c_str()), 0);
         return d.write("save", "bytes");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string original = c.original(dir);
    const std::set<std::string> before = namesOf(dir);
    bool taken = !c.taken;
    IoFailure failure;
    EXPECT_FALSE(systemFileAccess().linkCopy(original, original + ".bak", &taken, &failure));
    EXPECT_EQ(taken, c.taken);
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(namesOf(dir), before) << "a name was made or removed";
  }
  TempDir dir;
  const std::string f = dir.write("save", "bytes");
  bool taken = true;
  IoFailure failure;
  ASSERT_TRUE(systemFileAccess().linkCopy(f, f + ".bak", &taken, &failure)) << failure.reason;
  EXPECT_FALSE(taken);
  EXPECT_TRUE(identityOf(f + ".bak") == identityOf(f));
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
  // A link needs no room: the backup is made, and is the file.
  const bool linked = backUpFile(systemFileAccess(), f, &backup, &failedPath, &failure);
  EXPECT_TRUE(linked) << failure.reason;
  if (linked) {
    EXPECT_EQ(backup, f + ".bak");
    EXPECT_TRUE(identityOf(backup) == identityOf(f));
    std::filesystem::remove(backup);
  }
  // A copy does, and fails whole.
  NoLinks noLinks;
  EXPECT_FALSE(backUpFile(noLinks, f, &backup, &failedPath, &failure));
  EXPECT_EQ(failedPath, f + ".bak");
  EXPECT_EQ(failure.reason, "No space left on device");
  const std::set<std::string> left = namesIn(mount);
  EXPECT_EQ(::system(("umount '" + mount + "'").c_str()), 0);
  EXPECT_EQ(left, std::set<std::string>{"save"}) << "no backup, no temporary";
#endif
}

#ifndef _WIN32
// A child that backs the file up, killed at random moments of the link or
// of the copy: after each kill the backup is absent or whole, and nothing
// else is left.
TEST(BackupFileTest, AKillAtAnyMomentLeavesTheBackupAbsentOrWhole) {
  NoLinks noLinks;
  for (FileAccess* access : {&systemFileAccess(), static_cast<FileAccess*>(&noLinks)}) {
    SCOPED_TRACE(access == &noLinks ? "a copy" : "a link");
    TempDir dir;
    const std::string bytes = someBytes(8 * 1024 * 1024);
    const std::string f = dir.write("save", bytes);
    auto child = [&] {
      const pid_t pid = ::fork();
      if (pid == 0) {
        std::string backup, failedPath;
        IoFailure failure;
        ::_exit(backUpFile(*access, f, &backup, &failedPath, &failure) ? 0 : 3);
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
    std::cout << (access == &noLinks ? "copies" : "links") << ": backups whole " << whole
              << ", absent " << absent << " of 40 kills\n";
  }
}
#endif

}  // namespace
}  // namespace vantrel
