// Checksums computed the slow, plain way (a CRC bit by bit from its
// published parameters, Adler-32 by its definition, sums and XORs byte by
// byte), for tests to check the engine's table code and search against.
#ifndef VANTREL_TESTS_SUPPORT_CHECKSUM_MODEL_H_
#define VANTREL_TESTS_SUPPORT_CHECKSUM_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

// The model's algorithms, by the engine's names ("CRC-32", "16-bit XOR").
const std::vector<std::string>& modelChecksumNames();
std::size_t modelChecksumWidth(const std::string& name);
// The checksum's field bytes for `bytes`: integers little-endian when
// `bigEndian` is false; the XORs' field is the XOR of the bytes at each
// place of the words, from the range's start.
std::vector<unsigned char> modelChecksum(const std::string& name, const unsigned char* bytes,
                                         std::size_t length, bool bigEndian);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_CHECKSUM_MODEL_H_
