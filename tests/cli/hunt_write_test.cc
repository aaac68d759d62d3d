// vantrel-hunt write, sums and restore, run in-process: scripted writes into
// files real programs wrote, each ending with that program reading the new
// value (a PNG's width by ImageMagick, a stored zip member by unzip, a git
// index by git, an SQLite database by sqlite3), into saves made here with
// their checksums, and the refusals, which change nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"
#include "engine/sums/checksum.h"
#include "tests/cli/hunt_cli_run.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

// "s0", "s1", ...: a snapshot's name (built without std::to_string, whose
// inlined copy GCC 12 misreads as overlapping in the 32-bit build).
std::string snapshotName(int k) {
  std::string name = "s0";
  name[1] = static_cast<char>('0' + k);
  return name;
}

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

using Outcome = testing::HuntOutcome;
using testing::haveCommand;
using testing::hunt;
using testing::output;
using testing::run;
using testing::shellQuoted;

Bytes bytesOf(const std::string& path) {
  const std::string text = readFile(path);
  return Bytes(text.begin(), text.end());
}

// Steps through `files` with the values given, the first a start.
void steps(const std::string& h, const std::vector<std::string>& files,
           const std::vector<std::string>& values, std::vector<std::string> startOptions = {}) {
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::vector<std::string> args = {k == 0 ? "start" : "next", h, files[k], values[k]};
    if (k == 0) args.insert(args.end(), startOptions.begin(), startOptions.end());
    const Outcome o = hunt(args);
    ASSERT_EQ(o.status, 0) << files[k] << ": " << o.err << o.out;
  }
}

void putBe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
  for (int k = 0; k < width; ++k)
    b[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * (width - 1 - k)));
}

// A save of random bytes (the same in every version) with `value` at `at`.
Bytes save(std::size_t size, std::size_t at, std::uint64_t value, int width) {
  Bytes b(size);
  std::uint32_t x = 12345;
  for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  putBe(b, at, value, width);
  return b;
}

void sealCrc32Trailer(Bytes& b) {
  putBe(b, b.size() - 4, sumValue(SumAlgorithm::Crc32, {b.data(), b.size() - 4}), 4);
}

TEST(HuntWriteTest, WritesAPngWidthThatImageMagickReads) {
  if (!haveCommand("convert") || !haveCommand("identify")) GTEST_SKIP() << "no ImageMagick";
  TempDir dir;
  const char* widths[] = {"123", "200", "301"};
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    files.push_back(dir.file("i" + std::to_string(k) + ".png"));
    run(std::string("convert -size ") + widths[k] + "x45 xc:red PNG:" + shellQuoted(files.back()));
  }
  const std::string h = dir.file("h");
  steps(h, files, {"123", "200", "301"});
  const Outcome sums = hunt({"sums", h});
  EXPECT_EQ(sums.status, 0) << sums.err;
  EXPECT_NE(sums.out.find("CRC-32 (big-endian) at 29 (0x1d) over 12..28"), std::string::npos)
      << sums.out;
  const Outcome w = hunt({"write", h, "300", "16:u32be"});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out,
            "wrote 300 at 16 (0x10) as u32be\n"
            "kept the CRC-32 (big-endian) at 29 (0x1d) over 12..28\n"
            "the original is kept as " +
                files[2] + ".bak\n");
  EXPECT_EQ(output("identify -ping -format '%w' " + shellQuoted(files[2]) + " 2>&1"), "300");
}

TEST(HuntWriteTest, WritesAStoredZipMemberThatUnzipReads) {
  if (!haveCommand("zip") || !haveCommand("unzip")) GTEST_SKIP() << "no zip and unzip";
  TempDir dir;
  std::vector<std::string> zips;
  const std::uint64_t golds[] = {1000, 1200, 1500};
  for (int k = 0; k < 3; ++k) {
    Bytes member = save(40, 8, golds[k], 4);
    dir.write("save.bin", member);
    zips.push_back(dir.file("z" + std::to_string(k) + ".zip"));
    // The same time stamp in every version: only the gold and its CRCs change.
    run("cd " + shellQuoted(dir.path().string()) +
        " && touch -d '2026-01-01 12:00:00' save.bin && zip -q -0 -X " + shellQuoted(zips.back()) +
        " save.bin");
  }
  const std::string h = dir.file("h");
  steps(h, zips, {"1000", "1200", "1500"});
  const Outcome w = hunt({"write", h, "9999"});
  ASSERT_EQ(w.status, 0) << w.err << w.out;
  // The member's CRC-32 in its local header and again in the central directory.
  EXPECT_NE(w.out.find("kept the CRC-32 (little-endian) at 14 (0xe)"), std::string::npos) << w.out;
  EXPECT_EQ(std::count(w.out.begin(), w.out.end(), '\n'), 4) << w.out;
  run("unzip -tq " + shellQuoted(zips[2]) + " >/dev/null");
  const std::string member = output("unzip -p " + shellQuoted(zips[2]) + " save.bin");
  ASSERT_EQ(member.size(), 40u);
  EXPECT_EQ(static_cast<unsigned char>(member[10]) << 8 | static_cast<unsigned char>(member[11]),
            9999);
}

TEST(HuntWriteTest, WritesAGitIndexEntryThatGitReads) {
  if (!haveCommand("git")) GTEST_SKIP() << "no git";
  TempDir dir;
  const std::string repo = dir.file("repo");
  run("git init -q " + shellQuoted(repo));
  std::vector<std::string> indexes;
  const int sizes[] = {100, 150, 200};
  for (int k = 0; k < 3; ++k) {
    dir.write("repo/f", std::string(static_cast<std::size_t>(sizes[k]), 'x'));
    run("cd " + shellQuoted(repo) + " && git add f");
    indexes.push_back(dir.file("index" + std::to_string(k)));
    run("cp " + shellQuoted(repo + "/.git/index") + " " + shellQuoted(indexes.back()));
  }
  const std::string h = dir.file("h");
  steps(h, indexes, {"100", "150", "200"});
  // The entry's size: 4 bytes big-endian, 36 bytes into the entry at 12.
  const Outcome w = hunt({"write", h, "4242", "48:u32be", "--file", repo + "/.git/index"});
  ASSERT_EQ(w.status, 0) << w.err << w.out;
  EXPECT_NE(w.out.find("kept the SHA-1 at "), std::string::npos) << w.out;
  const std::string debug = output("cd " + shellQuoted(repo) + " && git ls-files --debug 2>&1");
  EXPECT_NE(debug.find("size: 4242"), std::string::npos) << debug;
  EXPECT_EQ(debug.find("corrupt"), std::string::npos) << debug;
}

TEST(HuntWriteTest, WritesAnSqliteDatabaseThatSqliteReads) {
  if (!haveCommand("sqlite3")) GTEST_SKIP() << "no sqlite3";
  TempDir dir;
  const std::string db = dir.file("game.db");
  run("sqlite3 " + shellQuoted(db) +
      " \"create table hero(name text, gold integer); insert into hero values('Ada', 1000);\"");
  std::vector<std::string> files;
  const char* golds[] = {"1000", "1200", "1500"};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) run("sqlite3 " + shellQuoted(db) + " \"update hero set gold = " + golds[k] + ";\"");
    files.push_back(dir.file("s" + std::to_string(k)));
    run("cp " + shellQuoted(db) + " " + shellQuoted(files.back()));
  }
  const std::string h = dir.file("h");
  steps(h, files, {"1000", "1200", "1500"});
  const Outcome w = hunt({"write", h, "9999", "--file", db});
  ASSERT_EQ(w.status, 0) << w.err << w.out;
  EXPECT_EQ(w.out.find("kept the"), std::string::npos) << "SQLite keeps no checksum: " << w.out;
  EXPECT_EQ(
      output("sqlite3 " + shellQuoted(db) + " 'select gold from hero; pragma integrity_check;'"),
      "9999\nok\n");
}

// Saves made here: the checksum, where it is, and the value's place.
TEST(HuntWriteTest, KeepsTheChecksumsOfSavesMadeHere) {
  struct Case {
    const char* name;
    std::size_t gold;
    std::vector<std::size_t> copies;  // other places of the same value
    void (*seal)(Bytes&);
    const char* kept;  // the line expected, or ""
  };
  const Case cases[] = {
      {"a CRC-32 trailer",
       1000,
       {},
       [](Bytes& b) { sealCrc32Trailer(b); },
       "kept the CRC-32 (big-endian) at 4092 (0xffc) over 0..4091\n"},
      {"an Adler-32 header over the rest",
       1000,
       {},
       [](Bytes& b) {
         putBe(b, 0, sumValue(SumAlgorithm::Adler32, {b.data() + 4, b.size() - 4}), 4);
       },
       "kept the Adler-32 (big-endian) at 0 (0x0) over 4..4095\n"},
      {"an MD5 at the start",
       1000,
       {},
       [](Bytes& b) {
         computeSum(SumAlgorithm::Md5, SumOrder::Bytes, {b.data() + 16, b.size() - 16}, b.data());
       },
       "kept the MD5 at 0 (0x0) over 16..4095\n"},
      {"two copies of one value under a CRC-32",
       1000,
       {3000},
       [](Bytes& b) { sealCrc32Trailer(b); },
       "kept the CRC-32 (big-endian) at 4092 (0xffc) over 0..4091\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> files;
    const std::uint64_t golds[] = {300, 250, 400};
    for (int k = 0; k < 3; ++k) {
      Bytes b = save(4096, c.gold, golds[k], 2);
      for (std::size_t at : c.copies) putBe(b, at, golds[k], 2);
      c.seal(b);
      files.push_back(dir.write(snapshotName(k), b));
    }
    const std::string h = dir.file("h");
    steps(h, files, {"300", "250", "400"}, {"--as", "u16be"});
    const Outcome w = hunt({"write", h, "9999"});
    ASSERT_EQ(w.status, 0) << w.err << w.out;
    std::string expected = "wrote 9999 at " + std::to_string(c.gold) + " (0x3e8) as u16be\n";
    for (std::size_t at : c.copies) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%zx", at);
      expected += "wrote 9999 at " + std::to_string(at) + " (" + hex + ") as u16be\n";
    }
    expected += std::string(c.kept) + "the original is kept as " + files[2] + ".bak\n";
    EXPECT_EQ(w.out, expected);
    // What a program that checks its save computes, done here anew.
    Bytes want = bytesOf(files[2] + ".bak");
    putBe(want, c.gold, 9999, 2);
    for (std::size_t at : c.copies) putBe(want, at, 9999, 2);
    c.seal(want);
    EXPECT_EQ(bytesOf(files[2]), want);
    // restore puts the original back, and then there is no backup left.
    const Outcome r = hunt({"restore", files[2]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "restored " + files[2] + " from " + files[2] + ".bak\n");
    EXPECT_FALSE(testing::fileExists(files[2] + ".bak"));
    EXPECT_EQ(hunt({"restore", files[2]}).status, 2);
  }
}

TEST(HuntWriteTest, RefusalsNameTheCauseAndChangeNothing) {
  TempDir dir;
  // 3-byte values where u24be and i24be are both left; a CRC-32 trailer.
  std::vector<std::string> files;
  const std::uint64_t values[] = {100000, 200000, 300000};
  for (int k = 0; k < 3; ++k) {
    Bytes b = save(4096, 2000, values[k], 3);
    sealCrc32Trailer(b);
    files.push_back(dir.write(snapshotName(k), b));
  }
  const std::string h = dir.file("h");
  steps(h, files, {"100000", "200000", "300000"}, {"--as", "u24be,i24be,u16be"});
  const std::string before = readFile(files[2]);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"a value too wide for every encoding named",
       {"write", h, "99999999", "2000:u24be"},
       "99999999 does not fit 2000:u24be"},
      {"a value one candidate at the offset cannot hold",
       {"write", h, "9999999"},
       "9999999 does not fit 2000:i24be"},
      {"an offset that is no candidate", {"write", h, "5", "2001"}, "2001 is not a candidate left"},
      {"an encoding not left there",
       {"write", h, "5", "2000:u16be"},
       "2000:u16be is not a candidate left (at 2000 (0x7d0): u24be, i24be)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = hunt(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(readFile(files[2]), before);
    EXPECT_FALSE(testing::fileExists(files[2] + ".bak"));
  }
  // Naming the candidate is the way on.
  const Outcome named = hunt({"write", h, "9999999", "2000:u24be", "--no-backup"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out,
            "wrote 9999999 at 2000 (0x7d0) as u24be\n"
            "kept the CRC-32 (big-endian) at 4092 (0xffc) over 0..4091\n");

  // The file changed since the last step: write names the candidate.
  const Outcome changed = hunt({"write", h, "5", "2000:u24be"});
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("no longer holds the values of step 3: at 2000 (0x7d0) as u24be it "
                             "is 9999999, step 3 saw 300000"),
            std::string::npos)
      << changed.err;
}

TEST(HuntWriteTest, EncodingsThatWouldWriteDifferentBytesAreRefused) {
  TempDir dir;
  std::vector<std::string> files;
  // 0x0101, 0x0202, 0x0303: little- and big-endian read the same.
  const std::uint64_t values[] = {257, 514, 771};
  for (int k = 0; k < 3; ++k)
    files.push_back(dir.write(snapshotName(k), save(512, 100, values[k], 2)));
  const std::string h = dir.file("h");
  steps(h, files, {"257", "514", "771"}, {"--as", "u16le,u16be"});
  const Outcome o = hunt({"write", h, "1000"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("at 100 (0x64), u16le and u16be would write 1000 as different bytes"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(hunt({"write", h, "1000", "100:u16le", "--no-backup"}).status, 0);
}

TEST(HuntWriteTest, AChecksumItCannotWorkOutIsWrittenOnlyWithNoSums) {
  TempDir dir;
  std::vector<std::string> files;
  const std::uint64_t values[] = {300, 250, 400};
  for (int k = 0; k < 3; ++k) {
    Bytes b = save(1024, 500, values[k], 2);
    // A CRC-32 of a secret and the save: no scheme gives it.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>("key"), 3);
    crc = crc32(crc, b.data(), 1020);
    putBe(b, 1020, crc, 4);
    files.push_back(dir.write(snapshotName(k), b));
  }
  const std::string h = dir.file("h");
  steps(h, files, {"300", "250", "400"}, {"--as", "u16be"});
  const std::string before = readFile(files[2]);
  const Outcome refused = hunt({"write", h, "9999"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("bytes 1020..1023 (0x3fc)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--no-sums"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(files[2]), before);
  const Outcome sums = hunt({"sums", h});
  EXPECT_EQ(sums.status, 0);
  EXPECT_NE(sums.out.find("bytes 1020..1023 (0x3fc) changed between steps like a checksum"),
            std::string::npos)
      << sums.out;
  const Outcome forced = hunt({"write", h, "9999", "--no-sums", "--no-backup"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out,
            "wrote 9999 at 500 (0x1f4) as u16be\n"
            "not kept (--no-sums): bytes 1020..1023 (0x3fc), which changed between steps like a "
            "checksum the hunt cannot work out\n");
}

}  // namespace
}  // namespace vantrel
