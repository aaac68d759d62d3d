// Every mask kernel this processor can run, against a byte-at-a-time
// reading of the same buffers.
#include "engine/kernels/byte_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Both buffers run 8 bytes past the n a test works on, so a start shifted by 0 to 7 still has n
// bytes to read and at least one after them.
struct Buffers {
  std::vector<unsigned char> a, b;
};

// Buffers that agree mostly, with bytes drawn from few values so that
// every kind of bit is common, at every alignment.
Buffers makeBuffers(std::mt19937_64& rng, std::size_t n) {
  static const unsigned char alphabet[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  Buffers out{std::vector<unsigned char>(n + 8), std::vector<unsigned char>(n + 8)};
  // About one call in three draws every byte of b afresh, so most positions differ; the others
  // redraw about one byte in 17, which leaves long equal runs. A redrawn byte can still equal a's.
  const bool dense = rng() % 3 == 0;
  for (std::size_t i = 0; i < n + 8; ++i) {
    out.a[i] = alphabet[rng() % std::size(alphabet)];
    out.b[i] = dense || rng() % 17 == 0 ? alphabet[rng() % std::size(alphabet)] : out.a[i];
  }
  return out;
}

// The reference bitmap: bit(j) lands in word j / 64 at bit j % 64, so with n = 65 the last
// position is bit 0 of the second word. Bits past n in the last word stay 0, so a kernel that sets
// stray bits there fails; n = 0 gives no words.
std::vector<std::uint64_t> expected(std::size_t n, const std::function<bool(std::size_t)>& bit) {
  std::vector<std::uint64_t> words((n + 63) / 64, 0);
  for (std::size_t j = 0; j < n; ++j)
    if (bit(j)) words[j / 64] |= std::uint64_t{1} << (j % 64);
  return words;
}

// What a kernel must return beside its words: 0 exactly when no bit is set.
std::uint64_t orOf(const std::vector<std::uint64_t>& words) {
  std::uint64_t any = 0;
  for (std::uint64_t w : words) any |= w;
  return any;
}

class ByteMasksTest : public ::testing::TestWithParam<MaskKernel> {};

TEST_P(ByteMasksTest, AgreesWithByteAtATimeAtEveryLengthAndAlignment) {
  const MaskKernel kernel = GetParam();
  std::mt19937_64 rng(4242);
  std::vector<std::size_t> lengths;
  // 0 to 260 takes in every remainder of 64, after none to three whole words and more; the longer
  // ones lie on or within three bytes of larger powers of two.
  for (std::size_t n = 0; n <= 260; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 4096u, 16387u, 65539u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    const std::size_t shift = rng() % 8;
    const Buffers buffers = makeBuffers(rng, n);
    const unsigned char* a = buffers.a.data() + shift;
    const unsigned char* b = buffers.b.data() + shift;
    // The modulus n + 1 keeps n = 0 from dividing by zero, and index n is still inside the buffer
    // thanks to its spare bytes. Values taken from the data make matches likely.
    const unsigned char va = a[rng() % (n + 1)], vb = b[rng() % (n + 1)];
    SCOPED_TRACE("length " + std::to_string(n) + ", alignment " + std::to_string(shift));
    // One word more than needed, so that a write past the bitmap shows.
    const std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
    std::vector<std::uint64_t> got((n + 63) / 64 + 1, kUntouched);

    // The kernel runs while check's arguments are evaluated, so got already holds its words when
    // the body reads them. Refilling got at the end keeps one call's words from passing for those
    // of the next.
    auto check = [&](const char* what, std::uint64_t any, const std::vector<std::uint64_t>& want) {
      SCOPED_TRACE(what);
      EXPECT_EQ(std::vector<std::uint64_t>(got.begin(), got.end() - 1), want);
      EXPECT_EQ(got.back(), kUntouched);
      EXPECT_EQ(any, orOf(want));
      std::fill(got.begin(), got.end(), kUntouched);
    };
    check("differing bytes", differingBytes(kernel, a, b, n, got.data()),
          expected(n, [&](std::size_t j) { return a[j] != b[j]; }));
    check("bytes equal to a value", bytesEqualTo(kernel, a, va, n, got.data()),
          expected(n, [&](std::size_t j) { return a[j] == va; }));
    check("byte pairs equal to values", bytePairsEqualTo(kernel, a, va, b, vb, n, got.data()),
          expected(n, [&](std::size_t j) { return a[j] == va && b[j] == vb; }));
  }
}

TEST_P(ByteMasksTest, TextBytesAgreeWithByteAtATimeAtEveryLengthAndAlignment) {
  // Bytes about the classes' edges ('/' and ':' beside the digits, ',' and
  // '.' beside the signs, the same with the high bit set, 'e' and 'E' with
  // it) and any others.
  const MaskKernel kernel = GetParam();
  std::mt19937_64 rng(77);
  const unsigned char edges[] = {'/',  '0',  '5',  '9',  ':',  '+',  ',',  '-',
                                 '.',  0x00, 0x01, 0xB0, 0xB9, 0xAB, 0xAD, 0x80,
                                 0xFF, 'e',  'E',  0xC5, 0xE5, 0xAE, ' '};
  // Each length up to 40, then steps that grow by one for about every 40 bytes.
  for (std::size_t n = 0; n <= 300; n += 1 + n / 40) {
    const std::size_t shift = rng() % 8;
    std::vector<unsigned char> bytes(n + 8);
    for (auto& b : bytes)
      b = rng() % 4 == 0 ? static_cast<unsigned char>(rng()) : edges[rng() % std::size(edges)];
    const unsigned char* p = bytes.data() + shift;
    SCOPED_TRACE("length " + std::to_string(n) + ", alignment " + std::to_string(shift));
    const std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
    const std::size_t words = (n + 63) / 64;
    std::vector<std::uint64_t> digits(words + 1, kUntouched), signs(words + 1, kUntouched),
        zeros(words + 1, kUntouched), marks(words + 1, kUntouched);
    const std::uint64_t any =
        textBytes(kernel, p, n, {digits.data(), signs.data(), zeros.data(), marks.data()});
    const auto wantDigits = expected(n, [&](std::size_t j) { return p[j] >= '0' && p[j] <= '9'; });
    const auto wantSigns = expected(n, [&](std::size_t j) { return p[j] == '+' || p[j] == '-'; });
    const auto wantZeros = expected(n, [&](std::size_t j) { return p[j] == 0; });
    const auto wantMarks =
        expected(n, [&](std::size_t j) { return p[j] == '.' || p[j] == 'e' || p[j] == 'E'; });
    for (const auto* v : {&digits, &signs, &zeros, &marks}) EXPECT_EQ(v->back(), kUntouched);
    EXPECT_EQ(std::vector<std::uint64_t>(marks.begin(), marks.end() - 1), wantMarks);
    EXPECT_EQ(std::vector<std::uint64_t>(digits.begin(), digits.end() - 1), wantDigits);
    EXPECT_EQ(std::vector<std::uint64_t>(signs.begin(), signs.end() - 1), wantSigns);
    EXPECT_EQ(std::vector<std::uint64_t>(zeros.begin(), zeros.end() - 1), wantZeros);
    // The return value covers digits and signs only: bytes that are nothing but zeros and marks
    // give 0, though their own bitmaps have bits set.
    EXPECT_EQ(any, orOf(wantDigits) | orOf(wantSigns));
  }
}

TEST_P(ByteMasksTest, FindsTheOneDifferenceInLongEqualStretches) {
  // The vector kernels pass over stretches without a set bit at once; a
  // single bit anywhere in them must still be found.
  const MaskKernel kernel = GetParam();
  const std::size_t n = 1024;
  std::vector<unsigned char> a(n, 0x33), b(n, 0x33);
  std::vector<std::uint64_t> got(n / 64);
  for (std::size_t at = 0; at < n; ++at) {
    SCOPED_TRACE("difference at " + std::to_string(at));
    b[at] = 0x34;
    ASSERT_EQ(differingBytes(kernel, a.data(), b.data(), n, got.data()),
              std::uint64_t{1} << (at % 64));
    // got still holds the last round's bits, so words without the difference must be written as 0,
    // not skipped: at position 64, word 0 has bit 63 left over.
    for (std::size_t w = 0; w < got.size(); ++w)
      ASSERT_EQ(got[w], w == at / 64 ? std::uint64_t{1} << (at % 64) : 0);
    // a is 0x33 throughout, so b's one 0x34 alone decides where the pair matches.
    ASSERT_EQ(bytePairsEqualTo(kernel, a.data(), 0x33, b.data(), 0x34, n, got.data()),
              std::uint64_t{1} << (at % 64));
    b[at] = 0x33;
  }
}

TEST(ByteMasksTest, TheBestKernelIsAvailable) {
  const auto kernels = availableMaskKernels();
  ASSERT_FALSE(kernels.empty());
  // The list runs from the portable kernel to the best one, and bestMaskKernel() must agree with
  // that order.
  EXPECT_EQ(kernels.front(), MaskKernel::Portable);
  EXPECT_EQ(bestMaskKernel(), kernels.back());
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, ByteMasksTest, ::testing::ValuesIn(availableMaskKernels()),
                         [](const auto& kernel) {
                           // GoogleTest takes only letters, digits and underscores here and wants
                           // each name once, so maskKernelName() must keep to that.
                           return std::string(maskKernelName(kernel.param));
                         });

}  // namespace
}  // namespace vantrel
