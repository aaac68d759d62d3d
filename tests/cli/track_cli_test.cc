// vantrel-track's command line, run in-process: how arguments are read, every
// malformed one refused with one line and no report, the exit status, and
// the same bytes as vantrel-compare where both programs can answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/track_app.h"
#include "tests/cli/help_check.h"
#include "tests/support/memory_files.h"

namespace vantrel {
namespace {

using testing::MemoryFileAccess;

// Runs vantrel-track against files held in memory and compares its exit status, error text and
// report bytes with exact expected values. Most tests take a MemoryFileAccess from saves(), pass
// it through track() and runProgram(), and get back an Outcome with the status and the captured
// standard error. The reports stay behind in the MemoryFileAccess, so a test must keep that object
// and read them from it after the run. One test goes to parseTrackArguments directly to look at
// the parsed request, and the last one also runs runCli on the same files to compare the two
// programs.
struct Outcome {
  // -1 is none of the statuses 0, 1 and 2 that the tests expect, so an Outcome that was not filled
  // in cannot pass for a finished run.
  int status = -1;
  std::string err;
};

// Takes args by value because argv needs writable strings that live until the program returns.
// Standard output is not captured here; a test that wants it captures it around the call, as
// HelpAndVersion does.
template <typename Program>
Outcome runProgram(Program program, const char* name, std::vector<std::string> args,
                   MemoryFileAccess& access) {
  // The name must go in before argv is built: inserting moves the strings, which would leave
  // pointers taken earlier dangling.
  args.insert(args.begin(), name);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  Outcome o;
  o.status = program(static_cast<int>(argv.size()), argv.data(), access);
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

// Changes the run makes to files stay in the caller's access, which is where the tests look for
// reports.
Outcome track(std::vector<std::string> args, MemoryFileAccess& access) {
  return runProgram(
      [](int argc, char** argv, FileAccess& files) { return runTrackCli(argc, argv, files); },
      "vantrel-track", std::move(args), access);
}

// Read as two-byte little-endian values, a.sav starts 300, 300 and b.sav starts 250, 300, so the
// pair falls at offset 0 and stays the same at offset 2. The last four bytes are the floats 1 and
// 0.5. Several expected reports below are worked out from these bytes, so changing one changes
// them too.
MemoryFileAccess saves() {
  MemoryFileAccess access;
  // The length 8 is needed because the data holds zero bytes: built from the pointer alone, this
  // string would end after four bytes.
  access.files["a.sav"] = std::string("\x2C\x01\x2C\x01\x00\x00\x80\x3F", 8);
  access.files["b.sav"] = std::string("\xFA\x00\x2C\x01\x00\x00\x00\x3F", 8);
  return access;
}

TEST(TrackCliTest, MalformedArgumentsAreOneLineAndCreateNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mention;  // what the message must say
  };
  // Many number rows sit just past a limit: 18446744073709551616 is 2^64, -129 is one below the
  // signed byte's -128, and 0x8000 is 32768, one above 32767, so hex is read as a number and not
  // as a signed bit pattern. down:256 is one over 255, the distance from 0 to 255. Where an option
  // is given twice in two spellings, as with -w 2 --width=2, the message names the later spelling.
  const Case cases[] = {
      {"no width", {"a.sav", "1"}, "-w N is required"},
      {"width 5", {"-w", "5", "a.sav", "1"}, "-w '5': the width must be 1, 2, 3, 4 or 8"},
      {"width without a value", {"a.sav", "1", "-w"}, "-w needs a value"},
      // An option given twice is refused alike, whatever it is.
      {"width twice", {"-w", "2", "-w", "2", "a.sav", "1"}, ": -w is given twice"},
      {"width twice, spelled two ways",
       {"-w", "2", "--width=2", "a.sav", "1"},
       ": --width is given"},
      {"signed twice",
       {"-w", "2", "--signed", "--signed", "a.sav", "1"},
       ": --signed is given twice"},
      {"float twice", {"-w", "4", "--float", "a.sav", "1", "--float"}, ": --float is given twice"},
      {"big-endian twice",
       {"-w", "2", "--big-endian", "--big-endian", "a.sav", "1"},
       ": --big-endian is given twice"},
      {"align twice", {"-w", "2", "--align", "2", "--align=2", "a.sav", "1"}, ": --align is given"},
      {"within twice",
       {"-w", "2", "--within", "r", "--within", "r", "a.sav", "1"},
       ": --within is given twice"},
      {"report twice", {"-w", "2", "-o", "x.txt", "a.sav", "1"}, ": -o is given twice"},
      {"threads twice", {"-w", "2", "-j", "2", "-j2", "a.sav", "1"}, ": -j is given twice"},
      {"a value given to a flag",
       {"-w", "2", "--signed=1", "a.sav", "1"},
       "--signed takes no value"},
      {"unknown option", {"-w", "2", "--fast", "a.sav", "1"}, "unknown option '--fast'"},
      {"float of width 2", {"-w", "2", "--float", "a.sav", "1"}, "--float needs -w 4 or -w 8"},
      {"float and signed", {"-w", "4", "--float", "--signed", "a.sav", "1"}, "exclude each other"},
      {"align 3", {"-w", "2", "--align", "3", "a.sav", "1"}, "--align '3': must be 1, 2, 4 or 8"},
      {"align 16", {"-w", "2", "--align=16", "a.sav", "1"}, "--align '16'"},
      {"no file", {"-w", "2"}, "name at least one FILE"},
      {"a file without its test", {"-w", "2", "a.sav", "1", "b.sav"}, "FILE 'b.sav' has no TEST"},
      {"unknown test word",
       {"-w", "2", "a.sav", "1", "b.sav", "dwn"},
       "TEST2 'dwn': not a number, any, same, changed, up, down, up:N or down:N"},
      {"a relation first",
       {"-w", "2", "a.sav", "down", "b.sav", "1"},
       "TEST1 'down': the first file's test is a number or any"},
      {"up:N first", {"-w", "2", "a.sav", "up:3"}, "the first file's test is a number or any"},
      {"too large for the width",
       {"-w", "1", "a.sav", "300"},
       "'300': does not fit a 1-byte unsigned value (0 to 255)"},
      {"too large for 64 bits",
       {"-w", "8", "a.sav", "18446744073709551616"},
       "does not fit a 8-byte unsigned value"},
      {"too small for signed",
       {"-w", "1", "--signed", "a.sav", "-129"},
       "'-129': does not fit a 1-byte signed value (-128 to 127)"},
      {"too large for signed", {"-w", "2", "--signed", "a.sav", "0x8000"}, "(-32768 to 32767)"},
      {"negative unsigned", {"-w", "2", "a.sav", "-1"}, "'-1': a negative number needs --signed"},
      {"a fraction without --float",
       {"-w", "4", "a.sav", "2.5"},
       "'2.5': a fraction or an exponent needs --float"},
      {"an exponent without --float", {"-w", "4", "--signed", "a.sav", "1e3"}, "needs --float"},
      {"not a number", {"-w", "4", "a.sav", "12ab"}, "'12ab': not a number"},
      {"hex float", {"-w", "4", "--float", "a.sav", "0x10"}, "0x hex is for integer values"},
      {"a malformed float that holds 0x",
       {"-w", "4", "--float", "a.sav", "10x5"},
       "TEST1 '10x5': not a number"},
      {"two signs", {"-w", "4", "--signed", "a.sav", "+-1"}, "'+-1': not a number"},
      {"float out of range",
       {"-w", "4", "--float", "a.sav", "1e39"},
       "'1e39': does not fit a 4-byte float"},
      {"nan as a number", {"-w", "8", "--float", "a.sav", "nan"}, "nan equals no value"},
      {"up:N with --float",
       {"-w", "4", "--float", "a.sav", "any", "b.sav", "up:3"},
       "'up:3': up:N and down:N need an integer type"},
      {"up: without N", {"-w", "2", "a.sav", "any", "b.sav", "up:"}, "'up:': N must be a number"},
      {"down:N past the width",
       {"-w", "1", "a.sav", "any", "b.sav", "down:256"},
       "'down:256': N is over 255, the most 1-byte values differ by"},
      {"a negative N", {"-w", "2", "a.sav", "any", "b.sav", "up:-1"}, "N must be a number"},
      {"an empty report path", {"-w", "2", "-o", "", "a.sav", "1"}, ": -o: the value is empty"},
      {"an empty --within path",
       {"-w", "2", "--within", "", "a.sav", "1"},
       ": --within: the value is empty"},
      {"an option as the --within report",
       {"-w", "2", "a.sav", "1", "--within", "-d"},
       ": --within: expects a value, not the option '-d'"},
      {"no threads", {"-w", "2", "-j", "0", "a.sav", "1"}, "-j '0': the number of threads"},
      {"too many threads", {"-w", "2", "-j", "65", "a.sav", "1"}, "must be 1 to 64"},
      {"threads not a number", {"-w", "2", "--threads=2x", "a.sav", "1"}, ": --threads '2x'"},
      {"threads without a value", {"-w", "2", "a.sav", "1", "-j"}, "-j needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set of files for each case, so that a report made by one case cannot be blamed on
    // the next.
    MemoryFileAccess access = saves();
    auto args = c.args;
    // Every other case gets a valid report path in front, which would show up in access.files if
    // the run created it. The case "report twice" depends on this, as its own args hold just one
    // -o. The case left out has its own empty -o, and a second one would have it refused as a
    // repeat instead of for the empty value.
    if (std::string(c.name) != "an empty report path")
      args.insert(args.begin(), {"-o", "made.txt"});
    const Outcome o = track(args, access);
    EXPECT_EQ(o.status, 2);
    const std::string tryHelp = "Try 'vantrel-track --help' for more information.\n";
    // Must stop the test here if it fails: the subtraction below is unsigned and would wrap for a
    // shorter text. Being strictly greater also means that message is not empty.
    ASSERT_GT(o.err.size(), tryHelp.size()) << o.err;
    const std::string message = o.err.substr(0, o.err.size() - tryHelp.size());
    EXPECT_EQ(o.err.substr(message.size()), tryHelp) << o.err;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(message.rfind("vantrel-track: ", 0), 0u) << o.err;
    // The first line feed must be the last character, which rules out both a second line and a
    // message without a line end.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << o.err;
    EXPECT_NE(message.find(c.mention), std::string::npos) << o.err;
    EXPECT_EQ(access.files.count("made.txt"), 0u) << "a report was created";
  }
#ifndef _WIN32
  // Where names are UTF-8, the C1 controls are escaped in an argument as in
  // a file name: U+009B would start a terminal sequence as ESC [ does.
  MemoryFileAccess access = saves();
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and would swallow the 2 of "2J".
  const Outcome o = track({"-w",
                           "\xc2\x9b"
                           "2J",
                           "a.sav", "1"},
                          access);
  EXPECT_EQ(o.status, 2);
  // The doubled backslash makes the expected text a visible backslash followed by u009b, not the
  // control character itself.
  EXPECT_EQ(o.err.rfind("vantrel-track: -w '\\u009b2J': the width must be", 0), 0u) << o.err;
#endif
}

// The parser gets the arguments without a program name and is handed no FileAccess, so names such
// as a and b need not exist anywhere.
TEST(TrackCliTest, ArgumentsAreReadAsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ValueFormat format;
    int align;
    // An operand is the value's bits in the low bytes of an integer. Kinds without a number leave
    // it out here, and since operands are compared for every kind, the parser must leave the
    // default in place for them.
    std::vector<FileTest> tests;
    // Without -o the expected output is "-", and without --within the expected path is empty.
    std::string output, within;
    // Rows that end before this field expect kAutomatic, which is what a command line without -j
    // must give.
    int threads = RunOptions::kAutomatic;
  };
  const ValueFormat u1{1, ValueType::Unsigned, ByteOrder::Little};
  const ValueFormat u2{2, ValueType::Unsigned, ByteOrder::Little};
  // Negative numbers become two's complement cut to the width: -2 in two bytes is 0xFFFE. Floats
  // become their IEEE bit pattern: -2.5 is -1.25 times 2, giving 0xC0200000. That row also asks
  // for --big-endian, yet the operand is not byte-swapped; the order is carried in the format
  // alone. In the row with --, the word -o is a file name and 7 its test, so the output stays "-".
  const Case cases[] = {
      {"options after the files",
       {"a", "300", "b", "down:50", "-w", "2", "-o", "r"},
       u2,
       1,
       {{TestKind::Equal, 300}, {TestKind::DownBy, 50}},
       "r",
       ""},
      {"attached values",
       {"-w2", "--align=4", "--within=old", "--output=r", "a", "0x12C"},
       u2,
       4,
       {{TestKind::Equal, 300}},
       "r",
       "old"},
      {"every word",
       {"-w", "2", "a", "any", "b", "same", "c", "changed", "d", "up", "e", "down", "f", "up:0x10"},
       u2,
       1,
       {{TestKind::Any},
        {TestKind::Same},
        {TestKind::Changed},
        {TestKind::Up},
        {TestKind::Down},
        {TestKind::UpBy, 16}},
       "-",
       ""},
      {"negative numbers are tests, not options",
       {"-w", "2", "--signed", "a", "-2", "b", "-32768"},
       {2, ValueType::Signed},
       1,
       {{TestKind::Equal, 0xFFFE}, {TestKind::Equal, 0x8000}},
       "-",
       ""},
      {"signed 64-bit extremes",
       {"-w", "8", "--signed", "a", "-9223372036854775808", "b", "9223372036854775807"},
       {8, ValueType::Signed},
       1,
       {{TestKind::Equal, 0x8000000000000000ull}, {TestKind::Equal, 0x7FFFFFFFFFFFFFFFull}},
       "-",
       ""},
      {"floats",
       {"-w", "4", "--float", "--big-endian", "a", "-2.5", "b", "1e+30", "c", "-inf"},
       {4, ValueType::Float, ByteOrder::Big},
       1,
       {{TestKind::Equal, 0xC0200000},
        {TestKind::Equal, 0x7149F2CA},
        {TestKind::Equal, 0xFF800000}},
       "-",
       ""},
      {"numbers with a plus sign",
       {"-w", "2", "--signed", "a", "+300", "b", "up:+2", "c", "+0x10"},
       {2, ValueType::Signed},
       1,
       {{TestKind::Equal, 300}, {TestKind::UpBy, 2}, {TestKind::Equal, 16}},
       "-",
       ""},
      {"the words for infinity in any case",
       {"-w", "8", "--float", "a", "INF", "b", "-Infinity", "c", "Inf", "d", "+inf"},
       {8, ValueType::Float},
       1,
       {{TestKind::Equal, 0x7FF0000000000000ull},
        {TestKind::Equal, 0xFFF0000000000000ull},
        {TestKind::Equal, 0x7FF0000000000000ull},
        {TestKind::Equal, 0x7FF0000000000000ull}},
       "-",
       ""},
      {"short options with their values attached",
       {"-w1", "-j2", "-or", "a", "7"},
       u1,
       1,
       {{TestKind::Equal, 7}},
       "r",
       "",
       2},
      {"a file named like an option after --",
       {"-w", "1", "--", "-o", "7"},
       {1, ValueType::Unsigned},
       1,
       {{TestKind::Equal, 7}},
       "-",
       ""},
      {"threads", {"-w", "1", "-j", "3", "a", "7"}, u1, 1, {{TestKind::Equal, 7}}, "-", "", 3},
      {"one thread, attached",
       {"-w", "1", "-j1", "a", "7"},
       u1,
       1,
       {{TestKind::Equal, 7}},
       "-",
       "",
       1},
      {"threads, long form",
       {"-w", "1", "--threads=64", "a", "7"},
       u1,
       1,
       {{TestKind::Equal, 7}},
       "-",
       "",
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const auto parsed = parseTrackArguments(c.args, &problem);
    // Ends the test on a refusal, since the lines below dereference parsed; problem then tells
    // why.
    ASSERT_TRUE(parsed) << problem;
    const SeriesRequest& r = parsed->request;
    EXPECT_EQ(r.series.format.width, c.format.width);
    EXPECT_EQ(r.series.format.type, c.format.type);
    EXPECT_EQ(r.series.format.order, c.format.order);
    EXPECT_EQ(r.series.align, c.align);
    // The sizes must agree before the loop indexes both lists with the same k.
    ASSERT_EQ(r.series.tests.size(), c.tests.size());
    for (std::size_t k = 0; k < c.tests.size(); ++k) {
      EXPECT_EQ(r.series.tests[k].kind, c.tests[k].kind) << k;
      EXPECT_EQ(r.series.tests[k].operand, c.tests[k].operand) << k;
    }
    EXPECT_EQ(r.paths.size(), c.tests.size());
    EXPECT_EQ(r.outputPath, c.output);
    EXPECT_EQ(r.withinPath, c.within);
    EXPECT_EQ(parsed->threads, c.threads);
  }
}

// Only - and -- start an option, on Windows too: an argument that begins
// with / is a path (there, one from the root of the current drive).
TEST(TrackCliTest, ArgumentsStartingWithSlashArePaths) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string report;  // where the report must land
  };
  // Each path is one that could be mistaken for an option: /w, /o, /h and /version mirror -w, -o,
  // -h and --version. All rows must give the same single match, because 300 in the first file
  // meets 250 in the second at offset 0 only; at offset 2 both hold 300.
  const Case cases[] = {
      {"FILE1", {"-w", "2", "/w", "300", "b.sav", "250", "-o", "r.txt"}, "r.txt"},
      {"FILE2, before the options",
       {"a.sav", "300", "/o", "250", "-w", "2", "-o", "r.txt"},
       "r.txt"},
      {"the report", {"-w", "2", "a.sav", "300", "b.sav", "250", "-o", "/h"}, "/h"},
      {"the --within report",
       {"-w", "2", "--within", "/version", "a.sav", "300", "b.sav", "250", "-o", "r.txt"},
       "r.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = saves();
    access.files["/w"] = access.files["a.sav"];
    access.files["/o"] = access.files["b.sav"];
    // An earlier report that lists offset 0, so the one match survives the restriction. The value
    // 1 in its row differs from the 300 found there, which shows that the old value does not have
    // to agree.
    access.files["/version"] = "##\tOffset\tFile1\r\n1\t0\t1\r\n";
    const Outcome o = track(c.args, access);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(access.files[c.report], "##\tOffset\tFile1\tFile2\r\n1\t0\t300\t250\r\n");
  }
}

TEST(TrackCliTest, ExitStatusSaysWhetherAnythingMatched) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // An empty string covers a report left empty as well as one not created, because reading a
    // missing name with [] gives an empty entry.
    std::string report;
  };
  // In "none", 300 stands at offsets 0 and 2 of a.sav, where b.sav holds 250 and 300: one went
  // down and one stayed, so nothing went up. In "floats", the first four bytes of each file form
  // tiny numbers, 0x012C012C and 0x012C00FA, and the second is the smaller, so offset 0 matches
  // along with 1 to 0.5 at offset 4.
  const Case cases[] = {
      {"a match",
       {"-w", "2", "a.sav", "300", "b.sav", "250"},
       0,
       "##\tOffset\tFile1\tFile2\r\n1\t0\t300\t250\r\n"},
      {"none", {"-w", "2", "a.sav", "300", "b.sav", "up"}, 1, ""},
      {"one file alone",
       {"-w", "2", "--align", "2", "a.sav", "300"},
       0,
       "##\tOffset\tFile1\r\n1\t0\t300\r\n2\t2\t300\r\n"},
      {"floats",
       {"-w", "4", "--float", "--align", "4", "a.sav", "any", "b.sav", "down"},
       0,
       "##\tOffset\tFile1\tFile2\r\n1\t0\t3.1592251e-38\t3.159211e-38\r\n2\t4\t1\t0.5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = saves();
    auto args = c.args;
    args.insert(args.end(), {"-o", "r.txt"});
    const Outcome o = track(args, access);
    EXPECT_EQ(o.status, c.status) << o.err;
    // Holds for status 1 too: finding nothing is a result, not an error, and prints no message.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(access.files["r.txt"], c.report);
  }
}

TEST(TrackCliTest, FileErrorsNameTheFileByItsPlace) {
  MemoryFileAccess access = saves();
  // A report from before the run, there to show that a run which fails to open an input leaves the
  // old contents alone.
  access.files["r.txt"] = "kept\r\n";
  const Outcome o =
      track({"-w", "2", "a.sav", "any", "b.sav", "same", "c.sav", "up", "-o", "r.txt"}, access);
  EXPECT_EQ(o.status, 2);
  // The place counts from 1 in command-line order, so c.sav, the one name saves() does not
  // provide, is File 3.
  EXPECT_EQ(o.err, "vantrel-track: Cannot open File 3 \"c.sav\": No such file or directory\n");
  EXPECT_EQ(access.files["r.txt"], "kept\r\n");
}

// --help and --version answer on standard output with exit 0, whatever
// else the line holds, and run nothing.
TEST(TrackCliTest, HelpAndVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool help;
  };
  // The row after a mistake holds a bad width and an unknown option, each refused with status 2
  // when there is no --help.
  const Case cases[] = {
      {"--help", {"--help"}, true},
      {"-h", {"-h"}, true},
      {"--help among a run's arguments", {"-w", "2", "a.sav", "300", "-o", "r.txt", "-h"}, true},
      {"--help after a mistake", {"-w", "9", "--fast", "--help"}, true},
      {"--version", {"--version"}, false},
      {"--version among a run's arguments", {"-w", "2", "--version", "a.sav", "300"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = saves();
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call and standard error inside it; they are separate
    // streams, so the two captures do not clash.
    const Outcome o = track(c.args, access);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(access.files.count("r.txt"), 0u) << "a report was created";
    if (c.help) {
      testing::expectHelp(
          out, "vantrel-track",
          {"--width N", "--signed", "--float", "--big-endian", "--align A", "--within REPORT",
           "--output REPORT", "--threads N", "--help", "--version"});
      EXPECT_NE(out.find("up:N"), std::string::npos) << out;
    } else {
      testing::expectVersion(out, "vantrel-track");
    }
  }
}

// With two files, widths 1 to 4, values below 2^31 and two numbers, the
// report is byte for byte what vantrel-compare -e writes.
TEST(TrackCliTest, TwoNumbersWriteWhatVantrelCompareWrites) {
  // The width is 1 + seed % 4, so seed 1 gives 2 and seed 4 gives 1, and the 24 seeds use each
  // width six times.
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    // The generator's sequence is fixed by the standard, so the seed shown in the trace is enough
    // to repeat a failing case.
    std::mt19937 rng(seed);
    const int width = 1 + static_cast<int>(seed % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", width " + std::to_string(width));
    // Few distinct bytes, so that the chosen values occur many times; the
    // top bit stays clear so that values are below 2^31.
    std::string one(20000 + rng() % 300, '\0'), two(20000 + rng() % 300, '\0');
    // Odd seeds, which have widths 2 and 4, use the bytes 0x70 to 0x72; even seeds, with widths 1
    // and 3, use 0 to 2. The largest value is then 0x72727272, or 1920103026, still under 2^31.
    for (auto& b : one) b = static_cast<char>(rng() % 3 + (seed % 2 ? 0x70 : 0));
    for (auto& b : two) b = static_cast<char>(rng() % 3 + (seed % 2 ? 0x70 : 0));
    // Reads a little-endian value by starting from its highest byte: with width 2, the bytes 01 02
    // give 0x0201, so "513".
    const auto valueAt = [&](const std::string& s, std::size_t at) {
      std::uint32_t v = 0;
      for (int k = width - 1; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
      return std::to_string(v);
    };
    // Both numbers are taken from the same offset, so at least that offset must match. It is below
    // 1000 and the files have at least 20000 bytes, so the read stays inside them.
    const std::size_t at = rng() % 1000;
    const std::string v1 = valueAt(one, at), v2 = valueAt(two, at);
    MemoryFileAccess access;
    access.files["one"] = one;
    access.files["two"] = two;
    const std::string w = std::to_string(width);
    // vantrel-compare takes both numbers after -e and the report as its last argument, while
    // vantrel-track puts each number after its file. The two runs share the inputs and write
    // reports of different names.
    const Outcome compare = runProgram(
        [](int argc, char** argv, FileAccess& files) { return runCli(argc, argv, files); },
        "vantrel-compare", {"-w", w, "-e", v1, v2, "one", "two", "pair.txt"}, access);
    const Outcome series = track({"-w", w, "one", v1, "two", v2, "-o", "series.txt"}, access);
    EXPECT_EQ(series.status, compare.status) << series.err << compare.err;
    // Without this check, two empty reports would count as equal.
    EXPECT_NE(access.files["pair.txt"], "");
    EXPECT_EQ(access.files["series.txt"], access.files["pair.txt"]);
  }
}

}  // namespace
}  // namespace vantrel
