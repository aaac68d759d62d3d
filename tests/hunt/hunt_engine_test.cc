// Whole hunts on real files in a temporary folder: the fast path against the
// plain definition over random snapshots and tests, bitmaps against lists,
// a shorter snapshot, the state kept whole through failures, the lock, and
// set with its backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/io/file_access.h"
#include "engine/io/lock_owner.h"
#include "tests/hunt/parsed_test.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

using testing::test;

// A sink that asks to stop after `after` steps.
class StoppingProgress final : public ProgressSink {
 public:
  explicit StoppingProgress(int after) : after_(after) {}
  void beginProgress(std::int64_t) override {}
  void stepProgress() override { ++steps_; }
  // The count is not reset by beginProgress, so steps add up over the sink's whole life; an
  // `after` of 0 asks to stop from the start.
  bool cancelled() const override { return steps_ >= after_; }

 private:
  int after_;
  int steps_ = 0;
};

// The real files, but the creation of one name, or reading past a byte of
// one file, fails.
class FailingAccess final : public ForwardingFileAccess {
 public:
  FailingAccess() : ForwardingFileAccess(systemFileAccess()) {}
  std::string failCreateEnding;  // a path ending so
  std::string failReadOf;
  std::uint64_t failReadAt = 0;

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    auto in = systemFileAccess().openInput(path, failure);
    // A file that could not be opened goes back as it is, with the system's own failure; only the
    // named file gets the wrapper.
    if (!in || path != failReadOf) return in;
    return std::make_unique<Failing>(std::move(in), failReadAt);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    // The length test comes first because the subtraction in the compare would wrap for a path
    // shorter than the ending.
    if (!failCreateEnding.empty() && path.size() >= failCreateEnding.size() &&
        path.compare(path.size() - failCreateEnding.size(), failCreateEnding.size(),
                     failCreateEnding) == 0) {
      *failure = {"create", "No space left on device"};
      return nullptr;
    }
    return systemFileAccess().createReport(path, inputs, failure);
  }

 private:
  // Wraps one open input and applies the same limit to sequential and positioned reads, so the
  // fault strikes whichever way the caller reads.
  class Failing final : public InputFile {
   public:
    Failing(std::unique_ptr<InputFile> inner, std::uint64_t at)
        : inner_(std::move(inner)), at_(at) {}
    std::uint64_t size() const override { return inner_->size(); }
    FileIdentity identity() const override { return inner_->identity(); }
    bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
      // Judged by the bytes asked for, not those that would arrive. With a limit of 30000 and
      // buffers of 4096, seven full reads pass and the eighth fails, since it would end at 32768.
      if (position_ + buffer.size() > at_) {
        *failure = {"read", "Input/output error"};
        return false;
      }
      const bool ok = inner_->read(buffer, got, failure);
      // Moves by what was delivered, so short reads do not bring the fault forward.
      position_ += *got;
      return ok;
    }
    bool positionedReads() const override { return true; }
    bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
                IoFailure* failure) override {
      // Uses the given offset alone; position_ plays no part here and is not moved.
      if (offset + buffer.size() > at_) {
        *failure = {"read", "Input/output error"};
        return false;
      }
      return inner_->readAt(offset, buffer, got, failure);
    }

   private:
    std::unique_ptr<InputFile> inner_;
    std::uint64_t at_;
    std::uint64_t position_ = 0;
  };
};

// "s3" and the like, spelled out so that no compiler sees an overlap in it.
std::string numbered(const char* prefix, int k) {
  std::string name = prefix;
  name += std::to_string(k);
  return name;
}

Bytes randomBytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  // Few distinct bytes, so that numbers and relations meet often.
  std::uniform_int_distribution<int> pick(0, 7);
  // The bytes also build telling floats: 3F 80 00 00 is 1 as a big-endian float, 40 00 00 00 is 2,
  // and 80 followed by zeros is -0.
  const unsigned char alphabet[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x3F, 0x40};
  for (auto& c : b) c = alphabet[pick(rng)];
  return b;
}

// Changes one to 40 places, perhaps the same one twice, to any byte value rather than the small
// alphabet. An empty buffer returns early, since size - 1 would wrap as the upper bound.
void mutate(std::mt19937_64& rng, Bytes* b) {
  if (b->empty()) return;
  std::uniform_int_distribution<std::size_t> at(0, b->size() - 1);
  const std::size_t changes = 1 + rng() % 40;
  for (std::size_t k = 0; k < changes; ++k) (*b)[at(rng)] = static_cast<unsigned char>(rng());
  // About one time in six the end is cut by up to 49 bytes, never below empty. Nothing here
  // lengthens a snapshot, so the sizes in a run only shrink or stay.
  if (rng() % 6 == 0) b->resize(b->size() - std::min<std::size_t>(b->size(), rng() % 50));
}

// A test for the next step: a value found in the snapshot (as some encoding
// prints it), a range around one, or a relation.
std::string randomTest(std::mt19937_64& rng, const Bytes& b, bool first) {
  const int kind = static_cast<int>(rng() % (first ? 3 : 10));
  // Needs eight bytes so that p leaves room for the widest value. A shorter snapshot falls through
  // to the tests below, which read nothing from it.
  if (kind <= 1 && b.size() >= 8) {
    const auto e = static_cast<Encoding>(rng() % kEncodingCount);
    const ValueFormat f = encodingFormat(e);
    const std::size_t p = rng() % (b.size() - 7);
    const std::uint64_t raw = rawValueAt(&b[p], f.width, f.order);
    std::string text = valueText(raw, e);
    // A NaN is no number to look for, so it is swapped for one that is.
    if (text == "nan" || text == "-nan") text = "0";
    if (kind == 0) return text;
    if (f.type == ValueType::Float)
      return text.find('e') == std::string::npos ? text + "..1e6" : "0";
    // The bounds must run upward: "-5" gives "-5..0" and "7" gives "0..7", so the range holds the
    // value found as well as zero.
    return text[0] == '-' ? text + "..0" : "0.." + text;
  }
  // A first step has no earlier value to relate to, so it gets no relation.
  if (first) return rng() % 2 ? "any" : "0";
  static const char* kRelations[] = {"same", "changed", "up",   "down",
                                     "up:1", "down:1",  "up:0", "down:2"};
  return kRelations[rng() % 8];
}

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed write the
// text returned is whatever is at that name, so the recorded failure is the one to read first.
std::string reportOf(Hunt& hunt, const TempDir& dir, const std::string& name) {
  NullProgress progress;
  const HuntResult r = hunt.writeReport(dir.file(name), progress);
  EXPECT_TRUE(r.ok()) << r.message();
  return readFile(dir.file(name));
}

// A hunt kept in memory files (folders and all) against the same hunt on
// the disk: the same lines and report at every step, undo included, and the
// same files in its folder, byte for byte. The hunt reaches files only
// through its file access, so nothing of the memory hunt is on the disk.
TEST(HuntEngineTest, AHuntInMemoryFilesIsTheHuntOnTheDisk) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    TempDir dir;
    testing::MemoryFileAccess memory;
    HuntOptions inMemory;
    inMemory.access = &memory;
    inMemory.listBytes = seed % 2 ? 512 : 0;  // bitmaps too
    HuntOptions onDisk;
    onDisk.listBytes = inMemory.listBytes;
    Bytes snapshot = randomBytes(rng, 1 + rng() % 3000);
    const auto place = [&](int k) {
      const std::string name = numbered("s", k);
      memory.files[name] = std::string(snapshot.begin(), snapshot.end());
      dir.write(name, snapshot);
      return name;
    };
    NullProgress progress;
    std::unique_ptr<Hunt> m, d;
    StepSummary sm, sd;
    std::string t = randomTest(rng, snapshot, true);
    const std::string first = place(1);
    ASSERT_TRUE(
        Hunt::start("h", first, test(t), kAllEncodings, 1, progress, inMemory, &m, &sm).ok());
    ASSERT_TRUE(Hunt::start(dir.file("h"), dir.file(first), test(t), kAllEncodings, 1, progress,
                            onDisk, &d, &sd)
                    .ok());
    const auto expectSame = [&] {
      EXPECT_EQ(m->summary().text(), d->summary().text());
      ASSERT_TRUE(m->writeReport("report", progress).ok());
      EXPECT_EQ(memory.files.at("report"), reportOf(*d, dir, "report"));
      std::vector<std::string> names;
      IoFailure failure;
      ASSERT_TRUE(memory.listFolder("h", &names, &failure));
      std::sort(names.begin(), names.end());
      std::vector<std::string> onDiskNames;
      for (const auto& entry : std::filesystem::directory_iterator(dir.file("h")))
        onDiskNames.push_back(entry.path().filename().string());
      std::sort(onDiskNames.begin(), onDiskNames.end());
      EXPECT_EQ(names, onDiskNames);
      for (const std::string& name : names) {
        // hunt.txt names the snapshots by their paths, which differ.
        if (name == "hunt.txt") continue;
        EXPECT_EQ(memory.files.at("h/" + name), readFile(dir.file("h/" + name))) << name;
      }
    };
    expectSame();
    for (int step = 2; step <= 5; ++step) {
      mutate(rng, &snapshot);
      t = randomTest(rng, snapshot, false);
      SCOPED_TRACE("step " + std::to_string(step) + " " + t);
      const std::string name = place(step);
      ASSERT_TRUE(m->next(name, test(t), progress, &sm).ok());
      ASSERT_TRUE(d->next(dir.file(name), test(t), progress, &sd).ok());
      expectSame();
      if (step == 3) {
        ASSERT_TRUE(m->undo().ok());
        ASSERT_TRUE(d->undo().ok());
        expectSame();
      }
    }
    EXPECT_FALSE(testing::fileExists("h"));
  }
}

// The fast path, on several threads in small segments and with a small
// list limit (so that bitmaps are used), against the plain definition on
// one thread: the same lines, counts and candidates at every step.
TEST(HuntEngineTest, FastPathMeetsPlainDefinitionOnRandomSnapshots) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Everything random in a round comes from this one generator, in order; an added or moved draw
    // changes all the cases after it.
    std::mt19937_64 rng(seed);
    TempDir dir;
    Bytes snapshot = randomBytes(rng, 1 + rng() % 3000);
    const int align = 1 << (rng() % 4);
    const EncodingSet encodings =
        rng() % 3 == 0 ? static_cast<EncodingSet>(rng()) & kAllEncodings : kAllEncodings;
    // The random mask may come out empty, and such a seed is passed over, so fewer than 40 rounds
    // may run.
    if (encodings == 0) continue;
    HuntOptions fast;
    fast.threads = 3;
    fast.segmentBytes = 256;
    // Odd seeds set the small list limit and even seeds leave it at 0, so both settings are held
    // to the plain definition.
    fast.listBytes = seed % 2 ? 512 : 0;
    HuntOptions plain;
    plain.threads = 1;
    plain.path = HuntScanPath::Plain;
    std::unique_ptr<Hunt> a, b;
    StepSummary sa, sb;
    NullProgress progress;
    std::string t = randomTest(rng, snapshot, true);
    SCOPED_TRACE("start " + t);
    const std::string file1 = dir.write("s1", snapshot);
    // ASSERT rather than EXPECT, because the hunts behind a and b are used right after.
    ASSERT_TRUE(
        Hunt::start(dir.file("fast"), file1, test(t), encodings, align, progress, fast, &a, &sa)
            .ok());
    ASSERT_TRUE(
        Hunt::start(dir.file("plain"), file1, test(t), encodings, align, progress, plain, &b, &sb)
            .ok());
    EXPECT_EQ(sa.text(), sb.text());
    EXPECT_EQ(reportOf(*a, dir, "ra"), reportOf(*b, dir, "rb"));
    for (int step = 2; step <= 5; ++step) {
      // Changed before the test is drawn, so that a number taken from the snapshot comes from the
      // one about to be searched.
      mutate(rng, &snapshot);
      t = randomTest(rng, snapshot, false);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + t);
      const std::string file = dir.write(numbered("s", step), snapshot);
      const HuntResult ra = a->next(file, test(t), progress, &sa);
      const HuntResult rb = b->next(file, test(t), progress, &sb);
      ASSERT_TRUE(ra.ok()) << ra.message();
      ASSERT_TRUE(rb.ok()) << rb.message();
      EXPECT_EQ(sa.text(), sb.text());
      EXPECT_EQ(reportOf(*a, dir, "ra"), reportOf(*b, dir, "rb"));
      // With no encoding left there is nothing more to narrow.
      if (sa.left == 0) break;
    }
  }
}

// A dense hunt's report with numbers as text among the other candidates:
// the report the workers format, in small pieces on three threads, is the
// one written line by line, whether the newest step keeps every offset,
// bits or (for the text) a list, and whatever the text lines' places.
TEST(HuntEngineTest, ADenseReportPlacesTheTextLinesAsTheLineByLineReportDoes) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Binary stretches and numbers written as text, in ASCII and UTF-16LE.
    const auto save = [&rng] {
      std::string bytes;
      while (bytes.size() < 600) {
        const int kind = static_cast<int>(rng() % 4);
        const std::string number = std::to_string(static_cast<int>(rng() % 2000) - 300);
        if (kind == 0) {
          bytes += " " + number + ",";
        } else if (kind == 1) {
          for (const char c : "n=" + number + ";") bytes += {c, '\0'};
        } else {
          const Bytes filler = randomBytes(rng, 1 + rng() % 40);
          bytes.append(filler.begin(), filler.end());
        }
      }
      return bytes;
    };
    TempDir dir;
    HuntOptions fast;
    fast.threads = 3;
    fast.segmentBytes = 1 + rng() % 97;
    fast.listBytes = seed % 2 ? 512 : 0;
    HuntOptions plain;
    plain.threads = 1;
    plain.path = HuntScanPath::Plain;
    std::unique_ptr<Hunt> a, b;
    StepSummary sa, sb;
    NullProgress progress;
    const int align = seed % 3 == 0 ? 2 : 1;
    const std::string s1 = dir.write("s1", save());
    ASSERT_TRUE(Hunt::start(dir.file("fast"), s1, test("any"), kAllEncodings, align, progress, fast,
                            &a, &sa)
                    .ok());
    ASSERT_TRUE(Hunt::start(dir.file("plain"), s1, test("any"), kAllEncodings, align, progress,
                            plain, &b, &sb)
                    .ok());
    ASSERT_NE(a->candidateCount(kTextEncodings), 0u);
    EXPECT_EQ(reportOf(*a, dir, "ra"), reportOf(*b, dir, "rb"));
    std::string snapshot = readFile(s1);
    for (const char* relation : {"changed", "same"}) {
      Bytes changed(snapshot.begin(), snapshot.end());
      mutate(rng, &changed);
      snapshot.assign(changed.begin(), changed.end());
      const std::string file = dir.write(std::string("s-") + relation, snapshot);
      ASSERT_TRUE(a->next(file, test(relation), progress, &sa).ok());
      ASSERT_TRUE(b->next(file, test(relation), progress, &sb).ok());
      EXPECT_EQ(sa.text(), sb.text());
      EXPECT_EQ(reportOf(*a, dir, "ra"), reportOf(*b, dir, "rb")) << relation;
    }
  }
}

// A step that asks for a change skips the stretches where no byte changed:
// one changed byte, on either side of a segment's edge (where the values
// of the segment before reach into it) or at the file's end, is found by
// every value that holds it, as the plain definition finds it.
TEST(HuntEngineTest, AChangeNearASegmentsEdgeIsFoundByEveryValueThatHoldsIt) {
  const std::size_t segment = 256, size = 8 * segment;
  std::mt19937_64 rng(5);
  const Bytes first = randomBytes(rng, size);
  std::vector<std::size_t> changes;
  for (std::size_t d = 0; d < 9; ++d) changes.push_back(3 * segment - 1 + d);
  changes.push_back(size - 1);
  for (const char* relation : {"changed", "up", "down:3"}) {
    for (std::size_t at : changes) {
      SCOPED_TRACE(std::string(relation) + ", byte " + std::to_string(at) + " changed");
      TempDir dir;
      Bytes second = first;
      second[at] = static_cast<unsigned char>(second[at] + 3);
      const std::string s1 = dir.write("s1", first), s2 = dir.write("s2", second);
      HuntOptions fast;
      fast.threads = 3;
      fast.segmentBytes = segment;
      HuntOptions plain;
      plain.threads = 1;
      plain.path = HuntScanPath::Plain;
      std::unique_ptr<Hunt> a, b;
      StepSummary sa, sb;
      NullProgress progress;
      ASSERT_TRUE(
          Hunt::start(dir.file("fast"), s1, test("any"), kAllEncodings, 1, progress, fast, &a, &sa)
              .ok());
      ASSERT_TRUE(Hunt::start(dir.file("plain"), s1, test("any"), kAllEncodings, 1, progress, plain,
                              &b, &sb)
                      .ok());
      const HuntResult ra = a->next(s2, test(relation), progress, &sa);
      const HuntResult rb = b->next(s2, test(relation), progress, &sb);
      ASSERT_TRUE(ra.ok()) << ra.message();
      ASSERT_TRUE(rb.ok()) << rb.message();
      EXPECT_EQ(sa.text(), sb.text());
      EXPECT_EQ(reportOf(*a, dir, "ra"), reportOf(*b, dir, "rb"));
      if (std::string(relation) == "changed") {
        // Each encoding holds the byte in as many values as it is wide, but
        // near the end: every integer encoding counts them all, a float
        // encoding all but those whose value stayed (two NaNs).
        auto reaching = [&](std::initializer_list<int> widths) {
          std::uint64_t n = 0;
          for (int width : widths) {
            const auto w = static_cast<std::size_t>(width);
            const std::size_t from = at + 1 >= w ? at + 1 - w : 0;
            const std::size_t to = std::min(at, size - w);
            n += to + 1 - from;
          }
          return n;
        };
        const std::uint64_t integers =
            reaching({1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 8, 8, 8, 8});
        EXPECT_GE(sa.total, integers);
        EXPECT_LE(sa.total, integers + reaching({4, 4, 8, 8}));
      }
    }
  }
}

// Built by hand: two snapshots of a save file where the gold moves from
// 1000 to 1234 as a big-endian 2-byte value and the health from 97.5 to
// 96.25 as a little-endian double; every other byte stays.
TEST(HuntEngineTest, FindsPlantedValuesInEveryEncodingAtOnce) {
  TempDir dir;
  Bytes save(4096, 0x55);
  // The gold sits at an odd offset, so the hunt must run with alignment 1 to meet it. The double
  // is copied in the machine's own byte order, which has to be little-endian for the F64le
  // expected below.
  auto plant = [&](Bytes& b, std::uint16_t gold, double health) {
    b[1001] = static_cast<unsigned char>(gold >> 8);
    b[1002] = static_cast<unsigned char>(gold);
    std::memcpy(&b[2048], &health, 8);
  };
  Bytes s1 = save, s2 = save;
  plant(s1, 1000, 97.5);
  plant(s2, 1234, 96.25);
  NullProgress progress;
  std::unique_ptr<Hunt> gold, health;
  StepSummary sum;
  ASSERT_TRUE(Hunt::start(dir.file("gold"), dir.write("s1", s1), test("1000"), kAllEncodings, 1,
                          progress, {}, &gold, &sum)
                  .ok());
  ASSERT_TRUE(gold->next(dir.write("s2", s2), test("1234"), progress, &sum).ok());
  // 1000 is 03 E8 and 1234 is 04 D2. Both high bytes are below 80, so the signed and unsigned
  // readings agree and one offset counts as two candidates.
  EXPECT_EQ(sum.text(), "u16be/i16be: 1 candidate\n2 candidates in 2 encodings\n");
  Candidate c;
  ASSERT_TRUE(gold->candidate(0, &c).ok());
  EXPECT_EQ(c.offset, 1001u);
  EXPECT_EQ(c.encoding, Encoding::U16be);
  // One raw value per step, oldest first.
  EXPECT_EQ(c.values, (std::vector<std::uint64_t>{1000, 1234}));

  // 97.5 stands for [97.45, 97.55): a float near it matches too, only the
  // double stays when the next value is 96.25 and "down" is asked.
  ASSERT_TRUE(Hunt::start(dir.file("health"), dir.file("s1"), test("97.5"), kAllEncodings, 1,
                          progress, {}, &health, &sum)
                  .ok());
  EXPECT_TRUE(sum.left & setOf(Encoding::F64le)) << sum.text();
  // Only the start of the text is fixed, because how many float candidates the first step leaves
  // is not the point here; the next step's text is compared whole.
  EXPECT_EQ(sum.text().rfind("cannot hold 97.5, dropped: every integer encoding\n", 0), 0u)
      << sum.text();
  ASSERT_TRUE(health->next(dir.file("s2"), test("down"), progress, &sum).ok());
  EXPECT_EQ(sum.text(), "f64le: 1 candidate\n1 candidate in 1 encoding\n");
}

TEST(HuntEngineTest, AnyThenSameKeepsBitmapsAndCountsEveryOffset) {
  TempDir dir;
  std::mt19937_64 rng(7);
  Bytes s1 = randomBytes(rng, 10000), s2 = s1;
  // Flipping all the bits changes the byte whatever the generator put there.
  s2[5000] ^= 0xFF;
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s1", s1), test("any"),
                          setOf(Encoding::U8) | setOf(Encoding::U32le), 1, progress, {}, &hunt,
                          &sum)
                  .ok());
  EXPECT_EQ(hunt->candidateCount(Encoding::U8), 10000u);
  // The last 4-byte value starts at 9996, so there are three fewer offsets than bytes.
  EXPECT_EQ(hunt->candidateCount(Encoding::U32le), 9997u);
  ASSERT_TRUE(hunt->next(dir.write("s2", s2), test("changed"), progress, &sum).ok());
  // The changed byte is in one u8 and four u32le values.
  EXPECT_EQ(sum.text(), "u8: 1 candidate\nu32le: 4 candidates\n5 candidates in 2 encodings\n");
  Candidate c;
  // Candidates are ordered by offset. The u32le values holding byte 5000 start at 4997, 4998, 4999
  // and 5000, which puts 4997 at index 0 and the u8 at index 3.
  ASSERT_TRUE(hunt->candidate(0, &c).ok());
  EXPECT_EQ(c.offset, 4997u);
  EXPECT_EQ(c.encoding, Encoding::U32le);
  ASSERT_TRUE(hunt->candidate(3, &c).ok());  // u8 before u32le at one offset
  EXPECT_EQ(c.offset, 5000u);
  EXPECT_EQ(c.encoding, Encoding::U8);
  ASSERT_EQ(c.values.size(), 2u);
  EXPECT_EQ(c.values[0], s1[5000]);
  EXPECT_EQ(c.values[1], s2[5000]);
}

// A step that keeps what stayed the same reads the earlier copy, but a
// float that went from 0 to -0 (the same number, other bits) keeps its own.
TEST(HuntEngineTest, SameAfterAnyShowsEachStepsOwnFloatBits) {
  // With alignment 4 the offsets are 0, 4, 8 and 12. Byte 7 is the top byte of the float at 4, so
  // setting it to 80 turns on only the sign; the u8 at 4 does not see the change.
  TempDir dir;
  Bytes s1(16, 0), s2(16, 0);
  s2[7] = 0x80;  // f32le at 4: 0 -> -0
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s1", s1), test("any"),
                          setOf(Encoding::F32le) | setOf(Encoding::U8), 4, progress, {}, &hunt,
                          &sum)
                  .ok());
  ASSERT_TRUE(hunt->next(dir.write("s2", s2), test("same"), progress, &sum).ok());
  // No second data file is written, so the -0 checked below has to survive without one.
  EXPECT_FALSE(testing::fileExists(dir.file("h") + "/step-2.data"));
  const std::string report = reportOf(*hunt, dir, "r.tsv");
  EXPECT_NE(report.find("\t4\tf32le\t0\t-0\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\t4\tu8\t0\t0\r\n"), std::string::npos) << report;
  Candidate c;
  bool seen = false;
  // Looks through all candidates rather than counting on an index, so the check does not lean on
  // how the encodings are ordered.
  for (std::uint64_t i = 0; i < hunt->candidateCount(); ++i) {
    ASSERT_TRUE(hunt->candidate(i, &c).ok());
    if (c.offset != 4 || c.encoding != Encoding::F32le) continue;
    seen = true;
    // Compares raw bits; compared as floats, 0 and -0 would be equal and a lost sign would pass
    // unseen.
    EXPECT_EQ(c.values, (std::vector<std::uint64_t>{0, 0x80000000u}));
  }
  // Without this the test would pass if the candidate were missing and the loop never compared
  // anything.
  EXPECT_TRUE(seen);
}

// Candidates by index, across many spans of bitmaps, asked out of order:
// each is the report's line of that number.
TEST(HuntEngineTest, CandidatesByIndexAreTheReportsLines) {
  TempDir dir;
  std::mt19937_64 rng(5);
  Bytes s1 = randomBytes(rng, 100000), s2 = s1;
  for (int k = 0; k < 3000; ++k) s2[rng() % s2.size()] ^= 1;
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s1", s1), test("any"),
                          setOf(Encoding::U8) | setOf(Encoding::I16be) | setOf(Encoding::F64le), 1,
                          progress, {}, &hunt, &sum)
                  .ok());
  ASSERT_TRUE(hunt->next(dir.write("s2", s2), test("same"), progress, &sum).ok());
  ASSERT_TRUE(testing::fileExists(dir.file("h") + "/step-2.bits"));
  const std::string report = reportOf(*hunt, dir, "r.tsv");
  std::vector<std::string> lines;
  for (std::size_t at = report.find("\r\n") + 2; at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), hunt->candidateCount());
  const std::uint64_t n = hunt->candidateCount();
  for (const std::uint64_t i :
       {std::uint64_t{0}, std::uint64_t{40000}, n / 3 + 1, n / 2, n - 1, n - 2, std::uint64_t{7}}) {
    SCOPED_TRACE("candidate " + std::to_string(i));
    Candidate c;
    ASSERT_TRUE(hunt->candidate(i, &c).ok());
    std::string line = std::to_string(i + 1);
    line += '\t';
    line += std::to_string(c.offset);
    line += '\t';
    line += encodingName(c.encoding);
    for (const std::uint64_t v : c.values) {
      line += '\t';
      line += valueText(v, c.encoding);
    }
    EXPECT_EQ(line, lines[static_cast<std::size_t>(i)]);
  }
}

TEST(HuntEngineTest, ShorterSnapshotDropsCandidatesPastItsEnd) {
  TempDir dir;
  Bytes s1(100, 7), s2(90, 7);
  NullProgress progress;
  // Each byte is 7, so "any" and "7" both begin with 100 candidates and must end with the same
  // counts, however the step stores them.
  for (const bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "any first" : "a number first");
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    // Each round needs a folder of its own, since start refuses one that exists.
    const std::string folder = dir.file(dense ? "d" : "l");
    ASSERT_TRUE(Hunt::start(folder, dir.write("s1", s1), test(dense ? "any" : "7"),
                            setOf(Encoding::U8), 1, progress, {}, &hunt, &sum)
                    .ok());
    ASSERT_TRUE(hunt->next(dir.write("s2", s2), test("same"), progress, &sum).ok());
    // Offsets 90 to 99 have no byte in the second snapshot. They are counted apart from those the
    // test itself rejects, of which there are none here.
    EXPECT_EQ(sum.pastEnd, 10u);
    EXPECT_EQ(sum.text(),
              "10 candidates past the end of the snapshot dropped\nu8: 90 candidates\n"
              "90 candidates in 1 encoding\n");
  }
}

TEST(HuntEngineTest, NumbersAnEncodingCannotHoldDropIt) {
  struct Case {
    const char* test;
    EncodingSet encodings;
    EncodingSet dropped;
  };
  // Each pair has one encoding that can hold the number and one that cannot: 300 is over 255, -1
  // has no unsigned form, 1.5 no integer one, and 1e40 is beyond the float's 3.4e38. A hexadecimal
  // number drops the float encoding.
  const Case cases[] = {
      {"300", setOf(Encoding::U8) | setOf(Encoding::U16le), setOf(Encoding::U8)},
      {"-1", setOf(Encoding::U16le) | setOf(Encoding::I16le), setOf(Encoding::U16le)},
      {"1.5", setOf(Encoding::U32le) | setOf(Encoding::F32le), setOf(Encoding::U32le)},
      {"1e40", setOf(Encoding::F32le) | setOf(Encoding::F64le), setOf(Encoding::F32le)},
      {"0x10", setOf(Encoding::U8) | setOf(Encoding::F64be), setOf(Encoding::F64be)},
  };
  TempDir dir;
  const std::string file = dir.write("s", Bytes(64, 0));
  NullProgress progress;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    ASSERT_TRUE(Hunt::start(dir.file(numbered("h", k++)), file, test(c.test), c.encodings, 1,
                            progress, {}, &hunt, &sum)
                    .ok());
    // Equality of the whole set also shows that the other encoding was not dropped.
    EXPECT_EQ(sum.cannotHold, c.dropped);
  }
}

// The state file is compared as text, so a change to any byte of it shows.
std::string stateOf(const std::string& folder) { return readFile(folder + "/hunt.txt"); }

TEST(HuntEngineTest, FailedOrStoppedStepLeavesThePreviousStep) {
  TempDir dir;
  std::mt19937_64 rng(3);
  Bytes s1 = randomBytes(rng, 60000), s2 = s1;
  s2[100] ^= 1;
  const std::string f1 = dir.write("s1", s1), f2 = dir.write("s2", s2);
  NullProgress progress;
  FailingAccess access;
  HuntOptions options;
  options.access = &access;
  options.segmentBytes = 4096;
  options.threads = 2;
  struct Case {
    const char* name;
    std::string start;
    std::function<void()> arrange;
    HuntFailure expected;
  };
  const Case cases[] = {
      {"the state file cannot be replaced", "0", [&] { access.failCreateEnding = "hunt.txt"; },
       HuntFailure::Io},
      {"the list cannot be created", "0", [&] { access.failCreateEnding = "step-2.list"; },
       HuntFailure::Io},
      {"the snapshot cannot be kept", "0", [&] { access.failCreateEnding = "step-2.snap"; },
       HuntFailure::Io},
      {"the snapshot cannot be read", "any",
       [&] {
         access.failReadOf = f2;
         access.failReadAt = 30000;
       },
       HuntFailure::Io},
      {"the step is stopped", "any", [] {}, HuntFailure::Cancelled},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    access = FailingAccess();
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    const std::string folder = dir.file(numbered("h", k++));
    ASSERT_TRUE(
        Hunt::start(folder, f1, test(c.start), kAllEncodings, 1, progress, options, &hunt, &sum)
            .ok());
    const std::string before = stateOf(folder);
    const std::string report = reportOf(*hunt, dir, "before.tsv");
    c.arrange();
    StoppingProgress stopping(3);
    ProgressSink& sink = c.expected == HuntFailure::Cancelled
                             ? static_cast<ProgressSink&>(stopping)
                             : static_cast<ProgressSink&>(progress);
    const HuntResult r = hunt->next(f2, test("changed"), sink, &sum);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), c.expected) << r.message();
    EXPECT_FALSE(r.message().empty());
    access = FailingAccess();
    EXPECT_EQ(stateOf(folder), before);
    EXPECT_FALSE(std::filesystem::exists(folder + "/lock"));
    std::unique_ptr<Hunt> reopened;
    ASSERT_TRUE(Hunt::open(folder, options, &reopened).ok());
    EXPECT_EQ(reopened->steps().size(), 1u);
    EXPECT_EQ(reportOf(*reopened, dir, "after.tsv"), report);
    // And the step can be taken again.
    EXPECT_TRUE(reopened->next(f2, test("changed"), progress, &sum).ok());
    EXPECT_EQ(reopened->steps().size(), 2u);
  }
}

// A step from a long list reads its candidates on several threads, a slice
// of each batch apiece: whatever the number of threads, it keeps exactly the
// candidates that still hold, in order, and a read that fails part way fails
// the step and keeps the one before.
TEST(HuntEngineTest, ALongListIsReadOnSeveralThreadsAndKeepsItsOrder) {
  TempDir dir;
  std::mt19937_64 rng(17);
  const Bytes s1 = randomBytes(rng, 256 * 1024);
  Bytes s2 = s1;
  for (std::size_t p = 0; p < s2.size(); p += 1 + rng() % 7) s2[p] ^= 1;
  const std::string f1 = dir.write("s1", s1), f2 = dir.write("s2", s2);
  // 0..10000 is every u8 and a few u16le; then those that changed, in
  // report order (offset, then encoding).
  std::vector<std::pair<std::uint64_t, Encoding>> expected;
  for (std::size_t p = 0; p < s1.size(); ++p) {
    if (s2[p] != s1[p]) expected.emplace_back(p, Encoding::U8);
    if (p + 1 < s1.size()) {
      const auto a = static_cast<unsigned>(s1[p] | s1[p + 1] << 8),
                 b = static_cast<unsigned>(s2[p] | s2[p + 1] << 8);
      if (a <= 10000 && a != b) expected.emplace_back(p, Encoding::U16le);
    }
  }
  ASSERT_GT(expected.size(), 60000u);  // several batches, each in slices
  NullProgress progress;
  FailingAccess access;
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    HuntOptions options;
    options.access = &access;
    options.threads = threads;
    options.listBytes = 64 << 20;  // a list, however long
    access = FailingAccess();
    const std::string folder = dir.file(numbered("t", threads));
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    ASSERT_TRUE(Hunt::start(folder, f1, test("0..10000"),
                            setOf(Encoding::U8) | setOf(Encoding::U16le), 1, progress, options,
                            &hunt, &sum)
                    .ok());
    const std::string before = stateOf(folder);
    access.failReadOf = f2;
    access.failReadAt = 200000;
    const HuntResult failed = hunt->next(f2, test("changed"), progress, &sum);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find(f2), std::string::npos) << failed.message();
    EXPECT_EQ(stateOf(folder), before);
    access = FailingAccess();
    std::unique_ptr<Hunt> reopened;
    ASSERT_TRUE(Hunt::open(folder, options, &reopened).ok());
    ASSERT_TRUE(reopened->next(f2, test("changed"), progress, &sum).ok());
    std::vector<std::pair<std::uint64_t, Encoding>> got;
    Candidate c;
    for (std::uint64_t i = 0; i < reopened->candidateCount(); ++i) {
      ASSERT_TRUE(reopened->candidate(i, &c).ok());
      got.emplace_back(c.offset, c.encoding);
    }
    EXPECT_EQ(got, expected);
  }
}

// A first step of `any` is the snapshot's copy alone: whole, byte for byte,
// over several blocks; and where it fails or is stopped part way, there is
// no hunt at all, and the message names the file that failed.
TEST(HuntEngineTest, AFirstStepOfAnyCopiesTheSnapshotOrLeavesNoHunt) {
  TempDir dir;
  std::mt19937_64 rng(11);
  const Bytes s1 = randomBytes(rng, 2500000 + 3);
  const std::string f1 = dir.write("s1", s1);
  NullProgress progress;
  FailingAccess access;
  HuntOptions options;
  options.access = &access;
  {
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    const std::string folder = dir.file("whole");
    ASSERT_TRUE(
        Hunt::start(folder, f1, test("any"), kAllEncodings, 1, progress, options, &hunt, &sum)
            .ok());
    EXPECT_EQ(readFile(folder + "/step-1.data"), std::string(s1.begin(), s1.end()));
    EXPECT_EQ(hunt->candidateCount(Encoding::U32le), s1.size() - 3);
  }
  struct Case {
    const char* name;
    std::function<void()> arrange;
    HuntFailure expected;
    std::string named;  // in the message
  };
  const Case cases[] = {
      {"the snapshot cannot be read past its second block",
       [&] {
         access.failReadOf = f1;
         access.failReadAt = 1500000;
       },
       HuntFailure::Io, f1},
      {"the copy cannot be created", [&] { access.failCreateEnding = "step-1.data"; },
       HuntFailure::Io, "step-1.data"},
      {"the step is stopped", [] {}, HuntFailure::Cancelled, ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    access = FailingAccess();
    c.arrange();
    StoppingProgress stopping(3);
    ProgressSink& sink = c.expected == HuntFailure::Cancelled
                             ? static_cast<ProgressSink&>(stopping)
                             : static_cast<ProgressSink&>(progress);
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    const std::string folder = dir.file(numbered("h", k++));
    const HuntResult r =
        Hunt::start(folder, f1, test("any"), kAllEncodings, 1, sink, options, &hunt, &sum);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), c.expected) << r.message();
    EXPECT_NE(r.message().find(c.named), std::string::npos) << r.message();
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

// A step's file cut short (or grown) is the hunt damaged: opening the hunt
// fails, naming it, and nothing goes on with fewer candidates.
TEST(HuntEngineTest, AStepFileOfTheWrongSizeIsAFailureNotASmallerHunt) {
  TempDir dir;
  std::mt19937_64 rng(5);
  const std::string f1 = dir.write("s1", randomBytes(rng, 3000));
  NullProgress progress;
  struct Case {
    const char* start;
    const char* file;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"0..2", "step-1.list", 20},
      {"0..2", "step-1.list", 16},
      {"0..2", "step-1.list", 0},
      {"any", "step-1.data", 100},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ", " + c.file + " of " + std::to_string(c.size));
    const std::string folder = dir.file(numbered("h", k++));
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    ASSERT_TRUE(
        Hunt::start(folder, f1, test(c.start), setOf(Encoding::U8), 1, progress, {}, &hunt, &sum)
            .ok());
    ASSERT_TRUE(std::filesystem::exists(folder + "/" + c.file));
    std::filesystem::resize_file(folder + "/" + c.file, c.size);
    const std::string before = stateOf(folder);
    std::unique_ptr<Hunt> opened;
    const HuntResult open = Hunt::open(folder, {}, &opened);
    EXPECT_FALSE(open.ok());
    EXPECT_NE(open.message().find(std::string(c.file) + "\" is damaged: it has " +
                                  std::to_string(c.size) + " bytes"),
              std::string::npos)
        << open.message();
    // The hunt open before the damage reads the folder afresh for a step.
    const HuntResult step = hunt->next(f1, test("same"), progress, &sum);
    EXPECT_FALSE(step.ok());
    EXPECT_NE(step.message().find(c.file), std::string::npos) << step.message();
    EXPECT_EQ(stateOf(folder), before);
  }
}

TEST(HuntEngineTest, SecondStepAtOnceIsRefusedByTheLock) {
  TempDir dir;
  const std::string f = dir.write("s", Bytes(64, 1));
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(
      Hunt::start(dir.file("h"), f, test("1"), kAllEncodings, 1, progress, {}, &hunt, &sum).ok());
  const std::string before = stateOf(dir.file("h"));
  // The lock is a directory inside the hunt's folder; making it by hand plays the part of another
  // step under way.
  std::filesystem::create_directory(dir.file("h") + "/lock");
  const HuntResult next = hunt->next(f, test("same"), progress, &sum);
  EXPECT_EQ(next.kind(), HuntFailure::Busy);
  EXPECT_NE(next.message().find("busy"), std::string::npos) << next.message();
  // Undo respects the same lock, and neither refusal may touch the state file.
  EXPECT_EQ(hunt->undo().kind(), HuntFailure::Busy);
  EXPECT_EQ(stateOf(dir.file("h")), before);
  std::filesystem::remove(dir.file("h") + "/lock");
  // The refused object is used again without reopening, so a busy answer must leave it fit to go
  // on.
  EXPECT_TRUE(hunt->next(f, test("same"), progress, &sum).ok());
}

// The lock's owner record: a live owner's lock is refused naming the
// process; a lock whose owner is gone is taken over by the next step or
// undo, which says so, and removed when it ends.
TEST(HuntEngineTest, ALockWhoseOwnerIsGoneIsTakenOver) {
  TempDir dir;
  const std::string f = dir.write("s", Bytes(64, 1));
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(
      Hunt::start(dir.file("h"), f, test("1"), kAllEncodings, 1, progress, {}, &hunt, &sum).ok());
  const std::string lock = dir.file("h") + "/lock";
  struct Case {
    const char* name;
    std::string owner;
    bool takenOver;
    std::string said;
  };
  const std::string mine = lockOwnerRecord();
  const Case cases[] = {
      {"this process", mine, false,
       "is busy: another step is running (process " + std::to_string(::getpid()) + ")"},
      {"another boot", "pid 1\nboot 00000000-0000-0000-0000-000000000000\n", true,
       "took over the lock of process 1, which is gone"},
      {"a reused id", "pid " + std::to_string(::getpid()) + "\nstart 1\n", true,
       "took over the lock of process " + std::to_string(::getpid()) + ", which is gone"},
  };
  for (const Case& c : cases) {
    for (const bool undo : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (undo ? ", undo" : ", next"));
      if (undo && c.takenOver) {
        ASSERT_TRUE(hunt->next(f, test("same"), progress, &sum).ok());
      }
      if (c.owner.find("boot") != std::string::npos && mine.find("boot") == std::string::npos)
        continue;  // no boot id on this system
      if (c.owner.find("start") != std::string::npos && mine.find("start") == std::string::npos)
        continue;
      std::filesystem::create_directory(lock);
      dir.write("h/lock/owner", c.owner);
      const HuntResult r = undo ? hunt->undo() : hunt->next(f, test("same"), progress, &sum);
      if (!c.takenOver) {
        EXPECT_EQ(r.kind(), HuntFailure::Busy);
        EXPECT_NE(r.message().find(c.said), std::string::npos) << r.message();
        std::filesystem::remove_all(lock);
        continue;
      }
      EXPECT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(hunt->lockNotice(), c.said);
      if (!undo) {
        ASSERT_FALSE(sum.notes.empty());
        EXPECT_EQ(sum.notes[0], c.said);
      }
      EXPECT_FALSE(std::filesystem::exists(lock));
    }
  }
}

TEST(HuntEngineTest, UndoGoesBackOneStepDownToTheFirst) {
  TempDir dir;
  Bytes s1(64, 1), s2(64, 1);
  s2[10] = 2;
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  ASSERT_TRUE(Hunt::start(dir.file("h"), dir.write("s1", s1), test("1"), setOf(Encoding::U8), 1,
                          progress, {}, &hunt, &sum)
                  .ok());
  // Only byte 10 rose, from 1 to 2, which leaves one of the 64 candidates.
  ASSERT_TRUE(hunt->next(dir.write("s2", s2), test("up"), progress, &sum).ok());
  EXPECT_EQ(hunt->candidateCount(), 1u);
  ASSERT_TRUE(hunt->undo().ok());
  EXPECT_EQ(hunt->candidateCount(), 64u);
  EXPECT_EQ(hunt->steps().size(), 1u);
  // Undo also removes the undone step's list from the folder.
  EXPECT_FALSE(std::filesystem::exists(dir.file("h") + "/step-2.list"));
  // The first step cannot be undone: the call is refused as a bad request and the 64 candidates
  // stay.
  const HuntResult again = hunt->undo();
  EXPECT_EQ(again.kind(), HuntFailure::Request);
  EXPECT_EQ(hunt->candidateCount(), 64u);
}

TEST(HuntEngineTest, OpenRefusesWhatIsNotAHunt) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("empty"));
  std::filesystem::create_directory(dir.file("other"));
  dir.write("other/hunt.txt", std::string("a shopping list\n"));
  std::filesystem::create_directory(dir.file("future"));
  dir.write("future/hunt.txt", std::string("vantrel-hunt folder\nversion\t9\n"));
  dir.write("file", std::string("x"));
  // A real hunt, then copies of its hunt.txt with a count that is not the
  // candidates' (one that show would look for forever).
  const std::string good = dir.write("s", std::string(100, '\x01'));
  {
    std::unique_ptr<Hunt> made;
    StepSummary sum;
    NullProgress quiet;
    ASSERT_TRUE(Hunt::start(dir.file("real"), good, test("any"), setOf(Encoding::U16le), 1, quiet,
                            {}, &made, &sum)
                    .ok());
  }
  const std::string real = readFile(dir.file("real/hunt.txt"));
  const auto damaged = [&](const char* name, const std::string& from, const std::string& to) {
    std::filesystem::create_directory(dir.file(name));
    std::string text = real;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    dir.write(std::string(name) + "/hunt.txt", text);
  };
  damaged("more", "\t0,0,99,0,", "\t0,0,100,0,");
  damaged("fewer", "\t0,0,99,0,", "\t0,0,98,0,");
  damaged("another", "\t0,0,99,0,", "\t0,0,99,7,");
  struct Case {
    const char* name;
    const char* mention;
  };
  const Case cases[] = {{"missing", "no such folder"}, {"file", "not a folder"},
                        {"empty", "has no hunt.txt"},  {"other", "not a hunt's"},
                        {"future", "version 9"},       {"more", "counts of step 1"},
                        {"fewer", "counts of step 1"}, {"another", "counts of step 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Hunt> hunt;
    const HuntResult r = Hunt::open(dir.file(c.name), {}, &hunt);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(c.mention), std::string::npos) << r.message();
  }
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  NullProgress progress;
  const HuntResult r = Hunt::start(dir.file("empty"), dir.file("file"), test("1"), kAllEncodings, 1,
                                   progress, {}, &hunt, &sum);
  EXPECT_NE(r.message().find("exists"), std::string::npos) << r.message();
}

TEST(HuntEngineTest, SetReplacesTheFileAndKeepsNumberedBackups) {
  TempDir dir;
  const std::string f = dir.write("save", Bytes{1, 2, 3, 4, 5, 6});
#ifndef _WIN32
  ::chmod(f.c_str(), 0640);
#endif
  std::string backup;
  ASSERT_TRUE(setValue(f, 1, Encoding::U16be, 0x0A0B, {}, &backup).ok());
  EXPECT_EQ(readFile(f), std::string("\x01\x0A\x0B\x04\x05\x06", 6));
  EXPECT_EQ(backup, f + ".bak");
  EXPECT_EQ(readFile(f + ".bak"), std::string("\x01\x02\x03\x04\x05\x06", 6));
  ASSERT_TRUE(setValue(f, 4, Encoding::U16le, 0x0A0B, {}, &backup).ok());
  EXPECT_EQ(backup, f + ".bak.1");
  EXPECT_EQ(readFile(f), std::string("\x01\x0A\x0B\x04\x0B\x0A", 6));
  EXPECT_EQ(readFile(f + ".bak.1"), std::string("\x01\x0A\x0B\x04\x05\x06", 6));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  SetOptions noBackup;
  noBackup.backup = false;
  ASSERT_TRUE(setValue(f, 0, Encoding::U8, 9, noBackup, &backup).ok());
  EXPECT_TRUE(backup.empty());
  EXPECT_FALSE(testing::fileExists(f + ".bak.2"));

  const std::string now = readFile(f);
  const HuntResult past = setValue(f, 3, Encoding::U32le, 1, {}, &backup);
  EXPECT_EQ(past.kind(), HuntFailure::Request);
  EXPECT_NE(past.message().find("past the end"), std::string::npos) << past.message();
  const HuntResult folder = setValue(dir.path().string(), 0, Encoding::U8, 1, {}, &backup);
  EXPECT_NE(folder.message().find("not a regular file"), std::string::npos) << folder.message();
  EXPECT_EQ(readFile(f), now);
  EXPECT_FALSE(testing::fileExists(f + ".bak.2"));
}

#ifndef _WIN32
// set killed at random moments (of the backup, of the replace): the file is
// the old one or the new one, its backup absent or whole, nothing else left;
// a changed file always has its backup.
TEST(HuntEngineTest, SetKilledAtAnyMomentLeavesTheFileAndItsBackupWhole) {
  TempDir dir;
  std::string old(6 * 1024 * 1024, '\0');
  std::mt19937 random(34);
  for (char& c : old) c = static_cast<char>(random());
  std::string changed = old;
  std::memcpy(&changed[4096], "\xEF\xBE\xAD\xDE", 4);
  const std::string f = dir.write("save", old);
  auto child = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string backup;
      ::_exit(setValue(f, 4096, Encoding::U32le, 0xDEADBEEF, {}, &backup).ok() ? 0 : 3);
    }
    return pid;
  };
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  const pid_t first = child();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
  ASSERT_EQ(readFile(f), changed);
  int states[2][2] = {};  // [file changed][backup kept]
  int leftNamed = 0;      // kills between the replacing file's naming and its rename
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(::unlink((f + ".bak").c_str()), 0);
    dir.write("save", old);
    const pid_t pid = child();
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(took * 3 / 2 + 1)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string now = readFile(f);
    const bool isNew = now == changed;
    EXPECT_TRUE(isNew || now == old) << "the file is neither the old one nor the new one";
    const bool kept = testing::fileExists(f + ".bak");
    if (kept) {
      EXPECT_EQ(readFile(f + ".bak"), old) << "a backup that is not whole";
    }
    if (isNew) {
      EXPECT_TRUE(kept) << "the file changed without its backup";
    }
    // The replacing file is unnamed until it is complete; to take the old
    // file's place it is given a hidden name and renamed over it, and a kill
    // between the two leaves it under that name (nothing can clean up after
    // SIGKILL). Nothing else may be left.
    std::size_t names = 0;
    std::vector<std::filesystem::path> hidden;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind(".save", 0) == 0)
        hidden.push_back(e.path());
      else
        ++names;
    }
    EXPECT_EQ(names, kept ? 2u : 1u) << "a temporary was left";
    EXPECT_LE(hidden.size(), 1u);
    if (!hidden.empty()) {
      EXPECT_FALSE(isNew) << "the file was replaced but its temporary name stayed";
      ++leftNamed;
      for (const auto& h : hidden) std::filesystem::remove(h);
    }
    ++states[isNew][kept];
    if (!kept) dir.write("save.bak", old);  // for the next round's unlink
  }
  std::cout << "after 40 kills: old without backup " << states[0][0] << ", old with backup "
            << states[0][1] << ", new with backup " << states[1][1]
            << ", replacing file left under its hidden name " << leftNamed << "\n";
}

// A disk that fills up while set writes: the system's words, the name of
// the file that could not be written, and neither a backup nor a changed
// file. A backup that is a new name of the file takes no room, and the new
// file is what fails; a backup that is a copy (a file access without links)
// fails itself.
TEST(HuntEngineTest, SetOnAFullDiskSaysSoAndLeavesNoBackup) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct Case {
    const char* name;
    bool links;
    const char* failedName;
  };
  const Case cases[] = {
      {"the backup a link", true, "save"},
      {"the backup a copy", false, "save.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string mount = dir.file("small");
    std::filesystem::create_directory(mount);
    if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no tmpfs could be mounted here";
    const std::string f = mount + "/save";
    const std::string old(150 * 1024, '\x2A');
    std::filesystem::copy_file(dir.write("source", old), f);
    std::string backup;
    FailingAccess withoutLinks;  // no faults; a forwarding access makes no links
    SetOptions options;
    if (!c.links) options.access = &withoutLinks;
    const HuntResult r = setValue(f, 0, Encoding::U8, 1, options, &backup);
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mount)) ++names;
    const std::string now = readFile(f);
    EXPECT_EQ(std::system(("umount '" + mount + "'").c_str()), 0);
    EXPECT_EQ(r.kind(), HuntFailure::Io);
    EXPECT_EQ(r.error().path, mount + "/" + c.failedName);
    EXPECT_EQ(r.error().reason, "No space left on device");
    EXPECT_EQ(names, 1u) << "no backup, no temporary";
    EXPECT_EQ(now, old);
  }
}
#endif

}  // namespace
}  // namespace vantrel
