/*
 * Computes checksums the slow, plain way, giving tests a result that owes nothing to the engine's
 * tables. modelChecksum first gets the field's width by name, which throws for an unknown name
 * before any byte is read. It then runs the matching CRC bit by bit, or Adler-32, a byte sum or an
 * XOR. Integer results pass through asField for their byte order, while XORs are built directly as
 * bytes.
 */
#include "tests/support/checksum_model.h"

#include <stdexcept>

namespace vantrel::testing {
namespace {

// `poly` is written highest bit first without its top term, for reflected CRCs too; bitCrc mirrors
// it. `width` is in bits and must be at least 8.
struct BitCrc {
  const char* name;
  int width;
  std::uint32_t poly, init;
  bool reflect;
  std::uint32_t xorOut;
};

// The published parameters (the CRC catalogue's), not the engine's table.
constexpr BitCrc kCrcs[] = {
    {"CRC-32", 32, 0x04C11DB7u, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
    {"CRC-32C", 32, 0x1EDC6F41u, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
    {"CRC-16/ARC", 16, 0x8005u, 0, true, 0},
    {"CRC-16/CCITT", 16, 0x1021u, 0xFFFFu, false, 0},
    {"CRC-16/XMODEM", 16, 0x1021u, 0, false, 0},
    {"CRC-16/MODBUS", 16, 0x8005u, 0xFFFFu, true, 0},
};

// Reflected CRCs shift right with the reflected polynomial, one bit at a
// time; the others shift left.
std::uint32_t bitCrc(const BitCrc& c, const unsigned char* bytes, std::size_t length) {
  // 64 bits are needed here: shifting a 32-bit one by 32 would be undefined.
  const std::uint64_t mask = (std::uint64_t{1} << c.width) - 1;
  std::uint64_t reg = c.init;
  if (c.reflect) {
    std::uint64_t rpoly = 0;
    // Mirrors the polynomial within its width: 0x8005 has bits 15, 2 and 0, which become 0, 13 and
    // 15, so 0xA001.
    for (int k = 0; k < c.width; ++k)
      if ((c.poly >> k) & 1) rpoly |= std::uint64_t{1} << (c.width - 1 - k);
    for (std::size_t i = 0; i < length; ++i) {
      reg ^= bytes[i];
      for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ rpoly : reg >> 1;
    }
  } else {
    for (std::size_t i = 0; i < length; ++i) {
      // The byte enters at the top of the register; the mask below drops the bit that each left
      // shift pushes past the width.
      reg ^= std::uint64_t{bytes[i]} << (c.width - 8);
      for (int bit = 0; bit < 8; ++bit)
        reg = (reg >> (c.width - 1)) & 1 ? ((reg << 1) ^ c.poly) & mask : (reg << 1) & mask;
    }
  }
  return static_cast<std::uint32_t>((reg ^ c.xorOut) & mask);
}

// 0xBB3D in two bytes is BB 3D big-endian and 3D BB little-endian. Bits above the width are
// dropped, which is how the narrow sums wrap.
std::vector<unsigned char> asField(std::uint32_t value, std::size_t width, bool bigEndian) {
  std::vector<unsigned char> field(width);
  for (std::size_t k = 0; k < width; ++k)
    field[k] = static_cast<unsigned char>(value >> (8 * (bigEndian ? width - 1 - k : k)));
  return field;
}

}  // namespace

// Each name listed must be known to modelChecksumWidth, or modelChecksum throws for it.
const std::vector<std::string>& modelChecksumNames() {
  static const std::vector<std::string> names = {
      "CRC-32",        "CRC-32C",    "CRC-16/ARC", "CRC-16/CCITT", "CRC-16/XMODEM",
      "CRC-16/MODBUS", "Adler-32",   "8-bit sum",  "16-bit sum",   "32-bit sum",
      "8-bit XOR",     "16-bit XOR", "32-bit XOR"};
  return names;
}

std::size_t modelChecksumWidth(const std::string& name) {
  for (const BitCrc& c : kCrcs)
    if (name == c.name) return static_cast<std::size_t>(c.width / 8);
  if (name == "Adler-32" || name == "32-bit sum" || name == "32-bit XOR") return 4;
  if (name == "16-bit sum" || name == "16-bit XOR") return 2;
  if (name == "8-bit sum" || name == "8-bit XOR") return 1;
  throw std::invalid_argument("no model for " + name);
}

std::vector<unsigned char> modelChecksum(const std::string& name, const unsigned char* bytes,
                                         std::size_t length, bool bigEndian) {
  const std::size_t width = modelChecksumWidth(name);
  for (const BitCrc& c : kCrcs)
    if (name == c.name) return asField(bitCrc(c, bytes, length), width, bigEndian);
  if (name == "Adler-32") {
    // `a` starts at 1, so even zero bytes change `b`. One byte 0x31 makes both 50, giving
    // 0x00320032.
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < length; ++i) {
      a = (a + bytes[i]) % 65521;
      b = (b + a) % 65521;
    }
    return asField(b << 16 | a, 4, bigEndian);
  }
  if (name.find("sum") != std::string::npos) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
    return asField(static_cast<std::uint32_t>(sum), width, bigEndian);
  }
  std::vector<unsigned char> field(width, 0);
  // Byte i lands in field byte i % width, so a short last group touches only the first field bytes
  // and bigEndian plays no part.
  for (std::size_t i = 0; i < length; ++i) field[i % width] ^= bytes[i];
  return field;
}

}  // namespace vantrel::testing
