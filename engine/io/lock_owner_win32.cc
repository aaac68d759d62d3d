/*
 * Judges whether a lock's taker still runs by comparing the process id and start time in its
 * record with what the system reports now. lockOwnerRecord() and lockOwnerState() both take the
 * time from startOf(), so one process yields the same decimal text each time. Doubtful ids and
 * refused queries count as alive.
 */
#include <charconv>
#include <string_view>

#include "engine/io/lock_owner.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vantrel {
namespace {

// When process `process` started, as the system's file time, or 0.
std::uint64_t startOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::string lockOwnerRecord() {
  // The process's start time tells a reused id (and another boot) apart.
  return "pid " + std::to_string(GetCurrentProcessId()) + "\nstart " +
         std::to_string(startOf(GetCurrentProcess())) + "\n";
}

bool lockFolderOlderThan(const std::string& path, int seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](FILETIME t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::uint64_t written = ticks(data.ftLastWriteTime), at = ticks(now);
  // File times tick 10000000 times a second, so 30 seconds is 300000000; the first test keeps the
  // unsigned difference from wrapping.
  return at > written && at - written > static_cast<std::uint64_t>(seconds) * 10000000u;
}

LockOwner lockOwnerState(const std::string& record) {
  const std::uint64_t pid = lockOwnerProcess(record);
  // The DWORD cast below would cut a larger id: 4294967297 would query process 1.
  if (pid == 0 || pid > 0xFFFFFFFFu) return LockOwner::Alive;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr)
    return GetLastError() == ERROR_INVALID_PARAMETER ? LockOwner::Gone : LockOwner::Alive;
  // An exited process can still be opened while another handle to it remains, so its exit code is
  // checked too.
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  const std::uint64_t started = startOf(process);
  CloseHandle(process);
  if (!running) return LockOwner::Gone;
  const std::string start = lockRecordField(record, "start");
  if (!start.empty() && started != 0 && start != std::to_string(started)) return LockOwner::Gone;
  return LockOwner::Alive;
}

}  // namespace vantrel
