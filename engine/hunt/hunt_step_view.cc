#include "engine/hunt/hunt_step_view.h"

#include <algorithm>
#include <bit>

#include "engine/hunt/hunt_words.h"

namespace vantrel {
namespace {

// Records of a list read at once.
constexpr std::size_t kRecordBatch = 32768;
// Offsets per entry of a dense step's rank table, a multiple of 64.
constexpr std::uint64_t kRankSpan = 16384;
// Words of 64 offsets a walk over a dense step reads at once.
constexpr std::uint64_t kWalkWords = 256;

HuntResult damaged(const std::string& path, const std::string& why) {
  return HuntResult::refused(HuntFailure::Request, "\"" + path + "\" is damaged: " + why);
}

}  // namespace

// A candidate as the step's files give it: an encoding the step has
// candidates in, at a multiple of the alignment, its value wholly before
// the limit (for a list, whose candidates may have moved with the file's
// layout, wholly inside the step's snapshot). Anything else was never
// written by a step.
bool StepView::inside(std::uint64_t offset, int encoding) const {
  if (encoding < 0 || encoding >= kEncodingCount || ((left_ >> encoding) & 1) == 0) return false;
  const auto width = static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(encoding)));
  // A text number lies anywhere in its snapshot, at any offset.
  if (isTextEncoding(static_cast<Encoding>(encoding)))
    return offset <= step_.info.size && step_.info.size - offset >= width;
  const std::uint64_t end = step_.kind == StepKind::List ? step_.info.size : step_.limit;
  return offset % static_cast<std::uint64_t>(align_) == 0 && offset <= end && end - offset >= width;
}

std::uint64_t everyOffsetCount(std::uint64_t limit, int width, int align) {
  const auto w = static_cast<std::uint64_t>(width);
  return limit < w ? 0 : (limit - w) / static_cast<std::uint64_t>(align) + 1;
}

StepView::StepView(const StepState& step, int align, StepFiles& files)
    : step_(step), align_(align), files_(files) {
  for (int e = 0; e < kEncodingCount; ++e)
    if (step_.counts[e] != 0) left_ |= EncodingSet{1} << e;
  fixed_ = fixedCount(step_);
  texts_ = textCount(step_);
}

HuntResult StepView::each(const std::function<bool(std::uint64_t, Encoding)>& visit,
                          bool textsOnly) {
  if (texts_ == 0) return textsOnly ? HuntResult::success() : eachFixed(visit);
  RandomAccessReader* r = nullptr;
  HuntResult whole = files_.wholeTextList(step_, &r);
  if (!whole.ok()) return whole;
  // The text records merged in as the others go by, a batch read at a time.
  IoFailure failure;
  const auto batchRecords = static_cast<std::size_t>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(kRecordBatch, texts_), 1));
  std::vector<unsigned char> batch(batchRecords * kRecordBytes);
  std::uint64_t next = 0, batchStart = 0, batchEnd = 0, previousKey = 0;
  HuntResult inner = HuntResult::success();
  bool stopped = false;
  // Visits the text candidates with keys below `bound`; false to stop.
  const auto textsBelow = [&](std::uint64_t bound) {
    while (next < texts_) {
      if (next >= batchEnd) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(batchRecords, texts_ - next));
        if (!r->read(next * kRecordBytes, batch.data(), n * kRecordBytes, &failure)) {
          inner = HuntResult::failure(r->path(), failure);
          return false;
        }
        batchStart = next;
        batchEnd = next + n;
      }
      const std::uint64_t key =
          loadWord(&batch[static_cast<std::size_t>(next - batchStart) * kRecordBytes]);
      if (key >= bound) return true;
      const auto e = static_cast<int>(key & 31);
      if ((next != 0 && key <= previousKey) || !isTextEncoding(static_cast<Encoding>(e & 31)) ||
          e >= kEncodingCount || !inside(key >> 5, e)) {
        inner = damaged(r->path(), "record " + std::to_string(next + 1) +
                                       " is out of order or outside the snapshot");
        return false;
      }
      previousKey = key;
      ++next;
      if (!visit(key >> 5, static_cast<Encoding>(e))) return !(stopped = true);
    }
    return true;
  };
  HuntResult walked = HuntResult::success();
  if (!textsOnly)
    walked = eachFixed([&](std::uint64_t p, Encoding e) {
      if (!textsBelow(recordKey(p, e))) return false;
      return visit(p, e) || !(stopped = true);
    });
  if (!inner.ok()) return inner;
  if (!walked.ok()) return walked;
  if (!stopped) textsBelow(~std::uint64_t{0});
  return inner;
}

HuntResult StepView::textKey(std::uint64_t index, std::uint64_t* key) {
  RandomAccessReader& r = files_.text(step_.info.number);
  IoFailure failure;
  unsigned char rec[kRecordBytes];
  if (!r.read(index * kRecordBytes, rec, kRecordBytes, &failure))
    return HuntResult::failure(r.path(), failure);
  *key = loadWord(rec);
  const auto e = static_cast<int>(*key & 31);
  if (e >= kEncodingCount || !isTextEncoding(static_cast<Encoding>(e)) || !inside(*key >> 5, e))
    return damaged(r.path(), "record " + std::to_string(index + 1) + " is outside the snapshot");
  return HuntResult::success();
}

HuntResult StepView::at(std::uint64_t index, std::uint64_t* offset, Encoding* encoding) {
  if (texts_ == 0) return atFixed(index, offset, encoding);
  // The first index + 1 candidates in report order are the first t text
  // ones and the first index + 1 - t others, for the one t where each
  // side's last comes before the other side's next: found by halving.
  const std::uint64_t n = index + 1;
  std::uint64_t lo = n > fixed_ ? n - fixed_ : 0, hi = std::min(n, texts_);
  const auto fixedKey = [&](std::uint64_t k, std::uint64_t* key) {
    std::uint64_t p = 0;
    Encoding e = Encoding::U8;
    HuntResult r = atFixed(k, &p, &e);
    if (r.ok()) *key = recordKey(p, e);
    return r;
  };
  while (lo < hi) {
    const std::uint64_t t = lo + (hi - lo + 1) / 2;  // t >= 1: text t - 1 taken
    // Too many text ones where the last taken comes after the next other.
    std::uint64_t textLast = 0, fixedNext = 0;
    HuntResult r = textKey(t - 1, &textLast);
    if (!r.ok()) return r;
    bool tooMany = false;
    if (n - t < fixed_) {
      r = fixedKey(n - t, &fixedNext);
      if (!r.ok()) return r;
      tooMany = textLast > fixedNext;
    }
    if (tooMany)
      hi = t - 1;
    else
      lo = t;
  }
  // lo text candidates among the first n: the last of the n is the greater
  // of the two sides' last ones.
  std::uint64_t key = 0, other = 0;
  bool haveText = lo != 0, haveFixed = n - lo != 0;
  if (haveText) {
    HuntResult r = textKey(lo - 1, &key);
    if (!r.ok()) return r;
  }
  if (haveFixed) {
    HuntResult r = fixedKey(n - lo - 1, &other);
    if (!r.ok()) return r;
    if (!haveText || other > key) key = other;
  }
  *offset = key >> 5;
  *encoding = static_cast<Encoding>(key & 31);
  return HuntResult::success();
}

HuntResult StepView::eachFixed(const std::function<bool(std::uint64_t, Encoding)>& visit) {
  IoFailure failure;
  if (step_.kind == StepKind::List) {
    RandomAccessReader* r = nullptr;
    HuntResult whole = files_.wholeList(step_, &r);
    if (!whole.ok()) return whole;
    const std::uint64_t records = r->size() / kRecordBytes;
    const auto batchRecords = static_cast<std::size_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(kRecordBatch, records), 1));
    std::vector<unsigned char> batch(batchRecords * kRecordBytes);
    std::uint64_t previousKey = 0;
    for (std::uint64_t done = 0; done < records;) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(batchRecords, records - done));
      if (!r->read(done * kRecordBytes, batch.data(), n * kRecordBytes, &failure))
        return HuntResult::failure(r->path(), failure);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = loadWord(&batch[k * kRecordBytes]);
        if ((done + k != 0 && key <= previousKey) || !inside(key >> 5, static_cast<int>(key & 31)))
          return damaged(r->path(), "record " + std::to_string(done + k + 1) +
                                        " is out of order or outside the snapshot");
        previousKey = key;
        if (!visit(key >> 5, static_cast<Encoding>(key & 31))) return HuntResult::success();
      }
      done += n;
    }
    return HuntResult::success();
  }
  if (step_.kind == StepKind::All) {
    visitEveryOffset(0, step_.limit, align_, left_ & kFixedEncodings, visit);
    return HuntResult::success();
  }
  RandomAccessReader& r = files_.bits(step_.info.number);
  const std::size_t per = static_cast<std::size_t>(std::popcount(step_.layout));
  const std::uint64_t words = (step_.limit + 63) / 64;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(kWalkWords) * per * 8);
  for (std::uint64_t w0 = 0; w0 < words; w0 += kWalkWords) {
    const auto n = static_cast<std::size_t>(std::min(kWalkWords, words - w0));
    if (!r.read(w0 * per * 8, buffer.data(), n * per * 8, &failure))
      return HuntResult::failure(r.path(), failure);
    for (std::size_t w = 0; w < n; ++w) {
      WordGroup group;
      group.decode(&buffer[w * per * 8], step_.layout);
      bool outside = false;
      const bool walked = group.visit(64 * (w0 + w), [&](std::uint64_t p, Encoding e) {
        if (!inside(p, static_cast<int>(e))) return !(outside = true);
        return visit(p, e);
      });
      if (outside)
        return damaged(r.path(), "a candidate at offset " + std::to_string(64 * (w0 + w)) +
                                     " or after it lies outside the snapshot");
      if (!walked) return HuntResult::success();
    }
  }
  return HuntResult::success();
}

HuntResult StepView::atFixed(std::uint64_t index, std::uint64_t* offset, Encoding* encoding) {
  IoFailure failure;
  // Counts down to the candidate asked for, and keeps it.
  std::uint64_t rest = 0;
  bool found = false;
  const auto countDown = [&](std::uint64_t p, Encoding e) {
    if (rest-- != 0) return true;
    *offset = p;
    *encoding = e;
    found = true;
    return false;
  };
  if (step_.kind == StepKind::List) {
    RandomAccessReader& r = files_.list(step_.info.number);
    unsigned char rec[kRecordBytes];
    if (!r.read(index * kRecordBytes, rec, kRecordBytes, &failure))
      return HuntResult::failure(r.path(), failure);
    const std::uint64_t key = loadWord(rec);
    if (!inside(key >> 5, static_cast<int>(key & 31)))
      return damaged(r.path(), "record " + std::to_string(index + 1) + " is outside the snapshot");
    *offset = key >> 5;
    *encoding = static_cast<Encoding>(key & 31);
    return HuntResult::success();
  }
  if (step_.kind == StepKind::All) {
    // Below `full` offsets every encoding fits: the offset is a division.
    const auto count = static_cast<std::uint64_t>(std::popcount(left_ & kFixedEncodings));
    const auto align = static_cast<std::uint64_t>(align_);
    const std::uint64_t full = everyOffsetCount(step_.limit, 8, align_);
    std::uint64_t from = 0;
    rest = index;
    if (rest < full * count) {
      from = rest / count * align;
      rest %= count;
    } else {
      rest -= full * count;
      from = full * align;
    }
    visitEveryOffset(from, step_.limit, align_, left_ & kFixedEncodings, countDown);
    return found ? HuntResult::success()
                 : damaged(files_.folderFile(kStateFileName), "the counts are more than it has");
  }
  HuntResult built = buildRank(index);
  if (!built.ok()) return built;
  RandomAccessReader& bits = files_.bits(step_.info.number);
  const HuntResult fewer = damaged(bits.path(), "it holds fewer candidates than hunt.txt counts");
  if (rank_.empty() || rankTotal_ <= index) return fewer;
  const auto span = static_cast<std::size_t>(std::upper_bound(rank_.begin(), rank_.end(), index) -
                                             rank_.begin() - 1);
  rest = index - rank_[span];
  RandomAccessReader& r = files_.bits(step_.info.number);
  const std::size_t per = static_cast<std::size_t>(std::popcount(step_.layout));
  const std::uint64_t words = (step_.limit + 63) / 64;
  unsigned char words8[kEncodingCount * 8];
  for (std::uint64_t w = span * (kRankSpan / 64); w < words; ++w) {
    if (!r.read(w * per * 8, words8, per * 8, &failure))
      return HuntResult::failure(r.path(), failure);
    WordGroup group;
    group.decode(words8, step_.layout);
    const auto here = static_cast<std::uint64_t>(group.candidates);
    if (rest >= here) {
      rest -= here;
      continue;
    }
    group.visit(64 * w, countDown);
    if (found) {
      if (!inside(*offset, static_cast<int>(*encoding)))
        return damaged(bits.path(), "a candidate at offset " + std::to_string(*offset) +
                                        " lies outside the snapshot");
      return HuntResult::success();
    }
  }
  return fewer;
}

// Counts the spans of the step's bits in order until the one that holds
// candidate `index`: the first rows of a window cost a span, not the whole
// file.
HuntResult StepView::buildRank(std::uint64_t index) {
  RandomAccessReader& r = files_.bits(step_.info.number);
  const std::size_t per = static_cast<std::size_t>(std::popcount(step_.layout));
  const std::uint64_t words = (step_.limit + 63) / 64;
  const std::uint64_t wordsPerSpan = kRankSpan / 64;
  std::vector<unsigned char> buffer;
  IoFailure failure;
  while (!rankBuilt_ && rankTotal_ <= index) {
    const std::uint64_t w = rank_.size() * wordsPerSpan;
    if (w >= words) {
      rankBuilt_ = true;
      break;
    }
    const std::size_t n = static_cast<std::size_t>(std::min(wordsPerSpan, words - w));
    buffer.resize(n * per * 8);
    if (per != 0 && !r.read(w * per * 8, buffer.data(), n * per * 8, &failure))
      return HuntResult::failure(r.path(), failure);
    rank_.push_back(rankTotal_);
    for (std::size_t k = 0; k < n * per; ++k)
      rankTotal_ += static_cast<std::uint64_t>(countBits(loadWord(&buffer[8 * k])));
  }
  return HuntResult::success();
}

}  // namespace vantrel
