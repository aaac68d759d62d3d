/*
 * Turns error numbers into text through strerror.
 */
#include "engine/io/errno_reason.h"

#include <cstring>

namespace vantrel {

// The returned string is a copy, since later strerror calls may overwrite theirs.
std::string reasonFromErrno(int errnoValue) { return std::strerror(errnoValue); }

}  // namespace vantrel
