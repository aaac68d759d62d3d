// Whole hunts against a model that works out every answer itself, from the
// bytes, one encoding and one offset at a time, without the engine's
// parsing, tests or text: the candidates' offsets, encodings and values at
// every step, through numbers, ranges and every relation, shorter and longer
// snapshots, alignments, and lists or bitmaps.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

// The model's own table of the encodings, in the list's order.
struct ModelEncoding {
  const char* name;
  int width;
  char type;  // 'u', 'i', 'f'
  bool big;
};
// An encoding's place here is also its bit in an EncodingSet: model() tests bit e for row e, so
// moving a row would make it try the wrong encoding.
constexpr ModelEncoding kModel[22] = {
    {"u8", 1, 'u', false},    {"i8", 1, 'i', false},    {"u16le", 2, 'u', false},
    {"u16be", 2, 'u', true},  {"i16le", 2, 'i', false}, {"i16be", 2, 'i', true},
    {"u24le", 3, 'u', false}, {"u24be", 3, 'u', true},  {"i24le", 3, 'i', false},
    {"i24be", 3, 'i', true},  {"u32le", 4, 'u', false}, {"u32be", 4, 'u', true},
    {"i32le", 4, 'i', false}, {"i32be", 4, 'i', true},  {"u64le", 8, 'u', false},
    {"u64be", 8, 'u', true},  {"i64le", 8, 'i', false}, {"i64be", 8, 'i', true},
    {"f32le", 4, 'f', false}, {"f32be", 4, 'f', true},  {"f64le", 8, 'f', false},
    {"f64be", 8, 'f', true},
};

// Gathers the value most significant byte first, however it is stored: bytes 01 02 give 0x0102 as
// u16be and 0x0201 as u16le. The caller must have checked that p + width fits in b.
std::uint64_t rawAt(const Bytes& b, std::size_t p, const ModelEncoding& m) {
  std::uint64_t v = 0;
  for (int k = 0; k < m.width; ++k) {
    const unsigned char byte = b[p + static_cast<std::size_t>(m.big ? k : m.width - 1 - k)];
    v = v << 8 | byte;
  }
  return v;
}

// The value as a number: signed values sign-extended by hand, floats by
// their bits. Integers as long double are exact to 64 bits.
long double numberOf(std::uint64_t raw, const ModelEncoding& m) {
  if (m.type == 'u') return static_cast<long double>(raw);
  if (m.type == 'i') {
    // ~raw also sets the bits above the width, so the mask keeps those below the sign. For i8,
    // 0xFE gives 1 + 1 = 2, hence -2, and 0x80 gives 127 + 1, hence -128.
    const std::uint64_t sign = std::uint64_t{1} << (8 * m.width - 1);
    if (raw & sign) return -static_cast<long double>((~raw & (sign - 1)) + 1);
    return static_cast<long double>(raw);
  }
  if (m.width == 4) {
    float f;
    const auto bits = static_cast<std::uint32_t>(raw);
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double d;
  std::memcpy(&d, &raw, 8);
  return d;
}

// The shortest scientific text laid out without its exponent where the
// exponent is from -6 to 20: "3.5e-05" -> "0.000035", "1.5e+20" ->
// "150000000000000000000"; "inf", "nan" and other exponents as they are.
std::string withoutSmallExponent(const std::string& scientific) {
  const std::size_t e = scientific.find('e');
  if (e == std::string::npos) return scientific;
  const int exponent = std::stoi(scientific.substr(e + 1));
  if (exponent < -6 || exponent > 20) return scientific;
  std::string sign, digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (scientific[i] == '-') sign = "-";
    if (scientific[i] >= '0' && scientific[i] <= '9') digits += scientific[i];
  }
  if (exponent < 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // The digits before the point are one more than the exponent: "2.5e+00" has one and becomes
  // "2.5"; "1.5e+20" has 21, so 19 zeros follow the 15.
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Writes a value as the report should show it, so that rows compare as strings. Signed values go
// out as a sign and an unsigned magnitude, which leaves room for the 2^63 of the least i64.
std::string textOf(std::uint64_t raw, const ModelEncoding& m) {
  if (m.type != 'f') {
    std::ostringstream out;
    if (m.type == 'u') {
      out << raw;
    } else {
      const long double v = numberOf(raw, m);
      if (v < 0)
        out << '-' << static_cast<std::uint64_t>(-v);
      else
        out << static_cast<std::uint64_t>(v);
    }
    return out.str();
  }
  char text[64];
  const long double v = numberOf(raw, m);
  constexpr auto kScientific = std::chars_format::scientific;
  // The type picks the text: to_chars gives the shortest digits that read back to the same value,
  // so 0.1 held in an f32 is "1e-01" as a float but needs many more digits as a double.
  const auto end = m.width == 4
                       ? std::to_chars(text, text + 64, static_cast<float>(v), kScientific).ptr
                       : std::to_chars(text, text + 64, static_cast<double>(v), kScientific).ptr;
  return withoutSmallExponent(std::string(text, end));
}

// A test as the model reads it: kind, and for numbers the value with the
// half of its last digit's place (0 for integers written without a point).
struct ModelTest {
  std::string kind;  // "number", "range", "same", "changed", "up", "down", "up:", "down:"
  long double a = 0, b = 0, half = 0;
  bool fraction = false;  // a point in the number as typed
};

// Tries the whole words, the prefixes, the range and last the plain number. The range must come
// before the number, as stold would read "0..3" as 0 and stop at the second point.
ModelTest readTest(const std::string& text) {
  ModelTest t;
  auto number = [&](const std::string& s, long double* v, long double* half, bool* fraction) {
    *v = std::stold(s);
    const std::size_t point = s.find('.');
    *fraction = point != std::string::npos;
    // The half place follows the digits typed: "0.5" and "2.0" give 0.05, and "1" gives 0.5, which
    // passes() applies to floats alone.
    const std::size_t digits = *fraction ? s.size() - point - 1 : 0;
    *half = 0.5L * std::pow(10.0L, -static_cast<long double>(digits));
  };
  for (const char* word : {"any", "same", "changed", "up", "down"})
    if (text == word) {
      t.kind = word;
      return t;
    }
  for (const char* prefix : {"up:", "down:"}) {
    const std::string p = prefix;
    if (text.rfind(p, 0) == 0) {
      t.kind = p;
      number(text.substr(p.size()), &t.a, &t.half, &t.fraction);
      return t;
    }
  }
  const std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    t.kind = "range";
    long double h;
    bool f1, f2;
    number(text.substr(0, dots), &t.a, &h, &f1);
    number(text.substr(dots + 2), &t.b, &h, &f2);
    t.fraction = f1 || f2;
    return t;
  }
  t.kind = "number";
  number(text, &t.a, &t.half, &t.fraction);
  return t;
}

// Whether the encoding keeps its candidates through the test at all.
bool holds(const ModelTest& t, const ModelEncoding& m) {
  const bool isFloat = m.type == 'f';
  const long double least = m.type == 'u' ? 0 : -std::ldexp(1.0L, 8 * m.width - 1);
  const long double most =
      m.type == 'u' ? std::ldexp(1.0L, 8 * m.width) - 1 : std::ldexp(1.0L, 8 * m.width - 1) - 1;
  // A whole number written with a point (2.0) is still whole.
  const bool whole = std::floor(t.a) == t.a;
  // Integers take no rounding: "0.5" drops them, "2.0" keeps them and "-1" drops the unsigned
  // ones.
  if (t.kind == "number") {
    if (isFloat) return true;
    return whole && t.a >= least && t.a <= most;
  }
  // The ends are drawn in to whole numbers within the type's limits, and an empty range drops the
  // encoding: "-128..-1" on u8 becomes 0 to -1 and goes.
  if (t.kind == "range")
    return isFloat || std::max(std::ceil(t.a), least) <= std::min(std::floor(t.b), most);
  // A difference can be as wide as the type's span: 255 for i8 too, from -128 to 127.
  if (t.kind == "up:" || t.kind == "down:") return isFloat || (whole && t.a <= most - least);
  return true;
}

// Judges a value against the candidate's last one, which number and range tests ignore. NaN needs
// no check in up, down and the differences, since its comparisons there are false.
bool passes(const ModelTest& t, const ModelEncoding& m, std::uint64_t before, std::uint64_t now) {
  const long double v = numberOf(now, m), p = numberOf(before, m);
  const bool nan = std::isnan(v), wasNan = std::isnan(p);
  // On floats a number covers what rounds to it, lower end in and upper end out: "2.0" takes 1.95
  // up to just below 2.05.
  if (t.kind == "number")
    return !nan && (m.type == 'f' ? v >= t.a - t.half && v < t.a + t.half : v == t.a);
  if (t.kind == "range") return !nan && v >= t.a && v <= t.b;
  // By value for floats, so 0.0 and -0.0 are the same, and NaN is the same as NaN whatever the
  // bits.
  if (t.kind == "same") return m.type == 'f' ? v == p || (nan && wasNan) : now == before;
  if (t.kind == "changed") return m.type == 'f' ? !(v == p || (nan && wasNan)) : now != before;
  if (t.kind == "up") return v > p;
  if (t.kind == "down") return v < p;
  // Taken between numbers, so nothing wraps: u8 from 255 to 0 is -255 and fails "up:1".
  const long double d = t.kind == "up:" ? v - p : p - v;
  if (m.type == 'f') return d >= t.a - t.half && d < t.a + t.half;
  return d == t.a;
}

struct Row {
  std::uint64_t offset;
  int e;
  std::vector<std::string> values;
};

// The candidates left after every step, in report order.
std::vector<Row> model(const std::vector<Bytes>& snaps, const std::vector<std::string>& tests,
                       EncodingSet encodings, int align) {
  // A candidate still in the hunt, with its raw value at each step so far; the last is what a
  // relation compares with.
  struct Live {
    std::uint64_t offset;
    int e;
    std::vector<std::uint64_t> raw;
  };
  std::vector<Live> live;
  for (std::size_t s = 0; s < snaps.size(); ++s) {
    const ModelTest t = readTest(tests[s]);
    const Bytes& b = snaps[s];
    std::vector<Live> next;
    if (s == 0) {
      // Offsets outside and encodings inside give the report's order, and later steps only drop
      // entries, so the order lasts.
      for (std::size_t p = 0; p < b.size(); p += static_cast<std::size_t>(align))
        for (int e = 0; e < 22; ++e) {
          const ModelEncoding& m = kModel[e];
          // A value must lie wholly inside: a u32 at offset 5 of 8 bytes would end at 9 and is
          // left out.
          if (((encodings >> e) & 1) == 0 || p + static_cast<std::size_t>(m.width) > b.size())
            continue;
          const std::uint64_t raw = rawAt(b, p, m);
          if (tests[0] == "any" || (holds(t, m) && passes(t, m, 0, raw)))
            next.push_back({p, e, {raw}});
        }
    } else {
      for (Live& c : live) {
        const ModelEncoding& m = kModel[c.e];
        // Offsets stay put, and bytes gained by growth start no candidate; a snapshot cut short
        // drops the values that no longer fit.
        if (c.offset + static_cast<std::uint64_t>(m.width) > b.size() || !holds(t, m)) continue;
        const std::uint64_t raw = rawAt(b, c.offset, m);
        if (!passes(t, m, c.raw.back(), raw)) continue;
        c.raw.push_back(raw);
        next.push_back(c);
      }
    }
    live = next;
  }
  std::vector<Row> rows;
  for (const Live& c : live) {
    Row r{c.offset, c.e, {}};
    for (std::uint64_t raw : c.raw) r.values.push_back(textOf(raw, kModel[c.e]));
    rows.push_back(r);
  }
  return rows;
}

std::vector<Row> rowsOfReport(const std::string& report) {
  std::vector<Row> rows;
  std::istringstream in(report);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t at; (at = line.find('\t', start)) != std::string::npos; start = at + 1)
      f.push_back(line.substr(start, at - start));
    // The last field has no tab after it. The first field is not used; the second is the offset,
    // the third the encoding and the rest the values by step.
    f.push_back(line.substr(start));
    Row r{std::stoull(f[1]), -1, {}};
    for (int e = 0; e < 22; ++e)
      if (f[2] == kModel[e].name) r.e = e;
    r.values.assign(f.begin() + 3, f.end());
    rows.push_back(r);
  }
  return rows;
}

// A seed makes four snapshots and their tests, then hunts through them, checking the whole report
// after each step. The model is run again from the first snapshot each time, so it keeps no state
// between checks.
TEST(HuntModelTest, EveryStepLeavesWhatTheModelWorksOut) {
  const char* relations[] = {"same", "changed", "up", "down", "up:1", "down:1", "up:0", "down:3"};
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Few byte values make matches frequent: small numbers, sign bits, and 0x3F and 0x40, which
    // lead floats around 1 and 2.
    const unsigned char alphabet[] = {0, 1, 2, 3, 0x80, 0xFF, 0x3F, 0x40};
    Bytes b(1 + rng() % 600);
    for (auto& c : b) c = alphabet[rng() % 8];
    const int align = 1 << (rng() % 4);
    const EncodingSet encodings =
        seed % 3 ? kAllEncodings : static_cast<EncodingSet>(rng()) & kAllEncodings;
    if (encodings == 0) continue;
    std::vector<Bytes> snaps{b};
    std::vector<std::string> tests;
    const std::string firsts[] = {"any", "0", "1", "-1", "0..3", "-128..-1", "2.0", "0.5"};
    tests.push_back(firsts[rng() % 8]);
    for (int s = 1; s < 4; ++s) {
      Bytes n = snaps.back();
      for (int k = 0; k < 30 && !n.empty(); ++k) n[rng() % n.size()] = alphabet[rng() % 8];
      // The min keeps the cut within the snapshot, which may end up empty; the loop above checks
      // for that before it takes a remainder by the size.
      if (rng() % 4 == 0) n.resize(n.size() - std::min<std::size_t>(n.size(), rng() % 20));
      if (rng() % 4 == 0) n.resize(n.size() + rng() % 20, 1);
      snaps.push_back(n);
      tests.push_back(rng() % 5 == 0 ? "1" : relations[rng() % 8]);
    }
    // The same data is hunted twice, from scratch in a new directory, and both settings must give
    // the model's rows.
    for (const std::uint64_t listBytes : {std::uint64_t{0}, std::uint64_t{256}}) {
      SCOPED_TRACE(listBytes ? "bitmaps" : "lists");
      TempDir dir;
      HuntOptions options;
      options.threads = 2;
      options.segmentBytes = 128;
      options.listBytes = listBytes;
      NullProgress progress;
      std::unique_ptr<Hunt> hunt;
      StepSummary sum;
      for (std::size_t s = 0; s < snaps.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s + 1) + ": " + tests[s]);
        std::string problem;
        const auto test = parseHuntTest(tests[s], &problem);
        ASSERT_TRUE(test) << problem;
        std::string name = "s";
        name += std::to_string(s);
        const std::string file = dir.write(name, snaps[s]);
        const HuntResult r = s == 0 ? Hunt::start(dir.file("h"), file, *test, encodings, align,
                                                  progress, options, &hunt, &sum)
                                    : hunt->next(file, *test, progress, &sum);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_TRUE(hunt->writeReport(dir.file("r.tsv"), progress).ok());
        const std::vector<Row> expected =
            model(std::vector<Bytes>(snaps.begin(), snaps.begin() + static_cast<long>(s) + 1),
                  std::vector<std::string>(tests.begin(), tests.begin() + static_cast<long>(s) + 1),
                  encodings, align);
        const std::vector<Row> got = rowsOfReport(readFile(dir.file("r.tsv")));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
          SCOPED_TRACE("row " + std::to_string(k + 1));
          EXPECT_EQ(got[k].offset, expected[k].offset);
          EXPECT_EQ(got[k].e, expected[k].e);
          EXPECT_EQ(got[k].values, expected[k].values);
          const bool agree = got[k].values == expected[k].values;
          // Stops at the first differing row, so one missing row does not fail each row after it.
          if (got[k].offset != expected[k].offset || got[k].e != expected[k].e || !agree) break;
        }
        EXPECT_EQ(sum.total, expected.size());
        if (expected.empty()) break;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
