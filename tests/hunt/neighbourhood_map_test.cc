// The map around places as a step takes it (every place tested at shift 0
// first with many places' new bytes read at once, a small new snapshot held
// whole and searched in place) against one place at a time read where
// asked: the same sides for every place, on random snapshots of several
// kinds with random insertions, deletions, block moves and changes made by
// a model of their own, whole or kept only near the places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/offset_map.h"

namespace vantrel {
namespace {

using Bytes = std::vector<unsigned char>;

// What the old snapshot holds: all of it, or only ranges (as a snapshot
// too large to keep whole is kept near its candidates).
class OldBytes final : public SnapshotBytes {
 public:
  OldBytes(const Bytes& bytes, std::vector<std::pair<std::uint64_t, std::uint64_t>> kept)
      : bytes_(bytes), kept_(std::move(kept)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool holds(std::uint64_t offset, std::size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (kept_.empty()) return true;
    for (const auto& [from, to] : kept_)
      if (offset >= from && offset + n <= to) return true;
    return false;
  }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override {
    if (!holds(offset, n)) return false;
    if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  const Bytes& bytes_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept_;  // [from, to), apart
};

// The new snapshot, counting the calls that read it.
class NewBytes final : public SnapshotBytes {
 public:
  explicit NewBytes(const Bytes& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override {
    ++reads;
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }
  std::size_t reads = 0;

 private:
  const Bytes& bytes_;
};

// Old snapshots of three kinds: random bytes; records of a counter, a
// padding that every record repeats and a value (blocks found in many
// places); and digits and separators (text, whose blocks often repeat).
enum class Kind { Random, Records, Digits };

Bytes snapshotOf(Kind kind, std::size_t size, std::mt19937_64& random) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) {
    switch (kind) {
      case Kind::Random:
        b[i] = static_cast<unsigned char>(random());
        break;
      case Kind::Records: {
        const std::size_t r = i / 40, k = i % 40;
        b[i] = k < 4    ? static_cast<unsigned char>(r >> (8 * k))
               : k < 32 ? static_cast<unsigned char>(' ')
                        : static_cast<unsigned char>(random() % 4);
        break;
      }
      case Kind::Digits:
        b[i] = static_cast<unsigned char>(random() % 7 == 0 ? ',' : '0' + random() % 10);
        break;
    }
  }
  return b;
}

// The new snapshot: the old one with random edits, each kept apart by
// `spacing` bytes (an insertion near the start only, where `shiftOnly`).
Bytes edited(const Bytes& old, std::size_t spacing, int edits, bool shiftOnly,
             std::mt19937_64& random) {
  Bytes b = old;
  const auto randomBytes = [&](std::size_t n) {
    Bytes r(n);
    for (auto& c : r) c = static_cast<unsigned char>(random());
    return r;
  };
  if (shiftOnly) {
    const Bytes add = randomBytes(1 + random() % 60);
    b.insert(b.begin() + 100, add.begin(), add.end());
    return b;
  }
  for (int e = 0; e < edits; ++e) {
    const std::size_t slots = b.size() / spacing;
    const std::size_t at = (random() % (slots - 2) + 1) * spacing;
    const std::size_t n = 1 + random() % (spacing / 4);
    switch (random() % 4) {
      case 0: {
        const Bytes add = randomBytes(n);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
        break;
      }
      case 1:
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      case 2: {
        const Bytes block(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::size_t to = (random() % (slots - 4) + 1) * spacing;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(std::min(to, b.size())), block.begin(),
                 block.end());
        break;
      }
      default:
        for (std::size_t k = at; k < at + 1 + random() % 8; ++k)
          b[k] = static_cast<unsigned char>(b[k] ^ (1 + random() % 255));
    }
  }
  return b;
}

std::string describe(const OffsetMap::Sides& s) {
  const auto side = [](const std::optional<std::uint64_t>& v) {
    return v ? std::to_string(*v) : std::string("-");
  };
  return std::string(s.whole ? "whole " : "") + side(s.start) + ".." + side(s.end);
}

TEST(AroundPlaces, TheSweepAndAHeldSnapshotGiveTheSidesOfOnePlaceAtATime) {
  struct Case {
    const char* name;
    Kind kind;
    std::size_t size, spacing;
    int edits;
    bool shiftOnly, keptNear, smallWindows;
  };
  const Case cases[] = {
      {"random bytes, many edits", Kind::Random, 120000, 300, 60, false, false, false},
      {"random bytes, one shift near the start", Kind::Random, 120000, 300, 0, true, false, false},
      {"records, many edits", Kind::Records, 120000, 400, 50, false, false, false},
      {"records, one shift near the start", Kind::Records, 60000, 400, 0, true, false, false},
      {"digits, many edits", Kind::Digits, 80000, 300, 40, false, false, false},
      {"records kept near the places", Kind::Records, 120000, 400, 50, false, true, false},
      {"random bytes kept near the places", Kind::Random, 120000, 300, 60, false, true, false},
      {"digits, small windows and many passes", Kind::Digits, 80000, 300, 40, false, false, true},
      {"records, small windows, kept near", Kind::Records, 120000, 400, 50, false, true, true},
  };
  std::mt19937_64 random(35);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const Bytes oldBytes = snapshotOf(c.kind, c.size, random);
      const Bytes newBytes = edited(oldBytes, c.spacing, c.edits, c.shiftOnly, random);
      // Places of a list's widths and a few as wide as a text number, some
      // close together, some at the very start and end.
      std::vector<MapPlace> places;
      for (std::uint64_t p = 0; p + 1 < c.size; p += 1 + random() % 97)
        places.push_back({p, random() % 16 == 0 ? 40 + random() % 30 : 1u << (random() % 4)});
      places.push_back({c.size - 1, 1});
      std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
      if (c.keptNear)
        for (const MapPlace& p : places) {
          const std::uint64_t from = p.offset - std::min<std::uint64_t>(p.offset, 64);
          const std::uint64_t to = std::min<std::uint64_t>(c.size, p.offset + p.width + 64);
          if (!kept.empty() && from <= kept.back().second)
            kept.back().second = std::max(kept.back().second, to);
          else
            kept.emplace_back(from, to);
        }
      AroundOptions base;
      if (c.smallWindows) {
        base.windowBytes = 512;
        base.nearBytes = 20000;
        base.passBytes = 30000;
        base.bufferBytes = 4096;
      }
      const auto sidesWith = [&](bool sweep, std::uint64_t hold, std::size_t* reads) {
        AroundOptions options = base;
        options.sweep = sweep;
        options.holdBytes = hold;
        OldBytes o(oldBytes, kept);
        NewBytes n(newBytes);
        std::vector<OffsetMap::Sides> sides;
        EXPECT_EQ(OffsetMap::around(o, n, places, options, nullptr, &sides),
                  OffsetMapFailure::None);
        EXPECT_EQ(sides.size(), places.size());
        if (reads != nullptr) *reads = n.reads;
        return sides;
      };
      std::size_t oneAtATimeReads = 0, heldReads = 0;
      const auto reference = sidesWith(false, 0, &oneAtATimeReads);
      struct Variant {
        const char* name;
        bool sweep;
        std::uint64_t hold;
      };
      const Variant variants[] = {
          {"swept, read where asked", true, 0},
          {"one at a time, held", false, std::uint64_t{1} << 30},
          {"as a step takes it", true, AroundOptions{}.holdBytes},
      };
      std::size_t found = 0;
      for (const OffsetMap::Sides& s : reference) found += OffsetMap::placeOf(s).has_value();
      // Most places are found again (else the comparison says little).
      EXPECT_GT(found * 2, places.size());
      for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const auto sides = sidesWith(v.sweep, v.hold, v.hold > 0 ? &heldReads : nullptr);
        std::size_t differ = 0;
        for (std::size_t k = 0; k < places.size() && differ < 5; ++k) {
          const OffsetMap::Sides &a = sides[k], &b = reference[k];
          if (a.whole != b.whole || a.start != b.start || a.end != b.end) {
            ++differ;
            ADD_FAILURE() << "place " << places[k].offset << " width " << places[k].width << ": "
                          << describe(a) << ", one at a time " << describe(b);
          }
        }
      }
      // A held snapshot is read once, where one place at a time reads it
      // for every place.
      EXPECT_EQ(heldReads, 1u);
      EXPECT_GT(oneAtATimeReads, places.size() / 2);
    }
  }
}

}  // namespace
}  // namespace vantrel
