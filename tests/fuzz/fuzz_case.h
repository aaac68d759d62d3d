// One fuzz input, decoded into two files, a width, a test and the file
// faults to run under, and the check that the fast engine, the scalar engine
// and the reference model agree on it byte for byte, report and result.
#ifndef VANTREL_TESTS_FUZZ_FUZZ_CASE_H_
#define VANTREL_TESTS_FUZZ_FUZZ_CASE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/pair/compare_request.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

struct FuzzCase {
  Bytes file1, file2;
  CompareRequest request;
  std::size_t readChunk;    // the most one read returns
  std::size_t reportSpace;  // report bytes that fit on the "disk"
  // Also run on three threads with small segments: one input in eight (every
  // large one among them), since starting threads costs a small case more
  // than the case itself.
  bool onThreads = false;
};

// Any input decodes to a case: byte 0 holds the width, test, zero file and
// layout; bytes 1..12 the three test values; then read size, split, sizes
// and report space; the rest is file content. Expanded files are at most
// 1024 bytes, and for a few inputs (see growsLarge) up to 150000.
FuzzCase decodeFuzzInput(const unsigned char* data, std::size_t size);

// Empty when both engine paths wrote exactly the reference report (or its
// first reportSpace bytes and failed with a full disk), else what differed.
std::string checkFuzzCase(const FuzzCase& fuzzCase);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_FUZZ_FUZZ_CASE_H_
