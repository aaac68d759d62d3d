// The text encodings' step. Their numbers are read with what surrounds
// them (a number is whole only where the characters beside it say so), so
// every read takes a window of the snapshot with textContextBytes on either
// side, and knows whether its edges are the file's.
#include "engine/hunt/hunt_text_step.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "engine/hunt/hunt_step_writer.h"
#include "engine/hunt/hunt_words.h"
#include "engine/hunt/offset_map.h"
#include "engine/hunt/text_numbers.h"
#include "engine/io/input_reading.h"
#include "engine/io/random_access_reader.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/work_crew.h"

namespace vantrel {
namespace {

// Bytes of the snapshot scanned at once by the first step.
constexpr std::size_t kScanBytes = 1 << 20;
constexpr std::size_t kRecordBatch = 32768;
// The most text candidates `any` takes (16 MiB of list): a snapshot with
// more is not text, or is too large to follow every number of.
constexpr std::uint64_t kMostAnyTextRecords = std::uint64_t{1} << 20;
// The farthest apart a followed number's two sides are looked at together.
constexpr std::uint64_t kMostSidesApart = 4096;

TextForm formOf(Encoding e) { return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le; }

// Enough of the snapshot on either side of a number for any answer.
std::size_t marginBytes() { return textContextBytes(TextForm::Utf16le); }

// The number's characters, as ASCII ("-97.50").
std::string digitsOf(const TextView& view, const TextNumber& n, TextForm form) {
  std::string out;
  const auto unit = static_cast<std::size_t>(textUnitBytes(form));
  for (std::size_t k = 0; k < n.bytes; k += unit) out += static_cast<char>(view.data[n.at + k]);
  return out;
}

// A window of the snapshot, [start, end) widened by the margin and cut at
// the file's edges.
class Window {
 public:
  // `exact`: read as asked, as several threads may at once (positioned
  // reads), not through the reader's own window.
  explicit Window(RandomAccessReader& reader, bool exact = false)
      : reader_(reader), exact_(exact) {}
  bool load(std::uint64_t from, std::uint64_t to, IoFailure* failure) {
    const std::uint64_t size = reader_.size();
    const std::uint64_t margin = marginBytes();
    start_ = from > margin ? from - margin : 0;
    const std::uint64_t end = std::min(size, to + margin);
    if (start_ > end) start_ = end;
    bytes_.resize(static_cast<std::size_t>(end - start_));
    if (!bytes_.empty() &&
        !(exact_ ? reader_.readExact(start_, bytes_.data(), bytes_.size(), failure)
                 : reader_.read(start_, bytes_.data(), bytes_.size(), failure)))
      return false;
    view_ = {bytes_.data(), bytes_.size(), start_ == 0, end == size};
    return true;
  }
  std::uint64_t start() const { return start_; }
  const TextView& view() const { return view_; }

 private:
  RandomAccessReader& reader_;
  bool exact_;
  std::vector<unsigned char> bytes_;
  std::uint64_t start_ = 0;
  TextView view_;
};

struct Found {
  std::uint64_t key, value, was;
};

HuntResult writeRecords(const StepContext& context, int number, const FileIdentity& input,
                        bool durable, const std::vector<Found>& records, StepWriter** writerOut,
                        std::unique_ptr<ReportFile>* file, std::unique_ptr<StepWriter>* writer) {
  IoFailure failure;
  const std::string textPath = context.files.path(number, "text");
  if (!*file) {
    const FileIdentity inputs[] = {input};
    *file = context.access.createReport(textPath, inputs, &failure);
    if (!*file) return HuntResult::failure(textPath, failure);
    if (durable) (*file)->keepDurable();  // the synced hunt.txt will name it
    *writer = std::make_unique<StepWriter>(ScanOutput::Sparse, 0, 0, file->get(), nullptr, nullptr,
                                           ~std::uint64_t{0});
  }
  std::vector<unsigned char> bytes(records.size() * kRecordBytes);
  for (std::size_t k = 0; k < records.size(); ++k) {
    storeWord(&bytes[k * kRecordBytes], records[k].key);
    storeWord(&bytes[k * kRecordBytes + 8], records[k].value);
  }
  if (!bytes.empty() &&
      !(*writer)->write(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &failure))
    return HuntResult::failure(textPath, failure);
  *writerOut = writer->get();
  return HuntResult::success();
}

// Bitmaps of a range's bytes: bit j of word j / 64 for byte j. Made once
// for both forms.
struct ByteClasses {
  std::size_t from = 0, n = 0;
  std::vector<std::uint64_t> digits, signs, zeros;
};

constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// The high bit of each byte of x that is zero, exactly (no carries cross
// bytes: the low seven bits plus 0x7F stay below 0x100).
std::uint64_t zeroBytes(std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// The high bits of x's bytes gathered into 8 bits, the first byte lowest.
unsigned gather(std::uint64_t highBits) {
  return static_cast<unsigned>(((highBits >> 7) * 0x0102040810204080ull) >> 56);
}

// The classes of bytes [from, from + n) of the view, 8 at a time in a word
// (digits: the low seven bits from 0x30 up to 0x39 and the high bit clear).
void classify(const TextView& view, std::size_t from, std::size_t n, ByteClasses* c) {
  c->from = from;
  c->n = n;
  const std::size_t words = (n + 63) / 64;
  for (auto* v : {&c->digits, &c->signs, &c->zeros}) v->assign(words, 0);
  for (std::size_t k = 0; k < n; k += 8) {
    std::uint64_t x = 0;
    if (n - k >= 8) {
      x = loadWord(view.data + from + k);
    } else {
      // The last few, with bytes of no class after them.
      unsigned char bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(bytes, view.data + from + k, n - k);
      x = loadWord(bytes);
    }
    const std::uint64_t low = x & kLow7;
    const std::uint64_t atLeast30 = low + (0x80 - 0x30) * kOnes;
    const std::uint64_t above39 = low + (0x7F - 0x39) * kOnes;
    const std::uint64_t digit = atLeast30 & ~above39 & ~x & kHigh;
    const std::uint64_t sign = zeroBytes(x ^ ('+' * kOnes)) | zeroBytes(x ^ ('-' * kOnes));
    const std::size_t w = k / 64, shift = k % 64;
    c->digits[w] |= static_cast<std::uint64_t>(gather(digit)) << shift;
    c->signs[w] |= static_cast<std::uint64_t>(gather(sign & kHigh)) << shift;
    c->zeros[w] |= static_cast<std::uint64_t>(gather(zeroBytes(x) & kHigh)) << shift;
  }
}

// Calls found(n) for every whole number that starts in [from, to) of the
// view, as findTextNumbers does, `classes` holding at least [from, to + 1)
// (less only where the view ends). Only the places a number may start at
// are read: a digit or a sign, in ASCII not after a digit, in UTF-16LE with
// a zero byte after it; so a binary snapshot, which has few, costs little
// more than its reading.
// Where `bounds` is given (a number or a range's [low, high] as doubles), a
// run of digits with no fraction or exponent after it, too short or too
// long for a value in the bounds, is passed over unread: most of a binary
// snapshot's digits are such runs.
template <typename Found>
void eachNumber(const TextView& view, std::size_t from, std::size_t to, TextForm form,
                const ByteClasses& c, const double* bounds, Found found) {
  const std::size_t unit = static_cast<std::size_t>(textUnitBytes(form));
  const std::size_t end = std::min(to, view.size >= unit ? view.size - unit + 1 : 0);
  if (end <= from) return;
  const auto bitAt = [&](const std::vector<std::uint64_t>& v, std::size_t p) {
    const std::size_t j = p - c.from;
    return j < c.n ? (v[j / 64] >> (j % 64)) & 1 : 0;
  };
  // Words of the classes' own, from `from` on (a multiple of 64 from c.from).
  const std::size_t first = from - c.from;
  std::uint64_t carry = from > 0 && static_cast<unsigned>(view.data[from - 1] - '0') < 10u ? 1 : 0;
  for (std::size_t w = first / 64; 64 * w < end - c.from; ++w) {
    const std::uint64_t digits = c.digits[w];
    std::uint64_t starts;
    if (form == TextForm::Ascii) {
      starts = (digits & ~(digits << 1 | carry)) | c.signs[w];
      carry = digits >> 63;
    } else {
      // The byte after each: the next word's first for the last.
      const std::uint64_t next =
          w + 1 < c.zeros.size() ? c.zeros[w + 1] : bitAt(c.zeros, c.from + 64 * (w + 1));
      starts = (digits | c.signs[w]) & (c.zeros[w] >> 1 | next << 63);
    }
    for (; starts != 0; starts &= starts - 1) {
      const int j = std::countr_zero(starts);
      const std::size_t p = c.from + 64 * w + static_cast<std::size_t>(j);
      if (p < from || p >= end) continue;
      if (bounds && form == TextForm::Ascii && ((digits >> j) & 1)) {
        // k digits: |value| < 10^k, and no fewer than 10^(k-1) without a
        // leading zero. Decided only inside the word and up to 15 digits.
        const int k = std::countr_one(digits >> j);
        const std::size_t after = p + static_cast<std::size_t>(k);
        if (j + k < 64 && k <= 15 && after < view.size && view.data[after] != '.' &&
            view.data[after] != 'e' && view.data[after] != 'E') {
          const double most = kPowersOfTen[k];
          const double least = view.data[p] == '0' ? 0 : kPowersOfTen[k - 1];
          // (A sign before the digits starts a number of its own.)
          if (bounds[0] >= most || bounds[1] < least) continue;
        }
      }
      TextNumber number;
      if (readTextNumber(view, p, form, &number) == TextRead::Number) found(number);
    }
  }
}

// Whether a number of value `v` may pass a number or a range (always, for
// other tests): the exact test is then asked only of the few near it.
bool mayHold(const EncodingTest& t, double v) {
  if (t.kind != HuntTestKind::Number && t.kind != HuntTestKind::Range) return true;
  // The bounds as doubles are within a step of the double grid of the
  // exact ones; a margin of a millionth keeps every one that may pass.
  const double low = t.floatLow - std::abs(t.floatLow) * 1e-6 - 1e-300;
  const double high = t.floatHigh + std::abs(t.floatHigh) * 1e-6 + 1e-300;
  return v >= low && v <= high;
}

// One chunk of the first step's scan: its numbers that pass, in key order.
struct ScanSlice {
  explicit ScanSlice(RandomAccessReader& reader) : window(reader, true) {}
  Window window;
  ByteClasses classes;
  std::vector<Found> found;
  bool failed = false, outOfMemory = false;
  IoFailure failure;
};

void scanChunk(std::uint64_t from, std::uint64_t to, const EncodingTest* tests, EncodingSet active,
               ScanSlice& slice) {
  slice.found.clear();
  slice.failed = slice.outOfMemory = false;
  try {
    Window& window = slice.window;
    if (!window.load(from, to, &slice.failure)) {
      slice.failed = true;
      return;
    }
    const TextView& view = window.view();
    // The chunk's bytes and the one after it (a UTF-16LE unit's high byte).
    const auto at = static_cast<std::size_t>(from - window.start());
    classify(view, at,
             std::min<std::size_t>(view.size - at, static_cast<std::size_t>(to - from) + 1),
             &slice.classes);
    for (const Encoding e : {Encoding::Text, Encoding::Text16le}) {
      if (!contains(active, e)) continue;
      const EncodingTest& t = tests[static_cast<int>(e)];
      const TextForm form = formOf(e);
      const bool bounded = t.kind == HuntTestKind::Number || t.kind == HuntTestKind::Range;
      const double bounds[2] = {t.floatLow, t.floatHigh};
      eachNumber(view, at, static_cast<std::size_t>(to - window.start()), form, slice.classes,
                 bounded ? bounds : nullptr, [&](const TextNumber& n) {
                   if (!mayHold(t, n.value) || !textHolds(t, digitsOf(view, n, form), n.value, 0))
                     return;
                   const std::uint64_t place = window.start() + n.at;
                   slice.found.push_back(
                       {recordKey(place, e), std::bit_cast<std::uint64_t>(n.value), place});
                 });
    }
    // Both forms' numbers in key order (offset, then encoding).
    std::sort(slice.found.begin(), slice.found.end(),
              [](const Found& x, const Found& y) { return x.key < y.key; });
  } catch (const std::bad_alloc&) {
    slice.outOfMemory = true;
  }
}

// The first step: every whole number of the snapshot, in order, while they
// are at most `most` (*tooMany, and the scan stops, where they are more).
// Chunks are scanned on several threads where the snapshot can be read at
// any offset from several at once, and taken in order.
HuntResult scanSnapshot(RandomAccessReader& snapshot, const EncodingTest* tests, EncodingSet active,
                        ProgressSink& progress, int threadsAsked, std::uint64_t most, bool* tooMany,
                        const std::function<HuntResult(const std::vector<Found>&)>& take) {
  std::uint64_t taken = 0;
  *tooMany = false;
  const std::uint64_t size = snapshot.size();
  ChunkSchedule schedule(size, 1);
  progress.beginProgress(schedule.progressMax());
  const bool positioned = snapshot.file() && snapshot.file()->positionedReads();
  const std::uint64_t chunks = (size + kScanBytes - 1) / kScanBytes;
  const int threads =
      !positioned || chunks < 2
          ? 1
          : static_cast<int>(std::min<std::uint64_t>(
                chunks, static_cast<std::uint64_t>(threadsAsked != HuntOptions::kAutomatic
                                                       ? std::max(threadsAsked, 1)
                                                       : std::min(usableProcessors(), 8))));
  std::vector<std::unique_ptr<ScanSlice>> slices;
  for (int k = 0; k < threads; ++k) slices.push_back(std::make_unique<ScanSlice>(snapshot));
  WorkCrew crew(threads);
  for (std::uint64_t first = 0; first < chunks;) {
    if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
    const auto parts = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), chunks - first));
    const auto chunkFrom = [&](std::size_t k) { return (first + k) * kScanBytes; };
    crew.run(parts, [&](std::size_t k) {
      scanChunk(chunkFrom(k), std::min<std::uint64_t>(size, chunkFrom(k) + kScanBytes), tests,
                active, *slices[k]);
    });
    for (std::size_t k = 0; k < parts; ++k) {
      ScanSlice& slice = *slices[k];
      if (slice.outOfMemory) return HuntResult::refused(HuntFailure::OutOfMemory, "");
      if (slice.failed) return HuntResult::failure(snapshot.path(), slice.failure);
      taken += slice.found.size();
      if (taken > most) {
        *tooMany = true;
        return HuntResult::success();
      }
      HuntResult written = take(slice.found);
      if (!written.ok()) return written;
      schedule.advanceTo(std::min<std::uint64_t>(size, chunkFrom(k) + kScanBytes), progress);
    }
    first += parts;
  }
  return HuntResult::success();
}

// The number of the candidate at old offset `p` now: where its sides went
// (where `sides` is given), else at `p`. False where none is there.
bool numberNow(const OffsetMap::Sides* given, std::uint64_t p, Encoding e, Window& window,
               IoFailure* failure, bool* failed, std::uint64_t* at, TextNumber* now) {
  const TextForm form = formOf(e);
  *failed = false;
  if (given) {
    OffsetMap::Sides sides = *given;
    if (sides.start && sides.end &&
        (*sides.end < *sides.start || *sides.end - *sides.start > kMostSidesApart))
      sides.end.reset();
    const std::uint64_t low = sides.start ? *sides.start : sides.end ? *sides.end : 0;
    const std::uint64_t high = sides.end ? *sides.end : low;
    if (sides.start || sides.end) {
      if (!window.load(low, high + 1, failure)) return !(*failed = true);
      // The sides as offsets in the window (a side before it is none).
      OffsetMap::Sides local;
      if (sides.start && *sides.start >= window.start())
        local.start = *sides.start - window.start();
      if (sides.end && *sides.end >= window.start()) local.end = *sides.end - window.start();
      if (followTextNumber(local, window.view(), form, now)) {
        *at = window.start() + now->at;
        return true;
      }
    }
  }
  if (!window.load(p, p + 1, failure)) return !(*failed = true);
  if (p < window.start() || p - window.start() >= window.view().size) return false;
  if (readTextNumber(window.view(), static_cast<std::size_t>(p - window.start()), form, now) !=
      TextRead::Number)
    return false;
  *at = p;
  return true;
}

}  // namespace

HuntResult textStep(const StepContext& context, const std::string& path, const StepState* previous,
                    const StepFollow& follow, const EncodingTest* tests, EncodingSet active,
                    int number, ProgressSink& progress, StepState* out,
                    std::vector<unsigned char>* moves) {
  active &= kTextEncodings;
  for (int e = kFixedEncodingCount; e < kEncodingCount; ++e) {
    out->counts[e] = 0;
    out->hashes[e] = layoutSeed(e);
  }
  if (active == 0 || (previous && textCount(*previous) == 0)) return HuntResult::success();
  IoFailure failure;
  std::unique_ptr<InputFile> opened = context.access.openInput(path, &failure);
  if (!opened) return HuntResult::failure(path, failure);
  const FileIdentity input = opened->identity();
  RandomAccessReader snapshot(context.access, path, std::move(opened));
  if (snapshot.size() != out->info.size) return HuntResult::failure(path, {"read", kShrankReason});
  std::unique_ptr<ReportFile> file;
  std::unique_ptr<StepWriter> writer;
  StepWriter* w = nullptr;
  const auto take = [&](const std::vector<Found>& records) {
    return writeRecords(context, number, input, previous != nullptr, records, &w, &file, &writer);
  };
  HuntResult result = take({});
  if (!result.ok()) return result;

  if (!previous) {
    // Every number is a candidate of `any`: as many as a list holds well
    // (a binary snapshot's digits read as numbers by the million).
    bool any = false, tooMany = false;
    for (const Encoding e : {Encoding::Text, Encoding::Text16le})
      any = any || (contains(active, e) && tests[static_cast<int>(e)].kind == HuntTestKind::Any);
    result = scanSnapshot(snapshot, tests, active, progress, context.options.threads,
                          any ? kMostAnyTextRecords : ~std::uint64_t{0}, &tooMany, take);
    if (!result.ok()) return result;
    if (tooMany) {
      // Unclosed, the list is not kept.
      writer.reset();
      file.reset();
      out->notes.push_back("more than " + std::to_string(kMostAnyTextRecords) +
                           " numbers as text: " + encodingNames(active, ", ") +
                           " dropped (a number as the test keeps them)");
      return HuntResult::success();
    }
  } else {
    RandomAccessReader* before = nullptr;
    result = context.files.wholeTextList(*previous, &before);
    if (!result.ok()) return result;
    // Where the step followed the list, each candidate's sides, looked for
    // with the fixed-width ones' (hunt_follow.h).
    const bool following = follow.followsText();
    const std::uint64_t records = textCount(*previous);
    ChunkSchedule schedule(records, 1);
    progress.beginProgress(schedule.progressMax());
    Window window(snapshot);
    std::vector<unsigned char> batch(
        static_cast<std::size_t>(std::min<std::uint64_t>(records, kRecordBatch)) * kRecordBytes);
    // Followed candidates are held until every one is placed; those tested
    // in place keep their order and go out batch by batch.
    std::vector<Found> kept;
    for (std::uint64_t done = 0; done < records;) {
      if (progress.cancelled()) return HuntResult::refused(HuntFailure::Cancelled, "");
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kRecordBatch, records - done));
      if (!before->read(done * kRecordBytes, batch.data(), n * kRecordBytes, &failure))
        return HuntResult::failure(before->path(), failure);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = loadWord(&batch[k * kRecordBytes]);
        const std::uint64_t value = loadWord(&batch[k * kRecordBytes + 8]);
        const auto e = static_cast<int>(key & 31);
        if (e >= kEncodingCount || !isTextEncoding(static_cast<Encoding>(e)))
          return HuntResult::failure(before->path(), {"read", "the list is damaged"});
        if (!contains(active, static_cast<Encoding>(e))) continue;
        const std::uint64_t p = key >> 5;
        std::uint64_t at = p;
        TextNumber now;
        bool failed = false;
        // A number the previous snapshot did not show is tested in place.
        const std::uint64_t was = following ? follow.textBytes(done + k) : 0;
        const OffsetMap::Sides sides = was != 0 ? follow.sides(p, was) : OffsetMap::Sides{};
        const bool there = numberNow(was != 0 ? &sides : nullptr, p, static_cast<Encoding>(e),
                                     window, &failure, &failed, &at, &now);
        if (failed) return HuntResult::failure(path, failure);
        if (!there ||
            !textHolds(tests[e], digitsOf(window.view(), now, formOf(static_cast<Encoding>(e))),
                       now.value, value))
          continue;
        kept.push_back(
            {recordKey(at, static_cast<Encoding>(e)), std::bit_cast<std::uint64_t>(now.value), p});
      }
      if (!following) {
        result = take(kept);
        if (!result.ok()) return result;
        kept.clear();
      }
      done += n;
      schedule.advanceTo(done, progress);
    }
    if (following) {
      // Two candidates that land on one number: the first is kept.
      std::stable_sort(kept.begin(), kept.end(),
                       [](const Found& a, const Found& b) { return a.key < b.key; });
      kept.erase(std::unique(kept.begin(), kept.end(),
                             [](const Found& a, const Found& b) { return a.key == b.key; }),
                 kept.end());
      for (const Found& f : kept) {
        if (f.key >> 5 == f.was) continue;
        unsigned char record[kRecordBytes];
        storeWord(record, f.key);
        storeWord(record + 8, f.was);
        moves->insert(moves->end(), record, record + kRecordBytes);
      }
      result = take(kept);
      if (!result.ok()) return result;
    }
  }
  if (snapshot.file() && !sameSizeAsMeasured(*snapshot.file(), &failure))
    return HuntResult::failure(path, failure);
  const std::string textPath = context.files.path(number, "text");
  if (!w->finish(&failure) || !file->close(&failure)) return HuntResult::failure(textPath, failure);
  for (int e = kFixedEncodingCount; e < kEncodingCount; ++e) {
    out->counts[e] = w->counts()[e];
    out->hashes[e] = w->hashes()[e];
  }
  return HuntResult::success();
}

}  // namespace vantrel
