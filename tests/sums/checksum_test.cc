// The checksums against their published check values, against a plain
// bit-by-bit model, and against Python's zlib, binascii and hashlib; the
// CRC arithmetic the search relies on against plain zero bytes.
#include "engine/sums/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/checksum_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;

// Two digits per byte, high half first, in memory order, so the byte order of a field stays
// visible in the text.
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The buffer has room for the widest field, SHA-256's 32 bytes. Only the algorithm's own width is
// turned into text, so the unset rest is never read.
std::string fieldHex(SumAlgorithm algorithm, SumOrder order, const Bytes& bytes) {
  unsigned char field[32];
  computeSum(algorithm, order, bytes, field);
  return hex(field, sumWidth(algorithm));
}

// The nine ASCII digits, the customary input for which CRC check values are published.
const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Checksum, GivesThePublishedCheckValues) {
  struct Case {
    SumAlgorithm algorithm;
    std::uint32_t check;
  };
  // The sums and XORs can be worked out by hand. The bytes 0x31 to 0x39 add up to 477 = 0x01DD, of
  // which the 8-bit sum keeps 0xDD. The 16-bit XOR puts bytes 1, 3, 5, 7, 9 in its low half (0x39)
  // and 2, 4, 6, 8 in its high half (0x08), giving 0x0839.
  const Case cases[] = {
      {SumAlgorithm::Crc32, 0xCBF43926u},   {SumAlgorithm::Crc32c, 0xE3069283u},
      {SumAlgorithm::Crc16Arc, 0xBB3Du},    {SumAlgorithm::Crc16Ccitt, 0x29B1u},
      {SumAlgorithm::Crc16Xmodem, 0x31C3u}, {SumAlgorithm::Crc16Modbus, 0x4B37u},
      {SumAlgorithm::Adler32, 0x091E01DEu}, {SumAlgorithm::Sum8, 0xDDu},
      {SumAlgorithm::Sum16, 0x01DDu},       {SumAlgorithm::Sum32, 0x01DDu},
      {SumAlgorithm::Xor8, 0x31u},          {SumAlgorithm::Xor16, 0x0839u},
      {SumAlgorithm::Xor32, 0x0C04043Du},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sumAlgorithmName(c.algorithm));
    EXPECT_EQ(sumValue(c.algorithm, kCheck), c.check);
  }
  EXPECT_EQ(fieldHex(SumAlgorithm::Md5, SumOrder::Bytes, kCheck),
            "25f9e794323b453885f5181f1b624d0b");
  EXPECT_EQ(fieldHex(SumAlgorithm::Sha1, SumOrder::Bytes, kCheck),
            "f7c3bc1d808e04732adf679965ccc34ca7ae3441");
  EXPECT_EQ(fieldHex(SumAlgorithm::Sha256, SumOrder::Bytes, kCheck),
            "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225");
}

TEST(Checksum, StoresIntegersInEitherOrder) {
  EXPECT_EQ(fieldHex(SumAlgorithm::Crc32, SumOrder::Big, kCheck), "cbf43926");
  EXPECT_EQ(fieldHex(SumAlgorithm::Crc32, SumOrder::Little, kCheck), "2639f4cb");
  EXPECT_EQ(fieldHex(SumAlgorithm::Crc16Arc, SumOrder::Big, kCheck), "bb3d");
  EXPECT_EQ(fieldHex(SumAlgorithm::Crc16Arc, SumOrder::Little, kCheck), "3dbb");
}

TEST(Checksum, MatchesThePlainModelOnRandomBytesInPieces) {
  std::mt19937 rng(34);
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 0 to 2999, so an empty input can come up too.
    Bytes bytes(static_cast<std::size_t>(rng() % 3000));
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    for (int k = 0; k < kSumAlgorithmCount; ++k) {
      const auto algorithm = static_cast<SumAlgorithm>(k);
      // The plain model has no digests; these are checked against fixed values and hashlib
      // instead.
      if (isDigest(algorithm)) continue;
      SCOPED_TRACE(std::string(sumAlgorithmName(algorithm)) + " over " +
                   std::to_string(bytes.size()));
      for (SumOrder order : {SumOrder::Little, SumOrder::Big, SumOrder::Bytes}) {
        if (!orderApplies(algorithm, order)) continue;
        // In three pieces, which must give what the whole gives.
        std::unique_ptr<SumComputer> computer = makeSumComputer(algorithm);
        // The guards avoid a remainder by zero on an empty input. With 10 bytes and cut1 = 4, cut2
        // falls in 4..9, so the first two pieces may be empty; the computer must take empty
        // updates without changing its result.
        const std::size_t cut1 = bytes.empty() ? 0 : rng() % bytes.size();
        const std::size_t cut2 = cut1 + (bytes.size() == cut1 ? 0 : rng() % (bytes.size() - cut1));
        computer->update({bytes.data(), cut1});
        computer->update({bytes.data() + cut1, cut2 - cut1});
        computer->update({bytes.data() + cut2, bytes.size() - cut2});
        unsigned char field[32];
        computer->finish(order, field);
        // Little and Bytes both ask the model for little-endian. That does no harm to a one-byte
        // sum or to an XOR, whose model fields are the same in either order.
        const std::vector<unsigned char> model = testing::modelChecksum(
            sumAlgorithmName(algorithm), bytes.data(), bytes.size(), order == SumOrder::Big);
        EXPECT_EQ(hex(field, sumWidth(algorithm)), hex(model.data(), model.size()));
      }
    }
  }
}

TEST(Checksum, TableCrcOfZlibsPolynomialIsZlibs) {
  std::mt19937 rng(7);
  Bytes bytes(5000);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  // Drives the engine by hand: start gives the register, update runs the bytes through it, and
  // valueOf turns the register into the checksum. The register itself is not yet the checksum.
  const CrcEngine engine(*crcModel(SumAlgorithm::Crc32));
  EXPECT_EQ(engine.valueOf(engine.update(engine.start(), bytes)),
            sumValue(SumAlgorithm::Crc32, bytes));
}

// What the search relies on: a zero byte multiplies the register by x^8,
// and x^-8 undoes it, for every CRC.
TEST(Checksum, CrcArithmeticAgreesWithZeroBytes) {
  std::mt19937 rng(11);
  for (SumAlgorithm algorithm :
       {SumAlgorithm::Crc32, SumAlgorithm::Crc32c, SumAlgorithm::Crc16Arc, SumAlgorithm::Crc16Ccitt,
        SumAlgorithm::Crc16Xmodem, SumAlgorithm::Crc16Modbus}) {
    SCOPED_TRACE(sumAlgorithmName(algorithm));
    const CrcEngine engine(*crcModel(algorithm));
    for (std::uint64_t n : {0u, 1u, 3u, 64u, 1000u}) {
      // The mask keeps the random register within the CRC's width; a 16-bit CRC has no register
      // above 0xFFFF.
      const std::uint32_t reg = static_cast<std::uint32_t>(rng()) & engine.mask();
      const Bytes zeros(static_cast<std::size_t>(n), 0);
      // For n = 0 the register must stay as it is, so xPow8(0) has to act as one. For n = 1000 a
      // single multiplication stands in for 1000 zero bytes.
      EXPECT_EQ(engine.update(reg, zeros), engine.multiply(reg, engine.xPow8(n)));
      EXPECT_EQ(engine.multiply(engine.multiply(reg, engine.xPow8(n)), engine.xInversePow8(n)),
                reg);
      // registerOf must undo valueOf exactly, so that a stored checksum can be taken back to the
      // register that gave it.
      EXPECT_EQ(engine.registerOf(engine.valueOf(reg)), reg);
    }
  }
}

TEST(Checksum, NamesReadBack) {
  for (int k = 0; k < kSumAlgorithmCount; ++k) {
    // The cast counts on the enumerators being numbered from 0 without gaps.
    const auto algorithm = static_cast<SumAlgorithm>(k);
    EXPECT_EQ(sumAlgorithmFromName(sumAlgorithmName(algorithm)), algorithm);
  }
  // Names are read without regard to case here, and an unknown name gives an empty optional, not
  // some default algorithm.
  EXPECT_EQ(sumAlgorithmFromName("crc-32"), SumAlgorithm::Crc32);
  EXPECT_FALSE(sumAlgorithmFromName("CRC-64").has_value());
}

#ifndef _WIN32
// Python's zlib, binascii (crc_hqx: the CRC-16s from 0 and from 0xFFFF with
// 0x1021) and hashlib: implementations that share no code with these.
TEST(Checksum, AgreesWithPython) {
  testing::TempDir dir;
  std::mt19937 rng(3);
  std::vector<std::string> files;
  std::vector<Bytes> contents;
  // 63, 64 and 65 lie around the 64-byte block of MD5, SHA-1 and SHA-256, where padding and
  // buffering change course; 0 tests the empty input, 100000 many blocks.
  for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 1000u, 100000u}) {
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    // The distinct lengths give distinct file names. Files and contents grow together, so output
    // line n belongs to contents[n].
    files.push_back(dir.write(std::to_string(length) + ".bin", bytes));
    contents.push_back(bytes);
  }
  const std::string script = dir.write("sums.py", std::string(R"(import sys, zlib, binascii, hashlib
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    print('%08x %08x %04x %04x %s %s %s' % (zlib.crc32(data), zlib.adler32(data),
        binascii.crc_hqx(data, 0), binascii.crc_hqx(data, 0xffff),
        hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest(),
        hashlib.sha256(data).hexdigest()))
)"));
  std::string command = "python3 '" + script + "'";
  for (const std::string& f : files) command += " '" + f + "'";
  const std::string out = dir.file("out.txt");
  // A non-zero status, as when python3 cannot be run or the script fails, ends the test before any
  // output is read.
  ASSERT_EQ(std::system((command + " > '" + out + "'").c_str()), 0);
  const std::string text = testing::readFile(out);
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::size_t end = text.find('\n', at);
    const std::string python = text.substr(at, end - at);
    at = end + 1;
    // Must come before the lookup below, so that surplus output cannot index past the end of
    // contents.
    ASSERT_LT(line, contents.size());
    const Bytes& bytes = contents[line];
    SCOPED_TRACE("length " + std::to_string(bytes.size()));
    // The columns follow the script's print order. Python prints integers with the highest digit
    // first, which matches the hex of a big-endian field; the digests have only their byte order.
    const std::string ours = fieldHex(SumAlgorithm::Crc32, SumOrder::Big, bytes) + " " +
                             fieldHex(SumAlgorithm::Adler32, SumOrder::Big, bytes) + " " +
                             fieldHex(SumAlgorithm::Crc16Xmodem, SumOrder::Big, bytes) + " " +
                             fieldHex(SumAlgorithm::Crc16Ccitt, SumOrder::Big, bytes) + " " +
                             fieldHex(SumAlgorithm::Md5, SumOrder::Bytes, bytes) + " " +
                             fieldHex(SumAlgorithm::Sha1, SumOrder::Bytes, bytes) + " " +
                             fieldHex(SumAlgorithm::Sha256, SumOrder::Bytes, bytes);
    EXPECT_EQ(ours, python);
  }
  // Without this count, output that stopped early would pass, since the loop compares only the
  // lines that are there.
  EXPECT_EQ(line, contents.size());
}
#endif

}  // namespace
}  // namespace vantrel
