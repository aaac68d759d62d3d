// A hunt with the text encodings beside the others: their candidates, a list
// of their own, come in report order among every kind of step's (every
// offset, bits, a list), by index as by walking; `any` takes every whole
// number; a text list cut short is the hunt damaged.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/hunt/hunt_write.h"
#include "tests/hunt/parsed_test.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

using testing::test;

// Binary bytes with numbers written as text among them, at offsets the test
// knows: each number is preceded and followed by a space.
struct Save {
  std::string bytes;
  std::vector<std::size_t> numbersAt;
};
Save save(const std::vector<std::string>& numbers) {
  Save s;
  for (int k = 0; k < 40; ++k) s.bytes += static_cast<char>(k * 37 % 256 | 0x80);
  for (const std::string& n : numbers) {
    s.bytes += ' ';
    s.numbersAt.push_back(s.bytes.size());
    s.bytes += n;
    s.bytes += " \x90\x91\xA0";
  }
  return s;
}

// Every candidate by index and by walking, which must agree, in report
// order; the text ones' offsets.
void checkOrder(Hunt& hunt, std::vector<std::uint64_t>* textAt) {
  std::vector<std::pair<std::uint64_t, Encoding>> walked;
  ASSERT_TRUE(hunt.eachCandidate(kAllEncodings, ~std::uint64_t{0},
                                 [&](const Candidate& c) {
                                   walked.emplace_back(c.offset, c.encoding);
                                   return true;
                                 })
                  .ok());
  ASSERT_EQ(walked.size(), hunt.candidateCount());
  textAt->clear();
  for (std::uint64_t i = 0; i < walked.size(); ++i) {
    Candidate c;
    ASSERT_TRUE(hunt.candidate(i, &c).ok()) << i;
    ASSERT_EQ(c.offset, walked[i].first) << i;
    ASSERT_EQ(c.encoding, walked[i].second) << i;
    if (i != 0) {
      ASSERT_LT(walked[i - 1], walked[i]) << i;
    }
    if (isTextEncoding(c.encoding)) textAt->push_back(c.offset);
  }
}

TEST(HuntTextEngine, TextCandidatesComeInReportOrderAmongEveryKindOfStep) {
  TempDir dir;
  NullProgress progress;
  const Save s1 = save({"12", "300", "97.5", "-4"});
  std::unique_ptr<Hunt> hunt;
  StepSummary summary;
  // Every offset in the fixed encodings, every whole number as text.
  ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s1", s1.bytes), test("any"), kAllEncodings, 1,
                          progress, {}, &hunt, &summary)
                  .ok());
  EXPECT_EQ(hunt->candidateCount(Encoding::Text), 4u);
  EXPECT_EQ(hunt->candidateCount(Encoding::Text16le), 0u);
  std::vector<std::uint64_t> textAt;
  checkOrder(*hunt, &textAt);
  EXPECT_EQ(textAt, (std::vector<std::uint64_t>(s1.numbersAt.begin(), s1.numbersAt.end())));
  // The same bytes: the fixed candidates as bits beside the copy.
  ASSERT_TRUE(hunt->next(dir.write("s2", s1.bytes), test("same"), progress, &summary).ok());
  EXPECT_EQ(hunt->candidateCount(Encoding::Text), 4u);
  checkOrder(*hunt, &textAt);
  // 300 as text and in whatever else happens to hold it: a list.
  const Save s3 = save({"12", "301", "97.5", "-4"});
  ASSERT_TRUE(hunt->next(dir.write("s3", s3.bytes), test("up"), progress, &summary).ok());
  checkOrder(*hunt, &textAt);
  EXPECT_EQ(textAt, (std::vector<std::uint64_t>{s3.numbersAt[1]}));
  Candidate c;
  for (std::uint64_t i = 0; i < hunt->candidateCount() && c.encoding != Encoding::Text; ++i)
    ASSERT_TRUE(hunt->candidate(i, &c).ok());
  ASSERT_EQ(c.encoding, Encoding::Text);
  EXPECT_EQ(valueText(c.values[0], c.encoding), "300");
  EXPECT_EQ(valueText(c.values[2], c.encoding), "301");
}

TEST(HuntTextEngine, ATextListCutShortIsTheHuntDamaged) {
  TempDir dir;
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary summary;
  const std::string h = dir.file("h");
  ASSERT_TRUE(Hunt::start(h, dir.write("s1", save({"1", "2", "3"}).bytes), test("any"),
                          kTextEncodings, 1, progress, {}, &hunt, &summary)
                  .ok());
  EXPECT_EQ(hunt->candidateCount(), 3u);
  std::filesystem::resize_file(h + "/step-1.text", 16 * 2);
  const HuntResult r = Hunt::open(h, {}, &hunt);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("step-1.text\" is damaged"), std::string::npos) << r.message();
}

TEST(HuntTextEngine, AValueInAFileIsReadAsAStepReadsIt) {
  TempDir dir;
  // "gold=300;" after 200 bytes, then "97.50" in UTF-16LE, then 2 bytes.
  std::string bytes(200, 'x');
  bytes += "gold=300;";
  const std::size_t wide = bytes.size();
  for (const char c : std::string("97.50")) bytes += std::string{c, '\0'};
  bytes += "\x34\x12";
  IoFailure failure;
  const std::unique_ptr<InputFile> in =
      systemFileAccess().openInput(dir.write("f", bytes), &failure);
  ASSERT_TRUE(in);
  struct Case {
    const char* name;
    std::uint64_t offset;
    Encoding encoding;
    std::optional<std::uint64_t> value;
  };
  const auto d = [](double v) {
    return std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(v));
  };
  const Case cases[] = {
      {"a whole number", 205, Encoding::Text, d(300)},
      {"not its last digits", 206, Encoding::Text, std::nullopt},
      {"no number", 3, Encoding::Text, std::nullopt},
      {"in UTF-16LE", wide, Encoding::Text16le, d(97.5)},
      {"not as ASCII", wide, Encoding::Text, d(9)},
      {"a fixed width", bytes.size() - 2, Encoding::U16le, 0x1234},
      {"past the end", bytes.size() - 1, Encoding::U16le, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::uint64_t> value;
    ASSERT_TRUE(valueInFile(*in, c.offset, c.encoding, &value, &failure));
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
}  // namespace vantrel
