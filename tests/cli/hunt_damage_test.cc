// Damaged hunt folders: every field of hunt.txt set to what a step never
// writes, every step file cut short, grown and with bytes flipped, and on
// each show, show -o, next and undo run as the command line runs them. None
// may crash, hang or read outside the folder; each ends in 0 or 1 (what was
// damaged still made sense) or 2 with one line that names a file of the
// folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"
#include "tests/cli/hunt_cli_run.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

using Outcome = testing::HuntOutcome;
using testing::hunt;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k)
    out += (k ? std::string(1, separator) : "") + parts[k];
  return out;
}

// Each field of each line (and each entry of a comma-separated field) set
// to each of `values`, and the field's number moved by one either way.
std::vector<std::pair<std::string, std::string>> fieldMutations(const std::string& text) {
  static const char* const kValues[] = {"",   "0",        "1",  "ffffffff", "18446744073709551615",
                                        "-1", "99999999", "x%", "all",      "3fffff"};
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> lines = split(text, '\n');
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<std::string> fields = split(lines[l], '\t');
    for (std::size_t f = 0; f < fields.size(); ++f) {
      std::vector<std::string> entries = split(fields[f], ',');
      for (std::size_t e = 0; e < entries.size(); ++e) {
        std::vector<std::string> variants(std::begin(kValues), std::end(kValues));
        if (!entries[e].empty() &&
            entries[e].find_first_not_of("0123456789") == std::string::npos &&
            entries[e].size() < 19) {
          const std::uint64_t n = std::stoull(entries[e]);
          variants.push_back(std::to_string(n + 1));
          if (n > 0) variants.push_back(std::to_string(n - 1));
        }
        for (const std::string& v : variants) {
          if (v == entries[e]) continue;
          std::vector<std::string> changedEntries = entries;
          changedEntries[e] = v;
          std::vector<std::string> changedFields = fields;
          changedFields[f] = join(changedEntries, ',');
          std::vector<std::string> changedLines = lines;
          changedLines[l] = join(changedFields, '\t');
          out.push_back({"line " + std::to_string(l + 1) + " field " + std::to_string(f + 1) +
                             " entry " + std::to_string(e + 1) + " = '" + v + "'",
                         join(changedLines, '\n')});
        }
      }
    }
    // The line gone, and twice.
    std::vector<std::string> without = lines;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(l));
    out.push_back({"line " + std::to_string(l + 1) + " gone", join(without, '\n')});
    std::vector<std::string> twice = lines;
    twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(l), lines[l]);
    out.push_back({"line " + std::to_string(l + 1) + " twice", join(twice, '\n')});
  }
  return out;
}

// A step file cut, grown or with one byte flipped.
std::vector<std::pair<std::string, std::string>> byteMutations(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::size_t n = bytes.size();
  for (std::size_t keep : {std::size_t{0}, n / 2, n > 0 ? n - 1 : 0})
    if (keep < n) out.push_back({"cut to " + std::to_string(keep), bytes.substr(0, keep)});
  out.push_back({"one byte more", bytes + '\x01'});
  out.push_back({"a record more", bytes + std::string(16, '\xFF')});
  for (std::size_t at :
       {std::size_t{0}, std::size_t{5}, n / 2, n > 0 ? n - 1 : 0, n > 9 ? n - 9 : 0})
    if (at < n) {
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
      out.push_back({"byte " + std::to_string(at) + " flipped", flipped});
    }
  return out;
}

class HuntDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string s1(300, '\0'), s2, s3;
    for (std::size_t k = 0; k < s1.size(); ++k) s1[k] = static_cast<char>(k * 7 % 251);
    s2 = s1;
    s2[40] = 9;
    s2[41] = 9;
    s3 = s2;
    s3[40] = 10;
    s3[100] = 1;
    saves_ = {dir_.write("s1", s1), dir_.write("s2", s2), dir_.write("s3", s3)};
    // What a link out of the folder would lead to: read, it would pass for
    // the hunt's (its own copy of a hunt.txt, a list of whole records).
    outside_ = dir_.write("outside", std::string(4096, '\0'));
  }

  // Runs the four commands on a copy of `made` damaged by `damage`, and
  // checks each ends as it must.
  void runOn(const std::string& made, const std::string& what,
             const std::function<void(const std::string&)>& damage) {
    SCOPED_TRACE(what);
    const std::string folder = dir_.file("damaged");
    fs::remove_all(folder);
    fs::copy(made, folder, fs::copy_options::recursive);
    damage(folder);
    const std::vector<std::vector<std::string>> commands = {
        {"show", folder},
        {"show", folder, "-o", dir_.file("report.tsv")},
        {"next", folder, saves_[2], "same"},
        {"undo", folder}};
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() > 2 && args[2] == "-o" ? " -o" : ""));
      const Outcome o = hunt(args);
      ++runs_;
      EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 2) << o.status;
      if (o.status == 2) {
        // One line, naming the folder or a file in it.
        EXPECT_NE(o.err.find(folder), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
      }
      if (o.err.find("is damaged") != std::string::npos) ++damagedSaid_;
      // A kept snapshot that is a link is a snapshot not kept (the store
      // reads only its own files), so a step goes on without it.
      if (what.find(" a link outside") != std::string::npos && args[0] != "undo" &&
          what.find(".snap ") == std::string::npos) {
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("is damaged: it is a symbolic link"), std::string::npos) << o.err;
      }
    }
  }

  void mutateEverything(const std::string& made) {
    const std::string state = readFile(made + "/hunt.txt");
    for (const auto& [what, text] : fieldMutations(state))
      runOn(made, "hunt.txt " + what, [&](const std::string& folder) {
        dir_.write(fs::path(folder).filename().string() + "/hunt.txt", text);
      });
    for (const auto& entry : fs::directory_iterator(made)) {
      const std::string name = entry.path().filename().string();
#ifndef _WIN32
      // A file of the folder swapped for a link to a file outside it, or
      // for a folder: refused where it stands, never read.
      runOn(made, name + " a link outside", [&](const std::string& folder) {
        fs::remove(folder + "/" + name);
        fs::create_symlink(outside_, folder + "/" + name);
      });
      runOn(made, name + " a folder", [&](const std::string& folder) {
        fs::remove(folder + "/" + name);
        fs::create_directory(folder + "/" + name);
      });
#endif
      if (name == "hunt.txt") continue;
      const std::string bytes = readFile(entry.path().string());
      for (const auto& [what, changed] : byteMutations(bytes))
        runOn(made, name + " " + what, [&](const std::string& folder) {
          dir_.write(fs::path(folder).filename().string() + "/" + name, changed);
        });
    }
  }

  TempDir dir_;
  std::vector<std::string> saves_;
  std::string outside_;
  int runs_ = 0, damagedSaid_ = 0;
};

TEST_F(HuntDamageTest, AHuntOfEveryKindOfStepSurvivesEveryDamage) {
  // Every offset, then the bits of those that stayed the same (reading the
  // first step's copy), then a list.
  const std::string dense = dir_.file("dense");
  ASSERT_EQ(hunt({"start", dense, saves_[0], "any", "--as", "u8,i16le,f32be,u64le"}).status, 0);
  ASSERT_EQ(hunt({"next", dense, saves_[1], "same"}).status, 0);
  ASSERT_EQ(hunt({"next", dense, saves_[2], "changed"}).status, 0);
  mutateEverything(dense);
  // A list from the start, and a step after it.
  const std::string list = dir_.file("list");
  ASSERT_EQ(hunt({"start", list, saves_[0], "0..20"}).status, 0);
  ASSERT_EQ(hunt({"next", list, saves_[1], "same"}).status, 0);
  mutateEverything(list);
  // The damage is told as damage, not taken for some other failure.
  EXPECT_GT(damagedSaid_, 0) << "of " << runs_ << " commands";
}

}  // namespace
}  // namespace vantrel
