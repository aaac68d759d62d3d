// Why the scan looks at so few places: a number starts only at a digit or a
// sign (in UTF-16LE, one with a zero byte after it), in ASCII not after a
// digit. The classes of eight bytes come from one word's arithmetic; the
// starts of a word of 64 bytes from a few shifts of the bitmaps.
#include "engine/hunt/text_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/hunt/hunt_words.h"

namespace vantrel {
namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

TextForm formOf(Encoding e) { return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le; }

// The high bit of each byte of x that is zero, exactly (no carries cross
// bytes: the low seven bits plus 0x7F stay below 0x100).
std::uint64_t zeroBytes(std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// The high bits of x's bytes gathered into 8 bits, the first byte lowest.
unsigned gather(std::uint64_t highBits) {
  return static_cast<unsigned>(((highBits >> 7) * 0x0102040810204080ull) >> 56);
}

// The classes of bytes [from, from + n) of the view, 8 at a time in a word
// (digits: the low seven bits from 0x30 up to 0x39 and the high bit clear).
void classify(const TextView& view, std::size_t from, std::size_t n, TextClasses* c) {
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
// view, as findTextNumbers does, `classes` holding at least [from, to + 2)
// (less only where the view ends).
// Where `bounds` is given (a number or a range's [low, high] as doubles), a
// run of digits with no fraction or exponent after it, too short or too
// long for a value in the bounds, is passed over unread: most of a binary
// snapshot's digits are such runs.
template <typename Found>
void eachNumber(const TextView& view, std::size_t from, std::size_t to, TextForm form,
                const TextClasses& c, const double* bounds, Found found) {
  const std::size_t unit = static_cast<std::size_t>(textUnitBytes(form));
  const std::size_t end = std::min(to, view.size >= unit ? view.size - unit + 1 : 0);
  if (end <= from) return;
  const auto word = [&](const std::vector<std::uint64_t>& v, std::size_t w) {
    return w < v.size() ? v[w] : 0;
  };
  // Words of the classes' own, from `from` on (a multiple of 64 from c.from).
  const std::size_t first = from - c.from;
  std::uint64_t carry = from > 0 && static_cast<unsigned>(view.data[from - 1] - '0') < 10u ? 1 : 0;
  for (std::size_t w = first / 64; 64 * w < end - c.from; ++w) {
    const std::uint64_t digits = c.digits[w];
    std::uint64_t starts;
    if (form == TextForm::Ascii) {
      // A sign starts a number only before a digit.
      const std::uint64_t digitAfter = digits >> 1 | word(c.digits, w + 1) << 63;
      starts = (digits & ~(digits << 1 | carry)) | (c.signs[w] & digitAfter);
      carry = digits >> 63;
    } else {
      // The byte after each: the next word's first for the last.
      const std::uint64_t next = word(c.zeros, w + 1);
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

void TextScan::find(const TextView& view, std::size_t from, std::size_t to, TextClasses* scratch,
                    std::vector<TextHit>* out) const {
  to = std::min(to, view.size);
  if (active_ == 0 || from >= to) return;
  const std::size_t before = out->size();
  const auto scanForm = [&](Encoding e) {
    if (!contains(active_, e)) return;
    const auto take = [&](const TextNumber& n) {
      if (passes(view, n, e)) out->push_back({n.at, e, n.value});
    };
    if (plain_) {
      std::uint64_t undecided = 0;
      findTextNumbers(view, from, to, formOf(e), take, &undecided);
      return;
    }
    const EncodingTest& t = tests_[static_cast<int>(e)];
    const bool bounded = t.kind == HuntTestKind::Number || t.kind == HuntTestKind::Range;
    const double bounds[2] = {t.floatLow, t.floatHigh};
    eachNumber(view, from, to, formOf(e), *scratch, bounded ? bounds : nullptr, take);
  };
  if (!plain_) {
    // The range's bytes and the two after it (a sign's digit, a UTF-16LE
    // unit's high byte), in whole words.
    const std::size_t n = std::min(view.size - from, (to - from + 63) / 64 * 64 + 64);
    classify(view, from, n, scratch);
  }
  scanForm(Encoding::Text);
  scanForm(Encoding::Text16le);
  // Both forms' numbers in order of place (then encoding, as they were
  // found form by form).
  if (contains(active_, Encoding::Text) && contains(active_, Encoding::Text16le))
    std::stable_sort(out->begin() + static_cast<std::ptrdiff_t>(before), out->end(),
                     [](const TextHit& a, const TextHit& b) { return a.at < b.at; });
}

}  // namespace vantrel
