// The hunt folder's text: a step's moves written and read back, the folder
// versions before them still read (as no candidate moved), damaged moves
// refused; and the summary's line of what moved.
#include "engine/hunt/hunt_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

FolderState twoSteps() {
  FolderState s;
  s.encodings = EncodingSet{1} << static_cast<int>(Encoding::U32le);
  StepState first;
  first.info = {1, "a.sav", "500", 300};
  first.limit = 300;
  first.counts[static_cast<int>(Encoding::U32le)] = 2;
  StepState second = first;
  second.info = {2, "b.sav", "480", 306};
  second.before = s.encodings;
  second.moved = 2;
  second.shifts = {{6, 1}, {-3, 1}};
  s.steps = {first, second};
  return s;
}

TEST(HuntFolder, MovesAreWrittenAndReadBack) {
  const FolderState s = twoSteps();
  FolderState back;
  std::string problem;
  ASSERT_TRUE(parseFolderText(folderText(s), &back, &problem)) << problem;
  ASSERT_EQ(back.steps.size(), 2u);
  EXPECT_EQ(back.steps[0].moved, 0u);
  EXPECT_TRUE(back.steps[0].shifts.empty());
  EXPECT_EQ(back.steps[1].moved, 2u);
  ASSERT_EQ(back.steps[1].shifts.size(), 2u);
  EXPECT_EQ(back.steps[1].shifts[0].by, 6);
  EXPECT_EQ(back.steps[1].shifts[1].by, -3);
  EXPECT_EQ(back.steps[1].shifts[1].count, 1u);
}

// A step line's COUNTS and HASHES without the text encodings' entries, as
// versions before 4 wrote them.
std::string withoutTextEntries(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line.rfind("step\t", 0) == 0) {
      std::vector<std::string> f;
      for (std::size_t a = 0, b;; a = b + 1) {
        b = line.find('\t', a);
        f.push_back(line.substr(a, b == std::string::npos ? b : b - a));
        if (b == std::string::npos) break;
      }
      for (const std::size_t k : {std::size_t{10}, std::size_t{11}})
        for (int drop = 0; drop < kEncodingCount - kFixedEncodingCount; ++drop)
          f[k].erase(f[k].rfind(','));
      line.clear();
      for (std::size_t k = 0; k < f.size(); ++k) line += (k ? "\t" : "") + f[k];
    }
    out += line + "\n";
  }
  return out;
}

TEST(HuntFolder, OlderVersionsAreReadAndDamagedMovesRefused) {
  const std::string text = folderText(twoSteps());
  const std::string version = "version\t" + std::to_string(kFolderVersion);
  const auto withVersion = [&](const std::string& v, bool stripMoves) {
    std::string t = v == std::to_string(kFolderVersion) ? text : withoutTextEntries(text);
    t.replace(t.find(version), version.size(), "version\t" + v);
    if (stripMoves) {
      for (std::size_t at; (at = t.find("\t0\t-\n")) != std::string::npos;) t.erase(at, 4);
      const std::size_t at = t.find("\t2\t6:1,-3:1\n");
      if (at != std::string::npos) t.erase(at, 11);
    }
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const std::string shifts = "\t2\t6:1,-3:1\n";
  const auto replaced = [&](const std::string& with) {
    std::string t = text;
    t.replace(t.find(shifts), shifts.size(), with);
    return t;
  };
  const Case cases[] = {
      {"version 2, no moves", withVersion("2", true), true},
      {"version 2 with the fields of 3", withVersion("2", false), false},
      {"version 3 without them", withVersion("3", true), false},
      {"a shift of nothing", replaced("\t2\t0:2\n"), false},
      {"more listed than moved", replaced("\t1\t6:1,-3:1\n"), false},
      {"no count", replaced("\t2\t6\n"), false},
      {"too many shifts", replaced("\t4\t1:1,2:1,3:1,4:1\n"), false},
      {"a version to come", withVersion(std::to_string(kFolderVersion + 1), false), false},
      {"version 3 with the text encodings' counts",
       [&] {
         std::string t = text;
         t.replace(t.find(version), version.size(), "version\t3");
         return t;
       }(),
       false},
      {"version 4 without them",
       [&] {
         std::string t = withoutTextEntries(text);
         t.replace(t.find(version), version.size(), "version\t4");
         return t;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderState back;
    std::string problem;
    EXPECT_EQ(parseFolderText(c.text, &back, &problem), c.reads) << problem;
    if (c.reads) {
      ASSERT_EQ(back.steps.size(), 2u);
      EXPECT_EQ(back.steps[1].moved, 0u);
      EXPECT_EQ(back.steps[1].counts[static_cast<int>(Encoding::U32le)], 2u);
    }
  }
}

TEST(HuntFolder, TextCandidatesAreReadBackAndHeldToTheirSnapshot) {
  FolderState s = twoSteps();
  s.encodings |= kTextEncodings;
  for (StepState& step : s.steps) step.counts[static_cast<int>(Encoding::Text)] = 1;
  s.steps[1].before = setOf(Encoding::U32le) | setOf(Encoding::Text);
  FolderState back;
  std::string problem;
  ASSERT_TRUE(parseFolderText(folderText(s), &back, &problem)) << problem;
  EXPECT_EQ(back.encodings, s.encodings);
  EXPECT_EQ(back.steps[1].counts[static_cast<int>(Encoding::Text)], 1u);
  struct Case {
    const char* name;
    std::function<void(FolderState*)> change;
  };
  const Case cases[] = {
      // A text number takes a character at least.
      {"more than the snapshot's bytes",
       [](FolderState* f) { f->steps[0].counts[static_cast<int>(Encoding::Text)] = 301; }},
      {"more than the step before",
       [](FolderState* f) { f->steps[1].counts[static_cast<int>(Encoding::Text16le)] = 1; }},
      {"a text encoding in a dense layout",
       [](FolderState* f) {
         f->steps[0].kind = StepKind::Dense;
         f->steps[0].dataStep = 1;
         f->steps[0].layout = kTextEncodings;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderState changed = s;
    c.change(&changed);
    bool damaged = false;
    EXPECT_FALSE(parseFolderText(folderText(changed), &back, &problem, &damaged));
    EXPECT_TRUE(damaged) << problem;
  }
}

TEST(HuntFolder, TheSummarySaysWhatMovedAndBy) {
  struct Case {
    const char* name;
    std::uint64_t moved;
    std::vector<StepShift> shifts;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {"none", 0, {}, ""},
      {"one shift", 4, {{42, 4}}, "4 candidates moved, by +42 bytes\n"},
      {"one byte back", 1, {{-1, 1}}, "1 candidate moved, by -1 byte\n"},
      {"two", 5, {{42, 4}, {-3, 1}}, "5 candidates moved, by +42 bytes (4) and -3 bytes (1)\n"},
      {"and others",
       9,
       {{42, 4}, {-3, 1}},
       "9 candidates moved, by +42 bytes (4), -3 bytes (1) and others\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepState step = twoSteps().steps[1];
    step.moved = c.moved;
    step.shifts = c.shifts;
    const StepSummary sum = summarizeStep(step);
    EXPECT_EQ(sum.moved, c.moved);
    const std::string text = sum.text();
    EXPECT_EQ(text, std::string("u32le: 2 candidates\n2 candidates in 1 encoding\n") + c.line);
  }
}

}  // namespace
}  // namespace vantrel
