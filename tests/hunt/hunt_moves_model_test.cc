// Steps whose snapshots differ by random insertions, deletions and block
// moves, against a model that makes the edits itself: each byte of a
// snapshot carries where it came from, so the model knows where each
// planted value went without looking at what the hunt does. Edits stay clear
// of the values' neighbourhoods, so every value must be followed: found at
// its new place at every step, with its offset at each step as the model has
// it, and nothing else kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::TempDir;

// A byte of a snapshot, and the place in the first snapshot it came from
// (-1: a byte put in later).
struct Cell {
  unsigned char byte = 0;
  long long origin = -1;
};

constexpr int kValues = 5;
// No edit comes nearer than this to a value's bytes.
constexpr std::size_t kClear = 48;

class Model {
 public:
  explicit Model(std::uint32_t seed) : random_(seed) {
    const std::size_t size = 3000 + random_() % 4000;
    for (std::size_t k = 0; k < size; ++k)
      cells_.push_back({static_cast<unsigned char>(random_()), static_cast<long long>(k)});
    // Values 400 bytes apart or more, each a distinct number ending in 0x10
    // (so that adding 1 changes only its low byte).
    for (int v = 0; v < kValues; ++v) {
      const std::size_t at = 200 + static_cast<std::size_t>(v) * (size - 400) / kValues;
      values_.push_back(0xC0DE0010u + (static_cast<std::uint32_t>(v) << 8) + (seed << 12));
      origins_.push_back(static_cast<long long>(at));
      put(at, values_.back());
    }
  }

  // The value's place now.
  std::size_t placeOf(int v) const {
    for (std::size_t k = 0; k < cells_.size(); ++k)
      if (cells_[k].origin == origins_[static_cast<std::size_t>(v)]) return k;
    ADD_FAILURE() << "value " << v << " lost";
    return 0;
  }

  // One to three edits, none near a value; then every value increased by 1.
  void edit() {
    const int edits = 1 + static_cast<int>(random_() % 3);
    for (int e = 0; e < edits; ++e) {
      switch (random_() % 3) {
        case 0: {  // insertion
          const std::size_t at = clearPlace();
          std::vector<Cell> in(1 + random_() % 300);
          for (Cell& c : in) c.byte = static_cast<unsigned char>(random_());
          cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(at), in.begin(), in.end());
          break;
        }
        case 1: {  // deletion
          std::size_t from = 0, to = 0;
          if (!clearRange(&from, &to)) break;
          cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(from),
                       cells_.begin() + static_cast<std::ptrdiff_t>(to));
          break;
        }
        default: {  // a block moved elsewhere
          std::size_t from = 0, to = 0;
          if (!clearRange(&from, &to)) break;
          std::vector<Cell> block(cells_.begin() + static_cast<std::ptrdiff_t>(from),
                                  cells_.begin() + static_cast<std::ptrdiff_t>(to));
          cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(from),
                       cells_.begin() + static_cast<std::ptrdiff_t>(to));
          const std::size_t at = clearPlace();
          cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(at), block.begin(),
                        block.end());
          break;
        }
      }
    }
    for (int v = 0; v < kValues; ++v) put(placeOf(v), ++values_[static_cast<std::size_t>(v)]);
  }

  Bytes bytes() const {
    Bytes out;
    for (const Cell& c : cells_) out.push_back(c.byte);
    return out;
  }
  std::uint32_t value(int v) const { return values_[static_cast<std::size_t>(v)]; }

 private:
  void put(std::size_t at, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k)
      cells_[at + k].byte = static_cast<unsigned char>(value >> (8 * k));
  }
  bool clear(std::size_t at) const {
    for (int v = 0; v < kValues; ++v) {
      const std::size_t p = placeOf(v);
      if (at + kClear > p && at < p + 4 + kClear) return false;
    }
    return true;
  }
  std::size_t clearPlace() {
    for (;;) {
      const std::size_t at = random_() % (cells_.size() + 1);
      if (clear(at)) return at;
    }
  }
  // A range of 1 to 300 bytes with no value inside or near either end.
  bool clearRange(std::size_t* from, std::size_t* to) {
    for (int tries = 0; tries < 1000; ++tries) {
      const std::size_t a = random_() % cells_.size();
      const std::size_t b = std::min(cells_.size(), a + 1 + random_() % 300);
      bool inside = false;
      for (int v = 0; v < kValues; ++v) inside = inside || (placeOf(v) >= a && placeOf(v) < b);
      if (!inside && clear(a) && clear(b)) {
        *from = a;
        *to = b;
        return true;
      }
    }
    return false;
  }

  std::mt19937 random_;
  std::vector<Cell> cells_;
  std::vector<std::uint32_t> values_;
  std::vector<long long> origins_;
};

TEST(HuntMovesModel, FollowsEveryValueThroughRandomEdits) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    Model model(seed);
    NullProgress progress;
    std::string problem;
    const std::string h = dir.file("h");
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    // Every value at every step the model knows: [step][value].
    std::vector<std::vector<std::size_t>> places(1);
    for (int v = 0; v < kValues; ++v) places[0].push_back(model.placeOf(v));
    const std::string range = "0xC0DE0000..0xC0DEFFFF";
    ASSERT_TRUE(Hunt::start(h, dir.write("s1", model.bytes()), *parseHuntTest(range, &problem),
                            setOf(Encoding::U32le), 1, progress, {}, &hunt, &sum)
                    .ok());
    // (Bytes that hold such a number by chance are candidates too, until a
    // step's test drops them.)
    ASSERT_GE(hunt->candidateCount(), static_cast<std::uint64_t>(kValues));
    for (int step = 2; step <= 4; ++step) {
      model.edit();
      places.emplace_back();
      for (int v = 0; v < kValues; ++v) places.back().push_back(model.placeOf(v));
      std::string name = "s";
      name += std::to_string(step);
      ASSERT_TRUE(hunt->next(dir.write(name, model.bytes()), *parseHuntTest("up:1", &problem),
                             progress, &sum)
                      .ok());
      // What moved, from the model's places.
      std::uint64_t moved = 0;
      std::map<std::int64_t, std::uint64_t> by;
      for (int v = 0; v < kValues; ++v) {
        const auto d =
            static_cast<std::int64_t>(places.back()[static_cast<std::size_t>(v)]) -
            static_cast<std::int64_t>(places[places.size() - 2][static_cast<std::size_t>(v)]);
        if (d != 0) ++moved, ++by[d];
      }
      EXPECT_EQ(sum.moved, moved) << sum.text();
      std::uint64_t listed = 0;
      for (const StepShift& s : sum.shifts) {
        EXPECT_EQ(by[s.by], s.count) << s.by;
        listed += s.count;
      }
      EXPECT_LE(listed, moved);
    }
    ASSERT_EQ(hunt->candidateCount(), static_cast<std::uint64_t>(kValues));
    // Candidates in offset order; the model's values sorted the same way.
    std::vector<int> order(kValues);
    for (int v = 0; v < kValues; ++v) order[static_cast<std::size_t>(v)] = v;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return places.back()[static_cast<std::size_t>(a)] <
             places.back()[static_cast<std::size_t>(b)];
    });
    for (std::uint64_t i = 0; i < hunt->candidateCount(); ++i) {
      Candidate c;
      ASSERT_TRUE(hunt->candidate(i, &c).ok());
      const auto v = static_cast<std::size_t>(order[i]);
      EXPECT_EQ(c.offset, places.back()[v]);
      ASSERT_EQ(c.offsets.size(), places.size());
      for (std::size_t s = 0; s < places.size(); ++s) {
        EXPECT_EQ(c.offsets[s], places[s][v]) << "step " << s + 1;
        EXPECT_TRUE(c.known[s]);
      }
      EXPECT_EQ(c.values.back(), model.value(static_cast<int>(v)));
      EXPECT_EQ(c.values.front(), model.value(static_cast<int>(v)) - 3);
    }
  }
}

}  // namespace
}  // namespace vantrel
