#include "tests/cli/hunt_cli_run.h"

#include <gtest/gtest.h>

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

}  // namespace vantrel::testing
