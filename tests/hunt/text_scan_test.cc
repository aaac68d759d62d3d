// The first step's numbers as text, found in the pass over the snapshot
// (or, with bits, by the text step): every whole number that holds the
// test, wherever the blocks, the segments and the scan's words cut the
// snapshot, at its first bytes and its last, in ASCII and UTF-16LE, and the
// same on the plain path and through the bitmaps of a dense step.
#include "engine/hunt/text_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/hunt/hunt_words.h"
#include "tests/hunt/parsed_test.h"
#include "tests/hunt/text_soup.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

using testing::test;

// A snapshot of filler bytes (no digit, sign, point or letter) with texts
// put at chosen offsets; `holds` the offsets and encodings of those that
// are the number the test asks for.
struct Planted {
  std::string bytes;
  std::vector<std::pair<std::uint64_t, Encoding>> holds;
};

Planted plant(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& texts,
              const std::string& gold) {
  Planted p;
  p.bytes.assign(size, '\x90');
  for (std::size_t k = 0; k < size; k += 7) p.bytes[k] = '\xA3';
  for (const auto& [at, text] : texts) {
    p.bytes.replace(at, text.size(), text);
    // In UTF-16LE where every second byte is a zero.
    const bool wide = text.size() > 1 && text[1] == '\0';
    std::string narrow;
    for (std::size_t k = 0; k < text.size(); k += wide ? 2 : 1) narrow += text[k];
    if (narrow == gold) p.holds.emplace_back(at, wide ? Encoding::Text16le : Encoding::Text);
  }
  std::sort(p.holds.begin(), p.holds.end());
  return p;
}

std::string wide(const std::string& s) {
  std::string out;
  for (const char c : s) out += std::string{c, '\0'};
  return out;
}

std::vector<std::pair<std::uint64_t, Encoding>> textCandidates(Hunt& hunt) {
  std::vector<std::pair<std::uint64_t, Encoding>> out;
  EXPECT_TRUE(hunt.eachCandidate(kTextEncodings, ~std::uint64_t{0},
                                 [&](const Candidate& c) {
                                   out.emplace_back(c.offset, c.encoding);
                                   return true;
                                 })
                  .ok());
  return out;
}

TEST(TextScanTest, EveryNumberIsFoundWhereverTheBlocksCut) {
  // 300 at the first byte, about the 64-byte words and the segments' edges
  // (multiples of 64 and 192), at the end; numbers that are not 300 beside
  // them; 300 in UTF-16LE at even and odd offsets.
  const std::vector<std::pair<std::size_t, std::string>> texts = {
      {0, "300"},          {5, "1300"},        {12, "3001"},       {20, "-300"},  {27, "30"},
      {61, "300"},         {70, "300"},        {126, "300"},       {190, "300"},  {255, "300"},
      {317, "300.5"},      {381, wide("300")}, {400, wide("300")}, {447, "300"},  {509, "300"},
      {574, "2300"},       {640, "300"},       {701, "300e"},      {765, "+300"}, {830, "300"},
      {893, wide("1300")}, {957, "300"},
  };
  const Planted p = plant(960, texts, "300");
  // (+300 is 300 written with a sign, 300e the number and a letter.)
  std::vector<std::pair<std::uint64_t, Encoding>> holds = p.holds;
  holds.emplace_back(765, Encoding::Text);
  holds.emplace_back(701, Encoding::Text);
  std::sort(holds.begin(), holds.end());
  struct Case {
    const char* name;
    int threads;
    std::size_t segmentBytes;
    HuntScanPath path;
    EncodingSet encodings;
  };
  const Case cases[] = {
      {"one thread, one segment", 1, 0, HuntScanPath::Fast, kAllEncodings},
      {"segments of 64", 3, 64, HuntScanPath::Fast, kAllEncodings},
      {"segments of 128", 2, 128, HuntScanPath::Fast, kTextEncodings},
      {"segments of 192", 4, 192, HuntScanPath::Fast, kAllEncodings},
      {"the plain path", 2, 64, HuntScanPath::Plain, kAllEncodings},
      {"text alone, one thread", 1, 64, HuntScanPath::Fast, kTextEncodings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    NullProgress progress;
    HuntOptions options;
    options.threads = c.threads;
    options.segmentBytes = c.segmentBytes;
    options.path = c.path;
    std::unique_ptr<Hunt> hunt;
    StepSummary summary;
    ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s", p.bytes), test("300"), c.encodings, 1,
                            progress, options, &hunt, &summary)
                    .ok());
    EXPECT_EQ(textCandidates(*hunt), holds);
  }
}

TEST(TextScanTest, ANumberAcrossTheTextStepsChunksIsFoundWithBitsToo) {
  // 300 as text across the first MiB's end, the pieces' edges and at the
  // snapshot's last bytes, and 300 as u16le often enough that a small list limit makes the
  // step keep bits (the text step then reads the numbers as text itself).
  const std::size_t mib = std::size_t{1} << 20;
  std::vector<std::pair<std::size_t, std::string>> texts = {
      {mib - 1, "300"},
      {mib - 300, "300"},
      {mib + 4097, "300"},
      {mib + 9997, "300"},
      // Across the edges of the pieces a chunk is read in (32 KiB).
      {32767, "300"},
      {65534, "300"},
      {98303, wide("300")},
      {131071, "-300"}};
  for (std::size_t at = 1000; at < 9000; at += 500) texts.emplace_back(at, std::string("\x2C\x01"));
  const Planted p = plant(mib + 10000, texts, "300");
  for (const std::uint64_t listBytes : {std::uint64_t{0}, std::uint64_t{16}}) {
    SCOPED_TRACE(listBytes ? "bits" : "a list");
    TempDir dir;
    NullProgress progress;
    HuntOptions options;
    options.listBytes = listBytes;
    std::unique_ptr<Hunt> hunt;
    StepSummary summary;
    ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s", p.bytes), test("300"), kAllEncodings, 1,
                            progress, options, &hunt, &summary)
                    .ok());
    EXPECT_EQ(textCandidates(*hunt), p.holds);
    EXPECT_EQ(hunt->candidateCount(Encoding::U16le), 16u);
  }
}

TEST(TextScanTest, TheBitmapsFindWhatReadingEveryByteFindsInOrder) {
  // Random soups of numbers, cut into ranges at random: the scan through
  // the bitmaps, both forms at once, against every byte read form by form
  // (the plain path) and put in order of place, then encoding; the records
  // it writes against those hits.
  struct Case {
    const char* name;
    const char* test;
    EncodingSet encodings;
  };
  const Case cases[] = {
      {"any, both forms", "any", kTextEncodings},
      {"any, ASCII", "any", EncodingSet{1} << static_cast<int>(Encoding::Text)},
      {"any, UTF-16LE", "any", EncodingSet{1} << static_cast<int>(Encoding::Text16le)},
      {"a number", "300", kTextEncodings},
      {"a long number", "123456", kTextEncodings},
      {"a number with a fraction", "97.5", kTextEncodings},
      {"a range", "0..1000", kTextEncodings},
      {"a range about 0", "-5..5", kTextEncodings},
  };
  std::mt19937_64 random(381);
  std::vector<std::string> soups;
  // Each with the numbers the tests ask for among the random ones.
  const std::string asked = " 300, 123456\n97.50 -3 0300 97.45 " + wide("300, 97.5 -2 ");
  for (int k = 0; k < 12; ++k)
    soups.push_back(textSoup(random, 150) + asked + textSoup(random, 150) + asked);
  // Longer ones, whose ranges pass over the blocks the scan classes at once.
  for (int k = 0; k < 2; ++k)
    soups.push_back(textSoup(random, 2000) + asked + textSoup(random, 2000) + asked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodingTest tests[kEncodingCount];
    for (const Encoding e : {Encoding::Text, Encoding::Text16le})
      ASSERT_TRUE(compileTest(test(c.test), e, &tests[static_cast<int>(e)]));
    const TextScan fast(tests, c.encodings, false);
    const TextScan plain(tests, c.encodings, true);
    std::size_t found = 0;
    for (const std::string& soup : soups) {
      const TextView view{reinterpret_cast<const unsigned char*>(soup.data()), soup.size(), true,
                          true};
      std::size_t from = 0;
      while (from < soup.size()) {
        // Mostly short ranges, some to the soup's end.
        const std::size_t to =
            random() % 4 == 0
                ? soup.size()
                : std::min(soup.size(), from + 1 + static_cast<std::size_t>(random() % 700));
        SCOPED_TRACE(::testing::Message() << "[" << from << ", " << to << ")");
        TextClasses classes;
        std::vector<TextHit> got, expected;
        fast.find(view, from, to, &classes, &got);
        plain.find(view, from, to, &classes, &expected);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].at, expected[k].at);
          EXPECT_EQ(got[k].encoding, expected[k].encoding);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].value),
                    std::bit_cast<std::uint64_t>(expected[k].value));
        }
        std::vector<unsigned char> records;
        fast.findRecords(view, from, to, 1000, &classes, &records);
        ASSERT_EQ(records.size(), expected.size() * kRecordBytes);
        for (std::size_t k = 0; k < expected.size(); ++k) {
          EXPECT_EQ(loadWord(&records[k * kRecordBytes]),
                    recordKey(1000 + expected[k].at, expected[k].encoding));
          EXPECT_EQ(loadWord(&records[k * kRecordBytes + 8]),
                    std::bit_cast<std::uint64_t>(expected[k].value));
        }
        found += expected.size();
        from = to;
      }
    }
    // Every case finds numbers (and so could lose or repeat some).
    EXPECT_GT(found, 0u);
  }
}

}  // namespace
}  // namespace vantrel
