/*
 * Accepts any byte as a one-byte character, so none is escaped as stray.
 */
#include "engine/run/name_encoding.h"

namespace vantrel {

std::size_t nameCharacterLength(const unsigned char*, std::size_t) { return 1; }

}  // namespace vantrel
