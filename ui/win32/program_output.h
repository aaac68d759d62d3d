// The standard output of a window program (vantrel.exe, vantrel-hunter.exe),
// where --help and --version are answered without a window.
#ifndef VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_
#define VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_

#include <string>

namespace vantrel {

// Writes `text` with CR LF line ends to the standard output the program was
// given (a pipe or a file when redirected), or else to the console of the
// program that started it, if it has one. True when all of it was written.
bool writeProgramOutput(const std::string& text);

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_PROGRAM_OUTPUT_H_
