// vantrel-bench-series-data: the snapshots of the series benchmarks.
//
//   vantrel-bench-series-data SIZE PLANTS FILE1 [FILE2 ...]
//
// Every file holds the same pseudo-random bytes but at 2 x PLANTS scattered
// offsets (multiples of 16, at least 32 bytes apart), where 4-byte
// little-endian values are planted:
//   - at the even plants, a value that goes down by kStep from one file to
//     the next, from kDownStart in the first file;
//   - at the odd plants, kSame in the first two files and kChanged in every
//     file after them.
// So "kDownStart, kDownStart - kStep, ..." as numbers, "any, down, down" and
// "any, same, changed" each find a few hundred offsets. SIZE may end in K, M
// or G. Exits 2 on any failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDownStart = 0x3C5A7E40;
constexpr std::uint32_t kStep = 0x0B;
constexpr std::uint32_t kSame = 0x11223344;
constexpr std::uint32_t kChanged = 0x11223355;
constexpr std::size_t kChunk = 1 << 20;

struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "vantrel-bench-series-data: %s\n", what.c_str());
  std::exit(2);
}

std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  errno = 0;
  std::uint64_t value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) die(std::string("not a size: ") + text);
  const std::string unit = end;
  if (unit == "K")
    value <<= 10;
  else if (unit == "M")
    value <<= 20;
  else if (unit == "G")
    value <<= 30;
  else if (!unit.empty())
    die(std::string("not a size: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: SIZE PLANTS FILE1 [FILE2 ...]");
  const std::uint64_t size = parseSize(argv[1]);
  const std::uint64_t plants = std::strtoull(argv[2], nullptr, 10);
  const int files = argc - 3;
  if (size < 64 * plants * 2 + 64) die("the files are too small for so many plants");

  // Plant offsets, increasing: one in each of 2 x PLANTS equal stretches.
  std::vector<std::uint64_t> at;
  SplitMix pick{77};
  const std::uint64_t stretch = size / (2 * plants);
  for (std::uint64_t p = 0; p < 2 * plants; ++p)
    at.push_back(p * stretch + (pick.next() % ((stretch - 32) / 16)) * 16);

  std::vector<std::FILE*> out;
  for (int k = 0; k < files; ++k) {
    std::FILE* f = std::fopen(argv[3 + k], "wb");
    if (!f) die(std::string(argv[3 + k]) + ": " + std::strerror(errno));
    out.push_back(f);
  }
  std::vector<unsigned char> chunk(kChunk), copy(kChunk);
  SplitMix bytes{2026};
  std::size_t next = 0;
  for (std::uint64_t start = 0; start < size; start += kChunk) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - start));
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t r = bytes.next();
      std::memcpy(chunk.data() + i, &r, std::min<std::size_t>(8, n - i));
    }
    const std::size_t first = next;
    while (next < at.size() && at[next] < start + n) ++next;
    for (int k = 0; k < files; ++k) {
      copy.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      for (std::size_t p = first; p < next; ++p) {
        const std::uint32_t v = p % 2 == 0 ? kDownStart - kStep * static_cast<std::uint32_t>(k)
                                : k < 2    ? kSame
                                           : kChanged;
        for (int b = 0; b < 4; ++b)
          copy[at[p] - start + static_cast<std::size_t>(b)] =
              static_cast<unsigned char>(v >> (8 * b));
      }
      if (std::fwrite(copy.data(), 1, n, out[static_cast<std::size_t>(k)]) != n)
        die(std::string(argv[3 + k]) + ": write failed");
    }
  }
  for (int k = 0; k < files; ++k)
    if (std::fclose(out[static_cast<std::size_t>(k)]) != 0)
      die(std::string(argv[3 + k]) + ": write failed");
  return 0;
}
