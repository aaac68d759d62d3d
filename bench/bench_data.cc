// vantrel-bench-data: the deterministic input files of the benchmarks.
//
//   vantrel-bench-data random SIZE SEED FILE
//       SIZE pseudo-random bytes from SEED.
//   vantrel-bench-data pair SIZE PLANTS FILE1 FILE2
//       FILE1 and FILE2 hold the same pseudo-random bytes, except at PLANTS
//       scattered offsets (at least 8 bytes apart) where FILE1 holds the
//       4-byte little-endian value kPlanted1 and FILE2 kPlanted2. These differ
//       in their low byte only, so the files differ in exactly PLANTS bytes.
//
// SIZE may end in K, M or G (powers of 1024). Exits 2 on any failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPlanted1 = 0x3C5A7E01;
constexpr std::uint32_t kPlanted2 = 0x3C5A7E02;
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
  std::fprintf(stderr, "vantrel-bench-data: %s\n", what.c_str());
  std::exit(2);
}

std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  errno = 0;
  std::uint64_t value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) die(std::string("not a size: ") + text);
  switch (*end) {
    case 'G':
      value <<= 10;
      [[fallthrough]];
    case 'M':
      value <<= 10;
      [[fallthrough]];
    case 'K':
      value <<= 10;
      ++end;
      break;
    default:
      break;
  }
  if (*end != '\0') die(std::string("not a size: ") + text);
  return value;
}

FILE* create(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) die(std::string("cannot create ") + path + ": " + std::strerror(errno));
  return f;
}

void finish(FILE* f, const char* path) {
  if (std::fflush(f) != 0 || std::ferror(f) || std::fclose(f) != 0)
    die(std::string("cannot write ") + path + ": " + std::strerror(errno));
}

// Writes SIZE pseudo-random bytes to every file of `files`; `patch` may change
// each file's copy of a chunk before it is written.
template <typename Patch>
void writeRandom(std::uint64_t size, std::uint64_t seed, const std::vector<const char*>& files,
                 Patch patch) {
  std::vector<FILE*> out;
  for (const char* path : files) out.push_back(create(path));
  SplitMix rng{seed};
  std::vector<unsigned char> chunk(kChunk), copy(kChunk);
  for (std::uint64_t at = 0; at < size; at += kChunk) {
    const std::size_t n = static_cast<std::size_t>(size - at < kChunk ? size - at : kChunk);
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t word = rng.next();
      std::memcpy(chunk.data() + i, &word, n - i < 8 ? n - i : 8);
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
      std::memcpy(copy.data(), chunk.data(), n);
      patch(k, at, copy.data(), n);
      if (std::fwrite(copy.data(), 1, n, out[k]) != n)
        die(std::string("cannot write ") + files[k] + ": " + std::strerror(errno));
    }
  }
  for (std::size_t k = 0; k < out.size(); ++k) finish(out[k], files[k]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "random" && argc == 5) {
    const std::uint64_t size = parseSize(argv[2]);
    const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    writeRandom(size, seed, {argv[4]},
                [](std::size_t, std::uint64_t, unsigned char*, std::size_t) {});
    return 0;
  }
  if (command == "pair" && argc == 6) {
    const std::uint64_t size = parseSize(argv[2]);
    const std::uint64_t plants = std::strtoull(argv[3], nullptr, 10);
    if (plants == 0 || size / plants < 16) die("too many plants for the size");
    // One plant per stretch of size / plants bytes, at a pseudo-random place
    // in it that keeps the 4 bytes inside one generator chunk.
    const std::uint64_t stretch = size / plants;
    std::vector<std::uint64_t> offsets;
    SplitMix rng{7};
    for (std::uint64_t k = 0; k < plants; ++k) {
      std::uint64_t offset = k * stretch + rng.next() % (stretch - 8);
      if (offset % kChunk > kChunk - 4) offset -= 4;
      offsets.push_back(offset);
    }
    std::size_t nextPlant = 0;
    writeRandom(size, 1, {argv[4], argv[5]},
                [&](std::size_t file, std::uint64_t at, unsigned char* bytes, std::size_t n) {
                  std::size_t k = nextPlant;
                  for (; k < offsets.size() && offsets[k] < at + n; ++k) {
                    const std::uint32_t value = file == 0 ? kPlanted1 : kPlanted2;
                    for (int b = 0; b < 4; ++b)
                      bytes[offsets[k] - at + static_cast<std::size_t>(b)] =
                          static_cast<unsigned char>(value >> (8 * b));
                  }
                  if (file == 1) nextPlant = k;
                });
    return 0;
  }
  std::fprintf(stderr,
               "usage: vantrel-bench-data random SIZE SEED FILE\n"
               "       vantrel-bench-data pair SIZE PLANTS FILE1 FILE2\n");
  return 2;
}
