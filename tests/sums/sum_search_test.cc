// The search for the checksums that guard written bytes: the shapes real
// formats use, one version alone, and a model that plants checksums of
// random schemes, ranges and places in random files (computed by the plain
// model of tests/support), writes at random, and checks that every planted
// scheme is found and kept and that no field is invented.
#include "engine/sums/sum_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/checksum_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;

struct Planted {
  std::string name;  // the model's name (the engine's too)
  bool bigEndian = false;
  std::uint64_t start = 0, end = 0;
  std::vector<std::uint64_t> places;  // one field, or copies
};

// The field's bytes as the test computes them: the plain model, or for a
// digest the engine's (checked against hashlib in checksum_test.cc).
std::vector<unsigned char> fieldFor(const Planted& p, const Bytes& bytes) {
  const auto algorithm = sumAlgorithmFromName(p.name);
  if (algorithm && isDigest(*algorithm)) {
    std::vector<unsigned char> field(sumWidth(*algorithm));
    computeSum(*algorithm, SumOrder::Bytes, std::span(bytes).subspan(p.start, p.end - p.start),
               field.data());
    return field;
  }
  return testing::modelChecksum(p.name, bytes.data() + p.start,
                                static_cast<std::size_t>(p.end - p.start), p.bigEndian);
}

// Writes the planted fields in the order given (inner ones first).
void plant(const std::vector<Planted>& planted, Bytes* bytes) {
  for (const Planted& p : planted) {
    const std::vector<unsigned char> field = fieldFor(p, *bytes);
    for (std::uint64_t place : p.places)
      std::copy(field.begin(), field.end(), bytes->begin() + static_cast<std::ptrdiff_t>(place));
  }
}

bool plantedHolds(const Planted& p, const Bytes& bytes) {
  const std::vector<unsigned char> field = fieldFor(p, bytes);
  for (std::uint64_t place : p.places)
    if (!std::equal(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(place)))
      return false;
  return true;
}

std::string describe(const std::string& name, bool big, std::uint64_t start, std::uint64_t end,
                     std::uint64_t place) {
  return name + (big ? " BE " : " LE ") + std::to_string(start) + ".." + std::to_string(end) +
         " @" + std::to_string(place);
}

std::string describe(const SumScheme& s) {
  return describe(sumAlgorithmName(s.algorithm), s.order == SumOrder::Big, s.start, s.end, s.place);
}

bool plantedOrderIsBig(const Planted& p) {
  const auto algorithm = sumAlgorithmFromName(p.name);
  return orderApplies(*algorithm, SumOrder::Big) && p.bigEndian;
}

std::set<std::string> plantedSet(const std::vector<Planted>& planted) {
  std::set<std::string> out;
  for (const Planted& p : planted)
    for (std::uint64_t place : p.places)
      out.insert(describe(p.name, plantedOrderIsBig(p), p.start, p.end, place));
  return out;
}

std::set<std::string> foundSet(const SumSearchResult& result) {
  std::set<std::string> out;
  for (const SumScheme& s : result.schemes) out.insert(describe(s));
  return out;
}

void putValue(Bytes* bytes, std::uint64_t at, std::uint64_t width, std::uint64_t value) {
  for (std::uint64_t k = 0; k < width; ++k)
    (*bytes)[static_cast<std::size_t>(at + k)] = static_cast<unsigned char>(value >> (8 * k));
}

SumSearchResult search(const std::vector<Bytes>& versions, const std::vector<ByteSpan>& written) {
  std::vector<std::span<const unsigned char>> spans(versions.begin(), versions.end());
  return findSums(spans, written);
}

// A file of `size` random bytes, in `count` versions that differ in the
// written spans' values (the same value in every span of one version), with
// the checksums planted in each.
std::vector<Bytes> versionsOf(std::size_t size, const std::vector<ByteSpan>& written,
                              const std::vector<Planted>& planted, int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes base(size);
  for (auto& b : base) b = static_cast<unsigned char>(rng());
  std::vector<Bytes> versions;
  for (int v = 0; v < count; ++v) {
    Bytes bytes = base;
    const std::uint64_t value = 1000 + 37 * static_cast<std::uint64_t>(v) + (rng() % 7);
    for (const ByteSpan& w : written) putValue(&bytes, w.start, w.end - w.start, value);
    plant(planted, &bytes);
    versions.push_back(bytes);
  }
  return versions;
}

TEST(SumSearch, FindsTheShapesOfRealFormats) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<ByteSpan> written;
    std::vector<Planted> planted;  // inner first
  };
  const Case cases[] = {
      {"a PNG chunk's CRC right after it", 200, {{16, 20}}, {{"CRC-32", true, 12, 29, {29}}}},
      {"a CRC-32 trailer over everything before it",
       5000,
       {{1234, 1236}},
       {{"CRC-32", false, 0, 4996, {4996}}}},
      {"an Adler-32 header over the rest", 3000, {{700, 704}}, {{"Adler-32", true, 4, 3000, {0}}}},
      {"an MD5 at the start over the rest", 3000, {{100, 102}}, {{"MD5", false, 16, 3000, {0}}}},
      {"a SHA-1 trailer (a git index)", 2000, {{300, 304}}, {{"SHA-1", false, 0, 1980, {1980}}}},
      {"a zip member's CRC in two headers",
       600,
       {{200, 204}},
       {{"CRC-32", false, 150, 250, {14, 400}}}},
      {"a CRC-16 right before its record",
       400,
       {{120, 122}},
       {{"CRC-16/MODBUS", false, 102, 180, {100}}}},
      {"two copies of one value under one CRC",
       900,
       {{40, 44}, {500, 504}},
       {{"CRC-32C", true, 0, 896, {896}}}},
      {"a CRC inside the range of another",
       1000,
       {{300, 302}},
       {{"CRC-16/XMODEM", true, 280, 320, {320}}, {"SHA-256", false, 0, 968, {968}}}},
      {"a 32-bit sum and a XOR beside each other",
       500,
       {{50, 52}},
       {{"32-bit sum", false, 40, 60, {60}}, {"16-bit XOR", false, 22, 70, {20}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> versions = versionsOf(c.size, c.written, c.planted, 4, 5);
    const SumSearchResult result = search(versions, c.written);
    EXPECT_EQ(foundSet(result), plantedSet(c.planted));
    EXPECT_TRUE(result.unexplained.empty());
    EXPECT_FALSE(result.cyclic);
    // Rewritten after a new value, innermost first, every one holds again.
    Bytes changed = versions.back();
    for (const ByteSpan& w : c.written) putValue(&changed, w.start, w.end - w.start, 987654);
    rewriteSums(result.schemes, changed);
    for (const Planted& p : c.planted) EXPECT_TRUE(plantedHolds(p, changed)) << p.name;
  }
}

TEST(SumSearch, OneVersionFindsRangesFromTheStartOrToTheEnd) {
  struct Case {
    const char* name;
    std::vector<Planted> planted;
  };
  const Case cases[] = {
      {"a CRC-32 trailer", {{"CRC-32", false, 0, 4000, {4000}}}},
      {"an Adler-32 at the start", {{"Adler-32", false, 4, 4004, {0}}}},
      {"an MD5 at the start", {{"MD5", false, 16, 4004, {0}}}},
      {"a SHA-256 trailer", {{"SHA-256", false, 0, 3972, {3972}}}},
      {"a CRC-32C right after its range from the start", {{"CRC-32C", true, 0, 2000, {2000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ByteSpan> written = {{1000, 1004}};
    const std::vector<Bytes> versions = versionsOf(4004, written, c.planted, 1, 9);
    EXPECT_EQ(foundSet(search(versions, written)), plantedSet(c.planted));
  }
}

TEST(SumSearch, InventsNothingOnFilesWithoutChecksums) {
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    const std::size_t size = 16 + rng() % 5000;
    const std::uint64_t width = 1 + rng() % 8;
    const std::uint64_t at = rng() % (size - width);
    const std::vector<ByteSpan> written = {{at, at + width}};
    const int count = 1 + static_cast<int>(rng() % 5);
    const std::vector<Bytes> versions =
        versionsOf(size, written, {}, count, static_cast<std::uint32_t>(rng()));
    const SumSearchResult result = search(versions, written);
    EXPECT_TRUE(result.schemes.empty()) << "round " << round << ": " << describe(result.schemes[0]);
    EXPECT_TRUE(result.unexplained.empty());
  }
}

TEST(SumSearch, SaysWhatChangedLikeAChecksumItCannotWorkOut) {
  // A CRC-32 of the range with a secret start: no scheme here gives it.
  std::vector<Bytes> versions;
  std::mt19937 rng(2027);
  Bytes base(300);
  for (auto& b : base) b = static_cast<unsigned char>(rng());
  for (int v = 0; v < 3; ++v) {
    Bytes bytes = base;
    putValue(&bytes, 100, 2, 500 + static_cast<std::uint64_t>(v));
    Bytes salted = {'k', 'e', 'y'};
    salted.insert(salted.end(), bytes.begin(), bytes.begin() + 296);
    const std::vector<unsigned char> field =
        testing::modelChecksum("CRC-32", salted.data(), salted.size(), false);
    std::copy(field.begin(), field.end(), bytes.begin() + 296);
    versions.push_back(bytes);
  }
  const SumSearchResult result = search(versions, {{100, 102}});
  EXPECT_TRUE(result.schemes.empty());
  ASSERT_EQ(result.unexplained.size(), 1u);
  EXPECT_EQ(result.unexplained[0].start, 296u);
  EXPECT_EQ(result.unexplained[0].end, 300u);
}

TEST(SumSearch, OrdersInnerChecksumsFirst) {
  std::vector<SumScheme> schemes = {
      {SumAlgorithm::Crc32, SumOrder::Big, 0, 100, 100},  // over the one below
      {SumAlgorithm::Crc16Arc, SumOrder::Big, 50, 60, 60},
      {SumAlgorithm::Sum8, SumOrder::Bytes, 10, 20, 40},  // inside the first only
  };
  ASSERT_TRUE(sumsInOrder(&schemes));
  ASSERT_EQ(schemes.size(), 3u);
  EXPECT_EQ(schemes.back().algorithm, SumAlgorithm::Crc32);
  std::vector<SumScheme> cycle = {
      {SumAlgorithm::Crc32, SumOrder::Big, 0, 10, 20},
      {SumAlgorithm::Crc32, SumOrder::Big, 15, 30, 5},
  };
  EXPECT_FALSE(sumsInOrder(&cycle));
}

TEST(SumSearch, SchemeTextSaysWhereAndOver) {
  EXPECT_EQ(schemeText({SumAlgorithm::Crc32, SumOrder::Big, 12, 29, 29}),
            "the CRC-32 (big-endian) at 29 (0x1d) over 12..28");
  EXPECT_EQ(schemeText({SumAlgorithm::Sha1, SumOrder::Bytes, 0, 1980, 1980}),
            "the SHA-1 at 1980 (0x7bc) over 0..1979");
}

// The model: random files, schemes, ranges and places, random writes.
TEST(SumSearch, ModelFindsAndKeepsEveryPlantedScheme) {
  std::mt19937 rng(2027);
  const std::vector<std::string>& names = testing::modelChecksumNames();
  const std::vector<std::string> digests = {"MD5", "SHA-1", "SHA-256"};
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 200 + rng() % 3000;
    const std::uint64_t width = 1 + rng() % 4;
    const std::string name = rng() % 8 == 0 ? digests[rng() % 3] : names[rng() % names.size()];
    const auto algorithm = sumAlgorithmFromName(name);
    ASSERT_TRUE(algorithm.has_value()) << name;
    const std::uint64_t field = sumWidth(*algorithm);
    // The range covers the written bytes; the field lies outside both, in
    // one of the shapes: right after, right before, from the start, to the
    // end, or elsewhere with a copy.
    const int shape = static_cast<int>(rng() % 5);
    const std::uint64_t w0 = field + 8 + rng() % (size - 2 * field - width - 24);
    const std::uint64_t w1 = w0 + width;
    Planted p{name, rng() % 2 == 0, 0, 0, {}};
    auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); };
    switch (shape) {
      case 0:  // right after: [a, p)
        p.start = pick(0, w0);
        p.end = pick(w1, size - field);
        p.places = {p.end};
        break;
      case 1:  // right before: [p + field, b)
        p.start = pick(field, w0);
        p.end = pick(w1, size);
        p.places = {p.start - field};
        break;
      case 2:  // from the start, the field at the end
        p.start = 0;
        p.end = size - field;
        p.places = {size - field};
        if (w1 > p.end) continue;
        break;
      case 3:  // to the end, the field at the start
        p.start = field;
        p.end = size;
        p.places = {0};
        break;
      default: {  // elsewhere, with a copy: before and after the range
        p.start = pick(field + 1, w0);
        p.end = pick(w1, size - field - 1);
        p.places = {pick(0, p.start - field), pick(p.end, size - field)};
        if (p.places[0] + field > p.start || p.places[1] < p.end) continue;
        break;
      }
    }
    // A digest's range starts at the file's start or right after its field;
    // an 8- or 16-bit sum or XOR lies beside its range or runs from the start
    // or to the end.
    if (isDigest(*algorithm) && (shape == 4 || (shape == 0 && p.start != 0))) continue;
    // An 8- or 16-bit sum or XOR beside bytes that never change is also a
    // wider one that takes them in (both hold in every version): those are in
    // the table of shapes above, not here.
    const bool weak =
        (name.find("sum") != std::string::npos || name.find("XOR") != std::string::npos) &&
        field <= 2;
    if (weak) continue;
    const std::vector<ByteSpan> written = {{w0, w1}};
    std::vector<Planted> planted = {p};
    // Versions until the field holds a different value in each (a digest:
    // every byte differs in one of them), which is how the search tells a
    // checksum that follows the written bytes from chance.
    std::vector<Bytes> versions;
    for (std::uint32_t seed = 0;; ++seed) {
      versions =
          versionsOf(size, written, planted, 6, static_cast<std::uint32_t>(round) * 100 + seed);
      bool whole = true;
      for (std::uint64_t k = 0; k < field && isDigest(*algorithm); ++k) {
        bool differs = false;
        for (const Bytes& v : versions)
          differs = differs || v[p.places[0] + k] != versions.back()[p.places[0] + k];
        whole = whole && differs;
      }
      std::set<std::string> values;
      for (const Bytes& v : versions)
        values.insert(std::string(v.begin() + static_cast<std::ptrdiff_t>(p.places[0]),
                                  v.begin() + static_cast<std::ptrdiff_t>(p.places[0] + field)));
      if (whole && values.size() == versions.size()) break;
      ASSERT_LT(seed, 50u) << "no versions with distinct fields";
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 describe(name, p.bigEndian, p.start, p.end, p.places[0]) + " writing " +
                 std::to_string(w0) + ".." + std::to_string(w1));
    const SumSearchResult result = search(versions, written);
    // Each planted field found. The scheme may be another that gives the
    // same field in every version (a range that differs by unchanged bytes
    // whose checksum cancels; CRC-16/ARC from a start where its register is
    // MODBUS's start): the rewrite below shows it keeps the planted one.
    for (std::uint64_t place : p.places) {
      bool found = false;
      for (const SumScheme& s : result.schemes) found = found || s.place == place;
      EXPECT_TRUE(found) << "missed the field at " << place << "; found "
                         << (result.schemes.empty() ? "nothing" : describe(result.schemes[0]));
    }
    // Nothing invented: every field found is a planted one.
    for (const SumScheme& s : result.schemes) {
      bool known = false;
      for (std::uint64_t place : p.places) known = known || s.place == place;
      EXPECT_TRUE(known) << "invented " << describe(s);
    }
    EXPECT_TRUE(result.unexplained.empty());
    Bytes changed = versions.back();
    putValue(&changed, w0, width, rng());
    rewriteSums(result.schemes, changed);
    EXPECT_TRUE(plantedHolds(p, changed));
  }
}

}  // namespace
}  // namespace vantrel
