// The checksums: zlib's CRC-32 and Adler-32, the table-driven CRCs, the sums
// and XORs; the digests are in digest.cc (Nettle) or digest_win32.cc.
#include "engine/sums/checksum.h"

#include <zlib.h>

#include <cctype>
#include <climits>

#include "engine/sums/digest.h"

namespace vantrel {
namespace {

struct AlgorithmInfo {
  const char* name;
  std::size_t width;
};

constexpr AlgorithmInfo kAlgorithms[kSumAlgorithmCount] = {
    {"CRC-32", 4},        {"CRC-32C", 4},       {"CRC-16/ARC", 2}, {"CRC-16/CCITT", 2},
    {"CRC-16/XMODEM", 2}, {"CRC-16/MODBUS", 2}, {"Adler-32", 4},   {"8-bit sum", 1},
    {"16-bit sum", 2},    {"32-bit sum", 4},    {"8-bit XOR", 1},  {"16-bit XOR", 2},
    {"32-bit XOR", 4},    {"MD5", 16},          {"SHA-1", 20},     {"SHA-256", 32},
};

const AlgorithmInfo& info(SumAlgorithm algorithm) {
  return kAlgorithms[static_cast<int>(algorithm)];
}

void storeInteger(std::uint32_t value, std::size_t width, SumOrder order, unsigned char* field) {
  for (std::size_t k = 0; k < width; ++k) {
    const std::size_t shift = 8 * (order == SumOrder::Big ? width - 1 - k : k);
    field[k] = static_cast<unsigned char>(value >> shift);
  }
}

// zlib takes lengths as uInt: a long piece is given in parts.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;

// zlib's CRC-32 or Adler-32, each continued from its value.
template <uLong (*kUpdate)(uLong, const Bytef*, uInt)>
class ZlibSum final : public SumComputer {
 public:
  void update(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const std::size_t n = bytes.size() < kZlibPiece ? bytes.size() : kZlibPiece;
      value_ = kUpdate(value_, bytes.data(), static_cast<uInt>(n));
      bytes = bytes.subspan(n);
    }
  }
  void finish(SumOrder order, unsigned char* field) const override {
    storeInteger(static_cast<std::uint32_t>(value_), 4, order, field);
  }

 private:
  uLong value_ = kUpdate(0L, Z_NULL, 0);
};

class TableCrc final : public SumComputer {
 public:
  explicit TableCrc(const CrcEngine& engine) : engine_(&engine), reg_(engine.start()) {}
  void update(std::span<const unsigned char> bytes) override {
    reg_ = engine_->update(reg_, bytes);
  }
  void finish(SumOrder order, unsigned char* field) const override {
    storeInteger(engine_->valueOf(reg_), static_cast<std::size_t>(engine_->model().width / 8),
                 order, field);
  }

 private:
  const CrcEngine* engine_;
  std::uint32_t reg_;
};

class ByteSum final : public SumComputer {
 public:
  explicit ByteSum(std::size_t width) : width_(width) {}
  void update(std::span<const unsigned char> bytes) override {
    for (unsigned char b : bytes) sum_ += b;
  }
  void finish(SumOrder order, unsigned char* field) const override {
    storeInteger(sum_, width_, order, field);
  }

 private:
  std::size_t width_;
  std::uint32_t sum_ = 0;  // modulo 2^32, and so modulo 2^8 and 2^16
};

// XOR of the range's words: byte k of the result is the XOR of the bytes at
// k, k + width, ... of the range, counted from its start, so the byte order
// of the words is the order the field is stored in.
class WordXor final : public SumComputer {
 public:
  explicit WordXor(std::size_t width) : width_(width) {}
  void update(std::span<const unsigned char> bytes) override {
    for (unsigned char b : bytes) {
      lanes_[at_] ^= b;
      at_ = at_ + 1 == width_ ? 0 : at_ + 1;
    }
  }
  void finish(SumOrder order, unsigned char* field) const override {
    (void)order;  // the words are read in the field's own order
    for (std::size_t k = 0; k < width_; ++k) field[k] = lanes_[k];
  }

 private:
  std::size_t width_;
  std::size_t at_ = 0;
  unsigned char lanes_[4] = {};
};

}  // namespace

std::uint32_t reflectBits(std::uint32_t value, int width) {
  // The 32 bits reversed by halves, quarters, ..., then shifted down to the
  // width.
  std::uint32_t v = value;
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  v = (v >> 16) | (v << 16);
  return width >= 32 ? v : v >> (32 - width);
}

const char* sumAlgorithmName(SumAlgorithm algorithm) { return info(algorithm).name; }

std::optional<SumAlgorithm> sumAlgorithmFromName(const std::string& name) {
  for (int k = 0; k < kSumAlgorithmCount; ++k) {
    const std::string known = kAlgorithms[k].name;
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(known[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return static_cast<SumAlgorithm>(k);
  }
  return std::nullopt;
}

std::size_t sumWidth(SumAlgorithm algorithm) { return info(algorithm).width; }

bool isDigest(SumAlgorithm algorithm) {
  return algorithm == SumAlgorithm::Md5 || algorithm == SumAlgorithm::Sha1 ||
         algorithm == SumAlgorithm::Sha256;
}

bool orderApplies(SumAlgorithm algorithm, SumOrder order) {
  const bool bytesOnly = isDigest(algorithm) || sumWidth(algorithm) == 1 ||
                         algorithm == SumAlgorithm::Xor16 || algorithm == SumAlgorithm::Xor32;
  return bytesOnly ? order == SumOrder::Bytes : order != SumOrder::Bytes;
}

std::unique_ptr<SumComputer> makeSumComputer(SumAlgorithm algorithm) {
  switch (algorithm) {
    case SumAlgorithm::Crc32:
      return std::make_unique<ZlibSum<crc32>>();
    case SumAlgorithm::Adler32:
      return std::make_unique<ZlibSum<adler32>>();
    case SumAlgorithm::Sum8:
    case SumAlgorithm::Sum16:
    case SumAlgorithm::Sum32:
      return std::make_unique<ByteSum>(sumWidth(algorithm));
    case SumAlgorithm::Xor8:
    case SumAlgorithm::Xor16:
    case SumAlgorithm::Xor32:
      return std::make_unique<WordXor>(sumWidth(algorithm));
    case SumAlgorithm::Md5:
    case SumAlgorithm::Sha1:
    case SumAlgorithm::Sha256:
      return makeDigestComputer(algorithm);
    default:
      return std::make_unique<TableCrc>(*crcEngine(algorithm));
  }
}

void computeSum(SumAlgorithm algorithm, SumOrder order, std::span<const unsigned char> bytes,
                unsigned char* field) {
  std::unique_ptr<SumComputer> computer = makeSumComputer(algorithm);
  computer->update(bytes);
  computer->finish(order, field);
}

std::uint32_t sumValue(SumAlgorithm algorithm, std::span<const unsigned char> bytes) {
  unsigned char field[4] = {};
  const std::size_t width = sumWidth(algorithm);
  const SumOrder order =
      orderApplies(algorithm, SumOrder::Little) ? SumOrder::Little : SumOrder::Bytes;
  computeSum(algorithm, order, bytes, field);
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < width && k < 4; ++k) value |= std::uint32_t{field[k]} << (8 * k);
  return value;
}

std::optional<CrcModel> crcModel(SumAlgorithm algorithm) {
  switch (algorithm) {
    case SumAlgorithm::Crc32:
      return CrcModel{32, 0x04C11DB7u, 0xFFFFFFFFu, true, 0xFFFFFFFFu};
    case SumAlgorithm::Crc32c:
      return CrcModel{32, 0x1EDC6F41u, 0xFFFFFFFFu, true, 0xFFFFFFFFu};
    case SumAlgorithm::Crc16Arc:
      return CrcModel{16, 0x8005u, 0, true, 0};
    case SumAlgorithm::Crc16Ccitt:
      return CrcModel{16, 0x1021u, 0xFFFFu, false, 0};
    case SumAlgorithm::Crc16Xmodem:
      return CrcModel{16, 0x1021u, 0, false, 0};
    case SumAlgorithm::Crc16Modbus:
      return CrcModel{16, 0x8005u, 0xFFFFu, true, 0};
    default:
      return std::nullopt;
  }
}

CrcEngine::CrcEngine(const CrcModel& model) : model_(model) {
  mask_ = model.width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << model.width) - 1;
  const std::uint32_t top = std::uint32_t{1} << (model.width - 1);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << (model.width - 8);
    for (int bit = 0; bit < 8; ++bit)
      r = (r & top) ? ((r << 1) ^ model.poly) & mask_ : (r << 1) & mask_;
    table_[i] = r;
    reflectByte_[i] = static_cast<unsigned char>(reflectBits(i, 8));
  }
  // x * (x^(w-1) + poly / x) = x^w + poly - 1 = 1 modulo the polynomial,
  // whose constant term is 1.
  const std::uint32_t xInverse = (model.poly >> 1) | top;
  // reduce4_[i]: i x^w modulo the polynomial.
  for (std::uint32_t i = 0; i < 16; ++i) {
    std::uint32_t r = 0;
    for (int bit = 3; bit >= 0; --bit) {
      r = timesX(r);
      if ((i >> bit) & 1) r ^= model.poly;  // x^w is the polynomial's low part
    }
    reduce4_[i] = r;
  }
  xInverse8_ = power(xInverse, 8);
  // slice_[7][c]: c x^w, the register of one byte c after a zero register
  // (reflected for a reflected CRC, for the reflected byte c); slice_[k]:
  // that times x^(8 (7 - k)), each one more zero byte after the next.
  const int w = model.width;
  for (std::uint32_t c = 0; c < 256; ++c)
    slice_[7][c] = model.reflected ? reflectBits(table_[reflectByte_[c]], w) : table_[c];
  for (int k = 6; k >= 0; --k)
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::uint32_t r = slice_[k + 1][c];
      slice_[k][c] = model.reflected ? (r >> 8) ^ slice_[7][r & 0xFF]
                                     : ((r << 8) & mask_) ^ slice_[7][r >> (w - 8)];
    }
}

// Over eight bytes b0..b7 the register R becomes R x^64 + sum of bk x^(w +
// 8 (7 - k)); R's bytes, highest first, meet b0, b1, ... at the same
// powers, so each byte of the sum is one lookup. A reflected CRC keeps its
// register reflected meanwhile: its lowest byte is the highest one's
// reflection, which meets b0 as it is.
std::uint32_t CrcEngine::update(std::uint32_t reg, std::span<const unsigned char> bytes) const {
  const CrcEngine* self = this;
  updateTogether({&self, 1}, &reg, bytes);
  return reg;
}

// The registers' chains are independent, so the processor overlaps them
// within each eight bytes.
void CrcEngine::updateTogether(std::span<const CrcEngine* const> engines, std::uint32_t* regs,
                               std::span<const unsigned char> bytes) {
  constexpr std::size_t kMost = 8;
  const unsigned char* p = bytes.data();
  std::size_t n = bytes.size();
  const std::size_t count = engines.size() < kMost ? engines.size() : kMost;
  if (n >= 8) {
    std::uint32_t working[kMost];
    for (std::size_t e = 0; e < count; ++e) {
      const CrcModel& m = engines[e]->model_;
      working[e] = m.reflected ? reflectBits(regs[e], m.width) : regs[e];
    }
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t lowest = 0, highest = 0;
      for (int k = 0; k < 8; ++k) {
        lowest |= std::uint64_t{p[k]} << (8 * k);
        highest |= std::uint64_t{p[k]} << (56 - 8 * k);
      }
      for (std::size_t e = 0; e < count; ++e) {
        const CrcEngine& engine = *engines[e];
        const auto& slice = engine.slice_;
        std::uint32_t r = 0;
        if (engine.model_.reflected) {
          const std::uint64_t x = lowest ^ working[e];
          for (int k = 0; k < 8; ++k) r ^= slice[k][(x >> (8 * k)) & 0xFF];
        } else {
          const std::uint64_t x =
              highest ^ (std::uint64_t{working[e]} << (64 - engine.model_.width));
          for (int k = 0; k < 8; ++k) r ^= slice[k][(x >> (56 - 8 * k)) & 0xFF];
        }
        working[e] = r;
      }
    }
    for (std::size_t e = 0; e < count; ++e) {
      const CrcModel& m = engines[e]->model_;
      regs[e] = m.reflected ? reflectBits(working[e], m.width) : working[e];
    }
  }
  for (std::size_t e = 0; e < count; ++e)
    for (std::size_t i = 0; i < n; ++i) regs[e] = engines[e]->updateByte(regs[e], p[i]);
}

namespace {

// Made on first use, each alone: a search of one version wants only the
// 32-bit CRCs.
template <SumAlgorithm kAlgorithm>
const CrcEngine* sharedEngine() {
  static const CrcEngine engine(*crcModel(kAlgorithm));
  return &engine;
}

}  // namespace

const CrcEngine* crcEngine(SumAlgorithm algorithm) {
  switch (algorithm) {
    case SumAlgorithm::Crc32:
      return sharedEngine<SumAlgorithm::Crc32>();
    case SumAlgorithm::Crc32c:
      return sharedEngine<SumAlgorithm::Crc32c>();
    case SumAlgorithm::Crc16Arc:
      return sharedEngine<SumAlgorithm::Crc16Arc>();
    case SumAlgorithm::Crc16Ccitt:
      return sharedEngine<SumAlgorithm::Crc16Ccitt>();
    case SumAlgorithm::Crc16Xmodem:
      return sharedEngine<SumAlgorithm::Crc16Xmodem>();
    case SumAlgorithm::Crc16Modbus:
      return sharedEngine<SumAlgorithm::Crc16Modbus>();
    default:
      return nullptr;
  }
}

std::uint32_t CrcEngine::toRegister(std::uint32_t value) const { return value & mask_; }

std::uint32_t CrcEngine::valueOf(std::uint32_t reg) const {
  return ((model_.reflected ? reflectBits(reg, model_.width) : reg) ^ model_.xorOut) & mask_;
}

std::uint32_t CrcEngine::registerOf(std::uint32_t value) const {
  const std::uint32_t v = (value ^ model_.xorOut) & mask_;
  return model_.reflected ? reflectBits(v, model_.width) : v;
}

std::uint32_t CrcEngine::timesX(std::uint32_t v) const {
  const std::uint32_t top = std::uint32_t{1} << (model_.width - 1);
  return (v & top) ? ((v << 1) ^ model_.poly) & mask_ : (v << 1) & mask_;
}

// Four bits of b at a time: a times each nibble from a table of 16, and the
// product times x^4 reduced by another.
std::uint32_t CrcEngine::multiply(std::uint32_t a, std::uint32_t b) const {
  std::uint32_t times[16];
  times[0] = 0;
  times[1] = a;
  for (int i = 2; i < 16; ++i) times[i] = (i & 1) ? times[i - 1] ^ a : timesX(times[i >> 1]);
  std::uint32_t product = 0;
  for (int shift = model_.width - 4; shift >= 0; shift -= 4) {
    product = ((product << 4) & mask_) ^ reduce4_[product >> (model_.width - 4)];
    product ^= times[(b >> shift) & 15];
  }
  return product;
}

std::uint32_t CrcEngine::power(std::uint32_t base, std::uint64_t n) const {
  std::uint32_t result = 1;
  while (n != 0) {
    if (n & 1) result = multiply(result, base);
    base = multiply(base, base);
    n >>= 1;
  }
  return result;
}

std::uint32_t CrcEngine::xPow8(std::uint64_t n) const { return power(std::uint32_t{1} << 8, n); }

std::uint32_t CrcEngine::xInversePow8(std::uint64_t n) const { return power(xInverse8_, n); }

}  // namespace vantrel
