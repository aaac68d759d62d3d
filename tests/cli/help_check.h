// Checks of what every command line's --help and --version show, for the
// tests of each program.
#ifndef VANTREL_TESTS_CLI_HELP_CHECK_H_
#define VANTREL_TESTS_CLI_HELP_CHECK_H_

#include <string>
#include <vector>

namespace vantrel::testing {

// The lines of `text`, without their line ends (LF or CR LF).
std::vector<std::string> linesOf(const std::string& text);

// `out` is a --help text of `program`: a usage line that names it, then
// every one of `options` ("--width N") on a line of its own with its
// description starting in the same column as every other's.
void expectHelp(const std::string& out, const std::string& program,
                const std::vector<std::string>& options);

// `out` is `program`'s --version: "PROGRAM (Vantrel) VERSION", the
// copyright line and the licence line.
void expectVersion(const std::string& out, const std::string& program);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_CLI_HELP_CHECK_H_
