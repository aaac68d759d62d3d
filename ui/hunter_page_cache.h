// The candidate list's rows, fetched from the hunt a page at a time and kept
// for a while, with each row's value in the file as it is now: a list of any
// length costs what a few screenfuls do.
#ifndef VANTREL_UI_HUNTER_PAGE_CACHE_H_
#define VANTREL_UI_HUNTER_PAGE_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/hunter_port.h"

namespace vantrel {

struct CandidateRow {
  Candidate candidate;
  // The value at the candidate's place in the file now; nothing when it
  // could not be read (the file gone, shorter, unreadable).
  std::optional<std::uint64_t> now;
};

class CandidatePages {
 public:
  // Enough for a screenful and the scrolling around it, whatever the count.
  static constexpr std::uint64_t kPageRows = 256;
  static constexpr std::size_t kKeptPages = 8;

  // `port` must outlive the pages.
  explicit CandidatePages(HuntPort& port) : port_(port) {}

  // Forgets every page: the hunt or the file changed.
  void clear() { pages_.clear(); }
  // Row `row` of the hunt in `folder`, which has `total` rows, its value now
  // read from `nowFile`; null when the row cannot be fetched.
  const CandidateRow* row(const std::string& folder, const std::string& nowFile, std::uint64_t row,
                          std::uint64_t total);
  // The rows of the first page, fetched if need be (for an estimate of the
  // report's size); empty when none can be.
  const std::vector<CandidateRow>& firstPage(const std::string& folder, const std::string& nowFile,
                                             std::uint64_t total);

 private:
  struct Page {
    std::uint64_t first = 0;
    std::vector<CandidateRow> rows;
  };
  // The page from row `first`: kept, or fetched where `mayFetch` says so.
  const Page* page(const std::string& folder, const std::string& nowFile, std::uint64_t first,
                   bool mayFetch);

  HuntPort& port_;
  std::vector<Page> pages_;  // the most recently used last
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_PAGE_CACHE_H_
