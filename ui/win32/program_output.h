// The standard output of a window program (vantrel.exe, vantrel-hunter.exe),
// where --help and --version are answered without a window.
#ifndef VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_
#define VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_

#include <optional>
#include <string>

namespace vantrel {

// Writes `text` with CR LF line ends to the standard output the program was
// given (a pipe or a file when redirected), or else to the console of the
// program that started it, if it has one. True when all of it was written.
bool writeProgramOutput(const std::string& text);

// The same for standard error.
bool writeProgramError(const std::string& text);

// What the command line asks of a window program, answered: the exit status
// when the program ends without a window (help, version, a refused
// argument; a write that failed is one line on standard error and
// kWindowOutputFailed), or nothing when the window is to open.
std::optional<int> answerWindowCommandLine(const char* program, int argc, const char* const* argv,
                                           const std::string& helpText,
                                           const std::string& versionText);

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_
