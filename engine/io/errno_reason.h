// The system's words for an errno value, translated once, where the failure
// happens (the file seam's POSIX side).
#ifndef VANTREL_ENGINE_IO_ERRNO_REASON_H_
#define VANTREL_ENGINE_IO_ERRNO_REASON_H_

#include <string>

namespace vantrel {

// "No such file or directory" for ENOENT.
std::string reasonFromErrno(int errnoValue);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_ERRNO_REASON_H_
