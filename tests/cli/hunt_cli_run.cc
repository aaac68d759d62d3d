#include "tests/cli/hunt_cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"

namespace vantrel::testing {

HuntOutcome hunt(std::vector<std::string> args, const volatile std::sig_atomic_t* stop) {
  args.insert(args.begin(), "vantrel-hunt");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  HuntOutcome o;
  o.status =
      runHuntCli(static_cast<int>(argv.size()), argv.data(), systemFileAccess(), false, stop);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

bool haveCommand(const char* name) {
#ifdef _WIN32
  (void)name;
  return false;
#else
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string output(const std::string& command) {
  std::string out;
#ifndef _WIN32
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
#else
  (void)command;
#endif
  return out;
}

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace vantrel::testing
