#include "engine/io/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace vantrel {
namespace {

// A window's bytes: large enough that mapping one costs little beside
// reading it, small enough that the pages it holds mapped (which count in
// the program's resident memory) stay a few MiB.
constexpr std::uint64_t kWindowBytes = 8 * 1024 * 1024;
// The most windows guarded at once; a window that finds no record reads.
constexpr int kGuardRecords = 64;

// A mapping the SIGBUS handler answers for: [begin, end), and whether a page
// of it was replaced. Written by its window's thread, read by the handler
// (of whichever thread faulted) without a lock, hence atomics.
struct GuardRecord {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> hit{false};
};

GuardRecord records[kGuardRecords];
struct sigaction previous {};
std::uintptr_t pageBytes = 4096;
std::once_flag installed;
bool guarded = false;

// A page of a window past the file's new end: zeros in its place, noted,
// and the faulting read goes on. Anything else is the previous handler's.
// Only async-signal-safe calls (mmap is a plain system call here).
void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardRecord& r : records) {
    const std::uintptr_t begin = r.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= r.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(at / pageBytes * pageBytes);
    if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      r.hit.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default: a faulting access runs again and ends the program; a
  // signal sent by someone is sent again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

void installGuard() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) pageBytes = static_cast<std::uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  guarded = ::sigaction(SIGBUS, &action, &previous) == 0;
}

int takeRecord() {
  for (int k = 0; k < kGuardRecords; ++k) {
    bool expected = false;
    if (records[k].taken.compare_exchange_strong(expected, true)) return k;
  }
  return -1;
}

}  // namespace

MappedWindow::MappedWindow(int fd, std::uint64_t start, std::uint64_t size)
    : fd_(fd), start_(start), size_(size) {}

MappedWindow::~MappedWindow() {
  unmap();
  if (slot_ >= 0) records[slot_].taken.store(false, std::memory_order_release);
}

void MappedWindow::unmap() {
  if (base_ == nullptr) return;
  // Unguarded before it is unmapped, so that the handler never answers for
  // an address that may be mapped to something else by then.
  records[slot_].begin.store(0, std::memory_order_release);
  records[slot_].end.store(0, std::memory_order_release);
  ::munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
}

const unsigned char* MappedWindow::view(std::uint64_t offset, std::size_t length) {
  if (failed_ || offset > size_ || length > size_ - offset || length > kWindowBytes / 2)
    return nullptr;
  const std::uint64_t at = start_ + offset;
  if (base_ != nullptr && at >= first_ && at + length <= first_ + length_)
    return base_ + (at - first_);
  std::call_once(installed, installGuard);
  if (!guarded || (slot_ < 0 && (slot_ = takeRecord()) < 0)) {
    failed_ = true;
    return nullptr;
  }
  unmap();
  const std::uint64_t first = at / pageBytes * pageBytes;
  const std::uint64_t end = std::min(start_ + size_, first + kWindowBytes);
  const auto bytes = static_cast<std::size_t>(end - first);
  void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(first));
  if (mapped == MAP_FAILED) {
    failed_ = true;
    return nullptr;
  }
  base_ = static_cast<unsigned char*>(mapped);
  length_ = bytes;
  first_ = first;
  GuardRecord& r = records[slot_];
  r.hit.store(false, std::memory_order_relaxed);
  r.end.store(reinterpret_cast<std::uintptr_t>(base_) + bytes, std::memory_order_release);
  r.begin.store(reinterpret_cast<std::uintptr_t>(base_), std::memory_order_release);
  return base_ + (at - first_);
}

bool MappedWindow::checkIntact() {
  if (slot_ < 0 || !records[slot_].hit.load(std::memory_order_acquire)) return true;
  unmap();
  failed_ = true;
  return false;
}

}  // namespace vantrel
