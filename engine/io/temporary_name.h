// The hidden name of a report's temporary file, beside the report: "." and
// the report's name and a suffix that makes it unique, cut so that it fits
// where the report's own name fits.
#ifndef VANTREL_ENGINE_IO_TEMPORARY_NAME_H_
#define VANTREL_ENGINE_IO_TEMPORARY_NAME_H_

#include <cstddef>
#include <string>

namespace vantrel {

// "." + `name` + `suffix`, with as much of `name` kept as lets the whole be
// at most `most` bytes; the cut falls before a UTF-8 character, never
// inside one. Empty when even "." + `suffix` is longer than `most`.
std::string fittedTemporaryName(const std::string& name, const std::string& suffix,
                                std::size_t most);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_TEMPORARY_NAME_H_
