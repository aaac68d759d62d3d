// Numbers as text: which runs of text are whole numbers (by hand, and in
// texts generated from numbers whose places the generator knows), in ASCII
// and UTF-16LE, decided or not at a view's edge; the value a typed number
// matches; and the text that writes a new value as the old one was written.
#include "engine/hunt/text_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/hunt_tests.h"
#include "tests/hunt/text_soup.h"

namespace vantrel {
namespace {

struct Found {
  std::size_t at;
  std::size_t bytes;
  double value;
  bool operator==(const Found&) const = default;
};

std::string widen(const std::string& s) {
  std::string w;
  for (const char c : s) w += std::string{c, '\0'};
  return w;
}

std::vector<Found> numbersIn(const std::string& bytes, TextForm form) {
  TextView view{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, true};
  std::vector<Found> found;
  std::uint64_t undecided = 0;
  findTextNumbers(
      view, 0, bytes.size(), form,
      [&](const TextNumber& n) {
        found.push_back({n.at, n.bytes, n.value});
      },
      &undecided);
  EXPECT_EQ(undecided, 0u);
  return found;
}

struct FindCase {
  const char* name;
  std::string text;
  std::vector<Found> expected;  // offsets and lengths in characters
};

TEST(TextNumbers, FindsWholeNumbersOnly) {
  const FindCase cases[] = {
      {"a JSON field", R"({"gold": 300, "hp": 97.5})", {{9, 3, 300}, {20, 4, 97.5}}},
      {"longer runs hold no shorter number",
       "1300 3001 300",
       {{0, 4, 1300}, {5, 4, 3001}, {10, 3, 300}}},
      {"signs", "x=-5 y=+7 -0.25", {{2, 2, -5}, {7, 2, 7}, {10, 5, -0.25}}},
      {"a dash between numbers is no sign", "2020-05-06", {{0, 4, 2020}, {5, 2, 5}, {8, 2, 6}}},
      {"a dash after a word", "level-3", {{6, 1, 3}}},
      {"exponents", "1e5 2.5E-3 7e+2", {{0, 3, 1e5}, {4, 6, 2.5e-3}, {11, 4, 700}}},
      {"an e that starts no exponent", "5em 3e", {{0, 1, 5}, {4, 1, 3}}},
      {"a version holds no number", "v1.2.3 ok", {}},
      {"a point that ends a sentence", "it was 300.", {{7, 3, 300}}},
      {"a point before digits", ".5 x.25", {}},
      {"leading zeros", "007,0.5", {{0, 3, 7}, {4, 3, 0.5}}},
      {"after letters and underscores", "hp100 _5", {{2, 3, 100}, {7, 1, 5}}},
      {"too long to be a number",
       std::string(41, '9') + " " + std::string(40, '8'),
       {{42, 40, 8888888888888888888888888888888888888888.0}}},
      {"past what a double holds", "1e400 1e-400", {}},
      {"a lone sign", "- + -x", {}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbersIn(c.text, TextForm::Ascii), c.expected);
    std::vector<Found> wide;
    for (const Found& f : c.expected) wide.push_back({2 * f.at, 2 * f.bytes, f.value});
    EXPECT_EQ(numbersIn(widen(c.text), TextForm::Utf16le), wide);
  }
}

TEST(TextNumbers, Utf16FindsUnitsAtEitherParityAndNothingInWiderCharacters) {
  // A byte of binary before the text, so that its units start at odd
  // offsets; digits whose high byte is not 0 are other characters.
  const std::string text = std::string("\x07", 1) + widen("gold=250;") +
                           "3\x01"
                           "4\x30" +
                           widen(" 12");
  EXPECT_EQ(numbersIn(text, TextForm::Utf16le), (std::vector<Found>{{11, 6, 250}, {25, 4, 12}}));
}

// Texts built from numbers and separators that cannot join them: the
// generator knows where each number is and what it is worth.
TEST(TextNumbers, FindsEveryGeneratedNumberAndNothingElse) {
  std::mt19937_64 random(35);
  const char* separators[] = {", ", "\": ", "\n", " = ", "<v>", "</v>\r\n", ";", "\t"};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    std::vector<Found> expected;
    for (int k = 0; k < 20; ++k) {
      text += separators[random() % 8];
      std::string number;
      if (random() % 4 == 0) number += random() % 2 ? "-" : "+";
      const int digits = 1 + static_cast<int>(random() % 12);
      for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + random() % 10);
      if (random() % 3 == 0) {
        number += '.';
        const int fraction = 1 + static_cast<int>(random() % 6);
        for (int d = 0; d < fraction; ++d) number += static_cast<char>('0' + random() % 10);
      }
      if (random() % 5 == 0) {
        number += 'e';
        number += std::to_string(static_cast<int>(random() % 40) - 20);
      }
      expected.push_back({text.size(), number.size(), std::stod(number)});
      text += number;
    }
    EXPECT_EQ(numbersIn(text, TextForm::Ascii), expected);
  }
}

// The double from_chars makes of a number's characters, read from the view
// unit by unit ('+' dropped): the value readTextNumber must give.
double modelValue(const TextView& view, const TextNumber& n, TextForm form) {
  std::string chars;
  const auto unit = static_cast<std::size_t>(textUnitBytes(form));
  for (std::size_t k = 0; k < n.bytes; k += unit) chars += static_cast<char>(view.data[n.at + k]);
  if (!chars.empty() && chars[0] == '+') chars.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(chars.data(), chars.data() + chars.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == chars.data() + chars.size()) << chars;
  return v;
}

TEST(TextNumbers, ReadsAPlaceAloneAsInAWholeSnapshotWithFromCharsValues) {
  // Every place of random soups of numbers: read in the whole snapshot
  // (where the place lies deep inside, the quick reading) and in a view of
  // only the bytes it may look at (the reading that checks every edge),
  // the same answer; every value the one from_chars gives its characters.
  std::mt19937_64 random(38);
  int numbers = 0, plain = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::string soup = textSoup(random, 400);
    const auto* data = reinterpret_cast<const unsigned char*>(soup.data());
    const TextView whole{data, soup.size(), true, true};
    for (const TextForm form : {TextForm::Ascii, TextForm::Utf16le}) {
      const auto unit = static_cast<std::size_t>(textUnitBytes(form));
      for (std::size_t p = 0; p + unit <= soup.size(); ++p) {
        TextNumber a, b;
        const TextRead ra = readTextNumber(whole, p, form, &a);
        const std::size_t low = p > 3 * unit ? p - 3 * unit : 0;
        const std::size_t high = std::min(soup.size(), p + (kMaxTextNumberChars + 7) * unit);
        const TextView near{data + low, high - low, low == 0, high == soup.size()};
        const TextRead rb = readTextNumber(near, p - low, form, &b);
        ASSERT_EQ(ra, rb) << "at " << p << " in " << soup.substr(low, high - low);
        if (ra != TextRead::Number) continue;
        ++numbers;
        plain += !a.exponent && a.integerDigits + a.fractionDigits <= 15;
        SCOPED_TRACE(soup.substr(p, a.bytes));
        EXPECT_EQ(a.at, p);
        EXPECT_EQ(b.at + low, p);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value),
                  std::bit_cast<std::uint64_t>(modelValue(whole, a, form)));
        EXPECT_EQ(a.plus, b.plus);
        EXPECT_EQ(a.negative, b.negative);
        EXPECT_EQ(a.integerDigits, b.integerDigits);
        EXPECT_EQ(a.leadingZeros, b.leadingZeros);
        EXPECT_EQ(a.fractionDigits, b.fractionDigits);
        EXPECT_EQ(a.exponent, b.exponent);
        EXPECT_EQ(a.exponentValue, b.exponentValue);
      }
    }
  }
  // The soups hold numbers of every kind, the plain ones many.
  EXPECT_GT(plain, 1000);
  EXPECT_GT(numbers, plain);
}

TEST(TextNumbers, ValuesPlainDecimalsAsFromCharsDoesAtTheEdgesOfExactness) {
  // Where a double holds the digits and the power of ten exactly, and just
  // past: 2^53 and one more, 19 and 20 digits, fractions of 22 and 23
  // digits, ties of the rounding, signed zeros.
  const char* texts[] = {
      "9007199254740992",
      "9007199254740993",
      "9007199254740991.5",
      "1234567890123456789",
      "12345678901234567890",
      "0.1",
      "0.3",
      "-0",
      "-0.000",
      "+0.5",
      "007",
      "0.0000000000000000000001",
      "1.0000000000000000000001",
      "0.00000000000000000000001",
      "4503599627370497.5",
      "2.2250738585072014",
      "-97.50",
      "123456.7890123",
      "0.12345678901234567890123",
      "99999999999999999999999999999999999999",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const std::string text = std::string(" ") + t + " ";
    for (const TextForm form : {TextForm::Ascii, TextForm::Utf16le}) {
      // Deep inside a view, and alone in one.
      for (const std::size_t pad : {std::size_t{0}, std::size_t{200}}) {
        const std::string bytes = form == TextForm::Ascii
                                      ? std::string(pad, ' ') + text + std::string(pad, ' ')
                                      : widen(std::string(pad, ' ') + text + std::string(pad, ' '));
        const TextView view{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            true, true};
        TextNumber n;
        const auto unit = static_cast<std::size_t>(textUnitBytes(form));
        ASSERT_EQ(readTextNumber(view, (pad + 1) * unit, form, &n), TextRead::Number);
        EXPECT_EQ(n.bytes, std::strlen(t) * unit);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(n.value),
                  std::bit_cast<std::uint64_t>(modelValue(view, n, form)));
      }
    }
  }
}

TEST(TextNumbers, WaitsForTheBytesAViewDoesNotHold) {
  const std::string text = "gold: 12345";
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  struct Case {
    const char* name;
    std::size_t from, size, at;
    bool fileStart, fileEnd;
    TextRead expected;
  };
  const Case cases[] = {
      {"whole view", 0, 11, 6, true, true, TextRead::Number},
      {"the view ends inside it", 0, 9, 6, true, false, TextRead::Undecided},
      {"the file ends there", 0, 9, 6, true, true, TextRead::Number},
      {"the view starts at it", 6, 5, 0, false, true, TextRead::Undecided},
      {"the file starts at it", 6, 5, 0, true, true, TextRead::Number},
      {"inside the run", 0, 11, 7, true, true, TextRead::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextNumber n;
    const TextView view{data + c.from, c.size, c.fileStart, c.fileEnd};
    EXPECT_EQ(readTextNumber(view, c.at, TextForm::Ascii, &n), c.expected);
  }
}

// A typed number matches text as it matches a float, by the digits typed;
// the value read from the text is the one the test sees.
TEST(TextNumbers, MatchesTypedNumbersByTheirDigits) {
  struct Case {
    const char* typed;
    const char* text;
    bool holds;
  };
  const Case cases[] = {
      {"97.5", "97.5", true},
      {"97.5", "97.50", true},
      {"97.5", "97.45", true},
      // (Text read as the double nearest it: "97.55" is 97.5499999...,
      // which 97.5 takes, as it takes that double in a binary file.)
      {"97.5", "97.56", false},
      {"97.5", "97.5499", true},
      {"300", "300", true},
      {"300", "3e2", true},
      {"300", "301", false},
      {"-2", "-2.0", true},
      {"0.001", "1e-3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + c.text);
    std::string problem;
    const auto test = parseHuntTest(c.typed, &problem);
    ASSERT_TRUE(test.has_value()) << problem;
    EncodingTest compiled;
    ASSERT_TRUE(compileTest(*test, Encoding::F64le, &compiled));
    const std::string text = c.text;
    TextNumber n;
    ASSERT_EQ(readTextNumber({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, 0,
                             TextForm::Ascii, &n),
              TextRead::Number);
    EXPECT_EQ(huntHolds(compiled, 0, std::bit_cast<std::uint64_t>(n.value)), c.holds);
  }
}

// A text number followed from one save to the next, through what the two
// saves share: the name before it grew, and it grew a digit.
TEST(TextNumbers, FollowsANumberThroughTheSavesSharedBytes) {
  std::string rest;
  for (int k = 0; k < 30; ++k)
    rest += ", \"item" + std::to_string(k) + "\": " + std::to_string(k * 37);
  struct Case {
    const char* name;
    std::string oldText, newText;
    const char* expected;  // the number found at its new place; empty: none
  };
  const std::string head = "{\"created\": \"2026-12-30 10:00\", \"version\": 3, ";
  const Case cases[] = {
      {"a longer name before it", head + "\"name\": \"Bob\", \"gold\": 999" + rest,
       head + "\"name\": \"Bobby\", \"gold\": 1000" + rest, "1000"},
      {"a shorter name and only what follows shared",
       "{\"name\": \"Bartholomew\", \"gold\": 300" + rest, "{\"name\": \"Bo\", \"gold\": 25" + rest,
       "25"},
      {"the number gone with all around it", head + "\"gold\": 300" + rest, head + "}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t p = c.oldText.find("\"gold\": ") + 8;
    const auto* oldData = reinterpret_cast<const unsigned char*>(c.oldText.data());
    const auto* newData = reinterpret_cast<const unsigned char*>(c.newText.data());
    TextNumber old;
    ASSERT_EQ(readTextNumber({oldData, c.oldText.size()}, p, TextForm::Ascii, &old),
              TextRead::Number);
    MemorySnapshot o(oldData, c.oldText.size()), n(newData, c.newText.size());
    OffsetMap map;
    ASSERT_EQ(OffsetMap::build(o, n, {}, nullptr, &map), OffsetMapFailure::None);
    TextNumber now;
    const bool found = followTextNumber(map.sides(p, old.bytes), {newData, c.newText.size()},
                                        TextForm::Ascii, &now);
    if (std::string(c.expected).empty()) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(c.newText.substr(now.at, now.bytes), c.expected);
    }
  }
}

TEST(TextNumbers, WritesANewValueAsTheOldOneWasWritten) {
  struct Case {
    const char* old;
    const char* typed;
    const char* expected;  // empty: refused
  };
  const Case cases[] = {
      {"999", "1000", "1000"},    {"300", "12", "12"},       {"97.5", "97.6", "97.6"},
      {"97.50", "97.6", "97.60"}, {"97.5", "98", "98.0"},    {"97.5", "97.25", "97.25"},
      {"1.5e3", "1600", "1600"},  {"2.5e-1", "0.3", "0.30"}, {"+5", "6", "+6"},
      {"+5", "-6", "-6"},         {"007", "8", "008"},       {"007", "1234", "1234"},
      {"-3", "0", "0"},           {"-3", "-0.0", "0"},       {"300", "1e3", "1000"},
      {"300", "1.5e-2", "0.015"}, {"300", "0x10", "16"},     {"300", "-.5", "-0.5"},
      {"300", "abc", ""},         {"300", "inf", ""},        {"300", "", ""},
      {"300", "1e999", ""},       {"300", "1e", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old) + " <- " + c.typed);
    for (const TextForm form : {TextForm::Ascii, TextForm::Utf16le}) {
      const std::string old = form == TextForm::Ascii ? std::string(c.old) : widen(c.old);
      TextNumber n;
      ASSERT_EQ(readTextNumber({reinterpret_cast<const unsigned char*>(old.data()), old.size()}, 0,
                               form, &n),
                TextRead::Number);
      std::string bytes, problem;
      const bool ok = textReplacement(n, form, c.typed, &bytes, &problem);
      if (std::string(c.expected).empty()) {
        EXPECT_FALSE(ok) << bytes;
        EXPECT_FALSE(problem.empty());
      } else {
        ASSERT_TRUE(ok) << problem;
        EXPECT_EQ(bytes, form == TextForm::Ascii ? std::string(c.expected) : widen(c.expected));
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
