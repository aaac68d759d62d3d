#include "engine/hunt/hunt_step_files.h"

#include "engine/hunt/hunt_words.h"
#include "engine/kernels/values.h"

namespace vantrel {

RandomAccessReader& StepFiles::reader(std::vector<std::unique_ptr<RandomAccessReader>>& kind,
                                      int step, const char* suffix) {
  if (kind.size() < static_cast<std::size_t>(step)) kind.resize(static_cast<std::size_t>(step));
  auto& r = kind[static_cast<std::size_t>(step - 1)];
  if (!r) r = std::make_unique<RandomAccessReader>(*access_, path(step, suffix));
  return *r;
}

void StepFiles::forget() {
  lists_.clear();
  bits_.clear();
  data_.clear();
}

HuntResult StepFiles::wholeList(const StepState& step, RandomAccessReader** out) {
  RandomAccessReader& r = list(step.info.number);
  IoFailure failure;
  if (!r.open(&failure)) return HuntResult::failure(r.path(), failure);
  std::uint64_t records = 0;
  for (int e = 0; e < kEncodingCount; ++e) records += step.counts[e];
  if (r.size() % kRecordBytes != 0 || r.size() / kRecordBytes != records)
    return HuntResult::failure(r.path(), {"read", "the list does not hold the step's candidates"});
  *out = &r;
  return HuntResult::success();
}

HuntResult StepFiles::valueAt(const std::vector<StepState>& steps, int step, std::uint64_t offset,
                              Encoding e, std::uint64_t* raw, bool* known) {
  const StepState& s = steps[static_cast<std::size_t>(step - 1)];
  const ValueFormat f = encodingFormat(e);
  *known = false;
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
                                   std::uint64_t* raw, bool* known) {
  const StepState& s = steps[static_cast<std::size_t>(step - 1)];
  if (s.kind == StepKind::List || s.dataStep != step) {
    HuntResult r = findInList(step, recordKey(offset, e), cursor, true, raw, known);
    if (!r.ok() || *known || s.kind == StepKind::List) return r;
  }
  return valueAt(steps, step, offset, e, raw, known);
}

HuntResult StepFiles::findInList(int step, std::uint64_t key, std::uint64_t* cursor, bool forward,
                                 std::uint64_t* raw, bool* known) {
  RandomAccessReader& r = list(step);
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
