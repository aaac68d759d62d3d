// A few threads kept for work handed out in rounds, for work that is not a
// pass over inputs side by side (a hunt step that reads only its
// candidates' offsets): each round runs work(k) for its parts k, part 0 on
// the calling thread and the others on the crew's threads, and returns
// once every part is done.
#ifndef VANTREL_ENGINE_PIPELINE_WORK_CREW_H_
#define VANTREL_ENGINE_PIPELINE_WORK_CREW_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

class WorkCrew {
 public:
  // At most `threads` parts of a round run at once (the calling thread's
  // included); values below 1 mean 1. No thread starts before a round needs
  // it.
  explicit WorkCrew(int threads);
  // Ends the crew's threads. Never called while a round runs.
  ~WorkCrew();
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  // Runs work(0) ... work(parts - 1) and returns when all have returned.
  // Parts beyond the threads that could be had run on the calling thread,
  // after part 0. `work` must not throw; it is called from several threads
  // at once, on different parts.
  void run(std::size_t parts, const std::function<void(std::size_t)>& work);

 private:
  struct Shared;
  void startThreads(std::size_t wanted);
  int most_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_WORK_CREW_H_
