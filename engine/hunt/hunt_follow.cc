// Following the previous step's candidates. Both lists' places go to one
// OffsetMap::around call: an edit near the start of a file moves every
// candidate behind it alike, and one search for it (and, for what is not
// found near, one pass over the new snapshot) serves both kinds.
#include "engine/hunt/hunt_follow.h"

#include <algorithm>
#include <memory>

#include "engine/hunt/hunt_words.h"
#include "engine/hunt/snapshot_reader.h"
#include "engine/hunt/snapshot_store.h"
#include "engine/hunt/text_numbers.h"
#include "engine/io/random_access_reader.h"
#include "engine/pipeline/processors.h"

namespace vantrel {
namespace {

// Records read from a list at once.
constexpr std::size_t kRecordBatch = 32768;
// The previous snapshot's bytes read at once for its text numbers.
constexpr std::size_t kPieceBytes = 64 * 1024;
// The old bytes kept before a text number (more than a number's start
// looks back at) and after its first byte (its longest, and what decides
// where it ends).
std::uint64_t textBefore() { return AroundOptions{}.reachBytes; }
std::uint64_t textAfter(TextForm form) { return textContextBytes(form) + 1; }

TextForm formOf(Encoding e) { return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le; }

// The threads a step reads a snapshot's neighbourhoods with, as it reads
// its candidates.
int readingThreads(const StepContext& context) {
  return context.options.threads != HuntOptions::kAutomatic ? std::max(context.options.threads, 1)
                                                            : std::min(usableProcessors(), 8);
}

// The previous snapshot's text numbers, read a piece at a time: the list
// comes in offset order, so one read serves numbers near one another.
class OldNumbers {
 public:
  explicit OldNumbers(SnapshotBytes& old) : old_(old) {}

  // The whole number at p as the previous snapshot wrote it: false where
  // none is there or the bytes around it were not kept (*failed where kept
  // bytes could not be read).
  bool at(std::uint64_t p, TextForm form, TextNumber* out, bool* failed) {
    const std::uint64_t size = old_.size();
    if (p >= size) return false;
    const std::uint64_t lo = p - std::min(p, textBefore());
    const std::uint64_t hi = std::min(size, p + textAfter(form));
    if (!loaded_ || lo < start_ || hi > start_ + bytes_.size()) {
      // A piece from here on where it is kept, else these bytes alone (a
      // snapshot kept near its candidates holds little more).
      std::uint64_t end = std::max(hi, std::min(size, lo + kPieceBytes));
      if (!old_.holds(lo, static_cast<std::size_t>(end - lo))) end = hi;
      if (!old_.holds(lo, static_cast<std::size_t>(end - lo))) return false;
      bytes_.resize(static_cast<std::size_t>(end - lo));
      loaded_ = false;
      if (!old_.read(lo, bytes_.size(), bytes_.data())) return !(*failed = true);
      loaded_ = true;
      start_ = lo;
    }
    const TextView view{bytes_.data(), bytes_.size(), start_ == 0, start_ + bytes_.size() == size};
    return readTextNumber(view, static_cast<std::size_t>(p - start_), form, out) ==
           TextRead::Number;
  }

 private:
  SnapshotBytes& old_;
  std::vector<unsigned char> bytes_;
  std::uint64_t start_ = 0;
  bool loaded_ = false;
};

HuntResult damagedList(const RandomAccessReader& list) {
  return HuntResult::failure(list.path(), {"read", "the list is damaged"});
}

}  // namespace

bool placesOf(const std::vector<unsigned char>& list, std::vector<MapPlace>* places) {
  places->clear();
  places->reserve(list.size() / kRecordBytes);
  for (std::size_t k = 0; k + kRecordBytes <= list.size(); k += kRecordBytes) {
    const std::uint64_t key = loadWord(&list[k]);
    const auto e = static_cast<int>(key & 31);
    if (e >= kEncodingCount) return false;
    const MapPlace place{key >> 5,
                         static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e)))};
    if (places->empty() || places->back().offset != place.offset ||
        places->back().width != place.width)
      places->push_back(place);
  }
  return true;
}

OffsetMap::Sides StepFollow::sides(std::uint64_t offset, std::uint64_t width) const {
  OffsetMap::Sides s;
  const auto it =
      std::lower_bound(places_.begin(), places_.end(), MapPlace{offset, width},
                       [](const MapPlace& a, const MapPlace& b) {
                         return a.offset != b.offset ? a.offset < b.offset : a.width < b.width;
                       });
  if (it == places_.end() || it->offset != offset || it->width != width) return s;
  const Found& f = found_[static_cast<std::size_t>(it - places_.begin())];
  s.whole = f.whole;
  if (f.start != kNone) s.start = f.start;
  if (f.end != kNone) s.end = f.end;
  return s;
}

HuntResult followPrevious(const StepContext& context, const StepState& previous,
                          const std::string& path, bool list, EncodingSet textActive,
                          StepFollow* out) {
  *out = StepFollow{};
  const std::uint64_t listRecords = fixedCount(previous), textRecords = textCount(previous);
  list = list && listRecords > 0 && listRecords <= kMostFollowedRecords;
  const bool text =
      (textActive & kTextEncodings) != 0 && textRecords > 0 && textRecords <= kMostFollowedRecords;
  if (!list && !text) return HuntResult::success();
  SnapshotStore store(context.access, context.files.folder(), context.folder.keepBytes);
  std::unique_ptr<KeptSnapshot> kept;
  std::unique_ptr<NearSnapshot> near;
  HuntResult read = store.open(previous.info.number, previous.info.size, &kept);
  // Else the candidates' neighbourhoods, where the snapshot was too large.
  if (read.ok() && !kept) read = store.openNear(previous.info.number, previous.info.size, &near);
  // A kept snapshot that cannot be read is a snapshot not kept: the step is
  // tested where the candidates were, as a hunt without the store is.
  if (!read.ok() || (!kept && !near)) return HuntResult::success();
  SnapshotBytes& old =
      kept ? static_cast<SnapshotBytes&>(*kept) : static_cast<SnapshotBytes&>(*near);

  std::vector<MapPlace> places;
  IoFailure failure;
  if (list) {
    RandomAccessReader* before = nullptr;
    HuntResult whole = context.files.wholeList(previous, &before);
    if (!whole.ok()) return whole;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(listRecords) * kRecordBytes);
    if (!before->read(0, bytes.data(), bytes.size(), &failure))
      return HuntResult::failure(before->path(), failure);
    if (!placesOf(bytes, &places)) return damagedList(*before);
  }
  if (text) {
    RandomAccessReader* before = nullptr;
    HuntResult whole = context.files.wholeTextList(previous, &before);
    if (!whole.ok()) return whole;
    places.reserve(places.size() + static_cast<std::size_t>(textRecords));
    out->textBytes_.assign(static_cast<std::size_t>(textRecords), 0);
    OldNumbers numbers(old);
    std::vector<unsigned char> batch(
        static_cast<std::size_t>(std::min<std::uint64_t>(textRecords, kRecordBatch)) *
        kRecordBytes);
    for (std::uint64_t done = 0; done < textRecords;) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kRecordBatch, textRecords - done));
      if (!before->read(done * kRecordBytes, batch.data(), n * kRecordBytes, &failure))
        return HuntResult::failure(before->path(), failure);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = loadWord(&batch[k * kRecordBytes]);
        const auto e = static_cast<int>(key & 31);
        if (e >= kEncodingCount || !isTextEncoding(static_cast<Encoding>(e)))
          return damagedList(*before);
        if (!contains(textActive, static_cast<Encoding>(e))) continue;
        TextNumber number;
        bool failed = false;
        if (numbers.at(key >> 5, formOf(static_cast<Encoding>(e)), &number, &failed)) {
          out->textBytes_[static_cast<std::size_t>(done) + k] =
              static_cast<unsigned char>(number.bytes);
          places.push_back({key >> 5, number.bytes});
        }
        // Kept bytes that cannot be read: nothing is followed.
        if (failed) {
          *out = StepFollow{};
          return HuntResult::success();
        }
      }
      done += n;
    }
  }
  std::sort(places.begin(), places.end(), [](const MapPlace& a, const MapPlace& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.width < b.width;
  });
  places.erase(std::unique(places.begin(), places.end(),
                           [](const MapPlace& a, const MapPlace& b) {
                             return a.offset == b.offset && a.width == b.width;
                           }),
               places.end());

  RandomAccessReader snapshot(context.access, path);
  if (!snapshot.open(&failure)) return HuntResult::failure(path, failure);
  SnapshotReader newBytes(snapshot, readingThreads(context));
  out->found_.reserve(places.size());
  // As many places at once as one list holds at most, so that the map's
  // own memory stays that of one list's however both add up.
  std::vector<MapPlace> part;
  std::vector<OffsetMap::Sides> sides;
  for (std::size_t from = 0; from < places.size();) {
    const std::size_t to =
        std::min(places.size(), from + static_cast<std::size_t>(kMostFollowedRecords));
    const bool all = from == 0 && to == places.size();
    if (!all)
      part.assign(places.begin() + static_cast<std::ptrdiff_t>(from),
                  places.begin() + static_cast<std::ptrdiff_t>(to));
    switch (
        OffsetMap::around(old, newBytes, all ? places : part, AroundOptions{}, nullptr, &sides)) {
      case OffsetMapFailure::None:
        break;
      case OffsetMapFailure::NewUnreadable:
        return HuntResult::failure(path, newBytes.failure());
      case OffsetMapFailure::OutOfMemory:
        return HuntResult::refused(HuntFailure::OutOfMemory, "");
      case OffsetMapFailure::Cancelled:
        return HuntResult::refused(HuntFailure::Cancelled, "");
      case OffsetMapFailure::OldUnreadable:
        *out = StepFollow{};
        return HuntResult::success();
    }
    for (const OffsetMap::Sides& s : sides)
      out->found_.push_back(
          {s.start ? *s.start : StepFollow::kNone, s.end ? *s.end : StepFollow::kNone, s.whole});
    from = to;
  }
  out->places_ = std::move(places);
  out->list_ = list;
  out->text_ = text;
  return HuntResult::success();
}

HuntResult keepNeighbourhoods(const StepContext& context, const StepState& step,
                              const std::string& path) {
  std::vector<MapPlace> places;
  IoFailure failure;
  // A list's records, where there are some and few enough to follow.
  const auto records = [&](RandomAccessReader& list, std::vector<unsigned char>* bytes) {
    bytes->clear();
    if (!list.open(&failure)) return HuntResult::failure(list.path(), failure);
    const std::uint64_t n = list.size() / kRecordBytes;
    if (n == 0 || n > kMostFollowedRecords) return HuntResult::success();
    bytes->resize(static_cast<std::size_t>(n) * kRecordBytes);
    if (!list.read(0, bytes->data(), bytes->size(), &failure))
      return HuntResult::failure(list.path(), failure);
    return HuntResult::success();
  };
  std::vector<unsigned char> bytes;
  if (step.kind == StepKind::List) {
    RandomAccessReader list(context.access, context.files.path(step.info.number, "list"), true);
    HuntResult r = records(list, &bytes);
    if (!r.ok()) return r;
    if (!placesOf(bytes, &places)) return damagedList(list);
  }
  if (textCount(step) > 0) {
    RandomAccessReader list(context.access, context.files.path(step.info.number, "text"), true);
    HuntResult r = records(list, &bytes);
    if (!r.ok()) return r;
    // A text number's neighbourhood: the bytes before it and after its
    // start that the next step reads it in, and beyond them the map's.
    for (std::size_t k = 0; k < bytes.size(); k += kRecordBytes) {
      const std::uint64_t key = loadWord(&bytes[k]);
      const auto e = static_cast<int>(key & 31);
      if (e >= kEncodingCount || !isTextEncoding(static_cast<Encoding>(e)))
        return damagedList(list);
      places.push_back({key >> 5, textAfter(formOf(static_cast<Encoding>(e)))});
    }
  }
  if (places.empty()) return HuntResult::success();
  std::stable_sort(places.begin(), places.end(),
                   [](const MapPlace& a, const MapPlace& b) { return a.offset < b.offset; });
  SnapshotStore store(context.access, context.files.folder(), context.folder.keepBytes);
  store.syncIn(context.batch);
  return store.keepNear(step.info.number, path, places, AroundOptions{}.reachBytes,
                        readingThreads(context));
}

}  // namespace vantrel
