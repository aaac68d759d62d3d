// Arguments that look like options on other systems' command lines: only -
// and -- start an option, so a path that begins with / is a path everywhere
// (on Windows, a path from the root of the current drive).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "engine/file_access.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::kHeader;
using testing::readFile;
using testing::reportLine;
using testing::TempDir;

// `path` spelled from the root of its drive with forward slashes: /tmp/x/a.bin.
std::string fromTheRoot(const std::filesystem::path& path) {
  std::string rooted(1, '/');
  rooted += path.relative_path().generic_string();
  return rooted;
}

// Runs in the folder given, so that on Windows the current drive is the folder's.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

int runWith(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "vantrel-compare";
  argv.push_back(program.data());
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return runCli(static_cast<int>(args.size() + 1), argv.data(), systemFileAccess());
}

TEST(PathArgumentTest, ArgumentStartingWithSlashIsAPath) {
  TempDir dir;
  const std::string one = dir.write("a.bin", std::string("\x01\x02\x03", 3));
  const std::string two = dir.write("b.bin", std::string("\x01\x09\x03", 3));
  const std::string report = dir.file("report.txt");
  const std::string rootedOne = fromTheRoot(one);
  const std::string rootedTwo = fromTheRoot(two);
  const std::string rootedReport = fromTheRoot(report);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"FILE1 after -d", {"-w", "1", "-d", rootedOne, two, report}},
      {"FILE2", {"-w", "1", "-d", one, rootedTwo, report}},
      {"REPORT", {"-w", "1", "-d", one, two, rootedReport}},
      {"all three, before the options", {rootedOne, rootedTwo, rootedReport, "-w", "1", "-d"}},
  };
  InFolder inFolder(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(report);
    EXPECT_EQ(runWith(c.args), 0);
    ASSERT_TRUE(std::filesystem::exists(report));
    EXPECT_EQ(readFile(report), kHeader + reportLine(1, 1, 2, 9));
  }
}

}  // namespace
}  // namespace vantrel
