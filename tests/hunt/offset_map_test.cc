// The offset map against a model that knows where every byte went, because
// it made the edits itself: random snapshots with random insertions,
// deletions, block moves and values changed in place; and a few edits by
// hand, unreadable snapshots and a cancelled build.
#include "engine/hunt/offset_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/file_snapshot.h"
#include "engine/io/file_access.h"
#include "engine/io/input_reading.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

OffsetMap mapOf(const Bytes& oldBytes, const Bytes& newBytes, const OffsetMapOptions& options) {
  MemorySnapshot o(oldBytes.data(), oldBytes.size());
  MemorySnapshot n(newBytes.data(), newBytes.size());
  OffsetMap map;
  EXPECT_EQ(OffsetMap::build(o, n, options, nullptr, &map), OffsetMapFailure::None);
  return map;
}

std::vector<OffsetMap::Sides> aroundOf(const Bytes& oldBytes, const Bytes& newBytes,
                                       const std::vector<MapPlace>& places,
                                       const AroundOptions& options) {
  MemorySnapshot o(oldBytes.data(), oldBytes.size());
  MemorySnapshot n(newBytes.data(), newBytes.size());
  std::vector<OffsetMap::Sides> sides;
  EXPECT_EQ(OffsetMap::around(o, n, places, options, nullptr, &sides), OffsetMapFailure::None);
  EXPECT_EQ(sides.size(), places.size());
  return sides;
}

// The model: every byte of the new snapshot with where it came from (an old
// offset, or nowhere for inserted bytes) and whether it still holds the old
// byte (false for a value changed in place).
struct Cell {
  unsigned char byte;
  std::int64_t origin;
  bool same;
};

class EditModel {
 public:
  EditModel(std::mt19937_64& random, std::size_t size) : random_(random) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<unsigned char>(random_());
      old_.push_back(b);
      cells_.push_back({b, static_cast<std::int64_t>(i), true});
    }
  }

  void insert(std::size_t at, std::size_t n) {
    std::vector<Cell> add;
    for (std::size_t i = 0; i < n; ++i)
      add.push_back({static_cast<unsigned char>(random_()), -1, false});
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
  }
  void erase(std::size_t at, std::size_t n) {
    cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(at),
                 cells_.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // Moves [from, from + n) to land before what is now at `to` once cut out.
  void move(std::size_t from, std::size_t n, std::size_t to) {
    std::vector<Cell> block(cells_.begin() + static_cast<std::ptrdiff_t>(from),
                            cells_.begin() + static_cast<std::ptrdiff_t>(from + n));
    erase(from, n);
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
  }
  // Every byte of [at, at + n) changed to another.
  void change(std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) {
      cells_[i].byte = static_cast<unsigned char>(cells_[i].byte ^ (1 + random_() % 255));
      cells_[i].same = false;
    }
  }

  std::size_t size() const { return cells_.size(); }
  const Bytes& oldBytes() const { return old_; }
  Bytes newBytes() const {
    Bytes b;
    for (const Cell& c : cells_) b.push_back(c.byte);
    return b;
  }
  // Where each old byte is now (-1: gone), and whether it is unchanged.
  void places(std::vector<std::int64_t>* at, std::vector<bool>* same) const {
    at->assign(old_.size(), -1);
    same->assign(old_.size(), false);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (cells_[i].origin < 0) continue;
      (*at)[static_cast<std::size_t>(cells_[i].origin)] = static_cast<std::int64_t>(i);
      (*same)[static_cast<std::size_t>(cells_[i].origin)] = cells_[i].same;
    }
  }

 private:
  std::mt19937_64& random_;
  Bytes old_;
  std::vector<Cell> cells_;
};

struct RandomCase {
  const char* name;
  std::size_t size;
  std::size_t indexBytes;  // small: only every s-th block of the old is indexed
  std::size_t context;     // bytes around a value that make it certain to be found
  std::size_t spacing;     // the least distance between two edits
  int edits;
};

// Offsets whose neighbourhood survived are found at the model's place;
// offsets whose neighbourhood is gone map nothing; and of all the offsets the
// map places, hardly any disagree with the model (a byte that happens to be
// equal may lengthen a run by one).
TEST(OffsetMapModel, FollowsRandomInsertionsDeletionsMovesAndChanges) {
  const RandomCase cases[] = {
      {"small snapshots, every block indexed", 6000, std::size_t{16} << 20, 32, 200, 6},
      {"larger snapshots, every block indexed", 200000, std::size_t{16} << 20, 32, 400, 40},
      {"a sparse index", 400000, 32 << 10, 700, 3000, 20},
  };
  std::mt19937_64 random(35);
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      EditModel model(random, c.size);
      // Edits at places at least `spacing` apart in the new snapshot, so that
      // each value is near at most one of them.
      for (int e = 0; e < c.edits; ++e) {
        const std::size_t slots = model.size() / c.spacing;
        const std::size_t at = (random() % (slots - 2) + 1) * c.spacing;
        const std::size_t n = 1 + random() % (c.spacing / 4);
        switch (random() % 4) {
          case 0:
            model.insert(at, n);
            break;
          case 1:
            model.erase(at, n);
            break;
          case 2: {
            const std::size_t to = (random() % (slots - 4) + 1) * c.spacing;
            if (to + n < model.size()) model.move(at, n, to);
            break;
          }
          default:
            model.change(at, 1 + random() % 8);
        }
      }
      const Bytes newBytes = model.newBytes();
      OffsetMapOptions options;
      options.indexBytes = c.indexBytes;
      options.bufferBytes = 8192;  // many refills of every window
      const OffsetMap map = mapOf(model.oldBytes(), newBytes, options);
      std::vector<std::int64_t> at;
      std::vector<bool> same;
      model.places(&at, &same);
      const auto contiguous = [&](std::size_t from, std::size_t n, bool mustBeSame) {
        if (at[from] < 0) return false;
        for (std::size_t k = 0; k < n; ++k) {
          if (at[from + k] != at[from] + static_cast<std::int64_t>(k)) return false;
          if (mustBeSame && !same[from + k]) return false;
        }
        return true;
      };
      const auto gone = [&](std::size_t from, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
          if (at[from + k] >= 0) return false;
        return true;
      };
      std::size_t placed = 0, disagree = 0, certain = 0, lost = 0;
      for (std::size_t p = c.context; p + 8 + c.context < c.size; p += 1 + random() % 5) {
        const std::size_t width = std::size_t{1} << (random() % 4);
        const auto q = map.map(p, width);
        // The bytes before it unchanged and beside it in the new snapshot,
        // its own bytes there too, and unchanged or followed by bytes that
        // are found again.
        if (contiguous(p - c.context, c.context + width, false) &&
            contiguous(p - c.context, c.context, true) &&
            (contiguous(p, width, true) || contiguous(p + width, c.context, true))) {
          ++certain;
          ASSERT_TRUE(q.has_value()) << "offset " << p;
          ASSERT_EQ(*q, static_cast<std::uint64_t>(at[p])) << "offset " << p;
        }
        if (gone(p - c.context, 2 * c.context + width)) {
          ++lost;
          ASSERT_FALSE(q.has_value()) << "offset " << p << " maps to " << *q;
        }
        if (q.has_value()) {
          ++placed;
          if (at[p] != static_cast<std::int64_t>(*q)) ++disagree;
        }
      }
      EXPECT_GT(certain, 0u);
      EXPECT_LE(disagree * 100, placed) << disagree << " of " << placed;
      if (round == 0) RecordProperty(std::string(c.name) + " lost", static_cast<int>(lost));
    }
  }
}

// The map around given places against the same model: every place whose
// neighbourhood survived is found at the model's place, every place whose
// neighbourhood is gone maps nothing, hardly any disagree; with the
// options' defaults, and with windows and passes small enough that most
// places are found by the pass over the whole snapshot, in several passes.
TEST(OffsetMapModel, AroundPlacesFollowsRandomInsertionsDeletionsMovesAndChanges) {
  struct Case {
    const char* name;
    std::size_t size, spacing;
    int edits;
    AroundOptions options;
  };
  AroundOptions small;
  small.windowBytes = 512;
  small.nearBytes = 20000;
  small.passBytes = 50000;
  small.bufferBytes = 4096;
  const Case cases[] = {
      {"small snapshots", 6000, 200, 6, {}},
      {"larger snapshots", 200000, 400, 40, {}},
      {"larger snapshots, small windows, many passes", 200000, 400, 40, small},
  };
  constexpr std::size_t kContext = 32;
  std::mt19937_64 random(38);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      EditModel model(random, c.size);
      for (int e = 0; e < c.edits; ++e) {
        const std::size_t slots = model.size() / c.spacing;
        const std::size_t at = (random() % (slots - 2) + 1) * c.spacing;
        const std::size_t n = 1 + random() % (c.spacing / 4);
        switch (random() % 4) {
          case 0:
            model.insert(at, n);
            break;
          case 1:
            model.erase(at, n);
            break;
          case 2: {
            const std::size_t to = (random() % (slots - 4) + 1) * c.spacing;
            if (to + n < model.size()) model.move(at, n, to);
            break;
          }
          default:
            model.change(at, 1 + random() % 8);
        }
      }
      std::vector<MapPlace> places;
      for (std::size_t p = kContext; p + 8 + kContext < c.size; p += 1 + random() % 5)
        places.push_back({p, std::uint64_t{1} << (random() % 4)});
      const std::vector<OffsetMap::Sides> sides =
          aroundOf(model.oldBytes(), model.newBytes(), places, c.options);
      std::vector<std::int64_t> at;
      std::vector<bool> same;
      model.places(&at, &same);
      const auto contiguous = [&](std::size_t from, std::size_t n, bool mustBeSame) {
        if (at[from] < 0) return false;
        for (std::size_t k = 0; k < n; ++k) {
          if (at[from + k] != at[from] + static_cast<std::int64_t>(k)) return false;
          if (mustBeSame && !same[from + k]) return false;
        }
        return true;
      };
      const auto gone = [&](std::size_t from, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
          if (at[from + k] >= 0) return false;
        return true;
      };
      std::size_t placed = 0, disagree = 0, certain = 0;
      for (std::size_t k = 0; k < places.size(); ++k) {
        const std::size_t p = static_cast<std::size_t>(places[k].offset);
        const std::size_t width = static_cast<std::size_t>(places[k].width);
        const auto q = OffsetMap::placeOf(sides[k]);
        if (contiguous(p - kContext, kContext + width, false) &&
            contiguous(p - kContext, kContext, true) &&
            (contiguous(p, width, true) || contiguous(p + width, kContext, true))) {
          ++certain;
          ASSERT_TRUE(q.has_value()) << "offset " << p;
          ASSERT_EQ(*q, static_cast<std::uint64_t>(at[p])) << "offset " << p;
        }
        if (gone(p - kContext, 2 * kContext + width)) {
          ASSERT_FALSE(q.has_value()) << "offset " << p << " maps to " << *q;
        }
        if (q.has_value()) {
          ++placed;
          if (at[p] != static_cast<std::int64_t>(*q)) ++disagree;
        }
      }
      EXPECT_GT(certain, 0u);
      EXPECT_LE(disagree * 100, placed) << disagree << " of " << placed;
    }
  }
}

// Bytes that repeat (one byte throughout, a short period) are no evidence of
// a move: each place is found where it was or not at all.
TEST(OffsetMap, AroundPlacesInventsNoMoveFromBytesThatRepeat) {
  struct Case {
    const char* name;
    Bytes oldBytes, newBytes;
  };
  Bytes periodic(300), changed;
  for (std::size_t k = 0; k < periodic.size(); ++k)
    periodic[k] = static_cast<unsigned char>(k * 7 % 251);
  changed = periodic;
  changed[40] = changed[41] = 9;
  Bytes ones(64, 1), onesChanged(64, 1);
  onesChanged[10] = 2;
  const Case cases[] = {
      {"one byte, cut shorter", Bytes(100, 7), Bytes(90, 7)},
      {"one byte, one changed", ones, onesChanged},
      {"a period of 251, two changed", periodic, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MapPlace> places;
    for (std::uint64_t p = 0; p < c.oldBytes.size(); ++p)
      for (const std::uint64_t w : {std::uint64_t{1}, std::uint64_t{4}}) places.push_back({p, w});
    const std::vector<OffsetMap::Sides> sides = aroundOf(c.oldBytes, c.newBytes, places, {});
    for (std::size_t k = 0; k < places.size(); ++k) {
      const auto q = OffsetMap::placeOf(sides[k]);
      if (q) {
        EXPECT_EQ(*q, places[k].offset) << places[k].offset << " width " << places[k].width;
      }
    }
  }
}

TEST(OffsetMapModel, UnrelatedSnapshotsShareNothing) {
  std::mt19937_64 random(7);
  Bytes a(300000), b(300000);
  for (auto& x : a) x = static_cast<unsigned char>(random());
  for (auto& x : b) x = static_cast<unsigned char>(random());
  const OffsetMap map = mapOf(a, b, {});
  EXPECT_TRUE(map.runs().empty());
  for (std::uint64_t p = 0; p < a.size(); p += 997) EXPECT_FALSE(map.map(p, 4).has_value()) << p;
  std::vector<MapPlace> places;
  for (std::uint64_t p = 0; p < a.size(); p += 997) places.push_back({p, 4});
  const std::vector<OffsetMap::Sides> sides = aroundOf(a, b, places, {});
  for (std::size_t k = 0; k < places.size(); ++k)
    EXPECT_FALSE(OffsetMap::placeOf(sides[k]).has_value()) << places[k].offset;
}

struct EditCase {
  const char* name;
  std::string oldText, newText;
  std::string value;  // found once in the old text
  std::size_t width;
  std::int64_t expected;  // the new offset, or -1 for none
};

// A line of text that no other line repeats, so that every run is its own.
std::string line(int k) {
  std::string s =
      "record " + std::to_string(k) + ": the quick brown fox #" + std::to_string(k * 7919);
  return s + "\n";
}
std::string lines(int from, int to) {
  std::string s;
  for (int k = from; k < to; ++k) s += line(k);
  return s;
}

TEST(OffsetMap, FollowsEditsByHand) {
  const std::string head = lines(0, 20), tail = lines(20, 40), other = lines(40, 60);
  const std::string v = "<VALUE=0300>";
  const EditCase cases[] = {
      {"unchanged", head + v + tail, head + v + tail, v, v.size(),
       static_cast<std::int64_t>(head.size())},
      {"bytes inserted in front", head + v + tail, "xx" + lines(100, 103) + head + v + tail, v,
       v.size(), static_cast<std::int64_t>(2 + lines(100, 103).size() + head.size())},
      {"bytes deleted in front", head + v + tail, head.substr(50) + v + tail, v, v.size(),
       static_cast<std::int64_t>(head.size() - 50)},
      {"the value changed in place", head + v + tail, head + "<VALUE=0301>" + tail, v, v.size(),
       static_cast<std::int64_t>(head.size())},
      {"the value grew a digit", head + v + tail, head + "<VALUE=01000>" + tail, v, v.size(),
       static_cast<std::int64_t>(head.size())},
      {"its block moved behind another", head + v + tail + other, other + head + v + tail, v,
       v.size(), static_cast<std::int64_t>(other.size() + head.size())},
      {"only what follows it is left", head + v + tail, lines(200, 230) + v + tail, v, v.size(),
       static_cast<std::int64_t>(lines(200, 230).size())},
      {"its neighbourhood deleted", head + v + tail + other, head + other, v, v.size(), -1},
      {"what follows it deleted", head + v + tail + other, head + "<VALUE=0301>" + other, v,
       v.size(), -1},
      {"changed at the start", v + tail, "<VALUE=0301>" + tail, v, v.size(), 0},
      {"changed at the end", head + v, "xyz" + head + "<VALUE=0301>", v, v.size(),
       static_cast<std::int64_t>(3 + head.size())},
      {"nothing shared", head + v + tail, lines(300, 340), v, v.size(), -1},
      {"the new snapshot empty", head + v + tail, "", v, v.size(), -1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t p = c.oldText.find(c.value);
    ASSERT_NE(p, std::string::npos);
    const OffsetMap map = mapOf(bytesOf(c.oldText), bytesOf(c.newText), {});
    const std::vector<OffsetMap::Sides> sides =
        aroundOf(bytesOf(c.oldText), bytesOf(c.newText), {{p, c.width}}, {});
    for (const auto& q : {map.map(p, c.width), OffsetMap::placeOf(sides[0])}) {
      if (c.expected < 0) {
        EXPECT_FALSE(q.has_value()) << *q;
      } else {
        ASSERT_TRUE(q.has_value());
        EXPECT_EQ(*q, static_cast<std::uint64_t>(c.expected));
      }
    }
  }
}

TEST(OffsetMap, KeepsTheLongerRunWhereTheNewSnapshotHoldsABlockTwice) {
  const std::string a = lines(0, 10), b = lines(10, 12), c = lines(12, 30);
  // b alone at the front, then the whole of a + b + c.
  const OffsetMap map = mapOf(bytesOf(a + b + c), bytesOf(b + a + b + c), {});
  const std::size_t p = a.size() + 5;  // inside b
  ASSERT_TRUE(map.map(p, 2).has_value());
  EXPECT_EQ(*map.map(p, 2), b.size() + p);
  for (std::size_t k = 1; k < map.runs().size(); ++k)
    EXPECT_GE(map.runs()[k].oldStart, map.runs()[k - 1].oldStart + map.runs()[k - 1].length);
}

TEST(OffsetMap, RunsGivenByHandOverlapOnlyWhereTheLongerWins) {
  const OffsetMap map =
      OffsetMap::fromRuns({{100, 0, 50}, {120, 500, 200}, {0, 1000, 110}}, 400, 2000);
  // [120, 320) at +380 is the longest; [0, 110) at +1000 keeps [100, 110)
  // from the shorter 50-byte run, of which [110, 120) at -100 is left.
  ASSERT_EQ(map.runs().size(), 3u);
  EXPECT_EQ(*map.map(10, 1), 1010u);
  EXPECT_EQ(*map.map(105, 1), 1105u);  // the 110-byte run is longer than the 50
  EXPECT_EQ(*map.map(115, 1), 15u);
  EXPECT_EQ(*map.map(200, 1), 580u);
  EXPECT_FALSE(map.map(400, 1).has_value());
}

// A snapshot whose reading fails past a point.
class FailingSnapshot final : public SnapshotBytes {
 public:
  FailingSnapshot(const Bytes& bytes, std::uint64_t failFrom)
      : bytes_(bytes), failFrom_(failFrom) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override {
    if (offset + n > failFrom_) return false;
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset + n), out);
    return true;
  }

 private:
  const Bytes& bytes_;
  std::uint64_t failFrom_;
};

class StopAtOnce final : public ProgressSink {
 public:
  void beginProgress(std::int64_t) override {}
  void stepProgress() override {}
  bool cancelled() const override { return true; }
};

TEST(OffsetMap, ReportsUnreadableSnapshotsAndStopsWhenCancelled) {
  const Bytes oldBytes = bytesOf(lines(0, 2000));
  const Bytes newBytes = bytesOf("inserted" + lines(0, 2000));
  OffsetMapOptions options;
  options.bufferBytes = 4096;
  const OffsetMap untouched = OffsetMap::fromRuns({{0, 7, 10}}, 10, 17);
  struct Case {
    const char* name;
    std::uint64_t oldFails, newFails;
    bool cancel;
    OffsetMapFailure expected;
  };
  const Case cases[] = {
      {"old unreadable", 20000, UINT64_MAX, false, OffsetMapFailure::OldUnreadable},
      {"new unreadable", UINT64_MAX, 20000, false, OffsetMapFailure::NewUnreadable},
      {"cancelled", UINT64_MAX, UINT64_MAX, true, OffsetMapFailure::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSnapshot o(oldBytes, c.oldFails), n(newBytes, c.newFails);
    StopAtOnce stop;
    OffsetMap map = untouched;
    EXPECT_EQ(OffsetMap::build(o, n, options, c.cancel ? &stop : nullptr, &map), c.expected);
    ASSERT_EQ(map.runs().size(), 1u);  // left as it was
    EXPECT_EQ(map.runs()[0].newStart, 7u);
    // Around a place past where the reading fails.
    std::vector<OffsetMap::Sides> sides(1);
    sides[0].start = 5;
    EXPECT_EQ(OffsetMap::around(o, n, {{30000, 4}}, {}, c.cancel ? &stop : nullptr, &sides),
              c.expected);
    ASSERT_EQ(sides.size(), 1u);  // left as it was
    EXPECT_EQ(sides[0].start, std::optional<std::uint64_t>{5});
  }
}

bool sameRuns(const OffsetMap& a, const OffsetMap& b) {
  if (a.runs().size() != b.runs().size()) return false;
  for (std::size_t k = 0; k < a.runs().size(); ++k) {
    const SharedRun &x = a.runs()[k], &y = b.runs()[k];
    if (x.oldStart != y.oldStart || x.newStart != y.newStart || x.length != y.length) return false;
  }
  return true;
}

// The index a map builds of its new snapshot serves the next map as the
// old snapshot's, which then needs no index of its own: the same index
// however the bytes were read, and the same runs as without it.
TEST(OffsetMapModel, AKeptIndexGivesTheSameRuns) {
  struct Case {
    const char* name;
    std::size_t size, indexBytes, bufferBytes;
  };
  const Case cases[] = {
      {"every offset indexed", 50000, std::size_t{16} << 20, 8192},
      {"every few offsets", 300000, 256 << 10, 4096},  // a stride below the block
      {"blocks apart", 300000, 32 << 10, 1000},        // a stride above it
  };
  std::mt19937_64 random(34);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditModel model(random, c.size);
    for (int e = 0; e < 30; ++e) {
      const std::size_t at = 1000 + random() % (model.size() - 3000);
      const std::size_t n = 1 + random() % 900;
      switch (e % 3) {
        case 0:
          model.insert(at, n);
          break;
        case 1:
          model.erase(at, n);
          break;
        default:
          model.move(at, n, 500 + random() % (model.size() - 2000));
      }
    }
    const Bytes& oldBytes = model.oldBytes();
    const Bytes newBytes = model.newBytes();
    OffsetMapOptions options;
    options.indexBytes = c.indexBytes;
    options.bufferBytes = c.bufferBytes;
    // The old snapshot's index, as the step that read it as its new one
    // built it, twice with other buffers.
    MemorySnapshot o(oldBytes.data(), oldBytes.size()), n(newBytes.data(), newBytes.size());
    SnapshotIndex kept, again;
    OffsetMap ignored;
    ASSERT_EQ(OffsetMap::build(n, o, options, nullptr, &ignored, nullptr, &kept),
              OffsetMapFailure::None);
    OffsetMapOptions other = options;
    other.bufferBytes = c.bufferBytes * 3 + 7;
    ASSERT_EQ(OffsetMap::build(n, o, other, nullptr, &ignored, nullptr, &again),
              OffsetMapFailure::None);
    ASSERT_FALSE(kept.slots.empty());
    EXPECT_EQ(kept.snapshotSize, oldBytes.size());
    EXPECT_EQ(kept.slots, again.slots);
    OffsetMap without, with;
    ASSERT_EQ(OffsetMap::build(o, n, options, nullptr, &without), OffsetMapFailure::None);
    ASSERT_EQ(OffsetMap::build(o, n, options, nullptr, &with, &kept), OffsetMapFailure::None);
    EXPECT_GT(without.runs().size(), 30u);
    EXPECT_TRUE(sameRuns(without, with));
    // An index of another snapshot's size is not used.
    SnapshotIndex wrong = kept;
    wrong.snapshotSize += 1;
    wrong.slots.assign(wrong.slots.size(), 0);
    OffsetMap unused;
    ASSERT_EQ(OffsetMap::build(o, n, options, nullptr, &unused, &wrong), OffsetMapFailure::None);
    EXPECT_TRUE(sameRuns(without, unused));
  }
}

// The same runs from files as from their bytes in memory.
TEST(FileSnapshot, MapsFilesAsTheirBytes) {
  testing::TempDir dir;
  const std::string oldText = lines(0, 3000), newText = lines(3000, 3010) + lines(0, 3000);
  const std::string oldPath = dir.write("old.txt", oldText),
                    newPath = dir.write("new.txt", newText);
  IoFailure failure;
  auto oldFile = systemFileAccess().openInput(oldPath, &failure);
  auto newFile = systemFileAccess().openInput(newPath, &failure);
  ASSERT_TRUE(oldFile && newFile) << failure.reason;
  FileSnapshot o(*oldFile), n(*newFile);
  OffsetMapOptions options;
  options.bufferBytes = 4096;
  OffsetMap fromFiles;
  ASSERT_EQ(OffsetMap::build(o, n, options, nullptr, &fromFiles), OffsetMapFailure::None);
  const OffsetMap inMemory = mapOf(bytesOf(oldText), bytesOf(newText), options);
  ASSERT_EQ(fromFiles.runs().size(), inMemory.runs().size());
  for (std::size_t k = 0; k < inMemory.runs().size(); ++k) {
    EXPECT_EQ(fromFiles.runs()[k].oldStart, inMemory.runs()[k].oldStart);
    EXPECT_EQ(fromFiles.runs()[k].newStart, inMemory.runs()[k].newStart);
    EXPECT_EQ(fromFiles.runs()[k].length, inMemory.runs()[k].length);
  }
  EXPECT_EQ(*fromFiles.map(100, 4), lines(3000, 3010).size() + 100);
}

// A file that ends before the size it had when it was opened.
class ShrunkFile final : public InputFile {
 public:
  std::uint64_t size() const override { return 10000; }
  FileIdentity identity() const override { return {}; }
  bool read(std::span<unsigned char>, std::size_t* got, IoFailure*) override {
    *got = 0;
    return true;
  }
  bool positionedReads() const override { return true; }
  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure*) override {
    *got = offset >= 5000 ? 0 : std::min<std::size_t>(buffer.size(), 5000 - offset);
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got), 'x');
    return true;
  }
};

TEST(FileSnapshot, RefusesAFileThatShrank) {
  ShrunkFile file;
  FileSnapshot snapshot(file);
  unsigned char buffer[6000];
  EXPECT_TRUE(snapshot.read(0, 5000, buffer));
  EXPECT_FALSE(snapshot.read(0, 6000, buffer));
  EXPECT_EQ(snapshot.failure().reason, kShrankReason);
}

}  // namespace
}  // namespace vantrel
