// The first step's numbers as text, found in the pass over the snapshot
// (or, with bits, by the text step): every whole number that holds the
// test, wherever the blocks, the segments and the scan's words cut the
// snapshot, at its first bytes and its last, in ASCII and UTF-16LE, and the
// same on the plain path and through the bitmaps of a dense step.
#include "engine/hunt/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/hunt/hunt.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

HuntTest test(const std::string& text) {
  std::string problem;
  return *parseHuntTest(text, &problem);
}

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
  // 300 as text across the first MiB's end and at the snapshot's last
  // bytes, and 300 as u16le often enough that a small list limit makes the
  // step keep bits (the text step then reads the numbers as text itself).
  const std::size_t mib = std::size_t{1} << 20;
  std::vector<std::pair<std::size_t, std::string>> texts = {
      {mib - 1, "300"}, {mib - 300, "300"}, {mib + 4097, "300"}, {mib + 9997, "300"}};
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

}  // namespace
}  // namespace vantrel
