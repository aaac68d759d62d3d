#include "engine/io/lock_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vantrel {
namespace {

// The whole of a small file of /proc, or empty.
std::string smallFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || text.size() > 4096) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The system's id for this boot (Linux), or empty.
std::string bootId() { return smallFile("/proc/sys/kernel/random/boot_id"); }

// When process `pid` started, in clock ticks since the boot (Linux: field
// 22 of /proc/PID/stat, after the command's parenthesised name), or empty.
std::string startOf(std::uint64_t pid) {
  const std::string stat = smallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::size_t at = close + 2;  // field 3
  for (int field = 3; field < 22 && at < stat.size(); ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  const std::size_t end = stat.find(' ', at);
  return stat.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

std::string lockOwnerRecord() {
  const auto pid = static_cast<std::uint64_t>(::getpid());
  std::string record = "pid " + std::to_string(pid) + "\n";
  if (const std::string start = startOf(pid); !start.empty()) record += "start " + start + "\n";
  if (const std::string boot = bootId(); !boot.empty()) record += "boot " + boot + "\n";
  return record;
}

bool lockFolderOlderThan(const std::string& path, int seconds) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::time(nullptr) - st.st_mtime > seconds;
}

LockOwner lockOwnerState(const std::string& record) {
  const std::uint64_t pid = lockOwnerProcess(record);
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return LockOwner::Alive;
  // Another boot of the system: every process of the record's is gone.
  const std::string boot = lockRecordField(record, "boot");
  if (!boot.empty() && !bootId().empty() && boot != bootId()) return LockOwner::Gone;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return LockOwner::Gone;
  // A process of that id runs: the owner, unless it started at another
  // time (the id was given to a new process).
  const std::string start = lockRecordField(record, "start");
  if (!start.empty()) {
    const std::string now = startOf(pid);
    if (!now.empty() && now != start) return LockOwner::Gone;
  }
  return LockOwner::Alive;
}

}  // namespace vantrel
