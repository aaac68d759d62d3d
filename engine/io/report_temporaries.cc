#include "engine/io/report_temporaries.h"

#include <atomic>
#include <cstring>

namespace vantrel {
namespace temporaries {
namespace {

// Fixed storage, so that a signal handler reads no heap: a slot is free (0),
// being filled (1) or holds a name (2). The handler reads only full slots.
constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;
enum : int { kFree = 0, kFilling = 1, kFull = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

// Constant-initialised: a dynamic initialiser would write every slot's flag
// at start-up, touching each slot's page of an otherwise untouched table.
constinit Slot slots[kSlots];

}  // namespace

int remember(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(kFull);
    return i;
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

void removeEach(int (*remove)(const char* path)) {
  for (auto& slot : slots) {
    if (slot.state.load() == kFull) remove(slot.path);
  }
}

}  // namespace temporaries

}  // namespace vantrel
