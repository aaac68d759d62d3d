// The words the system under test gives for a few failures, so that tests
// can expect them on each platform: the C library's on POSIX, the system's
// own messages on Windows (as the Windows file seam passes them on).
#ifndef VANTREL_TESTS_SUPPORT_SYSTEM_REASONS_H_
#define VANTREL_TESTS_SUPPORT_SYSTEM_REASONS_H_

#include <string>

namespace vantrel::testing {

std::string missingFileReason();    // a file that does not exist
std::string missingFolderReason();  // a path through a folder that does not exist
#ifdef _WIN32
std::string sharingViolationReason();  // a file another handle holds without sharing
#endif

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SYSTEM_REASONS_H_
