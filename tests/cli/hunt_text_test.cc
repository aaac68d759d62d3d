// vantrel-hunt on numbers stored as text, run in-process: saves written by
// Python's json and by its XML writer in UTF-16LE, each value's place worked
// out by the test from the file's own text; only whole numbers held; a
// number typed matching by the digits typed, the relations by the values;
// write replacing the digits (the file growing or shrinking, a checksum
// behind them kept where the bytes went), the program that wrote the save
// reading it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/hunt_cli_run.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::TempDir;
using Outcome = testing::HuntOutcome;
using testing::hunt;

using testing::havePython;

// Runs a Python script with the folder as its working folder.
void python(const TempDir& dir, const std::string& script) {
  // ASSERT_EQ can only stand in a function that returns void, and a failure here leaves this
  // helper alone: the test that called it is marked as failed but carries on with its next line.
  ASSERT_EQ(testing::runPython(dir, script), 0) << script;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The report's second line (the first candidate), split at its tabs (its
// CR dropped: standard output may have turned CR LF into LF).
std::vector<std::string> firstRow(const std::string& report) {
  // The header line is skipped by its newline. A text without a newline is taken whole as the row,
  // since npos + 1 is 0.
  const std::size_t line = report.find('\n');
  // The row's own newline may be missing: the length then comes out larger than what is left, and
  // substr stops at the end.
  std::string row = report.substr(line + 1, report.find('\n', line + 1) - line - 1);
  if (!row.empty() && row.back() == '\r') row.pop_back();
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each turn takes the field before one tab, so empty fields keep their column. The last field
  // has no tab after it and is added below the loop, which means that even an empty row gives one
  // field.
  for (std::size_t at; (at = row.find('\t', start)) != std::string::npos; start = at + 1)
    out.push_back(row.substr(start, at - start));
  out.push_back(row.substr(start));
  return out;
}

TEST(HuntTextTest, FollowsAJsonGoldThroughALongerNameAndAnotherDigitAndWritesIt) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  python(dir, R"(
import json
def save(path, hero, gold):
    items = [{"id": k, "name": "item %d" % k, "price": k * 41, "weight": k / 4}
             for k in range(40)]
    data = {"version": 3, "hero": hero, "gold": gold, "bank": 19990, "level": 12,
            "hp": 97.5, "items": items, "flags": [True, False, None]}
    with open(path, "w") as f:
        json.dump(data, f, indent=2)
save("s1.json", "Bob", 999)
save("s2.json", "Bobby", 1000)
save("s3.json", "Bobby", 1010)
)");
  const std::string s1 = dir.file("s1.json"), s2 = dir.file("s2.json"), s3 = dir.file("s3.json");
  // The key with its quotes, colon and space is 8 bytes long, so this is the place of the number's
  // first digit.
  const auto goldAt = [](const std::string& text) { return text.find("\"gold\": ") + 8; };
  const std::size_t at1 = goldAt(readFile(s1)), at2 = goldAt(readFile(s2));
  // "Bobby" is two letters longer than "Bob" and stands before the gold, so the gold moves by 2.
  // The "+2 bytes" expected of the second step rests on this.
  ASSERT_EQ(at2, at1 + 2);
  const std::string h = dir.file("h");
  // Every encoding: 999 is found as text alone (not in 19990, nor in any
  // price), and the binary encodings find nothing of it.
  Outcome o = hunt({"start", h, s1, "999"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text: 1 candidate\n1 candidate in 1 encoding\n")) << o.out;
  o = hunt({"next", h, s2, "1000"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "1 candidate in 1 encoding\n1 candidate moved, by +2 bytes\n")) << o.out;
  // 1010 is 1000 + 10. The hero's name is the same in s2 and s3, so the gold stays at at2 in this
  // step.
  o = hunt({"next", h, s3, "up:10"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text: 1 candidate\n")) << o.out;

  o = hunt({"show", h});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "999 @" + std::to_string(at1))) << o.out;
  EXPECT_TRUE(has(o.out, "1000 @" + std::to_string(at2))) << o.out;
  const std::string report = dir.file("gold.tsv");
  ASSERT_EQ(hunt({"show", h, "-o", report}).status, 0);
  // The columns are the row's number, the place, the encoding and then one value for each step.
  // The place is the one in the latest save, at2, not at1 where the hunt began.
  EXPECT_EQ(firstRow(readFile(report)),
            (std::vector<std::string>{"1", std::to_string(at2), "text", "999", "1000", "1010"}));

  // The write goes to the save of the last step, s3.json: 1010 becomes 12345, four digits become
  // five. The two saves differed in the gold alone, so the script can put 12345 into s2's data and
  // ask that the whole documents be equal.
  o = hunt({"write", h, "12345", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  EXPECT_TRUE(has(o.out, "wrote 12345 at " + std::to_string(at2) + " (0x"));
  EXPECT_TRUE(has(o.out, " as text, the file grows by 1 byte\n")) << o.out;
  python(dir, R"(
import json
a = json.load(open("s2.json"))
b = json.load(open("s3.json"))
assert b["gold"] == 12345, b["gold"]
a["gold"] = 12345
assert a == b
)");
  // Shorter digits shrink it.
  o = hunt({"next", h, s3, "12345"});
  // This step reads the rewritten s3.json, so the hunt's latest value is 12345 when the next write
  // compares the file with it. Putting 7 in place of five digits then takes 4 bytes away.
  ASSERT_EQ(o.status, 0) << o.err;
  o = hunt({"write", h, "7", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  EXPECT_TRUE(has(o.out, "the file shrinks by 4 bytes\n")) << o.out;
  python(dir, R"(
import json
assert json.load(open("s3.json"))["gold"] == 7
)");
}

TEST(HuntTextTest, FindsAndWritesTheGoldOfAUtf16XmlSave) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  // The utf-16-le codec writes no byte order mark, so the script puts FF FE in front itself, and
  // the check at the end of the test cuts these two bytes off before it parses the text.
  python(dir, R"(
import xml.etree.ElementTree as ET
def save(path, hero, gold):
    root = ET.Element("save", version="3")
    ET.SubElement(root, "hero").text = hero
    ET.SubElement(root, "gold").text = str(gold)
    for k in range(30):
        ET.SubElement(root, "item", id=str(k), price=str(k * 37)).text = "item %d" % k
    with open(path, "wb") as f:
        f.write(b"\xff\xfe")
        f.write(ET.tostring(root, encoding="unicode").encode("utf-16-le"))
save("s1.xml", "Ada", 300)
save("s2.xml", "Adalbertina", 3000)
)");
  const std::string s1 = dir.file("s1.xml"), s2 = dir.file("s2.xml");
  const std::string h = dir.file("h");
  // "text" asks for both text encodings, one byte or two bytes to a character; only the second
  // finds the gold here. No price comes near 300: the multiples of 37 around it are 296 and 333.
  Outcome o = hunt({"start", h, s1, "300", "--as", "text"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text16le: 1 candidate\n1 candidate in 1 encoding\n")) << o.out;
  o = hunt({"next", h, s2, "up"});
  ASSERT_EQ(o.status, 0) << o.err;
  // "Adalbertina" has 8 letters more than "Ada", and each takes two bytes, which makes 16.
  EXPECT_TRUE(has(o.out, "1 candidate moved, by +16 bytes\n")) << o.out;
  o = hunt({"write", h, "42", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  // 3000 to 42 is two digits fewer, at two bytes each.
  EXPECT_TRUE(has(o.out, " as text16le, the file shrinks by 4 bytes\n")) << o.out;
  python(dir, R"(
import xml.etree.ElementTree as ET
text = open("s2.xml", "rb").read()[2:].decode("utf-16-le")
root = ET.fromstring(text)
assert root.find("gold").text == "42", root.find("gold").text
assert root.find("hero").text == "Adalbertina"
items = root.findall("item")
assert [int(i.get("price")) for i in items] == [k * 37 for k in range(30)]
)");
}

// How many text candidates a first step on `text` leaves for `test`.
std::uint64_t textCandidates(const TempDir& dir, const std::string& text, const std::string& test) {
  // The counter gives each call its own hunt folder and save, so one test can call this many times
  // with the same TempDir.
  static int n = 0;
  const std::string number = std::to_string(++n);
  const std::string h = dir.file(std::string("h").append(number));
  const Outcome o =
      hunt({"start", h, dir.write(std::string("f").append(number), text), test, "--as", "text"});
  // Status 1 is read as a step that left no candidate, so there is no count to parse; other
  // failures are caught by the check below.
  if (o.status == 1) return 0;
  EXPECT_EQ(o.status, 0) << o.err;
  // The last " candidate" stands in the closing line, such as "1 candidate in 1 encoding", which
  // counts over both text encodings. The number runs from the start of that line up to this place.
  const std::size_t at = o.out.rfind(" candidate");
  std::size_t from = o.out.rfind('\n', at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  return std::stoull(o.out.substr(from, at - from));
}

TEST(HuntTextTest, HoldsOnlyWholeNumbersAndMatchesByTheDigitsTyped) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* test;
    std::uint64_t candidates;
  };
  // A typed number stands for the values that round to it at its last digit, the lower end
  // included and the upper one not. So 300 takes 299.5 up to but not 300.5, and 97.5 takes 97.45
  // up to but not 97.55. A range such as 10..20 includes both ends. Spelling does not count: +007
  // and 7.0e0 are both 7.
  const Case cases[] = {
      {"inside longer runs of digits", "a=1300 b=3001 c=13001 d=300.5", "300", 0},
      {"whole, among them", "a=1300 b=300 c=3001", "300", 1},
      {"a version string holds no number", "v1.300.2 v300.1.1", "300", 0},
      {"the exponent's digits are not a number", "x=1e300 y=2E+300", "300", 0},
      {"a date's parts, not a negative one", "2020-05-05", "-5", 0},
      {"a sign after an equals sign", "x=-5", "-5", 1},
      {"97.5 holds 97.45", "hp=97.45;", "97.5", 1},
      {"and 97.50, 97.54999", "hp=97.50; mp=97.54999", "97.5", 2},
      {"not 97.55", "hp=97.55;", "97.5", 0},
      {"nor 97.4499", "hp=97.4499;", "97.5", 0},
      {"97 holds 96.5 up to 97.5", "a=96.5 b=97.49 c=97.5 d=96.49", "97", 2},
      {"a range takes its ends", "a=10 b=20 c=20.0001 d=9.99", "10..20", 2},
      {"leading zeros and a plus", "a=+007 b=7.0e0", "7", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textCandidates(dir, c.text, c.test), c.candidates);
  }
}

TEST(HuntTextTest, NumbersAcrossTheScansPiecesAreWholeAsAnywhere) {
  TempDir dir;
  // The first step reads the snapshot a MiB at a time: numbers across that
  // edge, and a longer number whose last digits start the next piece.
  constexpr std::size_t kEdge = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t at;
    const char* text;
    std::uint64_t candidates;
  };
  // With "1300" at kEdge - 1 the second piece begins with "300", and with "3001" at kEdge - 3 the
  // first piece ends with "300"; a scan that forgot the digit on the other side would count them.
  // 299.7 is split after its 2 and matches because it lies in 299.5 to 300.5.
  const Case cases[] = {
      {"ending at the edge", kEdge - 3, "300", 1}, {"across it", kEdge - 2, "300", 1},
      {"starting at it", kEdge, "300", 1},         {"1300 across it", kEdge - 1, "1300", 0},
      {"3001 across it", kEdge - 3, "3001", 0},    {"a fraction across it", kEdge - 1, "299.7", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler is a letter, so the text put in holds the only digits. It replaces as many bytes
    // as it has, which keeps the size and the edges where they are.
    std::string bytes(2 * kEdge + 10, 'x');
    bytes.replace(c.at, std::string(c.text).size(), c.text);
    EXPECT_EQ(textCandidates(dir, bytes, "300"), c.candidates);
  }
}

TEST(HuntTextTest, RelationsCompareTheValuesAndAnyTakesEveryNumber) {
  TempDir dir;
  const std::string h = dir.file("h");
  // Three numbers: 12 that goes up, 5 down, 97.5 written again as 97.50.
  Outcome o =
      hunt({"start", h, dir.write("s1", "gold=12 mana=5 hp=97.5\n"), "any", "--as", "text"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text: 3 candidates\n")) << o.out;
  const std::string s2 = dir.write("s2", "gold=13 mana=4 hp=97.50\n");
  o = hunt({"next", h, s2, "same"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text: 1 candidate\n")) << o.out;
  // Undo takes the step back, so each relation is tried on the same three candidates of the first
  // step.
  ASSERT_EQ(hunt({"undo", h}).status, 0);
  o = hunt({"next", h, s2, "up"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = hunt({"show", h, "-o", "-"});
  // "gold=" is 5 bytes long, which puts the 12 at 5; the 5 after "mana=" is at 13 in the same way.
  EXPECT_EQ(firstRow(o.out), (std::vector<std::string>{"1", "5", "text", "12", "13"})) << o.out;
  ASSERT_EQ(hunt({"undo", h}).status, 0);
  o = hunt({"next", h, s2, "down:1"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = hunt({"show", h, "-o", "-"});
  EXPECT_EQ(firstRow(o.out), (std::vector<std::string>{"1", "13", "text", "5", "4"})) << o.out;
}

TEST(HuntTextTest, AnyOnASnapshotOfMillionsOfNumbersDropsTheTextEncodingsAndSaysSo) {
  TempDir dir;
  // 2^20 + 1 numbers: "7 7 7 ...".
  std::string many(2 * ((std::size_t{1} << 20) + 1), ' ');
  for (std::size_t k = 0; k < many.size(); k += 2) many[k] = '7';
  const std::string h = dir.file("h");
  // u8 is asked for as well, so the hunt still has an encoding to go on with when the text ones
  // are dropped, and the start ends with 0.
  Outcome o = hunt({"start", h, dir.write("s", many), "any", "--as", "text,u8"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "note: more than 1048576 numbers as text: text, text16le dropped"))
      << o.out;
  // The note has "text: " in the middle of its line; the newline in front limits this check to a
  // line that begins with it.
  EXPECT_FALSE(has(o.out, "\ntext: ")) << o.out;
  EXPECT_FALSE(testing::fileExists(h + "/step-1.text"));
  // One fewer is every one of them.
  o = hunt({"start", dir.file("h2"), dir.write("s2", many.substr(0, many.size() - 4)), "any",
            "--as", "text"});
  // The 4 bytes cut off are two numbers with their spaces: 1048577 less 2 is 1048575, which is
  // within the limit the note names.
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "text: 1048575 candidates\n")) << o.out;
}

TEST(HuntTextTest, WriteKeepsACrcBehindTheTextThatGrows) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  // A text save with a CRC-32 of everything before it at its end, as zlib
  // computes it, little-endian.
  python(dir, R"(
import zlib
def save(path, gold):
    body = ("[hero]\nname=Bob\ngold=%d\nlevel=12\n" % gold).encode() * 1
    body += b"padding that stays the same from save to save\n" * 4
    open(path, "wb").write(body + zlib.crc32(body).to_bytes(4, "little"))
save("s1.ini", 998)
save("s2.ini", 999)
)");
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, dir.file("s1.ini"), "998", "--as", "text"}).status, 0);
  // 998 and 999 have the same number of digits, so the trailer is at the same place in both saves
  // and only the write moves it.
  Outcome o = hunt({"next", h, dir.file("s2.ini"), "999"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = hunt({"write", h, "1000", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  EXPECT_TRUE(has(o.out, "the file grows by 1 byte\n")) << o.out;
  // 1000 is one digit longer than 999, so the trailer moves on by one byte and must be computed
  // over the longer body. The script checks it with zlib on the last 4 bytes of the file.
  EXPECT_TRUE(has(o.out, "kept the CRC-32 (little-endian)")) << o.out;
  python(dir, R"(
import zlib
data = open("s2.ini", "rb").read()
body, crc = data[:-4], int.from_bytes(data[-4:], "little")
assert b"gold=1000\n" in body, body
assert zlib.crc32(body) == crc
)");
}

TEST(HuntTextTest, RefusesWhatTextCannotHoldAndAFileThatChanged) {
  TempDir dir;
  const std::string h = dir.file("h");
  const std::string s = dir.write("s", "gold=300\n");
  ASSERT_EQ(hunt({"start", h, s, "300", "--as", "text"}).status, 0);
  Outcome o = hunt({"write", h, "1e50", "--no-backup"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(has(o.err, "does not fit 5:text")) << o.err;
  // The save is rewritten behind the hunt's back: the place still holds a whole number, but not
  // the 300 that step 1 saw, so the write must refuse and leave the file as it is.
  dir.write("s", "gold=301\n");
  o = hunt({"write", h, "9", "--no-backup"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(has(o.err, "as text it is 301, step 1 saw 300")) << o.err;
  EXPECT_EQ(readFile(s), "gold=301\n");
  // set is refused for text encodings, and its message has to name write, the command that can
  // change the file's length.
  o = hunt({"set", s, "5", "1", "--as", "text"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(has(o.err, "write")) << o.err;
}

}  // namespace
}  // namespace vantrel
