// The page faults the calling thread has taken so far: what reading a file
// in place (InputFile::view()) costs beside reading it into a buffer.
#ifndef VANTREL_ENGINE_IO_PAGE_FAULTS_H_
#define VANTREL_ENGINE_IO_PAGE_FAULTS_H_

#include <cstdint>

namespace vantrel {

// The calling thread's minor page faults since it started; 0 where the
// system does not tell (then always 0).
std::uint64_t threadPageFaults();

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_PAGE_FAULTS_H_
