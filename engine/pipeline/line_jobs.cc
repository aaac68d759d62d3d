/*
 * Cuts a segment's marked positions into formatting jobs, numbers their lines and lends out the
 * buffers they are formatted into. Splitting only counts lines; numbering later turns those counts
 * into running numbers. Returned buffers wait as atomic bits until a collection moves them to the
 * free list.
 */
#include "engine/pipeline/line_jobs.h"

#include <algorithm>
#include <bit>

namespace vantrel {

std::size_t splitIntoJobs(const std::uint64_t* bits, const std::uint64_t* blockMatches,
                          std::size_t valid, std::size_t blockPositions, std::size_t linesPerJob,
                          LineJob* jobs) {
  std::size_t count = 0;
  for (std::size_t first = 0; first < valid; first += blockPositions) {
    if (blockMatches[first / blockPositions] == 0) continue;
    const std::size_t end = std::min(first + blockPositions, valid);
    std::size_t from = first, lines = 0;
    for (std::size_t w = first / 64; w < (end + 63) / 64; ++w) {
      if (bits[w] == 0) continue;
      const auto marked = static_cast<std::size_t>(std::popcount(bits[w]));
      // A word marks at most 64 lines, so with linesPerJob at least 64 no empty job is cut here.
      // At a limit of 64, words with 40 and 30 lines become two jobs.
      if (lines + marked > linesPerJob) {
        jobs[count++] = LineJob{from, 64 * w, lines};
        from = 64 * w;
        lines = 0;
      }
      lines += marked;
    }
    if (lines != 0) jobs[count++] = LineJob{from, end, lines};
  }
  return count;
}

// A job ends before a word that would take it past linesPerJob lines, so
// each but the last of a block holds more than linesPerJob - 63; and each
// block may end one more.
std::size_t mostJobs(std::size_t positions, std::size_t blockPositions, std::size_t linesPerJob) {
  // linesPerJob must exceed 63, or this divides by zero.
  return positions / (linesPerJob - 63) + positions / blockPositions + 2;
}

std::uint64_t numberJobs(LineJob* jobs, std::size_t count, std::uint64_t first) {
  for (std::size_t j = 0; j < count; ++j) {
    // Jobs of 40 and 30 lines numbered from 1 start at 1 and 41, and 71 is returned.
    jobs[j].firstNumber = first;
    first += jobs[j].lines;
  }
  return first;
}

TextPool::TextPool(std::size_t count, std::size_t bytes) {
  texts_.reserve(count);
  free_.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    texts_.emplace_back(new char[bytes]);
    free_.push_back(static_cast<int>(k));
  }
  laterWords_ = (count + 63) / 64;
  later_.reset(new std::atomic<std::uint64_t>[laterWords_]);
  for (std::size_t w = 0; w < laterWords_; ++w) later_[w].store(0, std::memory_order_relaxed);
}

int TextPool::take() {
  const int index = free_.back();
  free_.pop_back();
  return index;
}

void TextPool::giveBackLater(const int* texts, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const auto index = static_cast<std::size_t>(texts[k]);
    // Release pairs with the acquire in collectLater(), so accesses made before the return precede
    // any reuse. Index 70 is bit 6 of word 1.
    later_[index / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_release);
  }
}

void TextPool::collectLater() {
  for (std::size_t w = 0; w < laterWords_; ++w) {
    // A bit missed here, or set after the exchange, stays for the next collection.
    if (later_[w].load(std::memory_order_relaxed) == 0) continue;
    for (std::uint64_t bits = later_[w].exchange(0, std::memory_order_acquire); bits != 0;
         bits &= bits - 1)
      free_.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
  }
}

}  // namespace vantrel
