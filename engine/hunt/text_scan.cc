// Why the scan looks at so few places: a number starts only at a digit or a
// sign (in UTF-16LE, one with a zero byte after it), in ASCII not after a
// digit. The classes of 64 bytes come from the vector kernels
// (byte_masks.h); the starts of a word of them from a few shifts.
#include "engine/hunt/text_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/hunt/hunt_words.h"
#include "engine/kernels/byte_masks.h"

namespace vantrel {
namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// Bytes classed at once (a multiple of 64).
constexpr std::size_t kClassBlockBytes = 8192;

TextForm formOf(Encoding e) { return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le; }

// The classes of bytes [from, from + n) of the view.
void classify(const TextView& view, std::size_t from, std::size_t n, TextClasses* c) {
  c->from = from;
  c->n = n;
  const std::size_t words = (n + 63) / 64;
  for (auto* v : {&c->digits, &c->signs, &c->zeros, &c->marks}) v->resize(words);
  textBytes(view.data + from, n,
            {c->digits.data(), c->signs.data(), c->zeros.data(), c->marks.data()});
}

// Bits j of the word where bit j + k of (next:word) is set, 0 < k < 64.
std::uint64_t after(std::uint64_t word, std::uint64_t next, int k) {
  return word >> k | next << (64 - k);
}

// The places of one form where a whole number may start, a word of the
// classes at a time (words taken in order from the first's): a digit or a
// sign (in UTF-16LE, one with a zero byte after it), in ASCII not after a
// digit, a sign only before a digit.
// Where `least` is above 1 (the digits a run with no sign, fraction or
// exponent needs to reach the low bound of a number or a range), the ASCII
// runs of fewer digits that no '.', 'e' or 'E' follows are left out: most of
// a binary snapshot's digits are such runs.
class Starts {
 public:
  Starts(const TextView& view, std::size_t from, TextForm form, const TextClasses& c, int least)
      : form_(form), c_(c), least_(least) {
    carry_ = from > 0 && static_cast<unsigned>(view.data[from - 1] - '0') < 10u ? 1 : 0;
  }

  std::uint64_t of(std::size_t w) {
    const TextClasses& c = c_;
    const std::uint64_t digits = c.digits[w];
    if (form_ == TextForm::Utf16le) {
      // The byte after each: the next word's first for the last.
      return (digits | c.signs[w]) & after(c.zeros[w], word(c.zeros, w + 1), 1);
    }
    const std::uint64_t nextDigits = word(c.digits, w + 1);
    const std::uint64_t carryIn = carry_;
    std::uint64_t runs = digits & ~(digits << 1 | carry_);
    carry_ = digits >> 63;
    if (least_ > 1 && runs != 0) {
      // Runs of at least `least` digits, and the shorter ones with a mark
      // after them (a run's length k: its start's bit in `atLeast` for k,
      // not for k + 1).
      // Only a mark after a digit counts (most words have none near).
      const std::uint64_t marks = c.marks[w] & (digits << 1 | carryIn);
      const std::uint64_t nextMarks = word(c.marks, w + 1) & (nextDigits << 1 | digits >> 63);
      std::uint64_t atLeast = digits, kept = 0;
      if ((marks | (nextMarks & 0xFFFF)) == 0) {
        for (int k = 1; k < least_; ++k) atLeast &= after(digits, nextDigits, k);
      } else {
        for (int k = 1; k < least_; ++k) {
          const std::uint64_t longer = atLeast & after(digits, nextDigits, k);
          kept |= atLeast & ~longer & after(marks, nextMarks, k);
          atLeast = longer;
        }
      }
      runs &= kept | atLeast;
    }
    return runs | (c.signs[w] & after(digits, nextDigits, 1));
  }

 private:
  static std::uint64_t word(const std::vector<std::uint64_t>& v, std::size_t w) {
    return w < v.size() ? v[w] : 0;
  }

  TextForm form_;
  const TextClasses& c_;
  int least_;
  std::uint64_t carry_ = 0;
};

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

// The number's characters, as ASCII ("-97.50").
std::string digitsOf(const TextView& view, const TextNumber& n, TextForm form) {
  std::string out;
  const auto unit = static_cast<std::size_t>(textUnitBytes(form));
  for (std::size_t k = 0; k < n.bytes; k += unit) out += static_cast<char>(view.data[n.at + k]);
  return out;
}

}  // namespace

TextScan::TextScan(const EncodingTest* tests, EncodingSet active, bool plain)
    : tests_(tests),
      active_(active & kTextEncodings),
      count_(std::popcount(active_)),
      plain_(plain) {}

bool TextScan::passes(const TextView& view, const TextNumber& n, Encoding e) const {
  const EncodingTest& t = tests_[static_cast<int>(e)];
  // Only a number or a range looks at the digits.
  if (t.kind != HuntTestKind::Number && t.kind != HuntTestKind::Range)
    return textHolds(t, std::string(), n.value, 0);
  if (!plain_ && !mayHold(t, n.value)) return false;
  return textHolds(t, digitsOf(view, n, formOf(e)), n.value, 0);
}

bool TextScan::holdsAt(const TextView& view, std::size_t at, Encoding e, double* value) const {
  if (!contains(active_, e) || at >= view.size) return false;
  TextNumber n;
  if (readTextNumber(view, at, formOf(e), &n) != TextRead::Number || !passes(view, n, e))
    return false;
  *value = n.value;
  return true;
}

int TextScan::leastDigits(Encoding e) const {
  // The fewest digits a value from the low bound on has (leading zeros
  // aside): k where low < 10^k first holds, up to 16 (longer runs are
  // always read).
  const EncodingTest& t = tests_[static_cast<int>(e)];
  int least = 1;
  if (t.kind == HuntTestKind::Number || t.kind == HuntTestKind::Range)
    while (least < 16 && t.floatLow >= kPowersOfTen[least]) ++least;
  return least;
}

template <typename Take>
void TextScan::each(const TextView& view, std::size_t from, std::size_t to, TextClasses* scratch,
                    Take take) const {
  to = std::min(to, view.size);
  if (active_ == 0 || from >= to) return;
  if (plain_) {
    // Every byte read, form by form; then in order of place, then encoding.
    std::vector<TextHit> hits;
    for (const Encoding e : {Encoding::Text, Encoding::Text16le}) {
      if (!contains(active_, e)) continue;
      std::uint64_t undecided = 0;
      findTextNumbers(
          view, from, to, formOf(e),
          [&](const TextNumber& n) {
            if (passes(view, n, e)) hits.push_back({n.at, e, n.value});
          },
          &undecided);
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const TextHit& a, const TextHit& b) { return a.at < b.at; });
    for (const TextHit& h : hits) take(h.at, h.encoding, h.value);
    return;
  }
  const bool ascii = contains(active_, Encoding::Text);
  const bool wide = contains(active_, Encoding::Text16le);
  // The last place + 1 of each form: a UTF-16LE unit needs its second byte.
  const std::size_t asciiEnd = ascii ? to : 0;
  const std::size_t wideEnd = wide ? std::min(to, view.size - 1) : 0;
  const std::size_t end = std::max(asciiEnd, wideEnd);
  if (end <= from) return;
  const TextClasses& c = *scratch;
  Starts asciiStarts(view, from, TextForm::Ascii, c, ascii ? leastDigits(Encoding::Text) : 1);
  Starts wideStarts(view, from, TextForm::Utf16le, c, 1);
  // The classes a block at a time (a whole number of words, so that the
  // starts' carry goes from one block's last word to the next's first):
  // their bitmaps stay few and warm however long the range.
  for (std::size_t block = from; block < end; block += kClassBlockBytes) {
    const std::size_t blockEnd = std::min(end, block + kClassBlockBytes);
    // The block's bytes and the two after it (a sign's digit, a UTF-16LE
    // unit's high byte), in whole words.
    classify(view, block, std::min(view.size - block, (blockEnd - block + 63) / 64 * 64 + 64),
             scratch);
    // Both forms word by word: their numbers come out in order of place,
    // then encoding, with no sorting.
    for (std::size_t w = 0; 64 * w < blockEnd - block; ++w) {
      const std::uint64_t a = ascii ? asciiStarts.of(w) : 0;
      const std::uint64_t u = wide ? wideStarts.of(w) : 0;
      for (std::uint64_t starts = a | u; starts != 0; starts &= starts - 1) {
        const int j = std::countr_zero(starts);
        const std::size_t p = block + 64 * w + static_cast<std::size_t>(j);
        TextNumber number;
        if ((a >> j & 1) != 0 && p < asciiEnd &&
            readTextNumber(view, p, TextForm::Ascii, &number) == TextRead::Number &&
            passes(view, number, Encoding::Text))
          take(p, Encoding::Text, number.value);
        if ((u >> j & 1) != 0 && p < wideEnd &&
            readTextNumber(view, p, TextForm::Utf16le, &number) == TextRead::Number &&
            passes(view, number, Encoding::Text16le))
          take(p, Encoding::Text16le, number.value);
      }
    }
  }
}

void TextScan::find(const TextView& view, std::size_t from, std::size_t to, TextClasses* scratch,
                    std::vector<TextHit>* out) const {
  each(view, from, to, scratch, [&](std::size_t at, Encoding e, double value) {
    out->push_back({at, e, value});
  });
}

void TextScan::findRecords(const TextView& view, std::size_t from, std::size_t to,
                           std::uint64_t base, TextClasses* scratch,
                           std::vector<unsigned char>* out) const {
  each(view, from, to, scratch, [&](std::size_t at, Encoding e, double value) {
    const std::size_t k = out->size();
    out->resize(k + kRecordBytes);
    storeWord(out->data() + k, recordKey(base + at, e));
    storeWord(out->data() + k + 8, std::bit_cast<std::uint64_t>(value));
  });
}

}  // namespace vantrel
