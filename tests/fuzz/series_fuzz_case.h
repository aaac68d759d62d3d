// One fuzz input for the series run, decoded into 1 to 6 files, a format,
// an alignment, one test per file, an optional --within report (often a
// real one, sometimes any bytes) and a read size; and the check that the
// fast and the plain run and a model of the report agree on it byte for
// byte, and that the --within parser agrees with a line-by-line model.
#ifndef VANTREL_TESTS_FUZZ_SERIES_FUZZ_CASE_H_
#define VANTREL_TESTS_FUZZ_SERIES_FUZZ_CASE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "engine/series/value_tests.h"

namespace vantrel::testing {

struct SeriesFuzzCase {
  SeriesTests series;
  std::vector<std::vector<unsigned char>> files;
  bool hasWithin = false;
  std::string within;     // the --within report's bytes
  std::size_t readChunk;  // the most one read returns
};

// Any input decodes to a case.
SeriesFuzzCase decodeSeriesFuzzInput(const unsigned char* data, std::size_t size);

// Empty when every check agrees, else what differed.
std::string checkSeriesFuzzCase(const SeriesFuzzCase& fuzzCase);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_FUZZ_SERIES_FUZZ_CASE_H_
