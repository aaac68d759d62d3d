// vantrel-hunt's command line, run in-process: every malformed command line
// refused with one line and nothing created, the exit status, and scripted
// hunts through files that real programs wrote (a database of the SQLite
// library, PNG and BMP images from ImageMagick).
#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"
#include "tests/cli/hunt_cli_run.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::TempDir;

using Outcome = testing::HuntOutcome;
using testing::haveCommand;
using testing::hunt;
using testing::output;
using testing::run;
using testing::shellQuoted;

// The paths of all files and folders under dir, at any depth. As a set, two listings compare equal
// whatever order the walk takes. It sees names only, so a test that cares about contents must read
// the files as well.
std::set<std::string> listing(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    names.insert(entry.path().string());
  return names;
}

TEST(HuntCliTest, MalformedArgumentsAreOneLineAndCreateNothing) {
  TempDir dir;
  const std::string save = dir.write("save", std::string(16, '\x05'));
  const std::string h = dir.file("h");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mention;
  };
  const Case cases[] = {
      {"nothing", {}, "name what to do"},
      {"unknown verb", {"find", h}, "'find' is not a verb"},
      {"start without a test", {"start", h, save}, "start HUNT FILE TEST: too few operands"},
      {"start with too much", {"start", h, save, "1", "2"}, "too many operands ('2')"},
      {"a test that is none", {"start", h, save, "abc"}, "'abc': not a test"},
      {"start with a relation", {"start", h, save, "same"}, "start has no previous value"},
      {"next with any", {"next", h, save, "any"}, "'any' is only for start"},
      {"a range upside down", {"start", h, save, "5..1"}, "first number is more"},
      {"nan", {"start", h, save, "nan"}, "nan equals no value"},
      {"an unknown encoding", {"start", h, save, "1", "--as", "u16"}, "'u16' is not an encoding"},
      {"an empty encoding", {"start", h, save, "1", "--as=u8,"}, "an empty name"},
      {"align 3", {"start", h, save, "1", "--align", "3"}, "--align '3': must be 1, 2, 4 or 8"},
      {"-j 0", {"start", h, save, "1", "-j0"}, "-j '0': the number of threads"},
      {"an option twice", {"start", h, save, "1", "--as", "u8", "--as=i8"}, "--as is given twice"},
      {"an option without a value", {"start", h, save, "1", "--as"}, "--as needs a value"},
      {"an unknown option", {"start", h, save, "1", "--fast"}, "unknown option '--fast'"},
      {"an option of another verb",
       {"next", h, save, "1", "--align", "2"},
       "--align is not an option of next"},
      {"show --limit", {"show", h, "--limit", "x"}, "--limit 'x'"},
      {"show -o empty", {"show", h, "-o", ""}, "-o: the value is empty"},
      {"undo with two", {"undo", h, h}, "too many operands"},
      {"an empty hunt", {"start", "", save, "1"}, "HUNT is an empty path"},
      // '-' is a stream everywhere else: a hunt's folder cannot be one.
      {"start in '-'", {"start", "-", save, "1"}, "HUNT '-': a hunt is kept in a folder"},
      {"next in '-'", {"next", "-", save, "same"}, "HUNT '-': a hunt is kept in a folder"},
      {"show of '-'", {"show", "-", "-o", "-"}, "HUNT '-': a hunt is kept in a folder"},
      {"undo in '-'", {"undo", "-"}, "HUNT '-': a hunt is kept in a folder"},
      {"set without --as", {"set", save, "0", "1"}, "set needs --as ENCODING"},
      {"set with a group", {"set", save, "0", "1", "--as", "int"}, "not a group"},
      {"set a bad offset", {"set", save, "-1", "1", "--as", "u8"}, "OFFSET '-1'"},
      {"set 256 in u8", {"set", save, "0", "256", "--as", "u8"}, "u8 cannot hold it"},
      {"set -1 in u16le", {"set", save, "0", "-1", "--as", "u16le"}, "u16le cannot hold it"},
      {"set 1.5 in i32be", {"set", save, "0", "1.5", "--as", "i32be"}, "i32be cannot hold it"},
      {"set 1e400 in u8", {"set", save, "0", "1e400", "--as", "u8"}, "u8 cannot hold it"},
      {"set 1e-400 in f64le",
       {"set", save, "0", "1e-400", "--as", "f64le"},
       "f64le cannot hold it"},
  };
  const std::set<std::string> before = listing(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = hunt(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::size_t firstEnd = o.err.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << o.err;
    const std::string first = o.err.substr(0, firstEnd);
    EXPECT_EQ(first.rfind("vantrel-hunt: ", 0), 0u) << first;
    EXPECT_NE(first.find(c.mention), std::string::npos) << first;
    EXPECT_EQ(o.err.substr(firstEnd + 1), "Try 'vantrel-hunt --help' for more information.\n");
    EXPECT_EQ(listing(dir), before);
    EXPECT_FALSE(std::filesystem::exists("-")) << "a folder '-' was made where the test runs";
    EXPECT_EQ(readFile(save), std::string(16, '\x05'));
  }
}

TEST(HuntCliTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = hunt({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vantrel-hunt start HUNT FILE TEST"), std::string::npos);
  EXPECT_EQ(help.err, "");
  // --version is expected to take effect even after a verb and an operand.
  const Outcome version = hunt({"show", "x", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vantrel-hunt ", 0), 0u);
}

TEST(HuntCliTest, StepsPrintWhatIsLeftAndExitOneWhenNothingIs) {
  TempDir dir;
  std::string s1(32, '\x00'), s2(32, '\x00');
  s1[9] = 100;
  s2[9] = 90;
  const std::string f1 = dir.write("s1", s1), f2 = dir.write("s2", s2), h = dir.file("h");
  Outcome o = hunt({"start", h, f1, "100", "--as", "u8,i8,u16le"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "u8/i8: 1 candidate\nu16le: 1 candidate\n3 candidates in 3 encodings\n");
  o = hunt({"start", h, f1, "100"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("exists"), std::string::npos) << o.err;
  o = hunt({"next", h, f2, "up"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "no candidate left (before this step: u8, i8, u16le); undo takes this step back\n");
  o = hunt({"show", h});
  EXPECT_EQ(o.status, 1);
  o = hunt({"undo", h});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("back at step 1"), std::string::npos) << o.out;
  o = hunt({"next", h, f2, "down:10"});
  EXPECT_EQ(o.status, 0);
  o = hunt({"show", h, "--limit", "1"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(
      o.out.find("Offset  Hex  Encoding  Step1  Step2\n     9  0x9  u8          100     90\n"),
      std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("... and 2 more"), std::string::npos) << o.out;
  o = hunt({"show", h, "-o", dir.file("r.tsv")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(readFile(dir.file("r.tsv")),
            "##\tOffset\tEncoding\tStep1\tStep2\r\n"
            "1\t9\tu8\t100\t90\r\n2\t9\ti8\t100\t90\r\n3\t9\tu16le\t100\t90\r\n");
  o = hunt({"next", dir.file("s1"), f2, "same"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("is not a hunt"), std::string::npos) << o.err;
  // A number past 64 bits, in hex as in decimal, is one no integer encoding
  // holds: the step drops them and says so.
  for (const char* number : {"0x10000000000000000", "18446744073709551616"}) {
    SCOPED_TRACE(number);
    const std::string big = dir.file(std::string("big") + number);
    o = hunt({"start", big, f1, number, "--as", "u64le,i64be"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, std::string("cannot hold ") + number +
                         ", dropped: u64le, i64be\nno candidate left; start again replaces this "
                         "hunt\n");
  }
}

// Numbers typed with more digits than a double holds, each found where the
// file holds the value it stands for, through the whole step (the fast
// scan's anchors included), and the values next to it not found.
TEST(HuntCliTest, ANumberWithAnyDigitsFindsTheValueItStandsFor) {
  struct Case {
    const char* number;
    const char* encoding;
    std::uint64_t raw;        // the value the file holds
    std::uint64_t neighbour;  // a value beside it the number does not stand for
  };
  const Case cases[] = {
      {"10000000000000000", "f64le", 0x4341C37937E08000ull, 0x4341C37937E08001ull},
      {"1700000000000000000", "f64be", 0x43B7979CFE362A00ull, 0x43B7979CFE362A01ull},
      {"100000000000000000000", "f64le", 0x4415AF1D78B58C40ull, 0x4415AF1D78B58C41ull},
      {"0.10000000000000001", "f64le", 0x3FB999999999999Aull, 0x3FB999999999999Bull},
      {"-1.0388275116163742e-168", "f64be", 0x9D0F5D2D010B105Dull, 0x9D0F5D2D010B105Eull},
      {"340282346638528859811704183484516925440", "f32le", 0x7F7FFFFFull, 0x7F7FFFFEull},
      {"340282346638528859811704183484516925440", "f64le", 0x47EFFFFFE0000000ull,
       0x47EFFFFFE0000001ull},
      {"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589"
       "558632766878171540458953514382464234321326889464182768467546703537516986049910576551282"
       "076245490090389328944075868508455133942304583236903222948165808559332123348274797826204"
       "144723168738177180919299881250404026184124858368",
       "f64le", 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFEull},
      {"9007199254740993.0", "u64le", 9007199254740993ull, 9007199254740992ull},
      {"9007199254740993", "i64be", 9007199254740993ull, 9007199254740994ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " as " + c.encoding);
    const bool big = c.encoding[3] == 'b' || c.encoding[4] == 'b';
    const int width = c.encoding[1] == '3' ? 4 : 8;
    auto bytes = [&](std::uint64_t raw) {
      std::string b(static_cast<std::size_t>(width), '\0');
      for (int k = 0; k < width; ++k)
        b[static_cast<std::size_t>(big ? width - 1 - k : k)] = static_cast<char>(raw >> (8 * k));
      return b;
    };
    TempDir dir;
    // The value at 8, its neighbour at 24.
    const std::string save =
        dir.write("save", std::string(8, '\x11') + bytes(c.raw) +
                              std::string(static_cast<std::size_t>(16 - width), '\x11') +
                              bytes(c.neighbour) + std::string(8, '\x11'));
    const Outcome o = hunt({"start", dir.file("h"), save, c.number, "--as", c.encoding});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, std::string(c.encoding) + ": 1 candidate\n1 candidate in 1 encoding\n");
    const Outcome shown = hunt({"show", dir.file("h")});
    EXPECT_NE(shown.out.find("\n     8  0x8  " + std::string(c.encoding)), std::string::npos)
        << shown.out;
  }
}

#ifndef _WIN32
// set replaces the file by a new one: a hard link to it keeps the old bytes,
// and the output says so; a file with one name gets no such note.
TEST(HuntCliTest, SetSaysThatOtherNamesKeepTheOldBytes) {
  TempDir dir;
  const std::string f = dir.write("save", std::string(8, '\x01'));
  Outcome o = hunt({"set", f, "0", "2", "--as", "u8"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "set 0 (0x0) of " + f + " to 2 as u8; the original is kept as " + f + ".bak\n");
  ASSERT_EQ(::link(f.c_str(), dir.file("other").c_str()), 0);
  o = hunt({"set", f, "0", "3", "--as", "u8"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "set 0 (0x0) of " + f + " to 3 as u8; the original is kept as " + f +
                       ".bak.1; the file's 1 other name (a hard link) keeps the old bytes\n");
  EXPECT_EQ(readFile(dir.file("other")), std::string("\x02\x01\x01\x01\x01\x01\x01\x01"));
  EXPECT_EQ(readFile(f), std::string("\x03\x01\x01\x01\x01\x01\x01\x01"));
}
#endif

// show's --limit and --as, in the table and in the report: a dense hunt
// (every offset after any) written with --limit 3 has three lines, and
// --as lists only those encodings, in both.
TEST(HuntCliTest, ShowTakesLimitAndEncodingsInTheTableAndTheReport) {
  TempDir dir;
  std::string bytes(4096, '\0');
  bytes[12] = 44;
  const std::string save = dir.write("save", bytes), h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, save, "any"}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string report;
  };
  const Case cases[] = {
      {"three lines",
       {"--limit", "3"},
       "##\tOffset\tEncoding\tStep1\r\n1\t0\tu8\t0\r\n2\t0\ti8\t0\r\n3\t0\tu16le\t0\r\n"},
      {"no line", {"--limit", "0"}, ""},
      {"two encodings",
       {"--as", "i8,f64be", "--limit", "4"},
       "##\tOffset\tEncoding\tStep1\r\n1\t0\ti8\t0\r\n2\t0\tf64be\t0\r\n"
       "3\t1\ti8\t0\r\n4\t1\tf64be\t0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"show", h, "-o", dir.file("r.tsv")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = hunt(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile(dir.file("r.tsv")), c.report);
  }
  // Without --limit the report has every candidate: one line per offset and
  // encoding that fits.
  ASSERT_EQ(hunt({"show", h, "-o", dir.file("all.tsv"), "--as", "u32be"}).status, 0);
  const std::string all = readFile(dir.file("all.tsv"));
  EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')), 1u + 4093u);

  Outcome o = hunt({"show", h, "--as", "u8", "--limit", "2"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(
      o.out,
      "Step1: any in " + save +
          "\nOffset  Hex  Encoding  Step1\n     0  0x0  u8            0\n"
          "     1  0x1  u8            0\n... and 4094 more (show -o REPORT lists them all)\n");
  // Encodings without candidates: nothing listed, and which ones have some.
  ASSERT_EQ(hunt({"next", h, save, "44", "--as", "u8"}).status, 2);  // next takes no --as
  ASSERT_EQ(hunt({"next", h, save, "44"}).status, 0);
  o = hunt({"show", h, "--as", "f32le"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("no candidate in f32le (candidates in u8, i8"), std::string::npos) << o.out;
  o = hunt({"show", h, "--as", "f32le", "-o", dir.file("none.tsv")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(readFile(dir.file("none.tsv")), "");
}

// Typos are undone: a start that finds nothing is begun anew by the next
// start in its folder (a hunt with candidates never is), a step that finds
// nothing says undo takes it back, a step on a hunt already empty says so,
// and an empty snapshot, and the same snapshot given twice, get a note.
TEST(HuntCliTest, AStepThatFindsNothingCanBeTakenBackOrBegunAnew) {
  TempDir dir;
  std::string bytes(32, '\0');
  bytes[9] = 100;
  const std::string save = dir.write("save", bytes), h = dir.file("h");
  Outcome o = hunt({"start", h, save, "1000", "--as", "u8"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "cannot hold 1000, dropped: u8\nno candidate left; start again replaces this hunt\n");
  o = hunt({"start", h, save, "100", "--as", "u8,u16le"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "note: \"" + h +
                       "\" held a hunt whose only step found nothing: replaced\n"
                       "u8: 1 candidate\nu16le: 1 candidate\n2 candidates in 2 encodings\n");
  o = hunt({"show", h});
  EXPECT_NE(o.out.find("Step1: 100 in"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("1000"), std::string::npos) << o.out;
  // A hunt with candidates is never replaced.
  o = hunt({"start", h, save, "7"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("exists: a new hunt needs a new folder"), std::string::npos) << o.err;

  std::string other = bytes;
  other[20] = 1;  // not the same snapshot as the step before (which gets a note)
  const std::string again = dir.write("again", other);
  o = hunt({"next", h, again, "99"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "no candidate left (before this step: u8, u16le); undo takes this step back\n");
  o = hunt({"next", h, save, "100"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "note: the hunt had no candidate left before this step (none since step 2)\n"
            "no candidate left; undo takes this step back\n");
  ASSERT_EQ(hunt({"undo", h}).status, 0);
  ASSERT_EQ(hunt({"undo", h}).status, 0);

  const std::string empty = dir.write("empty", "");
  o = hunt({"next", h, empty, "same"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("note: the snapshot is empty: it holds no value\n"), std::string::npos)
      << o.out;

  // The same snapshot given twice in a row (the program had not saved
  // anew): a note, and none once the file has changed.
  const std::string h2 = dir.file("h2");
  ASSERT_EQ(hunt({"start", h2, save, "100", "--as", "u8"}).status, 0);
  o = hunt({"next", h2, save, "same"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "note: the snapshot holds the same bytes as step 1's: the file has not changed since\n"
            "u8: 1 candidate\n1 candidate in 1 encoding\n");
  o = hunt({"next", h2, again, "same"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find("note:"), std::string::npos) << o.out;
}

// A table longer than what is printed at once: every row, in order, the
// columns as wide as their widest cell (the last offset's).
TEST(HuntCliTest, ALongTableIsPrintedWholeAndInOrder) {
  TempDir dir;
  // With "any" and u8 each of the 12000 bytes is a candidate. The limit of 11999 below leaves out
  // just one, so both the long table and the closing line are put to the test.
  const std::string f = dir.write("s", std::string(12000, '\x07'));
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, f, "any", "--as", "u8"}).status, 0);
  const Outcome o = hunt({"show", h, "--limit", "11999"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> lines;
  // Split by hand rather than with getline, which would accept a last line without its newline;
  // here that fails.
  for (std::size_t at = 0; at < o.out.size();) {
    const std::size_t end = o.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(o.out.substr(at, end - at));
    at = end + 1;
  }
  // Two lines stand before the rows, the second of them the column heads, and one line closes the
  // table.
  ASSERT_EQ(lines.size(), 2u + 11999u + 1u);
  EXPECT_EQ(lines[1], "Offset  Hex     Encoding  Step1");
  for (std::size_t i = 0; i < 11999; ++i) {
    char expected[64];
    // Offset is 6 wide, like its head. Hex is 6 wide as well: "0x" and up to four digits, padded
    // on the right, since offset 11999 is 0x2edf. Offset 9 gives "0x9" and three blanks before the
    // gap.
    std::snprintf(expected, sizeof expected, "%6zu  0x%-4zx  u8            7", i, i);
    // An ASSERT, so that a shifted table is reported at its first wrong row and not thousands of
    // times.
    ASSERT_EQ(lines[2 + i], expected) << i;
  }
  EXPECT_EQ(lines.back(), "... and 1 more (show -o REPORT lists them all)");
}

// A name that holds a newline or a control byte stays on its own line,
// escaped, wherever the program prints it.
TEST(HuntCliTest, ANameCannotSplitALine) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names hold no control bytes";
#endif
  TempDir dir;
  // The name holds a newline, a tab and an escape byte. The value 5 stands at offset 0 alone, so
  // one candidate goes through both steps.
  const std::string f = dir.write("a\nfake: line\t\033[2J", std::string("\x05\x06", 2));
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, f, "5", "--as", "u8"}).status, 0);
  ASSERT_EQ(hunt({"next", h, f, "same"}).status, 0);
  // The name as it must be printed: each doubled backslash here is one backslash in the output, so
  // the newline shows as the two characters \n and the escape byte as \033.
  const std::string shown = dir.file("a\\nfake: line\\t\\033[2J");
  // show must come first, as undo takes step 2 away. Both outputs are searched for step 1's test,
  // 5, because that step is still there after the undo.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", h}, std::vector<std::string>{"undo", h}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = hunt(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(": 5 in " + shown + "\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\nfake"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\033'), std::string::npos) << o.out;
  }
}

// show -o writes its report anywhere but over the hunt's own files or a
// step's snapshot, however the path is spelled.
TEST(HuntCliTest, AReportNeverReplacesTheHuntOrASnapshot) {
  TempDir dir;
  // Both saves hold the same bytes, so "same" keeps every offset and the hunt gets two steps with
  // different snapshot files.
  const std::string s1 = dir.write("s1", std::string("\x05\x06\x07\x08", 4));
  const std::string s2 = dir.write("s2", std::string("\x05\x06\x07\x08", 4));
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, s1, "any", "--as", "u8"}).status, 0);
  ASSERT_EQ(hunt({"next", h, s2, "same"}).status, 0);
#ifndef _WIN32
  // A hard link is the same file under a second name. Comparing paths cannot show that, even once
  // they are resolved; the files themselves have to be compared.
  std::filesystem::create_hard_link(s1, dir.file("another name"));
#endif
  struct Case {
    std::string report;
    std::string mention;
  };
  // report.tsv does not exist yet and is refused as well: the whole folder is closed to reports,
  // not just the files in it. The path through ".." resolves to s2 because h exists as a folder by
  // now.
  const Case cases[] = {
      {h + "/hunt.txt", "is in the hunt's folder"},
      {h + "/step-1.data", "is in the hunt's folder"},
      {h + "/lock", "is in the hunt's folder"},
      {h + "/report.tsv", "is in the hunt's folder"},
      {s1, "is the snapshot of step 1"},
      {h + "/../s2", "is the snapshot of step 2"},
#ifndef _WIN32
      {dir.file("another name"), "is the snapshot of step 1"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const std::set<std::string> before = listing(dir);
    // The listing shows only that no file came or went, so the contents of the hunt and of both
    // snapshots are compared separately.
    const std::string state = readFile(h + "/hunt.txt");
    const Outcome o = hunt({"show", h, "-o", c.report});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.mention), std::string::npos) << o.err;
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(readFile(h + "/hunt.txt"), state);
    EXPECT_EQ(readFile(s1), std::string("\x05\x06\x07\x08", 4));
    EXPECT_EQ(readFile(s2), std::string("\x05\x06\x07\x08", 4));
  }
  // The same command with an ordinary path succeeds, which shows that the refusals above came from
  // the path alone.
  const Outcome o = hunt({"show", h, "-o", dir.file("r.tsv")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(dir.file("r.tsv"))
                .rfind("##\tOffset\tEncoding\tStep1\tStep2\r\n1\t0\tu8\t5\t5\r\n", 0),
            0u);
}

// What a signal does to the program: the step, or the set, stops; the hunt
// stays at its step, the file as it was, and nothing is left behind.
TEST(HuntCliTest, AStopLeavesTheHuntAndTheFileAsTheyWere) {
  TempDir dir;
  const std::string f1 = dir.write("s1", std::string(20000, '\x07'));
  const std::string f2 = dir.write("s2", std::string(20000, '\x07'));
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, f1, "any", "--as", "u8"}).status, 0);
  const std::string state = readFile(h + "/hunt.txt");
  // The flag is set before the call, as if the signal had already arrived. The test needs no
  // handler and no timing.
  const volatile std::sig_atomic_t stop = 1;
  // "same" needs the value from the previous step and "7" does not, so both kinds of step are
  // stopped. Either would have kept all 20000 offsets if it had run through.
  for (const std::string test : {"same", "7"}) {
    SCOPED_TRACE(test);
    const Outcome o = hunt({"next", h, f2, test}, &stop);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("previous step"), std::string::npos) << o.err;
    EXPECT_EQ(readFile(h + "/hunt.txt"), state);
    // A stopped step must take its lock away, and step 2 may leave a file under neither name,
    // since the hunt still stands at step 1.
    EXPECT_FALSE(std::filesystem::exists(h + "/lock"));
    EXPECT_FALSE(std::filesystem::exists(h + "/step-2.bits"));
    EXPECT_FALSE(std::filesystem::exists(h + "/step-2.list"));
  }
  // The limit is above the 20000 candidates, so it asks for the whole table. Stopped, it must
  // print nothing at all, and the report must not exist even in part.
  for (const std::vector<std::string>& show :
       {std::vector<std::string>{"show", h, "--limit", "100000"},
        std::vector<std::string>{"show", h, "-o", dir.file("r.tsv")}}) {
    SCOPED_TRACE(show.back());
    const Outcome o = hunt(show, &stop);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.tsv")));
  }
  // Taken after the shows and right before set, which otherwise leaves a .bak file beside its
  // target. An equal listing afterwards means that no backup or temporary file remains.
  const std::set<std::string> before = listing(dir);
  const Outcome set = hunt({"set", f1, "3", "9", "--as", "u8"}, &stop);
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("is as it was"), std::string::npos) << set.err;
  EXPECT_EQ(readFile(f1), std::string(20000, '\x07'));
  EXPECT_EQ(listing(dir), before);
  // The same step without the flag goes through, so the stopped ones left a hunt that can go on.
  EXPECT_EQ(hunt({"next", h, f2, "same"}).status, 0);
}

// The program itself, held up writing a long table to a pipe nobody reads:
// the first signal asks it to stop, a second one ends it at once, by that
// signal, whatever it was doing.
TEST(HuntCliTest, ASecondSignalEndsTheProgramAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals";
#else
  TempDir dir;
  // A row of the table takes 32 bytes with its newline, so 40000 rows are about 1.28 million
  // bytes, far more than a pipe usually holds. The writer has to block.
  const std::string f = dir.write("s", std::string(40000, '\x07'));
  const std::string h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, f, "any", "--as", "u8"}).status, 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int pipeEnds[2];
    // The parent keeps the read end open without reading from it. If it were closed, the program's
    // writes would raise SIGPIPE and it could end by that signal instead of the one under test.
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A signal ignored by the test's own parent, as nohup does with SIGHUP, stays ignored
      // through fork and exec. The defaults are put back so that each run starts alike.
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      dup2(pipeEnds[1], 1);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(VANTREL_HUNT_PROGRAM, VANTREL_HUNT_PROGRAM, "show", h.c_str(), "--limit", "40000",
            static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit skips the exit handlers and stream buffers that the
      // child copied from the test process, which would otherwise run or be written twice.
      _exit(127);
    }
    close(pipeEnds[1]);
    // Until the pipe is full (a guard, not a measure).
    int held = 0;
    // Up to 1000 waits of 10 ms, so about 10 seconds. 4096 waiting bytes show that the program has
    // started and is writing its table.
    for (int wait = 0; wait < 1000 && held < 4096; ++wait) {
      if (ioctl(pipeEnds[0], FIONREAD, &held) != 0) held = 0;
      if (held < 4096) usleep(10000);
    }
    EXPECT_GE(held, 4096) << "the table never reached the pipe";
    // Time for the program to fill the rest of the pipe and block in its write.
    usleep(50000);
    kill(child, signal);
    // The pause lets the first signal be delivered by itself. Two pending signals of the same
    // number merge into one, and the program would then see only a request to stop.
    usleep(100000);
    kill(child, signal);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. The loop gives it about 5
    // seconds, so a program that ignores the signals fails the test instead of hanging it.
    for (int wait = 0; wait < 500 && ended == 0; ++wait) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    // SIGKILL cannot be caught, so the blocking wait returns and the child is reaped. `ended`
    // stays 0, which the check below reports.
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(pipeEnds[0]);
    EXPECT_NE(ended, 0) << "two signals did not end the program";
    // Death by the signal itself is required; a normal exit, whatever its status, fails here.
    // WTERMSIG has a meaning only after this test.
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    }
  }
#endif
}

// A step killed at any moment (kill -9), or ended by two signals at once,
// leaves no lock in the way: after two signals there is none, and after a
// kill the next step takes over the lock of the process that is gone,
// saying so, and goes through.
TEST(HuntCliTest, AKilledStepLeavesNoLockInTheWay) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals";
#else
  TempDir dir;
  std::string bytes(3 << 20, '\0');
  std::uint32_t x = 99;
  for (char& c : bytes) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string f1 = dir.write("s1", bytes);
  bytes[1000] = static_cast<char>(bytes[1000] + 1);
  const std::string f2 = dir.write("s2", bytes), h = dir.file("h");
  ASSERT_EQ(hunt({"start", h, f1, "any", "--as", "u8,u16le,i32be,f64le"}).status, 0);
  auto child = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(VANTREL_HUNT_PROGRAM, VANTREL_HUNT_PROGRAM, "next", h.c_str(), f2.c_str(), "same",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  auto backToTheStart = [&] {
    while (hunt({"undo", h}).status == 0) {
    }
  };
  // How long a whole step takes here, to stop one within it.
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  const pid_t first = child();
  ASSERT_GT(first, 0);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
  backToTheStart();
  std::mt19937 random(35);
  int takenOver = 0;
  for (int round = 0; round < 40; ++round) {
    const bool twoSignals = round % 3 == 2;
    SCOPED_TRACE("round " + std::to_string(round) + (twoSignals ? ", two signals" : ", kill -9"));
    const pid_t pid = child();
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(took * 6 / 5 + 1)));
    if (twoSignals) {
      kill(pid, SIGINT);
      usleep(2000);
      kill(pid, SIGINT);
    } else {
      kill(pid, SIGKILL);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (twoSignals) {
      EXPECT_FALSE(std::filesystem::exists(h + "/lock"))
          << "two signals left the lock"
          << (std::filesystem::exists(h + "/lock/owner") ? "" : " (no owner)") << " status "
          << status;
    }
    const bool left = std::filesystem::exists(h + "/lock");
    const bool ownerless = left && !std::filesystem::exists(h + "/lock/owner");
    if (ownerless) {
      // Killed between making the lock and writing its owner: left alone
      // while it is new, taken over once old.
      EXPECT_EQ(hunt({"next", h, f2, "same"}).status, 2);
      std::filesystem::last_write_time(
          h + "/lock", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    const Outcome o = hunt({"next", h, f2, "same"});
    EXPECT_EQ(o.status, 0) << o.err;
    if (left) {
      EXPECT_NE(o.out.find(ownerless ? "note: took over a lock without an owner"
                                     : "note: took over the lock of process " +
                                           std::to_string(pid) + ", which is gone\n"),
                std::string::npos)
          << o.out;
      ++takenOver;
    }
    EXPECT_FALSE(std::filesystem::exists(h + "/lock"));
    backToTheStart();
  }
  std::cout << "locks taken over after 40 stops: " << takenOver << "\n";
#endif
}

// Lines that cannot reach standard output (a full disk) are a failure with
// its reason, exit 2, whatever the verb; a step is kept all the same.
TEST(HuntCliTest, LinesThatCannotBeWrittenAreAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full";
#else
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string f = dir.write("s", std::string(64, '\x07'));
  const std::string h = dir.file("h");
  const std::string program = VANTREL_HUNT_PROGRAM;
  struct Case {
    std::string args;
    std::size_t steps;  // after it
    int status;         // 1 for --help, as GNU programs end
  };
  const Case cases[] = {
      {"start '" + h + "' '" + f + "' 7 --as u8", 1, 2},
      {"next '" + h + "' '" + f + "' same", 2, 2},
      {"show '" + h + "'", 2, 2},
      {"show '" + h + "' -o -", 2, 2},
      {"undo '" + h + "'", 1, 2},
      {"--help", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command =
        "'" + program + "' " + c.args + " >/dev/full 2>'" + dir.file("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string err = readFile(dir.file("err"));
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    const Outcome shown = hunt({"show", h});
    EXPECT_NE(shown.out.find("Step" + std::to_string(c.steps) + ":"), std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find("Step" + std::to_string(c.steps + 1) + ":"), std::string::npos)
        << shown.out;
  }
#endif
}

// The first report line's offset, for `encoding`.
std::string offsetIn(const std::string& report, const std::string& encoding) {
  // The tabs on both sides make the match a whole cell. In "1\t16\tu32be\t123" the match is at 4,
  // the tab before it at 1, and the text between them is "16". An encoding that is absent gives an
  // empty string.
  const std::size_t at = report.find("\t" + encoding + "\t");
  if (at == std::string::npos) return "";
  const std::size_t start = report.rfind('\t', at - 1) + 1;
  return report.substr(start, at - start);
}

TEST(HuntCliTest, FindsTheGoldAndHealthOfAnSqliteDatabase) {
  if (!haveCommand("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  TempDir dir;
  const std::string db = dir.file("game.db");
  run("sqlite3 " + shellQuoted(db) +
      " \"create table hero(name text, gold integer, health real);"
      " insert into hero values('Ada', 1000, 97.5);\"");
  run("cp " + shellQuoted(db) + " " + shellQuoted(dir.file("s1")));
  run("sqlite3 " + shellQuoted(db) + " \"update hero set gold = 1200, health = 96.25;\"");
  run("cp " + shellQuoted(db) + " " + shellQuoted(dir.file("s2")));
  run("sqlite3 " + shellQuoted(db) + " \"update hero set gold = 1500;\"");
  run("cp " + shellQuoted(db) + " " + shellQuoted(dir.file("s3")));

  const std::string gold = dir.file("gold");
  EXPECT_EQ(hunt({"start", gold, dir.file("s1"), "1000"}).status, 0);
  EXPECT_EQ(hunt({"next", gold, dir.file("s2"), "1200"}).status, 0);
  const Outcome last = hunt({"next", gold, dir.file("s3"), "1500"});
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.out, "u16be/i16be: 1 candidate\n2 candidates in 2 encodings\n");
  const Outcome report = hunt({"show", gold, "-o", dir.file("gold.tsv")});
  ASSERT_EQ(report.status, 0);
  const std::string offset = offsetIn(readFile(dir.file("gold.tsv")), "u16be");
  ASSERT_FALSE(offset.empty());
  const Outcome set = hunt({"set", db, offset, "9999", "--as", "i16be"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(testing::fileExists(db + ".bak"));
  run("test \"$(sqlite3 " + shellQuoted(db) + " 'select gold from hero;')\" = 9999");

  const std::string health = dir.file("health");
  EXPECT_EQ(hunt({"start", health, dir.file("s1"), "97.5", "--as", "float"}).status, 0);
  const Outcome down = hunt({"next", health, dir.file("s2"), "96.25"});
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.out, "f64be: 1 candidate\n1 candidate in 1 encoding\n");
}

std::string imageName(int k, const char* suffix) {
  std::string name = "i";
  name += std::to_string(k);
  name += '.';
  name += suffix;
  return name;
}

TEST(HuntCliTest, FindsTheWidthOfPngAndBmpImagesInBothByteOrders) {
  if (!haveCommand("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* format;  // ImageMagick's prefix and the file's suffix
    const char* suffix;
    const char* align;
    const char* encoding;
    const char* offset;
  };
  // PNG: the width is the 4-byte big-endian field at 16; BMP: the 4-byte
  // little-endian field at 18, which --align 4 would miss.
  const Case cases[] = {{"PNG", "png", "1", "u32be", "16"}, {"BMP3", "bmp", "2", "i32le", "18"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    const char* widths[] = {"123", "200", "301"};
    for (int k = 0; k < 3; ++k)
      run(std::string("convert -size ") + widths[k] + "x45 xc:red " + c.format + ":" +
          shellQuoted(dir.file(imageName(k, c.suffix))));
    const std::string h = dir.file("h");
    EXPECT_EQ(
        hunt({"start", h, dir.file(imageName(0, c.suffix)), "123", "--align", c.align}).status, 0);
    EXPECT_EQ(hunt({"next", h, dir.file(imageName(1, c.suffix)), "200"}).status, 0);
    EXPECT_EQ(hunt({"next", h, dir.file(imageName(2, c.suffix)), "301"}).status, 0);
    ASSERT_EQ(hunt({"show", h, "-o", dir.file("r.tsv")}).status, 0);
    EXPECT_EQ(offsetIn(readFile(dir.file("r.tsv")), c.encoding), c.offset);
  }
}

}  // namespace
}  // namespace vantrel
