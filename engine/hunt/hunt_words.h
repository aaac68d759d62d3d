// The words of a hunt's step files: little-endian 64-bit words, the records
// of a list, and the groups of a dense step's bits decoded once for every
// reader of them.
#ifndef VANTREL_ENGINE_HUNT_HUNT_WORDS_H_
#define VANTREL_ENGINE_HUNT_HUNT_WORDS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/hunt/hunt_vocabulary.h"

namespace vantrel {

// Little-endian 64-bit words, whatever the processor.
inline void storeWord(unsigned char* at, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, 8);
  } else {
    for (int k = 0; k < 8; ++k) at[k] = static_cast<unsigned char>(value >> (8 * k));
  }
}
inline std::uint64_t loadWord(const unsigned char* at) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, at, 8);
  } else {
    for (int k = 7; k >= 0; --k) v = v << 8 | at[k];
  }
  return v;
}

// The set bits of a word, counted without a library call (the engine is
// built for any x86, which need not have an instruction for it).
inline int countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// A sparse record: (offset << 5 | encoding) and the raw value.
inline constexpr std::size_t kRecordBytes = 16;
inline std::uint64_t recordKey(std::uint64_t offset, Encoding e) {
  return offset << 5 | static_cast<std::uint64_t>(e);
}

// One group of a dense step's bits: for 64 offsets, one word per encoding of
// the step's layout, in list order; rows[e] is encoding e's word (0 for an
// encoding outside the layout).
struct WordGroup {
  std::uint64_t rows[kEncodingCount] = {};
  std::uint64_t any = 0;  // the offsets where some encoding is a candidate
  int candidates = 0;     // the set bits of every row

  // Reads the group at `words` (popcount(layout) words).
  void decode(const unsigned char* words, EncodingSet layout) {
    any = 0;
    candidates = 0;
    int slot = 0;
    for (int e = 0; e < kEncodingCount; ++e) {
      rows[e] = ((layout >> e) & 1) ? loadWord(words + 8 * slot++) : 0;
      any |= rows[e];
      candidates += countBits(rows[e]);
    }
  }

  // Calls visit(offset, encoding) for the group's candidates in report
  // order (offset, then encoding), the group's first offset being `base`;
  // false as soon as visit returns false.
  template <class Visit>
  bool visit(std::uint64_t base, Visit&& each) const {
    for (std::uint64_t left = any; left != 0; left &= left - 1) {
      const int j = std::countr_zero(left);
      for (int e = 0; e < kEncodingCount; ++e)
        if (((rows[e] >> j) & 1) &&
            !each(base + static_cast<std::uint64_t>(j), static_cast<Encoding>(e)))
          return false;
    }
    return true;
  }
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_WORDS_H_
