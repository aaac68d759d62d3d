#include "engine/hunt/hunt_step_files.h"

#include <bit>

#include "engine/hunt/hunt_words.h"
#include "engine/kernels/values.h"

namespace vantrel {

RandomAccessReader& StepFiles::reader(std::vector<std::unique_ptr<RandomAccessReader>>& kind,
                                      int step, const char* suffix) {
  if (kind.size() < static_cast<std::size_t>(step)) kind.resize(static_cast<std::size_t>(step));
  auto& r = kind[static_cast<std::size_t>(step - 1)];
  if (!r) r = std::make_unique<RandomAccessReader>(*access_, path(step, suffix), true);
  return *r;
}

namespace {

HuntResult damagedFile(const std::string& path, const std::string& why) {
  std::string message = "\"";
  message += path;
  message += "\" is damaged: ";
  message += why;
  return HuntResult::refused(HuntFailure::Request, message);
}

}  // namespace

HuntResult StepFiles::check(const std::vector<StepState>& steps) {
  IoFailure failure;
  auto sized = [&](RandomAccessReader& r, std::uint64_t expected, bool exact,
                   const std::string& what) {
    if (!r.open(&failure))
      return failure.reason == kNotOwnFile ? damagedFile(r.path(), failure.reason)
                                           : HuntResult::failure(r.path(), failure);
    if (exact ? r.size() == expected : r.size() % expected == 0) return HuntResult::success();
    return damagedFile(r.path(), "it has " + std::to_string(r.size()) + " bytes, " + what);
  };
  for (const StepState& s : steps) {
    const int n = s.info.number;
    const std::uint64_t records = fixedCount(s);
    HuntResult r = HuntResult::success();
    if (textCount(s) != 0) {
      const std::uint64_t texts = textCount(s);
      r = texts > (~std::uint64_t{0}) / kRecordBytes
              ? damagedFile(path(n, "text"), "too many records")
              : sized(text(n), texts * kRecordBytes, true,
                      "not a record for each of the step's " + std::to_string(texts) +
                          " text candidates");
      if (!r.ok()) return r;
    }
    if (s.kind == StepKind::List) {
      // (A count that a list's size cannot reach is damage too.)
      r = records > (~std::uint64_t{0}) / kRecordBytes
              ? damagedFile(path(n, "list"), "too many records")
              : sized(list(n), records * kRecordBytes, true,
                      "not a record for each of the step's " + std::to_string(records) +
                          " candidates");
    } else {
      if (s.kind == StepKind::Dense) {
        const auto per = static_cast<std::uint64_t>(std::popcount(s.layout));
        r = sized(bits(n), (s.limit + 63) / 64 * per * 8, true,
                  "not a word for each 64 offsets and encoding of the step");
        if (r.ok() && s.dataStep != n) r = sized(list(n), kRecordBytes, false, "not whole records");
      }
      if (r.ok() && s.dataStep == n)
        r = sized(data(n), s.limit, true,
                  "not the " + std::to_string(s.limit) + " bytes of the step's snapshot");
    }
    if (!r.ok()) return r;
  }
  return HuntResult::success();
}

void StepFiles::forget() {
  lists_.clear();
  bits_.clear();
  data_.clear();
  moves_.clear();
  texts_.clear();
}

HuntResult StepFiles::offsetBefore(const std::vector<StepState>& steps, int step,
                                   std::uint64_t offset, Encoding e, std::uint64_t* before) {
  *before = offset;
  if (steps[static_cast<std::size_t>(step - 1)].moved == 0) return HuntResult::success();
  bool known = false;
  std::uint64_t old = 0;
  HuntResult r = searchRecords(moves(step), recordKey(offset, e), &old, &known);
  if (r.ok() && known) *before = old;
  return r;
}

HuntResult StepFiles::wholeList(const StepState& step, RandomAccessReader** out) {
  RandomAccessReader& r = list(step.info.number);
  IoFailure failure;
  if (!r.open(&failure)) return HuntResult::failure(r.path(), failure);
  const std::uint64_t records = fixedCount(step);
  if (r.size() % kRecordBytes != 0 || r.size() / kRecordBytes != records)
    return HuntResult::failure(r.path(), {"read", "the list does not hold the step's candidates"});
  *out = &r;
  return HuntResult::success();
}

HuntResult StepFiles::wholeTextList(const StepState& step, RandomAccessReader** out) {
  RandomAccessReader& r = text(step.info.number);
  IoFailure failure;
  if (!r.open(&failure)) return HuntResult::failure(r.path(), failure);
  if (r.size() % kRecordBytes != 0 || r.size() / kRecordBytes != textCount(step))
    return HuntResult::failure(r.path(),
                               {"read", "the list does not hold the step's text candidates"});
  *out = &r;
  return HuntResult::success();
}

HuntResult StepFiles::valueAt(const std::vector<StepState>& steps, int step, std::uint64_t offset,
                              Encoding e, std::uint64_t* raw, bool* known) {
  const StepState& s = steps[static_cast<std::size_t>(step - 1)];
  const ValueFormat f = encodingFormat(e);
  *known = false;
  if (isTextEncoding(e)) {
    // Whatever the step's kind, its text candidates are a list.
    if (textCount(s) == 0) return HuntResult::success();
    std::uint64_t cursor = 0;
    return findInRecords(text(step), recordKey(offset, e), &cursor, false, raw, known);
  }
  if (s.kind != StepKind::List && s.dataStep != step) {
    // The earlier copy, but for the floats whose bits changed.
    std::uint64_t cursor = 0;
    HuntResult r = findInList(step, recordKey(offset, e), &cursor, false, raw, known);
    if (!r.ok() || *known) return r;
  }
  if (s.kind != StepKind::List) {
    RandomAccessReader& r = data(s.dataStep);
    IoFailure failure;
    unsigned char bytes[8];
    if (!r.read(offset, bytes, static_cast<std::size_t>(f.width), &failure))
      return HuntResult::failure(r.path(), failure);
    *raw = rawValueAt(bytes, f.width, f.order);
    *known = true;
    return HuntResult::success();
  }
  std::uint64_t cursor = 0;
  return findInList(step, recordKey(offset, e), &cursor, false, raw, known);
}

HuntResult StepFiles::valueInOrder(const std::vector<StepState>& steps, int step,
                                   std::uint64_t offset, Encoding e, std::uint64_t* cursor,
                                   std::uint64_t* textCursor, std::uint64_t* raw, bool* known) {
  const StepState& s = steps[static_cast<std::size_t>(step - 1)];
  if (isTextEncoding(e)) {
    *known = false;
    if (textCount(s) == 0) return HuntResult::success();
    return findInRecords(text(step), recordKey(offset, e), textCursor, true, raw, known);
  }
  if (s.kind == StepKind::List || s.dataStep != step) {
    HuntResult r = findInList(step, recordKey(offset, e), cursor, true, raw, known);
    if (!r.ok() || *known || s.kind == StepKind::List) return r;
  }
  return valueAt(steps, step, offset, e, raw, known);
}

HuntResult StepFiles::findInList(int step, std::uint64_t key, std::uint64_t* cursor, bool forward,
                                 std::uint64_t* raw, bool* known) {
  return findInRecords(list(step), key, cursor, forward, raw, known);
}

HuntResult StepFiles::findInRecords(RandomAccessReader& r, std::uint64_t key, std::uint64_t* cursor,
                                    bool forward, std::uint64_t* raw, bool* known) {
  IoFailure failure;
  *known = false;
  if (!r.open(&failure)) return HuntResult::failure(r.path(), failure);
  const std::uint64_t records = r.size() / kRecordBytes;
  unsigned char rec[kRecordBytes];
  if (forward) {
    for (; *cursor < records; ++*cursor) {
      if (!r.read(*cursor * kRecordBytes, rec, kRecordBytes, &failure))
        return HuntResult::failure(r.path(), failure);
      const std::uint64_t k = loadWord(rec);
      if (k < key) continue;
      if (k == key) {
        *raw = loadWord(rec + 8);
        *known = true;
      }
      break;
    }
    return HuntResult::success();
  }
  return searchRecords(r, key, raw, known);
}

HuntResult StepFiles::searchRecords(RandomAccessReader& r, std::uint64_t key, std::uint64_t* raw,
                                    bool* known) {
  IoFailure failure;
  *known = false;
  if (!r.open(&failure)) return HuntResult::failure(r.path(), failure);
  const std::uint64_t records = r.size() / kRecordBytes;
  unsigned char rec[kRecordBytes];
  std::uint64_t low = 0, high = records;
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (!r.read(mid * kRecordBytes, rec, kRecordBytes, &failure))
      return HuntResult::failure(r.path(), failure);
    const std::uint64_t k = loadWord(rec);
    if (k == key) {
      *raw = loadWord(rec + 8);
      *known = true;
      return HuntResult::success();
    }
    if (k < key)
      low = mid + 1;
    else
      high = mid;
  }
  return HuntResult::success();
}

}  // namespace vantrel
