// How the platform spells a file name's bytes past ASCII, for printableName.
#ifndef VANTREL_ENGINE_RUN_NAME_ENCODING_H_
#define VANTREL_ENGINE_RUN_NAME_ENCODING_H_

#include <cstddef>

namespace vantrel {

// The length of the character that starts at s[0] (a byte of 0x80 or more),
// within s[0..n); 0 where those bytes are no character of the platform's
// names. Linux: well-formed UTF-8. Windows: the 8-bit code page, where every
// byte is a character.
std::size_t nameCharacterLength(const unsigned char* s, std::size_t n);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_RUN_NAME_ENCODING_H_
