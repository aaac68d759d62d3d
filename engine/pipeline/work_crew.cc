#include "engine/pipeline/work_crew.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "engine/pipeline/signal.h"

namespace vantrel {

// A round is announced by moving `round` on and raising `start`; each
// thread of the crew runs its part (thread i, part i + 1) if the round has
// one, counts itself in `finished` and raises `done`.
struct WorkCrew::Shared {
  Signal start, done;
  std::atomic<std::uint64_t> round{0};
  std::atomic<bool> stopping{false};
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t parts = 0;
  std::atomic<std::size_t> finished{0};
  std::vector<std::thread> threads;

  void serve(std::size_t part, std::uint64_t seenRound) {
    for (;;) {
      const std::uint32_t seen = start.value();
      if (stopping.load()) return;
      const std::uint64_t now = round.load();
      if (now == seenRound) {
        start.wait(seen);
        continue;
      }
      seenRound = now;
      if (part < parts) (*work)(part);
      finished.fetch_add(1);
      done.raise();
    }
  }
};

WorkCrew::WorkCrew(int threads)
    : most_(std::max(threads, 1)), shared_(std::make_unique<Shared>()) {}

WorkCrew::~WorkCrew() {
  shared_->stopping.store(true);
  shared_->start.raise(true);
  for (std::thread& t : shared_->threads) t.join();
}

void WorkCrew::startThreads(std::size_t wanted) {
  Shared& s = *shared_;
  const std::uint64_t round = s.round.load();
  while (s.threads.size() < wanted) {
    const std::size_t part = s.threads.size() + 1;
    try {
      s.threads.emplace_back([&s, part, round] { s.serve(part, round); });
    } catch (const std::system_error&) {
      return;  // no more threads to be had: the caller takes their parts
    }
  }
}

void WorkCrew::run(std::size_t parts, const std::function<void(std::size_t)>& work) {
  Shared& s = *shared_;
  const std::size_t helpers =
      std::min(parts == 0 ? 0 : parts - 1, static_cast<std::size_t>(most_ - 1));
  if (helpers > s.threads.size()) startThreads(helpers);
  const std::size_t crew = s.threads.size();
  if (parts > 1 && crew > 0) {
    s.work = &work;
    s.parts = parts;
    s.finished.store(0);
    s.round.fetch_add(1);
    s.start.raise(true);
  }
  if (parts > 0) work(0);
  for (std::size_t k = crew + 1; k < parts; ++k) work(k);
  if (parts > 1 && crew > 0) {
    for (;;) {
      const std::uint32_t seen = s.done.value();
      if (s.finished.load() == crew) break;
      s.done.wait(seen);
    }
  }
}

}  // namespace vantrel
