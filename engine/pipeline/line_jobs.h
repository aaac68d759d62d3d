// How the lines of a scanned segment are cut into pieces of work for the
// threads that format them, and the texts those pieces are formatted into.
#ifndef VANTREL_ENGINE_PIPELINE_LINE_JOBS_H_
#define VANTREL_ENGINE_PIPELINE_LINE_JOBS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

// The lines of the positions marked in [from, to) of a segment, made as one
// piece of text.
struct LineJob {
  std::size_t from = 0, to = 0;
  std::size_t lines = 0;
  std::uint64_t firstNumber = 0;
  int text = -1;  // the text it was formatted into
  std::size_t length = 0;
  bool done = false;
};

// Cuts the positions marked in `bits` among the first `valid` of a segment
// into jobs of at most `linesPerJob` lines (at least 64), at word
// boundaries, none across the end of a block of `blockPositions` positions
// (a multiple of 64). blockMatches[b] is the number of positions marked in
// block b; the bits of a block without any are not looked at. Writes at most
// mostJobs() jobs, unnumbered, and returns how many.
std::size_t splitIntoJobs(const std::uint64_t* bits, const std::uint64_t* blockMatches,
                          std::size_t valid, std::size_t blockPositions, std::size_t linesPerJob,
                          LineJob* jobs);
// The most jobs splitIntoJobs() writes for a segment of `positions`.
std::size_t mostJobs(std::size_t positions, std::size_t blockPositions, std::size_t linesPerJob);
// Numbers the jobs' lines on from `first`; returns the number after the last.
std::uint64_t numberJobs(LineJob* jobs, std::size_t count, std::uint64_t first);

// A fixed number of texts of one size, allocated at once (the constructor
// throws std::bad_alloc when it cannot), handed out and given back by index.
// Taking and giving back never allocate. Not synchronised: the pipeline's
// lock guards it, but for giveBackLater(), which any thread may call without
// it (texts come back from the writer's thread).
class TextPool {
 public:
  TextPool(std::size_t count, std::size_t bytes);

  std::size_t count() const { return texts_.size(); }
  bool empty() const { return free_.empty(); }
  // A free text's index; only where !empty().
  int take();
  // Gives texts back without the lock: they are free once collectLater()
  // has run, under it.
  void giveBackLater(const int* texts, std::size_t count);
  void collectLater();
  char* text(int index) const { return texts_[static_cast<std::size_t>(index)].get(); }

 private:
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<int> free_;  // never reallocated: reserved for every text
  // A bit for each text given back later and not yet collected.
  std::unique_ptr<std::atomic<std::uint64_t>[]> later_;
  std::size_t laterWords_ = 0;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_LINE_JOBS_H_
