/*
 * Finds single candidate rows in a small set of pages read through the port. A row number is
 * rounded down to its page's start; the page is looked up among those kept and, on a miss, read
 * from the hunt together with the file's present values. Pages are known by their first row alone,
 * so the owner has to call clear() when the hunt or the file changes. Pointers and references
 * handed out lead into the kept pages and last until the next call.
 */
#include "ui/hunter_page_cache.h"

namespace vantrel {

const CandidatePages::Page* CandidatePages::page(const std::string& folder,
                                                 const std::string& nowFile, std::uint64_t first,
                                                 bool mayFetch) {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].first != first) continue;
    // A page that is used moves to the back, because the front one is dropped when room is needed.
    if (i + 1 != pages_.size()) {
      Page kept = std::move(pages_[i]);
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
      pages_.push_back(std::move(kept));
    }
    return &pages_.back();
  }
  if (folder.empty() || !mayFetch) return nullptr;
  std::vector<Candidate> candidates;
  if (!port_.candidates(folder, first, kPageRows, candidates).ok()) return nullptr;
  Page fresh;
  fresh.first = first;
  std::vector<HuntPlace> places;
  places.reserve(candidates.size());
  for (const Candidate& c : candidates) places.push_back({c.offset, c.encoding});
  std::vector<std::optional<std::uint64_t>> now;
  // A file that cannot be read now leaves the values unknown, not the rows.
  if (nowFile.empty() || !port_.valuesNow(nowFile, places, now).ok()) now.clear();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    CandidateRow r;
    r.candidate = std::move(candidates[i]);
    if (i < now.size()) r.now = now[i];
    fresh.rows.push_back(std::move(r));
  }
  if (pages_.size() == kKeptPages) pages_.erase(pages_.begin());
  pages_.push_back(std::move(fresh));
  return &pages_.back();
}

const CandidateRow* CandidatePages::row(const std::string& folder, const std::string& nowFile,
                                        std::uint64_t row, std::uint64_t total) {
  // With 256 rows a page, row 600 gives 600 - 88 = 512, and the row sits at index 88 of that page.
  const std::uint64_t first = row - row % kPageRows;
  const Page* p = page(folder, nowFile, first, row < total);
  if (p == nullptr || row - first >= p->rows.size()) return nullptr;
  return &p->rows[static_cast<std::size_t>(row - first)];
}

const std::vector<CandidateRow>& CandidatePages::firstPage(const std::string& folder,
                                                           const std::string& nowFile,
                                                           std::uint64_t total) {
  static const std::vector<CandidateRow> kNone;
  const Page* p = page(folder, nowFile, 0, total > 0);
  return p == nullptr ? kNone : p->rows;
}

}  // namespace vantrel
