// Hunt folders written by earlier builds (tests/cli/old_hunts) are read by
// this one: `show` prints what the build that wrote them printed, and a step,
// an undo and the checksum search go on from them exactly as from a folder
// this build made from the same saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/hunt_cli_run.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::hunt;
using testing::readFile;
using testing::TempDir;

const std::filesystem::path kOldHunts =
    std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "cli" / "old_hunts";

// The folder's steps, as the old build took them.
std::vector<std::vector<std::string>> stepsOf(const std::string& kind, const std::string& folder) {
  if (kind == "dense")
    return {{"start", folder, "s1", "any"},
            {"next", folder, "s2", "changed"},
            {"next", folder, "s3", "down"}};
  return {{"start", folder, "s1", "300"},
          {"next", folder, "s2", "280"},
          {"next", folder, "s3", "down"}};
}

// Runs the hunt in `dir`, where the folders name their saves as "s1".
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

std::string shown(const std::string& folder) {
  const testing::HuntOutcome o = hunt({"show", folder});
  EXPECT_EQ(o.status, 0) << o.err;
  return o.out;
}

TEST(HuntOldFolders, AreReadAndGoOnAsAFolderOfTodaysVersion) {
  struct Case {
    const char* version;
    const char* kind;
    const char* nextTest;  // the step taken on from the old folder
    bool keepsSnapshots;
  };
  const Case cases[] = {
      {"v1", "dense", "changed", false}, {"v1", "list", "same", false},
      {"v2", "dense", "up", true},       {"v2", "list", "same", true},
      {"v3", "dense", "up", true},       {"v3", "list", "same", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.kind);
    TempDir dir;
    for (const char* save : {"s1", "s2", "s3", "s4"})
      std::filesystem::copy_file(kOldHunts / save, dir.path() / save);
    std::filesystem::copy(kOldHunts / c.version / c.kind, dir.path() / "old");
    const std::string oldShown =
        readFile((kOldHunts / c.version / (std::string(c.kind) + ".shown")).string());
    InFolder in(dir.path());

    EXPECT_EQ(shown("old"), oldShown);
    for (const auto& step : stepsOf(c.kind, "new")) {
      const testing::HuntOutcome o = hunt(step);
      ASSERT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(shown("new"), oldShown);

    // A step on, then back: the old folder answers as the new one does.
    for (const char* folder : {"old", "new"}) {
      const testing::HuntOutcome o = hunt({"next", folder, "s4", c.nextTest});
      ASSERT_EQ(o.status, 0) << folder << ": " << o.err;
    }
    EXPECT_EQ(shown("old"), shown("new"));
    if (c.keepsSnapshots) {
      const testing::HuntOutcome oldSums = hunt({"sums", "old"});
      const testing::HuntOutcome newSums = hunt({"sums", "new"});
      EXPECT_EQ(oldSums.status, newSums.status);
      EXPECT_EQ(oldSums.out, newSums.out);
      // The gold's candidates lie under the save's CRC-32 trailer, which the
      // old folder's kept snapshots show.
      if (std::string(c.kind) == "list") {
        EXPECT_NE(oldSums.out.find("CRC-32"), std::string::npos) << oldSums.out;
      }
    }
    for (int k = 0; k < 3; ++k) {
      const testing::HuntOutcome oldUndo = hunt({"undo", "old"});
      const testing::HuntOutcome newUndo = hunt({"undo", "new"});
      EXPECT_EQ(oldUndo.status, newUndo.status);
      EXPECT_EQ(oldUndo.out, newUndo.out);
      EXPECT_EQ(oldUndo.err, newUndo.err);
    }
    EXPECT_EQ(shown("old"), shown("new"));
  }
}

}  // namespace
}  // namespace vantrel
