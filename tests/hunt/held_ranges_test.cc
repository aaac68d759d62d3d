// The bytes a step holds of its new snapshot give exactly the file's bytes
// wherever they are found (ranges joined, overlapping, at the file's start
// and end, added out of order), nothing where they are not or the budget
// ran out, and nothing for another file; a hunt whose steps take them for
// the list's test and the neighbourhoods kept for the next step finds the
// candidates a model finds, and keeps the new snapshot's own bytes.
#include "engine/hunt/held_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "tests/hunt/parsed_test.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

using testing::randomBytes;

// Each range's bytes of `file`, one after the other; zeros for the part of
// a range past the file's end (bytes a reader could not have read).
Bytes bytesOf(const Bytes& file, const std::vector<ByteRange>& ranges) {
  Bytes out;
  for (const ByteRange& r : ranges) {
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(r.offset), file.size());
    const std::size_t to =
        std::min<std::size_t>(static_cast<std::size_t>(r.offset + r.length), file.size());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(from),
               file.begin() + static_cast<std::ptrdiff_t>(to));
    out.resize(out.size() + static_cast<std::size_t>(r.length) - (to - from), 0);
  }
  return out;
}

// A snapshot in memory that counts the bytes read from it.
class CountingBytes final : public SnapshotBytes {
 public:
  explicit CountingBytes(const Bytes& b) : bytes_(b) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override {
    read_ += n;
    std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }
  std::uint64_t bytesRead() const { return read_; }

 private:
  const Bytes& bytes_;
  std::uint64_t read_ = 0;
};

TEST(HeldRanges, FindsTheFileBytesWhereHeldAndNothingElsewhere) {
  std::mt19937 rng(41);
  const Bytes file = randomBytes(rng, 10000);
  struct Lookup {
    std::uint64_t offset;
    std::size_t n;
    bool found;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<ByteRange>> adds;  // each one add()
    std::size_t budget;
    std::vector<Lookup> lookups;
  };
  const std::size_t plenty = std::size_t{8} << 20;
  const Case cases[] = {
      {"apart",
       {{{100, 50}, {400, 50}}},
       plenty,
       {{100, 50, true},
        {120, 10, true},
        {140, 20, false},
        {150, 1, false},
        {400, 50, true},
        {399, 2, false},
        {0, 1, false}}},
      {"touching and overlapping ranges are joined",
       {{{100, 50}, {150, 50}, {180, 100}, {200, 10}}},
       plenty,
       {{100, 180, true}, {140, 20, true}, {279, 1, true}, {280, 1, false}}},
      {"joined across adds in order",
       {{{0, 64}}, {{64, 64}}, {{100, 100}}},
       plenty,
       {{0, 200, true}, {0, 1, true}, {199, 1, true}}},
      {"the file's first and last bytes",
       {{{0, 10}, {9990, 10}}},
       plenty,
       {{0, 10, true}, {9990, 10, true}, {9999, 1, true}, {9995, 6, false}}},
      {"out of order, sealed",
       {{{5000, 100}, {6000, 100}}, {{5050, 100}, {6050, 100}}, {{2000, 10}}},
       plenty,
       {{5000, 100, true},
        {5050, 100, true},
        {6050, 100, true},
        {2000, 10, true},
        {5100, 50, true},
        {2010, 1, false}}},
      {"a range past the file is not held",
       {{{9990, 20}, {20000, 5}}},
       plenty,
       {{9990, 10, false}, {20000, 5, false}}},
      {"nothing past the budget",
       {{{0, 100}, {200, 100}}},
       100,
       {{0, 100, false}, {200, 100, false}}},
      {"empty ranges hold nothing", {{{10, 0}, {20, 0}}}, plenty, {{10, 0, false}, {10, 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldRanges held(c.budget);
    held.reset("snapshot", file.size());
    for (const auto& add : c.adds) {
      const Bytes bytes = bytesOf(file, add);
      held.add(add, bytes.data());
    }
    held.seal();
    EXPECT_LE(held.usedBytes(), c.budget);
    for (const Lookup& l : c.lookups) {
      SCOPED_TRACE(std::to_string(l.offset) + "+" + std::to_string(l.n));
      const unsigned char* at = held.find(l.offset, l.n);
      ASSERT_EQ(at != nullptr, l.found);
      if (at) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(l.offset);
        EXPECT_EQ(Bytes(at, at + l.n), Bytes(from, from + static_cast<std::ptrdiff_t>(l.n)));
      }
    }
    // Of this file only: another path or size finds nothing here.
    EXPECT_TRUE(held.isOf("snapshot", file.size()));
    EXPECT_FALSE(held.isOf("other", file.size()));
    EXPECT_FALSE(held.isOf("snapshot", file.size() + 1));
    held.clear();
    EXPECT_FALSE(held.isOf("snapshot", file.size()));
    EXPECT_EQ(held.find(0, 1), nullptr);
  }
}

TEST(HeldRanges, RangesAddedOutOfOrderAreFoundOnlyOnceSealed) {
  std::mt19937 rng(42);
  const Bytes file = randomBytes(rng, 4000);
  HeldRanges held;
  held.reset("snapshot", file.size());
  const std::vector<ByteRange> late{{3000, 100}}, early{{1000, 100}};
  held.add(late, bytesOf(file, late).data());
  held.add(early, bytesOf(file, early).data());
  EXPECT_EQ(held.find(1000, 100), nullptr);
  held.seal();
  ASSERT_NE(held.find(1000, 100), nullptr);
  EXPECT_EQ(std::memcmp(held.find(1000, 100), file.data() + 1000, 100), 0);
  EXPECT_EQ(std::memcmp(held.find(3000, 100), file.data() + 3000, 100), 0);
}

TEST(HeldSnapshot, ReadsHeldRangesFromMemoryAndTheOthersFromTheFile) {
  std::mt19937 rng(43);
  const Bytes file = randomBytes(rng, 50000);
  // What the follow reads, held as it reads it.
  const std::vector<ByteRange> first{{0, 132}, {100, 132}, {5000, 132}, {49868, 132}};
  HeldRanges held;
  held.reset("snapshot", file.size());
  {
    CountingBytes counting(file);
    HeldSnapshot keeping(counting, held, true);
    Bytes out(bytesOf(file, first).size());
    ASSERT_TRUE(keeping.readMany(first, out.data()));
    EXPECT_EQ(out, bytesOf(file, first));
  }
  held.seal();
  struct Case {
    const char* name;
    std::vector<ByteRange> ranges;
    std::uint64_t fromFile;  // bytes the file is read for
  };
  const Case cases[] = {
      {"all held, joined where they met", {{0, 232}, {5000, 132}, {49868, 132}}, 0},
      {"held and not, in order", {{0, 10}, {1000, 20}, {5010, 100}, {30000, 7}}, 27},
      {"past what is held at the end of a range", {{5100, 40}}, 40},
      {"the file's last bytes", {{49990, 10}}, 0},
      {"overlapping ranges", {{50, 100}, {60, 100}, {200, 40}}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingBytes counting(file);
    HeldSnapshot serving(counting, held, false);
    const Bytes want = bytesOf(file, c.ranges);
    Bytes out(want.size(), 0xee);
    ASSERT_TRUE(serving.readMany(c.ranges, out.data()));
    EXPECT_EQ(out, want);
    EXPECT_EQ(counting.bytesRead(), c.fromFile);
    for (const ByteRange& r : c.ranges) {
      Bytes one(r.length);
      ASSERT_TRUE(serving.read(r.offset, r.length, one.data()));
      EXPECT_EQ(one, bytesOf(file, {r}));
    }
  }
}

std::uint32_t u32At(const Bytes& b, std::uint64_t p) {
  return static_cast<std::uint32_t>(b[p]) | static_cast<std::uint32_t>(b[p + 1]) << 8 |
         static_cast<std::uint32_t>(b[p + 2]) << 16 | static_cast<std::uint32_t>(b[p + 3]) << 24;
}

void putU32(Bytes* b, std::uint64_t p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k)
    (*b)[p + static_cast<std::uint64_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
}

std::uint64_t le64(const std::string& s, std::size_t at) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

// The ranges a step kept of its snapshot near its candidates, checked
// against the snapshot's own bytes; the offsets they cover.
std::set<std::uint64_t> checkNear(const std::string& path, const Bytes& snapshot) {
  const std::string near = readFile(path);
  const std::string magic = "vantrel-hunt near\n";
  std::set<std::uint64_t> covered;
  EXPECT_EQ(near.compare(0, magic.size(), magic), 0);
  EXPECT_EQ(le64(near, magic.size()), snapshot.size());
  std::size_t at = magic.size() + 8;
  while (at + 4 < near.size()) {
    const std::uint64_t start = le64(near, at), length = le64(near, at + 8);
    at += 16;
    EXPECT_LE(start + length, snapshot.size());
    if (start + length > snapshot.size() || at + length > near.size()) return covered;
    EXPECT_EQ(std::memcmp(near.data() + at, snapshot.data() + start, length), 0)
        << "range at " << start;
    for (std::uint64_t p = start; p < start + length; ++p) covered.insert(p);
    at += static_cast<std::size_t>(length);
  }
  EXPECT_EQ(at + 4, near.size());
  return covered;
}

// What a model says a step keeps near its candidates at `places`.
std::set<std::uint64_t> nearOf(const std::vector<std::uint64_t>& places, std::uint64_t size) {
  std::set<std::uint64_t> covered;
  for (std::uint64_t p : places)
    for (std::uint64_t q = p >= 64 ? p - 64 : 0; q < std::min(size, p + 4 + 64); ++q)
      covered.insert(q);
  return covered;
}

TEST(HeldRanges, AHuntThatTakesThemFindsAndKeepsWhatAModelDoes) {
  // Snapshots over the size a step reads whole, kept near their candidates:
  // values at the file's start and end and close enough together for their
  // neighbourhoods to overlap, whose neighbours change between steps (kept
  // bytes that were the old snapshot's would show), then an insertion near
  // the start that moves all but the first.
  std::mt19937 rng(44);
  const std::size_t size = 3 << 20;
  Bytes s1 = randomBytes(rng, size);
  const std::uint32_t kMost = 1000;
  // No value in range but those placed.
  for (std::uint64_t p = 0; p + 4 <= size; ++p)
    if (u32At(s1, p) <= kMost) s1[p + 3] = 0x80;
  const std::uint64_t placed[] = {0,       6,       70,        200,       1000000, 1000010,
                                  1000100, 2000000, size - 70, size - 10, size - 4};
  for (std::uint64_t p : placed) putU32(&s1, p, static_cast<std::uint32_t>(p % 997));
  // The model's candidates of the first step: every offset in range.
  std::vector<std::uint64_t> first;
  for (std::uint64_t p = 0; p + 4 <= size; ++p)
    if (u32At(s1, p) <= kMost) first.push_back(p);
  // Neighbours changed (outside the values, within their neighbourhoods),
  // and two values changed.
  Bytes s2 = s1;
  for (std::uint64_t p : placed) {
    if (p >= 40) s2[p - 40] ^= 0x5a;
    if (p + 50 < size) s2[p + 50] ^= 0xa5;
  }
  putU32(&s2, 200, 999);
  putU32(&s2, 1000100, 998);
  // 37 bytes in at 3000.
  Bytes s3(s2.begin(), s2.begin() + 3000);
  const Bytes in = randomBytes(rng, 37);
  s3.insert(s3.end(), in.begin(), in.end());
  s3.insert(s3.end(), s2.begin() + 3000, s2.end());

  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TempDir dir;
    NullProgress progress;
    HuntOptions options;
    options.keepBytes = 1000;
    options.threads = threads;
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    std::string problem;
    const std::string h = dir.file("h");
    ASSERT_TRUE(Hunt::start(h, dir.write("s1", s1), *parseHuntTest("0..1000", &problem),
                            setOf(Encoding::U32le), 1, progress, options, &hunt, &sum)
                    .ok());
    ASSERT_EQ(hunt->candidateCount(), first.size());
    const auto offsets = [&]() {
      std::vector<std::uint64_t> o;
      for (std::uint64_t i = 0; i < hunt->candidateCount(); ++i) {
        Candidate c;
        EXPECT_TRUE(hunt->candidate(i, &c).ok());
        o.push_back(c.offset);
      }
      return o;
    };
    // Step 2: the same values where they were.
    std::vector<std::uint64_t> second;
    for (std::uint64_t p : first)
      if (u32At(s2, p) == u32At(s1, p)) second.push_back(p);
    ASSERT_TRUE(
        hunt->next(dir.write("s2", s2), *parseHuntTest("same", &problem), progress, &sum).ok());
    EXPECT_EQ(offsets(), second);
    EXPECT_EQ(checkNear(h + "/step-2.near", s2), nearOf(second, size));
    // Step 3: all but those before the insertion moved by 37.
    std::vector<std::uint64_t> third;
    for (std::uint64_t p : second) third.push_back(p < 3000 ? p : p + 37);
    ASSERT_TRUE(
        hunt->next(dir.write("s3", s3), *parseHuntTest("same", &problem), progress, &sum).ok());
    EXPECT_EQ(offsets(), third) << sum.text();
    EXPECT_EQ(checkNear(h + "/step-3.near", s3), nearOf(third, s3.size()));
  }
}

}  // namespace
}  // namespace vantrel
