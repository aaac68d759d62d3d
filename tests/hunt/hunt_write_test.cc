// write and restore killed at any moment: the file is the old one or the
// new one, whole, its backup whole or absent, and a changed file never
// without its backup; restore never takes the backup away before the file
// is the backup's bytes.
#include "engine/hunt/hunt_write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "tests/hunt/parsed_test.h"
#include "tests/support/checksum_model.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

#ifndef _WIN32

using testing::test;

// A save of `body` random bytes, the gold a big-endian u16 at 4096, then a
// big-endian CRC-32 of everything before it (the model's, bit by bit).
std::string crcSave(const std::string& body, std::uint16_t gold) {
  std::string save = body;
  save[4096] = static_cast<char>(gold >> 8);
  save[4097] = static_cast<char>(gold & 0xFF);
  const std::vector<unsigned char> crc = testing::modelChecksum(
      "CRC-32", reinterpret_cast<const unsigned char*>(save.data()), save.size(), true);
  save.append(crc.begin(), crc.end());
  return save;
}

// The names in the folder besides the hunt's own, and the replacing files
// left under their hidden names (a kill between naming one and renaming it
// over the file, which nothing can clean up after SIGKILL), which are
// removed.
struct Left {
  bool backup = false;
  std::size_t others = 0;
  std::size_t hidden = 0;
};

Left whatIsLeft(const TempDir& dir) {
  Left left;
  std::vector<std::filesystem::path> hidden;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name == "h" || name == "first" || name == "save") continue;
    if (name == "save.bak")
      left.backup = true;
    else if (name.rfind(".save", 0) == 0)
      hidden.push_back(e.path());
    else
      ++left.others;
  }
  left.hidden = hidden.size();
  for (const auto& h : hidden) std::filesystem::remove(h);
  return left;
}

// Runs `body` in a child once to the end, timing it, then `rounds` times
// killed after a random wait up to one and a half times as long, calling
// `check` after each kill; `reset` puts the files back before each run.
void killAtRandomMoments(const std::function<bool()>& body, const std::function<void()>& reset,
                         const std::function<void(int)>& check, std::mt19937& random) {
  auto child = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 3);
    return pid;
  };
  reset();
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  const pid_t first = child();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
  check(-1);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reset();
    const pid_t pid = child();
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(took * 3 / 2 + 1)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    check(round);
  }
}

class WriteKilled : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string body(6 * 1024 * 1024, '\0');
    std::mt19937 random(38);
    for (char& c : body) c = static_cast<char>(random());
    dir_.write("first", crcSave(body, 300));
    old_ = crcSave(body, 250);
    new_ = crcSave(body, 9999);
    dir_.write("save", old_);
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    NullProgress quiet;
    ASSERT_TRUE(Hunt::start(dir_.file("h"), dir_.file("first"), test("300"), setOf(Encoding::U16be),
                            1, quiet, {}, &hunt, &sum)
                    .ok());
    ASSERT_TRUE(hunt->next(dir_.file("save"), test("250"), quiet, &sum).ok());
  }

  bool write() {
    std::unique_ptr<Hunt> hunt;
    if (!Hunt::open(dir_.file("h"), {}, &hunt).ok()) return false;
    WriteRequest request;
    request.value = "9999";
    WritePlan plan;
    if (!planWrite(*hunt, request, systemFileAccess(), false, &plan).ok() || plan.sums.size() != 1)
      return false;
    std::string backup;
    return carryOutWrite(plan, true, systemFileAccess(), &backup).ok();
  }

  TempDir dir_;
  std::string old_, new_;
};

TEST_F(WriteKilled, LeavesTheOldFileOrTheNewOneWithItsBackup) {
  std::mt19937 random(34);
  int states[2][2] = {};  // [file written][backup kept]
  int hiddenLeft = 0;
  killAtRandomMoments(
      [&] { return write(); },
      [&] {
        std::filesystem::remove(dir_.file("save.bak"));
        dir_.write("save", old_);
      },
      [&](int round) {
        const std::string now = readFile(dir_.file("save"));
        const bool isNew = now == new_;
        EXPECT_TRUE(isNew || now == old_) << "the file is neither the old one nor the new one";
        const Left left = whatIsLeft(dir_);
        if (left.backup) {
          EXPECT_EQ(readFile(dir_.file("save.bak")), old_) << "a backup that is not whole";
        }
        if (isNew) {
          EXPECT_TRUE(left.backup) << "the file changed without its backup";
          EXPECT_EQ(left.hidden, 0u) << "the file was replaced but a temporary name stayed";
        }
        EXPECT_EQ(left.others, 0u) << "a temporary was left";
        EXPECT_LE(left.hidden, 1u);
        if (round < 0) {
          EXPECT_TRUE(isNew && left.backup) << "the write run to its end";
          return;
        }
        hiddenLeft += static_cast<int>(left.hidden);
        ++states[isNew][left.backup];
      },
      random);
  std::cout << "after 40 kills of write: old without backup " << states[0][0]
            << ", old with backup " << states[0][1] << ", new with backup " << states[1][1]
            << ", replacing file left under its hidden name " << hiddenLeft << "\n";
}

TEST_F(WriteKilled, RestoreLeavesTheFileOrTheBackupsBytesAndNeverLosesBoth) {
  std::mt19937 random(35);
  int states[2][2] = {};  // [file restored][backup still there]
  int hiddenLeft = 0;
  killAtRandomMoments(
      [&] {
        std::string from;
        return restoreBackup(dir_.file("save"), systemFileAccess(), &from).ok();
      },
      [&] {
        dir_.write("save", new_);
        dir_.write("save.bak", old_);
      },
      [&](int round) {
        const std::string now = readFile(dir_.file("save"));
        const bool restored = now == old_;
        EXPECT_TRUE(restored || now == new_)
            << "the file is neither the written one nor the backup";
        const Left left = whatIsLeft(dir_);
        if (left.backup) {
          EXPECT_EQ(readFile(dir_.file("save.bak")), old_) << "the backup is not whole";
        }
        if (!restored) {
          EXPECT_TRUE(left.backup) << "the backup went before the file was put back";
        }
        EXPECT_EQ(left.others, 0u) << "a temporary was left";
        EXPECT_LE(left.hidden, 1u);
        if (round < 0) {
          EXPECT_TRUE(restored && !left.backup) << "the restore run to its end";
          return;
        }
        hiddenLeft += static_cast<int>(left.hidden);
        ++states[restored][left.backup];
      },
      random);
  std::cout << "after 40 kills of restore: written with backup " << states[0][1]
            << ", restored with backup " << states[1][1] << ", restored, backup gone "
            << states[1][0] << ", replacing file left under its hidden name " << hiddenLeft << "\n";
}

#endif

}  // namespace
}  // namespace vantrel
