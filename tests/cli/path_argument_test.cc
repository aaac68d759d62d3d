// Arguments that look like options on other systems' command lines: only -
// and -- start an option, so a path that begins with / is a path everywhere
// (on Windows, a path from the root of the current drive).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "engine/io/file_access.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"  // readFile

namespace vantrel {
namespace {

using testing::kHeader;
using testing::readFile;
using testing::reportLine;

// A fresh folder in the current folder, so that it lies on the current
// drive, removed at the end.
class FolderHere {
 public:
  FolderHere()
      : path_(std::filesystem::current_path() /
              ("path-argument-test-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directory(path_);
  }
  ~FolderHere() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FolderHere(const FolderHere&) = delete;
  FolderHere& operator=(const FolderHere&) = delete;

  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// `path` spelled from the root of its drive with forward slashes:
// /work/build/x/a.bin rather than C:\work\build\x\a.bin.
std::string fromTheRoot(const std::filesystem::path& path) {
  std::string rooted(1, '/');
  rooted += path.relative_path().generic_string();
  return rooted;
}

int runWith(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "vantrel-compare";
  argv.push_back(program.data());
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return runCli(static_cast<int>(args.size() + 1), argv.data(), systemFileAccess());
}

TEST(PathArgumentTest, ArgumentStartingWithSlashIsAPath) {
  FolderHere dir;
  const std::string one = dir.write("a.bin", std::string("\x01\x02\x03", 3)).string();
  const std::string two = dir.write("b.bin", std::string("\x01\x09\x03", 3)).string();
  const std::string report = dir.file("report.txt").string();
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(report);
    EXPECT_EQ(runWith(c.args), 0);
    EXPECT_TRUE(std::filesystem::exists(report));
    if (std::filesystem::exists(report)) {
      EXPECT_EQ(readFile(report), kHeader + reportLine(1, 1, 2, 9));
    }
  }
}

}  // namespace
}  // namespace vantrel
