// What a hunt keeps of its snapshots: whole or as changes, read back byte
// for byte through chains of changes; damaged, stale or orphaned files read
// as not kept; the budget; the hunt keeping, reading and dropping them, and
// following its candidates (fixed-width and text) through what it kept of
// a snapshot, whole or near them; with a folder of the version before the
// store still read.
#include "engine/hunt/snapshot_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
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

void overwrite(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::uint64_t fileSize(const std::string& path) {
  return static_cast<std::uint64_t>(std::filesystem::file_size(path));
}

TEST(SnapshotStore, KeepsWholeOrAsChangesAndReadsEveryStepBack) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("h"));
  SnapshotStore store(systemFileAccess(), dir.file("h"), 1 << 20);
  std::mt19937 rng(4);
  std::vector<Bytes> snapshots = {randomBytes(rng, 50000)};
  // A few bytes changed, the file grown, then cut, then mostly new, then
  // twelve small changes (past the longest chain of changes).
  auto changed = [&](Bytes b, int n) {
    for (int k = 0; k < n; ++k) b[rng() % b.size()] ^= 0x5A;
    return b;
  };
  snapshots.push_back(changed(snapshots.back(), 5));
  Bytes grown = snapshots.back();
  grown.resize(52000, 7);
  snapshots.push_back(grown);
  snapshots.push_back(Bytes(snapshots.back().begin(), snapshots.back().begin() + 30000));
  snapshots.push_back(randomBytes(rng, 30000));
  for (int k = 0; k < 12; ++k) snapshots.push_back(changed(snapshots.back(), 3));
  for (std::size_t s = 0; s < snapshots.size(); ++s) {
    bool kept = false;
    ASSERT_TRUE(store.keep(static_cast<int>(s) + 1, snapshots[s], &kept).ok());
    EXPECT_TRUE(kept);
  }
  for (std::size_t s = 0; s < snapshots.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    Bytes back;
    bool kept = false;
    ASSERT_TRUE(store.read(static_cast<int>(s) + 1, snapshots[s].size(), &back, &kept).ok());
    EXPECT_TRUE(kept);
    EXPECT_EQ(back, snapshots[s]);
    // Read where asked instead: the same bytes, at the start, the end, and
    // pieces anywhere (across the changes and past the end of the step
    // before).
    std::unique_ptr<KeptSnapshot> open;
    ASSERT_TRUE(store.open(static_cast<int>(s) + 1, snapshots[s].size(), &open).ok());
    ASSERT_TRUE(open);
    ASSERT_EQ(open->size(), snapshots[s].size());
    for (int k = 0; k < 40; ++k) {
      const std::size_t n = 1 + rng() % 3000;
      const std::size_t at = k == 0   ? 0
                             : k == 1 ? snapshots[s].size() - n
                                      : rng() % (snapshots[s].size() - n + 1);
      Bytes piece(n);
      ASSERT_TRUE(open->read(at, n, piece.data()));
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(),
                             snapshots[s].begin() + static_cast<std::ptrdiff_t>(at)))
          << at << " " << n;
    }
    Bytes past(2);
    EXPECT_FALSE(open->read(snapshots[s].size() - 1, 2, past.data()));
  }
  // Few changes are kept as changes; a snapshot mostly new, whole; a chain
  // of changes is cut by a whole one.
  EXPECT_LT(fileSize(store.path(2)), 1000u);
  EXPECT_GT(fileSize(store.path(5)), 30000u);
  std::size_t whole = 0;
  for (std::size_t s = 6; s <= snapshots.size(); ++s)
    whole += fileSize(store.path(static_cast<int>(s))) > 30000u;
  EXPECT_EQ(whole, 1u);
}

// A snapshot kept as its changes holds exactly the runs of bytes that
// differ from the one before (those past its end too), two runs apart
// where 16 equal bytes lie between them, one run where fewer do; and is
// kept whole where the runs would take more than half its size.
TEST(SnapshotStore, ChangesAreTheRunsOfBytesThatDiffer) {
  std::mt19937 rng(38);
  struct Case {
    const char* name;
    std::size_t size;
    // The new snapshot from the old one.
    std::function<Bytes(Bytes)> edit;
  };
  const auto flip = [](Bytes* b, std::size_t at) {
    (*b)[at] = static_cast<unsigned char>(~(*b)[at]);
  };
  const Case cases[] = {
      {"single bytes 16 and 17 apart", 50000,
       [&](Bytes b) {
         for (const std::size_t at : {1000u, 1016u, 1033u, 1049u, 2001u, 2018u}) flip(&b, at);
         return b;
       }},
      {"every other byte for a stretch", 50000,
       [&](Bytes b) {
         for (std::size_t at = 3001; at < 3400; at += 2) flip(&b, at);
         return b;
       }},
      {"every byte for a stretch, unaligned", 50000,
       [&](Bytes b) {
         for (std::size_t at = 7003; at < 8111; ++at) flip(&b, at);
         return b;
       }},
      {"stretches with 15 and 16 equal bytes between", 50000,
       [&](Bytes b) {
         for (std::size_t at = 100; at < 20000; at += 40)
           for (std::size_t k = 0; k < 9; ++k) flip(&b, at + k);
         for (std::size_t at = 30000; at < 31000; at += 24) flip(&b, at);
         return b;
       }},
      {"grown", 50000,
       [&](Bytes b) {
         flip(&b, 10);
         b.resize(51234, 0);  // zeros past the old end differ too
         return b;
       }},
      {"cut shorter", 50000,
       [&](Bytes b) {
         flip(&b, 40000);
         b.resize(45000);
         return b;
       }},
      {"changes across the chunks it is read in", (1 << 20) + 300000,
       [&](Bytes b) {
         for (std::size_t at = (1 << 20) - 700; at < (1 << 20) + 900; at += 3) flip(&b, at);
         for (int k = 0; k < 300; ++k) flip(&b, rng() % b.size());
         return b;
       }},
      {"mostly new: whole", 50000,
       [&](Bytes b) {
         for (std::size_t at = 0; at < 30000; ++at) flip(&b, at);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.file("h"));
    SnapshotStore store(systemFileAccess(), dir.file("h"), 4 << 20);
    const Bytes before = randomBytes(rng, c.size);
    const Bytes after = c.edit(before);
    bool kept = false;
    ASSERT_TRUE(store.keep(1, before, &kept).ok());
    ASSERT_TRUE(kept);
    ASSERT_TRUE(store.keep(2, after, &kept).ok());
    ASSERT_TRUE(kept);
    // The model: differing bytes 16 or fewer apart share a run.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // [from, to)
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i < before.size() && after[i] == before[i]) continue;
      if (!runs.empty() && i - (runs.back().second - 1) <= 16)
        runs.back().second = i + 1;
      else
        runs.emplace_back(i, i + 1);
    }
    for (const auto& [from, to] : runs) cost += to - from + 16;
    const bool whole = cost > after.size() / 2;
    const std::string file = readFile(store.path(2));
    ASSERT_GE(file.size(), 36u);
    EXPECT_EQ(file[22], whole ? 'W' : 'C');
    if (!whole) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
      const auto le = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
          v |= std::uint64_t{static_cast<unsigned char>(file[at + static_cast<std::size_t>(k)])}
               << (8 * k);
        return v;
      };
      for (std::size_t at = 36; at + 16 <= file.size();) {
        const std::uint64_t offset = le(at), length = le(at + 8);
        got.emplace_back(offset, offset + length);
        ASSERT_LE(offset + length, after.size());
        EXPECT_TRUE(
            std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 16),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 16 + length),
                       after.begin() + static_cast<std::ptrdiff_t>(offset),
                       [](char x, unsigned char y) { return static_cast<unsigned char>(x) == y; }))
            << "run at " << offset;
        at += 16 + static_cast<std::size_t>(length);
      }
      EXPECT_EQ(got, runs);
    }
    Bytes back;
    ASSERT_TRUE(store.read(2, after.size(), &back, &kept).ok());
    EXPECT_TRUE(kept);
    EXPECT_TRUE(back == after);
  }
}

// Each step read over the one before, and told equal to bytes without
// being made, agree with read(): the same bytes, and any byte changed (in
// a run of changes, between runs, in a grown tail) or a damaged file is
// not the same.
TEST(SnapshotStore, EachStepOverTheOneBeforeIsWhatReadGives) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("h"));
  SnapshotStore store(systemFileAccess(), dir.file("h"), 1 << 20);
  std::mt19937 rng(5);
  std::vector<Bytes> snapshots = {randomBytes(rng, 20000)};
  auto changed = [&](Bytes b, int n) {
    for (int k = 0; k < n; ++k) b[rng() % b.size()] ^= 0x33;
    return b;
  };
  snapshots.push_back(changed(snapshots.back(), 4));
  Bytes grown = snapshots.back();
  grown.resize(20500, 0);  // grown: its tail is among the changes
  grown[20400] = 9;
  snapshots.push_back(grown);
  snapshots.push_back(Bytes(grown.begin(), grown.begin() + 15000));
  snapshots.push_back(randomBytes(rng, 15000));  // whole
  snapshots.push_back(changed(snapshots.back(), 2));
  for (std::size_t s = 0; s < snapshots.size(); ++s) {
    bool kept = false;
    ASSERT_TRUE(store.keep(static_cast<int>(s) + 1, snapshots[s], &kept).ok());
  }
  for (std::size_t s = 1; s < snapshots.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const int step = static_cast<int>(s) + 1;
    const Bytes& now = snapshots[s];
    Bytes back;
    bool kept = false;
    ASSERT_TRUE(store.readAfter(step, now.size(), snapshots[s - 1], true, &back, &kept).ok());
    EXPECT_TRUE(kept);
    EXPECT_EQ(back, now);
    bool same = false;
    ASSERT_TRUE(store.sameAs(step, now.size(), snapshots[s - 1], true, now, &same).ok());
    EXPECT_TRUE(same);
    // Every byte that differs from the step before (in the runs), the
    // first, the last: each changed is another snapshot.
    std::vector<std::size_t> places = {0, now.size() - 1};
    for (std::size_t i = 0; i < now.size(); ++i)
      if (i >= snapshots[s - 1].size() || snapshots[s - 1][i] != now[i]) places.push_back(i);
    for (std::size_t i : places) {
      Bytes other = now;
      other[i] ^= 0x80;
      ASSERT_TRUE(store.sameAs(step, now.size(), snapshots[s - 1], true, other, &same).ok());
      EXPECT_FALSE(same) << "a byte changed at " << i;
    }
    Bytes shorter(now.begin(), now.end() - 1);
    ASSERT_TRUE(store.sameAs(step, now.size(), snapshots[s - 1], true, shorter, &same).ok());
    EXPECT_FALSE(same);
  }
  // A byte of the changes damaged: not kept, so not the same.
  std::string text = readFile(store.path(2));
  text[text.size() - 1] ^= 1;
  overwrite(store.path(2), text);
  bool same = true;
  ASSERT_TRUE(store.sameAs(2, snapshots[1].size(), snapshots[0], true, snapshots[1], &same).ok());
  EXPECT_FALSE(same);
}

TEST(SnapshotStore, WhatIsNotWholeReadsAsNotKept) {
  std::mt19937 rng(9);
  const Bytes first = randomBytes(rng, 4000);
  Bytes second = first;
  second[100] ^= 1;
  struct Case {
    const char* name;
    void (*spoil)(const SnapshotStore& store);
    int step;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"a file cut short",
       [](const SnapshotStore& s) { std::filesystem::resize_file(s.path(1), 3000); }, 1, 4000},
      {"a byte changed",
       [](const SnapshotStore& s) {
         std::string text = readFile(s.path(1));
         text[2000] ^= 1;
         overwrite(s.path(1), text);
       },
       1, 4000},
      {"changes whose step before is gone",
       [](const SnapshotStore& s) { std::filesystem::remove(s.path(1)); }, 2, 4000},
      {"another size than the step's", [](const SnapshotStore&) {}, 1, 3999},
      {"a step that kept nothing", [](const SnapshotStore&) {}, 3, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.file("h"));
    SnapshotStore store(systemFileAccess(), dir.file("h"), 1 << 20);
    bool kept = false;
    ASSERT_TRUE(store.keep(1, first, &kept).ok());
    ASSERT_TRUE(store.keep(2, second, &kept).ok());
    c.spoil(store);
    Bytes back = {1, 2, 3};
    ASSERT_TRUE(store.read(c.step, c.size, &back, &kept).ok());
    EXPECT_FALSE(kept);
    EXPECT_TRUE(back.empty());
    std::unique_ptr<KeptSnapshot> open;
    ASSERT_TRUE(store.open(c.step, c.size, &open).ok());
    EXPECT_FALSE(open);
  }
}

TEST(SnapshotStore, KeepsNothingOverItsBudgetAndDropsWhatAStepKept) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("h"));
  SnapshotStore store(systemFileAccess(), dir.file("h"), 1000);
  bool kept = true;
  ASSERT_TRUE(store.keep(1, Bytes(1000, 1), &kept).ok());
  EXPECT_TRUE(kept);
  ASSERT_TRUE(store.keep(1, Bytes(1001, 1), &kept).ok());
  EXPECT_FALSE(kept);
  EXPECT_FALSE(testing::fileExists(store.path(1))) << "the step's earlier file stays";
  ASSERT_TRUE(store.keep(2, Bytes(10, 1), &kept).ok());
  ASSERT_TRUE(store.drop(2).ok());
  EXPECT_FALSE(testing::fileExists(store.path(2)));
  EXPECT_TRUE(store.drop(2).ok()) << "dropping what is not there is no failure";
}

// A snapshot over the budget keeps its candidates' neighbourhoods instead,
// and the next step follows them through bytes inserted and deleted before
// them; a damaged file of them follows nothing (the candidates are tested
// where they were, and a value that moved is lost), and undo takes the
// step's away.
TEST(SnapshotStore, ASnapshotTooLargeToKeepKeepsItsCandidatesNeighbourhoods) {
  std::mt19937 rng(6);
  Bytes s1 = randomBytes(rng, 20000);
  const std::size_t at[] = {3000, 9000, 15000};
  for (std::size_t p : at) {
    s1[p] = 0x44;
    s1[p + 1] = 0x33;
    s1[p + 2] = 0x22;
    s1[p + 3] = 0x11;
  }
  // 37 bytes in before the first, 100 out between the second and third;
  // every value one more.
  Bytes s2(s1.begin(), s1.begin() + 1000);
  const Bytes in = randomBytes(rng, 37);
  s2.insert(s2.end(), in.begin(), in.end());
  s2.insert(s2.end(), s1.begin() + 1000, s1.begin() + 12000);
  s2.insert(s2.end(), s1.begin() + 12100, s1.end());
  const std::size_t now[] = {3037, 9037, 14937};
  for (std::size_t p : now) s2[p] = 0x45;
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    TempDir dir;
    NullProgress progress;
    HuntOptions options;
    options.keepBytes = 1000;
    std::unique_ptr<Hunt> hunt;
    StepSummary sum;
    std::string problem;
    const std::string h = dir.file("h");
    ASSERT_TRUE(Hunt::start(h, dir.write("s1", s1), *parseHuntTest("0x11223344", &problem),
                            setOf(Encoding::U32le), 1, progress, options, &hunt, &sum)
                    .ok());
    EXPECT_FALSE(testing::fileExists(h + "/step-1.snap"));
    ASSERT_TRUE(testing::fileExists(h + "/step-1.near"));
    EXPECT_LT(fileSize(h + "/step-1.near"), 1000u);
    if (damaged) {
      std::string text = readFile(h + "/step-1.near");
      text[100] ^= 1;
      overwrite(h + "/step-1.near", text);
    }
    ASSERT_TRUE(
        hunt->next(dir.write("s2", s2), *parseHuntTest("up:1", &problem), progress, &sum).ok());
    if (damaged) {
      EXPECT_EQ(hunt->candidateCount(), 0u) << sum.text();
      continue;
    }
    EXPECT_EQ(sum.moved, 3u) << sum.text();
    ASSERT_EQ(hunt->candidateCount(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
      Candidate c;
      ASSERT_TRUE(hunt->candidate(i, &c).ok());
      EXPECT_EQ(c.offset, now[i]);
      EXPECT_EQ(c.offsets.front(), at[i]);
    }
    EXPECT_TRUE(testing::fileExists(h + "/step-2.near"));
    ASSERT_TRUE(hunt->undo().ok());
    EXPECT_FALSE(testing::fileExists(h + "/step-2.near"));
  }
}

TEST(SnapshotStore, TextNumbersAreFollowedInASnapshotKeptWholeOrNearThem) {
  // Letters without a digit among them, so that the only numbers are the
  // test's, each after a marker the test finds again in the new snapshot.
  std::mt19937 rng(8);
  std::string letters(20000, ' ');
  for (char& c : letters) c = static_cast<char>('a' + rng() % 26);
  const auto wide = [](const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const auto u32 = [](std::uint32_t v) {
    std::string out;
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    return out;
  };
  struct Value {
    std::string marker, before, after;  // the bytes after the marker
    Encoding encoding;
  };
  struct Case {
    const char* name;
    std::vector<Value> values;
    const char *first, *second;  // the steps' tests
  };
  const Case cases[] = {
      {"ASCII, a digit longer", {{"gold=", "999", "1000", Encoding::Text}}, "999", "1000"},
      {"UTF-16LE, a digit longer",
       {{wide("hp="), wide("97.5"), wide("98.25"), Encoding::Text16le}},
       "97.5",
       "98.25"},
      {"beside a fixed-width list",
       {{"gold=", "999", "1000", Encoding::Text}, {"u32=", u32(999), u32(1000), Encoding::U32le}},
       "999",
       "1000"}};
  for (const Case& c : cases) {
    // Each value at its own place of the first snapshot; in the second, 37
    // bytes in before the first, 100 out behind it, and every value new.
    std::string s1 = letters, s2;
    EncodingSet encodings = 0;
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      const Value& v = c.values[k];
      s1.replace(3000 + 6000 * k, v.marker.size() + v.before.size(), v.marker + v.before);
      encodings |= setOf(v.encoding);
    }
    s2 = s1.substr(0, 1000) + letters.substr(0, 37) + s1.substr(1000, 4000) + s1.substr(5100);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> places;  // (before, now)
    for (const Value& v : c.values) {
      const std::size_t was = s1.find(v.marker + v.before) + v.marker.size();
      const std::size_t now = s2.find(v.marker + v.before) + v.marker.size();
      s2.replace(now, v.before.size(), v.after);
      places.emplace_back(was, now);
    }
    for (const int kept : {0, 1, 2}) {  // near, near damaged, whole
      SCOPED_TRACE(std::string(c.name) + (kept == 0 ? ", near" : kept == 1 ? ", damaged" : ""));
      TempDir dir;
      NullProgress progress;
      HuntOptions options;
      if (kept != 2) options.keepBytes = 1000;
      std::unique_ptr<Hunt> hunt;
      StepSummary sum;
      std::string problem;
      const std::string h = dir.file("h");
      ASSERT_TRUE(Hunt::start(h, dir.write("s1", s1), *parseHuntTest(c.first, &problem), encodings,
                              1, progress, options, &hunt, &sum)
                      .ok());
      ASSERT_EQ(hunt->candidateCount(), c.values.size()) << sum.text();
      ASSERT_EQ(testing::fileExists(h + "/step-1.snap"), kept == 2);
      ASSERT_EQ(testing::fileExists(h + "/step-1.near"), kept != 2);
      if (kept != 2) {
        EXPECT_LT(fileSize(h + "/step-1.near"), 1000u);
      }
      if (kept == 1) {
        std::string text = readFile(h + "/step-1.near");
        text[30] ^= 1;
        overwrite(h + "/step-1.near", text);
      }
      ASSERT_TRUE(
          hunt->next(dir.write("s2", s2), *parseHuntTest(c.second, &problem), progress, &sum).ok());
      if (kept == 1) {
        // Nothing kept to follow them by, and their old places hold letters.
        EXPECT_EQ(hunt->candidateCount(), 0u) << sum.text();
        continue;
      }
      EXPECT_EQ(sum.moved, c.values.size()) << sum.text();
      ASSERT_EQ(hunt->candidateCount(), c.values.size());
      for (std::size_t k = 0; k < c.values.size(); ++k) {
        Candidate got;
        ASSERT_TRUE(hunt->candidate(k, &got).ok());
        EXPECT_EQ(got.encoding, c.values[k].encoding);
        EXPECT_EQ(got.offset, places[k].second);
        EXPECT_EQ(got.offsets.front(), places[k].first);
      }
    }
  }
}

TEST(SnapshotStore, AHuntKeepsItsStepsAndUndoDropsOne) {
  TempDir dir;
  std::mt19937 rng(2);
  Bytes s1 = randomBytes(rng, 3000), s2 = s1, big = randomBytes(rng, 5000);
  s1[10] = 7;
  s2[10] = 9;
  big[10] = 11;
  NullProgress progress;
  HuntOptions options;
  options.keepBytes = 4000;  // as --keep 4000 at start
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  std::string problem;
  const std::string h = dir.file("h");
  ASSERT_TRUE(Hunt::start(h, dir.write("s1", s1), *parseHuntTest("7", &problem),
                          setOf(Encoding::U8), 1, progress, options, &hunt, &sum)
                  .ok());
  ASSERT_TRUE(hunt->next(dir.write("s2", s2), *parseHuntTest("9", &problem), progress, &sum).ok());
  ASSERT_TRUE(
      hunt->next(dir.write("big", big), *parseHuntTest("11", &problem), progress, &sum).ok());
  // Opened again: the budget is the folder's.
  ASSERT_TRUE(Hunt::open(h, {}, &hunt).ok());
  EXPECT_EQ(hunt->keepBytes(), 4000u);
  Bytes back;
  bool kept = false;
  ASSERT_TRUE(hunt->keptSnapshot(1, &back, &kept).ok());
  EXPECT_TRUE(kept);
  EXPECT_EQ(back, s1);
  ASSERT_TRUE(hunt->keptSnapshot(2, &back, &kept).ok());
  EXPECT_EQ(back, s2);
  ASSERT_TRUE(hunt->keptSnapshot(3, &back, &kept).ok());
  EXPECT_FALSE(kept) << "5000 bytes is over the budget of 4000";
  ASSERT_TRUE(hunt->undo().ok());
  ASSERT_TRUE(hunt->undo().ok());
  EXPECT_FALSE(testing::fileExists(h + "/step-2.snap"));
  EXPECT_TRUE(testing::fileExists(h + "/step-1.snap"));
}

TEST(SnapshotStore, AFolderOfTheVersionBeforeIsStillRead) {
  TempDir dir;
  NullProgress progress;
  std::unique_ptr<Hunt> hunt;
  StepSummary sum;
  std::string problem;
  const std::string h = dir.file("h");
  ASSERT_TRUE(Hunt::start(h, dir.write("s1", Bytes(100, 7)), *parseHuntTest("7", &problem),
                          setOf(Encoding::U8), 1, progress, {}, &hunt, &sum)
                  .ok());
  // As the program before the store wrote it: version 1, no keep line, no
  // kept snapshots.
  std::string text = readFile(h + "/hunt.txt");
  const std::string version = "version\t" + std::to_string(kFolderVersion);
  text.replace(text.find(version), version.size(), "version\t1");
  // nor the text encodings' counts and hashes, the last entries of the step
  // line's 11th and 12th fields
  for (int field : {11, 10}) {
    std::size_t at = text.find("\nstep\t");
    for (int k = 0; k <= field; ++k) at = text.find('\t', at + 1);
    for (int drop = 0; drop < kEncodingCount - kFixedEncodingCount; ++drop) {
      const std::size_t comma = text.rfind(',', at);
      text.erase(comma, at - comma);
      at = comma;
    }
  }
  text.erase(text.find("keep\t"), text.find('\n', text.find("keep\t")) - text.find("keep\t") + 1);
  // nor a step's moves
  text.erase(text.rfind("\t0\t-\n"), 4);
  overwrite(h + "/hunt.txt", text);
  std::filesystem::remove(h + "/step-1.snap");
  ASSERT_TRUE(Hunt::open(h, {}, &hunt).ok());
  EXPECT_EQ(hunt->keepBytes(), kDefaultKeepBytes);
  EXPECT_EQ(hunt->candidateCount(), 100u);
  Bytes back;
  bool kept = true;
  ASSERT_TRUE(hunt->keptSnapshot(1, &back, &kept).ok());
  EXPECT_FALSE(kept);
  // Its next step is written as this program's version.
  ASSERT_TRUE(
      hunt->next(dir.write("s2", Bytes(100, 7)), *parseHuntTest("same", &problem), progress, &sum)
          .ok());
  EXPECT_NE(readFile(h + "/hunt.txt").find("version\t" + std::to_string(kFolderVersion) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
