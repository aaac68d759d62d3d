// A deliberately simple model of a series run's report, written from the
// report's description: every offset in turn, the plain test of each
// position, one line at a time.
#ifndef VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_
#define VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/series/value_tests.h"

namespace vantrel::testing {

// The text of one value as the format reads it.
inline std::string modelValueText(std::uint64_t raw, const ValueFormat& f) {
  char text[64];
  char* end = text;
  if (f.type == ValueType::Unsigned) {
    end = std::to_chars(text, text + 64, raw).ptr;
  } else if (f.type == ValueType::Signed) {
    const int unused = 64 - 8 * f.width;
    end = std::to_chars(text, text + 64, static_cast<std::int64_t>(raw << unused) >> unused).ptr;
  } else if (f.width == 4) {
    end = std::to_chars(text, text + 64, std::bit_cast<float>(static_cast<std::uint32_t>(raw))).ptr;
  } else {
    end = std::to_chars(text, text + 64, std::bit_cast<double>(raw)).ptr;
  }
  return std::string(text, static_cast<std::size_t>(end - text));
}

// The report of a run over these files; `within`, when given, the offsets
// an earlier report lists.
inline std::string modelSeriesReport(const std::vector<std::vector<unsigned char>>& files,
                                     const SeriesTests& series,
                                     const std::vector<std::uint64_t>* within = nullptr) {
  std::size_t shortest = SIZE_MAX;
  for (const auto& f : files) shortest = std::min(shortest, f.size());
  const auto width = static_cast<std::size_t>(series.format.width);
  const std::set<std::uint64_t> listed =
      within ? std::set<std::uint64_t>(within->begin(), within->end()) : std::set<std::uint64_t>();
  std::string report;
  std::uint64_t number = 0;
  std::vector<const unsigned char*> at(files.size());
  for (std::size_t offset = 0; offset + width <= shortest; ++offset) {
    if (offset % static_cast<std::size_t>(series.align) != 0) continue;
    if (within && listed.count(offset) == 0) continue;
    for (std::size_t k = 0; k < files.size(); ++k) at[k] = files[k].data() + offset;
    if (!seriesHolds(series, at.data())) continue;
    if (++number == 1) {
      report += "##\tOffset";
      for (std::size_t k = 0; k < files.size(); ++k) report += "\tFile" + std::to_string(k + 1);
      report += "\r\n";
    }
    report += std::to_string(number) + "\t" + std::to_string(offset);
    for (std::size_t k = 0; k < files.size(); ++k) {
      report += '\t';
      report += modelValueText(rawValueAt(at[k], series.format.width, series.format.order),
                               series.format);
    }
    report += "\r\n";
  }
  return report;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_
