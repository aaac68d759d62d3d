// The checksums a file may guard its bytes with, each computed the way the
// formats that use it do: CRC-32 as zlib, PNG and zip compute it, CRC-32C,
// four CRC-16s, Adler-32, sums and XORs of 8, 16 and 32 bits, MD5, SHA-1 and
// SHA-256. A field holds one as an integer in either byte order, or, for a
// digest, as its bytes.
//
// CRC-32 and Adler-32 come from zlib, the digests from the system's hashing
// (Nettle on Linux, BCrypt on Windows); the other CRCs from one table-driven
// definition here, which the search (sum_search.h) also reasons with.
#ifndef VANTREL_ENGINE_SUMS_CHECKSUM_H_
#define VANTREL_ENGINE_SUMS_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vantrel {

enum class SumAlgorithm : int {
  Crc32,
  Crc32c,
  Crc16Arc,     // also called CRC-16/IBM
  Crc16Ccitt,   // CRC-16/CCITT-FALSE: 0x1021, from 0xFFFF
  Crc16Xmodem,  // 0x1021, from 0
  Crc16Modbus,
  Adler32,
  Sum8,  // the bytes added, kept to 8, 16 or 32 bits
  Sum16,
  Sum32,
  Xor8,  // the bytes, or the 16- or 32-bit words from the range's start
  Xor16,
  Xor32,  // (a short last word padded with zeros), XORed together
  Md5,
  Sha1,
  Sha256,
};
inline constexpr int kSumAlgorithmCount = 16;

// How the field stores an integer checksum. A digest, an 8-bit checksum and
// the XORs of words (whose field holds, byte for byte, the XOR of the
// range's bytes at that place in each word: the words read and stored in
// one order) have one form only, Bytes.
enum class SumOrder : int { Little, Big, Bytes };

// "CRC-32", "CRC-16/ARC", "Adler-32", "16-bit sum", "SHA-256", ...
const char* sumAlgorithmName(SumAlgorithm algorithm);
// The algorithm of a name as sumAlgorithmName() gives it (any case).
std::optional<SumAlgorithm> sumAlgorithmFromName(const std::string& name);
// The field's width in bytes: 1, 2, 4, 16, 20 or 32.
std::size_t sumWidth(SumAlgorithm algorithm);
bool isDigest(SumAlgorithm algorithm);
// The orders a field of the algorithm may have: Bytes alone for a digest,
// a 1-byte checksum and the XORs, else Little and Big.
bool orderApplies(SumAlgorithm algorithm, SumOrder order);

// A checksum computed over bytes given in pieces, in order.
class SumComputer {
 public:
  virtual ~SumComputer() = default;
  virtual void update(std::span<const unsigned char> bytes) = 0;
  // The field's bytes (sumWidth() of them) for everything given so far, in
  // `order`; the computer may take more bytes after this.
  virtual void finish(SumOrder order, unsigned char* field) const = 0;
};

// Never null; throws only std::bad_alloc.
std::unique_ptr<SumComputer> makeSumComputer(SumAlgorithm algorithm);

// The field's bytes for `bytes` at once.
void computeSum(SumAlgorithm algorithm, SumOrder order, std::span<const unsigned char> bytes,
                unsigned char* field);

// The integer checksums as numbers (not for digests), as a check-value table
// gives them.
std::uint32_t sumValue(SumAlgorithm algorithm, std::span<const unsigned char> bytes);

// The table-driven definition of a CRC of 16 or 32 bits (Rocksoft's model:
// width, polynomial, initial register, reflected input and output, final
// XOR). The register is kept as the polynomial's remainder, highest degree
// first, whatever the reflection, so that the search can reason about it:
// appending a zero byte multiplies it by x^8 modulo the polynomial.
struct CrcModel {
  int width = 32;
  std::uint32_t poly = 0;
  std::uint32_t init = 0;
  bool reflected = false;
  std::uint32_t xorOut = 0;
};

// The model of a CRC algorithm; nothing for any other.
std::optional<CrcModel> crcModel(SumAlgorithm algorithm);

class CrcEngine {
 public:
  explicit CrcEngine(const CrcModel& model);
  const CrcModel& model() const { return model_; }
  std::uint32_t mask() const { return mask_; }
  // The register after `bytes`, from `reg` (initially model().init in the
  // register's form: start()).
  std::uint32_t start() const { return toRegister(model_.init); }
  // Eight bytes at a time from tables of x^(width + 8k) times each byte
  // (kept reflected for a reflected CRC, whose bytes then go in as they
  // are), the last few bytes one at a time.
  std::uint32_t update(std::uint32_t reg, std::span<const unsigned char> bytes) const;
  // The same for several engines' registers over the same bytes at once
  // (up to 8 engines), faster than one after another.
  static void updateTogether(std::span<const CrcEngine* const> engines, std::uint32_t* regs,
                             std::span<const unsigned char> bytes);
  std::uint32_t updateByte(std::uint32_t reg, unsigned char byte) const {
    return ((reg << 8) & mask_) ^ table_[((reg >> (model_.width - 8)) ^ inputByte(byte)) & 0xFF];
  }
  // The CRC's value (as a check-value table gives it) of a register, and the
  // register that gives a value.
  std::uint32_t valueOf(std::uint32_t reg) const;
  std::uint32_t registerOf(std::uint32_t value) const;
  // Arithmetic modulo the polynomial, on registers.
  std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const;
  // x^(8n) and x^(-8n).
  std::uint32_t xPow8(std::uint64_t n) const;
  std::uint32_t xInversePow8(std::uint64_t n) const;

 private:
  std::uint32_t toRegister(std::uint32_t value) const;

  unsigned char inputByte(unsigned char byte) const {
    return model_.reflected ? reflectByte_[byte] : byte;
  }
  std::uint32_t power(std::uint32_t base, std::uint64_t n) const;
  std::uint32_t timesX(std::uint32_t v) const;
  CrcModel model_;
  std::uint32_t mask_ = 0;
  std::uint32_t xInverse8_ = 0;
  // Filled whole by the constructor.
  std::uint32_t reduce4_[16];
  std::uint32_t table_[256];
  std::uint32_t slice_[8][256];
  unsigned char reflectByte_[256];
};

// One engine per CRC algorithm, made on first use and shared (its tables
// are 9 KiB); nothing for any other algorithm.
const CrcEngine* crcEngine(SumAlgorithm algorithm);

// The bits of `value` in reverse order over `width` bits.
std::uint32_t reflectBits(std::uint32_t value, int width);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SUMS_CHECKSUM_H_
