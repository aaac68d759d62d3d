// A failure in Windows' own words, as every Windows back end of the file
// seam gives it.
#ifndef VANTREL_ENGINE_IO_SYSTEM_REASON_WIN32_H_
#define VANTREL_ENGINE_IO_SYSTEM_REASON_WIN32_H_

#include <string>

namespace vantrel {

// The system's text for error `code` (a DWORD), without the line end and the
// final period it comes with, so that it reads like the other reasons;
// "system error N" where the system has none.
std::string systemReason(unsigned long code);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_SYSTEM_REASON_WIN32_H_
