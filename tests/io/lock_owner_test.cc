// The owner record of a lock: this process is alive; a process that ended,
// one of another boot, and one whose id was given to a new process are
// gone; a record that names no process is never taken for a gone one.
#include "engine/io/lock_owner.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

namespace vantrel {
namespace {

TEST(LockOwnerTest, ThisProcessIsAlive) {
  const std::string mine = lockOwnerRecord();
  EXPECT_EQ(lockOwnerState(mine), LockOwner::Alive) << mine;
  EXPECT_NE(lockOwnerProcess(mine), 0u) << mine;
}

TEST(LockOwnerTest, ARecordThatNamesNoProcessCountsAsAlive) {
  for (const char* record :
       {"", "pid", "pid x\n", "pid -4\n", "start 5\n", "pid 0\n", "pid 99999999999999999999\n"}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(lockOwnerState(record), LockOwner::Alive);
  }
}

#ifndef _WIN32
TEST(LockOwnerTest, AProcessThatEndedIsGone) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string record = lockOwnerRecord();
    (void)!::write(pipe[1], record.data(), record.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string record;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    record.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(lockOwnerProcess(record), static_cast<std::uint64_t>(pid));
  EXPECT_EQ(lockOwnerState(record), LockOwner::Gone) << record;
}

TEST(LockOwnerTest, AnotherBootOrAReusedIdIsGone) {
  const std::string pid = "pid " + std::to_string(::getpid()) + "\n";
  const std::string mine = lockOwnerRecord();
  if (mine.find("boot ") != std::string::npos) {
    EXPECT_EQ(lockOwnerState(pid + "boot 00000000-0000-0000-0000-000000000000\n"), LockOwner::Gone);
  }
  if (mine.find("start ") != std::string::npos) {
    EXPECT_EQ(lockOwnerState(pid + "start 1\n"), LockOwner::Gone);
  }
  EXPECT_EQ(lockOwnerState(pid), LockOwner::Alive) << "the id alone is a live process";
}
#endif

}  // namespace
}  // namespace vantrel
