// The signal the pipeline's threads sleep on: every piece of work announced
// by a raise is taken, whether the waiters are watching, asleep, or caught
// between the two. A lost wake-up shows as work left over after the last
// raise, with every waiter still waiting.
#include "engine/pipeline/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Waiters take pieces of work from a count the way the pipeline's workers
// do: they read the signal's value, look for work, and wait on that value
// if there is none. A producer adds pieces, one raise each, with pauses
// drawn from `pauses` (microseconds) between them.
struct Pool {
  Signal signal;
  std::atomic<int> work{0};
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};

  bool take() {
    int n = work.load();
    while (n > 0)
      if (work.compare_exchange_weak(n, n - 1)) return true;
    return false;
  }

  void waiter() {
    for (;;) {
      const std::uint32_t seen = signal.value();
      if (take()) {
        taken.fetch_add(1);
        continue;
      }
      if (stop.load()) return;
      signal.wait(seen);
    }
  }
};

struct Pattern {
  const char* name;
  int waiters;
  int pieces;
  int burst;     // pieces added and raised one after the other
  int pauseMax;  // microseconds between bursts, drawn up to this
};

TEST(SignalTest, EveryRaisedPieceOfWorkIsTaken) {
  // Pauses below the watch time meet a watching waiter; pauses far above it
  // meet sleeping ones; bursts raise again before the watcher has seen the
  // first raise, so the others must be woken.
  const Pattern patterns[] = {
      {"one waiter, back to back", 1, 20000, 1, 0},
      {"many waiters, back to back", 8, 20000, 1, 0},
      {"many waiters, short pauses", 8, 4000, 1, 100},
      {"many waiters, bursts", 8, 4000, 4, 200},
      {"many waiters, long pauses", 6, 300, 2, 2000},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    Pool pool;
    std::vector<std::thread> threads;
    for (int k = 0; k < p.waiters; ++k) threads.emplace_back([&pool] { pool.waiter(); });
    std::mt19937 random(7);
    for (int added = 0; added < p.pieces;) {
      for (int b = 0; b < p.burst && added < p.pieces; ++b, ++added) {
        pool.work.fetch_add(1);
        pool.signal.raise();
      }
      if (p.pauseMax != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<int>(random() % static_cast<unsigned>(p.pauseMax))));
    }
    // No raise follows the last piece: if its wake-up was lost, it stays.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool.taken.load() < p.pieces && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pool.taken.load(), p.pieces);
    EXPECT_EQ(pool.work.load(), 0);
    pool.stop.store(true);
    pool.signal.raise(true);
    for (std::thread& t : threads) t.join();
  }
}

TEST(SignalTest, RaisingEveryoneWakesEveryWaiter) {
  // Each waiter waits on the value it saw; one raise of all must end every
  // wait, the watcher's and the sleepers'.
  for (int waiters : {1, 2, 7}) {
    SCOPED_TRACE(waiters);
    Signal signal;
    const std::uint32_t seen = signal.value();
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < waiters; ++k)
      threads.emplace_back([&] {
        signal.wait(seen);
        woken.fetch_add(1);
      });
    // Long enough for the watcher to give up and sleep too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 0);
    signal.raise(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(woken.load(), waiters);
  }
}

}  // namespace
}  // namespace vantrel
