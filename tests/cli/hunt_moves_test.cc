// vantrel-hunt following a value whose place moves, run in-process: saves
// whose layout shifts between steps (a record behind a name that grows and
// then shrinks, a zip member behind one that grows), each value's place
// worked out by the test from the file's own layout, the step's summary,
// show's offsets at every step, the report, and write at the value's newest
// place; and a snapshot of unrelated bytes, which keeps nothing beyond what
// holds at equal offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"
#include "tests/cli/hunt_cli_run.h"
#include "tests/support/sample_saves.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::records;
using testing::TempDir;

using Outcome = testing::HuntOutcome;
using testing::haveCommand;
using testing::hunt;
using testing::output;
using testing::run;
using testing::shellQuoted;

std::uint32_t le32(const std::string& b, std::size_t p) {
  std::uint32_t v = 0;
  for (std::size_t k = 4; k-- > 0;) v = v << 8 | static_cast<unsigned char>(b[p + k]);
  return v;
}
std::uint32_t le16(const std::string& b, std::size_t p) {
  return static_cast<unsigned char>(b[p]) |
         static_cast<unsigned>(static_cast<unsigned char>(b[p + 1])) << 8;
}

// The report's line for the candidate, split at its tabs.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find('\t', start)) != std::string::npos; start = at + 1)
    out.push_back(line.substr(start, at - start));
  out.push_back(line.substr(start));
  return out;
}

TEST(HuntMovesTest, FollowsARecordBehindANameThatGrowsAndThenShrinks) {
  TempDir dir;
  std::vector<std::size_t> at1, at2, at3;
  const std::string s1 = dir.write("s1.sav", records({"Ann", "Bob", "Cy"}, {10, 500, 7}, &at1));
  const std::string s2 =
      dir.write("s2.sav", records({"Annabelle", "Bob", "Cy"}, {10, 480, 7}, &at2));
  const std::string s3 = dir.write("s3.sav", records({"Ab", "Bob", "Cy"}, {11, 455, 7}, &at3));
  ASSERT_EQ(at2[1], at1[1] + 6);
  ASSERT_EQ(at3[1], at2[1] - 7);
  const std::string h = dir.file("h");
  Outcome o = hunt({"start", h, s1, "500", "--as", "u32le"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find("moved"), std::string::npos) << o.out;
  o = hunt({"next", h, s2, "480"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("1 candidate in 1 encoding\n1 candidate moved, by +6 bytes\n"),
            std::string::npos)
      << o.out;
  o = hunt({"next", h, s3, "down"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("1 candidate moved, by -7 bytes\n"), std::string::npos) << o.out;

  // show: the newest offset, and the offset at each step where it changed.
  o = hunt({"show", h});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(std::to_string(at3[1]) + "  "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("500 @" + std::to_string(at1[1])), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("480 @" + std::to_string(at2[1])), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("455 @" + std::to_string(at3[1])), std::string::npos) << o.out;

  // The report: the offset in the last snapshot, every step's value known.
  const std::string report = dir.file("report.tsv");
  o = hunt({"show", h, "-o", report});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string text = readFile(report);
  const std::size_t line = text.find("\r\n");
  ASSERT_NE(line, std::string::npos) << text;
  const std::vector<std::string> row =
      fields(text.substr(line + 2, text.find("\r\n", line + 2) - line - 2));
  EXPECT_EQ(row,
            (std::vector<std::string>{"1", std::to_string(at3[1]), "u32le", "500", "480", "455"}));

  // write: at the newest place; the rest of the save as it was.
  o = hunt({"write", h, "9999", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("wrote 9999 at " + std::to_string(at3[1])), std::string::npos) << o.out;
  std::vector<std::size_t> atW;
  EXPECT_EQ(readFile(s3), records({"Ab", "Bob", "Cy"}, {11, 9999, 7}, &atW));

  // undo and the step again: the moves of the step undone go with it.
  ASSERT_EQ(hunt({"undo", h}).status, 0);
  EXPECT_FALSE(testing::fileExists(h + "/step-3.moves"));
}

// The place of a zip member's data and of its CRC-32 in the local header and
// in the central directory, read from the zip's own structure.
struct MemberFields {
  std::size_t localCrc = 0, centralCrc = 0, data = 0;
};

MemberFields fieldsOf(const std::string& zip, const std::string& name) {
  MemberFields f;
  const std::string central("PK\x01\x02", 4);
  for (std::size_t p = zip.find(central); p != std::string::npos && p + 46 <= zip.size();
       p = zip.find(central, p + 4)) {
    const std::uint32_t nameLength = le16(zip, p + 28);
    if (zip.compare(p + 46, nameLength, name) != 0) continue;
    f.centralCrc = p + 16;
    const std::size_t local = le32(zip, p + 42);
    f.localCrc = local + 14;
    f.data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
  }
  return f;
}

TEST(HuntMovesTest, FollowsAStoredZipMemberBehindOneThatGrowsAndWritesItWithBothCrcs) {
  if (!haveCommand("python3") || !haveCommand("unzip")) GTEST_SKIP() << "no python3 and unzip";
  TempDir dir;
  const std::string script = dir.write("save.py", R"(
import sys, zipfile
def save(path, notes, gold):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo("notes.txt", (2026, 1, 1, 12, 0, 0)), notes)
        z.writestr(zipfile.ZipInfo("state.bin", (2026, 1, 1, 12, 0, 0)),
                   bytes(range(256)) * 4 + gold.to_bytes(4, "little") + b"end")
save("s1.zip", "the first notes\n" * 10, 123456)
save("s2.zip", "the first notes, and many more\n" * 40, 123460)
save("s3.zip", "the first notes, and many more\n" * 40, 123470)
)");
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((cd + "python3 save.py").c_str()), 0);
  const std::string z1 = dir.file("s1.zip"), z2 = dir.file("s2.zip"), z3 = dir.file("s3.zip");
  const MemberFields f1 = fieldsOf(readFile(z1), "state.bin");
  const MemberFields f3 = fieldsOf(readFile(z3), "state.bin");
  ASSERT_NE(f1.data, f3.data);  // the member moved
  const std::string h = dir.file("h");
  Outcome o = hunt({"start", h, z1, "123456", "--as", "u32le"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = hunt({"next", h, z2, "123460"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("1 candidate moved, by +" + std::to_string(f3.data - f1.data) + " bytes"),
            std::string::npos)
      << o.out;
  o = hunt({"next", h, z3, "up"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find("moved"), std::string::npos) << o.out;  // this time in place
  o = hunt({"write", h, "777777", "--no-backup"});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("wrote 777777 at " + std::to_string(f3.data + 1024)), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("kept the CRC-32 (little-endian) at " + std::to_string(f3.localCrc)),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("kept the CRC-32 (little-endian) at " + std::to_string(f3.centralCrc)),
            std::string::npos)
      << o.out;
  EXPECT_EQ(std::system(("unzip -tq '" + z3 + "' >/dev/null").c_str()), 0);
  const std::string member = readFile(z3).substr(f3.data + 1024, 4);
  EXPECT_EQ(le32(member, 0), 777777u);
}

// Bytes from a seed, as random as a test needs.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string b(size, '\0');
  for (auto& c : b) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return b;
}

void putLe32(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

TEST(HuntMovesTest, UnrelatedBytesKeepOnlyWhatHoldsAtEqualOffsets) {
  struct Case {
    const char* name;
    bool related;  // the second snapshot is the first with bytes put in front
  };
  for (const Case& c : {Case{"unrelated", false}, Case{"shifted", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string a = noise(4096, 1);
    putLe32(a, 1000, 777777);
    putLe32(a, 3000, 777777);
    std::string b;
    if (c.related) {
      b = noise(64, 9) + a;  // both values 64 bytes on
      putLe32(b, 1064, 777778);
      putLe32(b, 3064, 777778);
    } else {
      b = noise(4160, 2);
      putLe32(b, 1000, 777778);  // the same value, where the first one was
      putLe32(b, 3064, 777778);  // and where the second would be, moved
    }
    const std::string s1 = dir.write("s1.bin", a), s2 = dir.write("s2.bin", b);
    const std::string h = dir.file("h");
    ASSERT_EQ(hunt({"start", h, s1, "777777", "--as", "u32le"}).status, 0);
    const Outcome o = hunt({"next", h, s2, "777778"});
    ASSERT_EQ(o.status, 0) << o.err;
    if (c.related) {
      EXPECT_NE(o.out.find("2 candidates in 1 encoding\n2 candidates moved, by +64 bytes\n"),
                std::string::npos)
          << o.out;
    } else {
      EXPECT_NE(o.out.find("u32le: 1 candidate\n"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("moved"), std::string::npos) << o.out;
      const Outcome show = hunt({"show", h});
      EXPECT_NE(show.out.find("\n  1000  0x3e8  u32le"), std::string::npos) << show.out;
    }
  }
}

}  // namespace
}  // namespace vantrel
