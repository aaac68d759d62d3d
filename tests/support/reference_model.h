// A deliberately simple model of a compare run, written from the report's
// description rather than from the engine: every offset, every value, one
// formatted line at a time.
#ifndef VANTREL_TESTS_SUPPORT_REFERENCE_MODEL_H_
#define VANTREL_TESTS_SUPPORT_REFERENCE_MODEL_H_

#include <cstdint>
#include <string>

#include "engine/pair/compare_request.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

// The report bytes a run of `request`'s width and test writes for these contents.
std::string referenceReport(const Bytes& file1, const Bytes& file2, const CompareRequest& request);

// The report line for one match, CR LF included.
std::string reportLine(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                       std::uint32_t value2);

// Where two reports first differ: the length of the shorter where one
// begins the other. For long reports, whose full difference would be too
// long to print.
std::size_t firstDifference(const std::string& a, const std::string& b);

inline const std::string kHeader = "##\tOffset\tFile1\tFile2\r\n";

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_REFERENCE_MODEL_H_
