// Which checksums guard bytes about to be written, and how to keep them
// true.
//
// A scheme is an algorithm, a byte order, a range of the file and the place
// of the field that holds the range's checksum. The search takes the
// versions of a file seen so far (each whole, as bytes; the newest last:
// the file as it is now) and the bytes about to be written, and finds the
// schemes whose range covers those bytes and whose field holds the range's
// checksum in every version. Chance cannot pass for a checksum: a scheme is
// kept only where the fields tried could match by chance with a probability
// below 1 in 256, counting the versions whose ranges differ (each a test of
// the field's full width); an 8- or 16-bit checksum therefore needs more
// versions than a 32-bit one or a digest.
//
// What is searched (N: the newest version's size, W: the written bytes):
//   with versions that differ: the fields that changed between versions
//   (every byte of the field differs from the newest in some version),
//   nearest to W first, over ranges from the file's start, from right
//   after such a field, or from within kSearchWindow bytes before W, to the
//   file's end, right before such a field, or within kSearchWindow bytes
//   after W: adjacent to the range (a PNG chunk's CRC) or elsewhere (a zip
//   member's CRC in its local header and the central directory);
//   with one version only: 32-bit checksums and digests whose range runs
//   from the file's start to right before the field, or from right after
//   the field to the file's end, the field within kSearchWindow bytes of W
//   or of the file's start or end (a digest after its range only, or at the
//   file's start).
// Positions are absolute: a version too short for a scheme does not hold it.
//
// The cost: one pass over the newest version for the 32-bit and smaller
// checksums (prefix states kept at the window's positions only), a few
// multiplications per position of the windows, and a lookup per end and
// changed field; for digests, one pass per start tried. Memory is the
// versions' bytes, which the caller holds, and a few MiB.
#ifndef VANTREL_ENGINE_SUMS_SUM_SEARCH_H_
#define VANTREL_ENGINE_SUMS_SUM_SEARCH_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/sums/checksum.h"

namespace vantrel {

inline constexpr std::uint64_t kSearchWindow = 64 * 1024;

struct SumScheme {
  SumAlgorithm algorithm = SumAlgorithm::Crc32;
  SumOrder order = SumOrder::Little;
  std::uint64_t start = 0;  // the range [start, end)
  std::uint64_t end = 0;
  std::uint64_t place = 0;  // the field's first byte
  bool operator==(const SumScheme&) const = default;
};

// "the CRC-32 (big-endian) at 29 (0x1d) over 12..28": the range's last byte
// inclusive.
std::string schemeText(const SumScheme& scheme);

// A run of bytes about to be written: [start, end).
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct SumSearchResult {
  // Each scheme once, in the order they must be rewritten (sumsInOrder).
  std::vector<SumScheme> schemes;
  // Fields that changed like a checksum (a run of 2 or more bytes, every
  // one of which differs between two versions of the newest's size) that no
  // scheme explains: a checksum this search cannot work out, or a value
  // that changed beside the written one. Each as the run's bytes.
  std::vector<ByteSpan> unexplained;
  // A field inside the range of another whose own range holds that one's
  // field: no order of rewriting keeps both (never seen in a real format).
  bool cyclic = false;
};

// Throws only std::bad_alloc (and, for a digest on a system without it,
// std::runtime_error). `versions` holds at least one; every span of
// `written` lies inside the newest.
SumSearchResult findSums(std::span<const std::span<const unsigned char>> versions,
                         std::span<const ByteSpan> written);

// Whether the field at scheme.place holds the checksum of the range in
// `bytes` (false where the bytes are too short).
bool sumHolds(const SumScheme& scheme, std::span<const unsigned char> bytes);

// The schemes ordered innermost first: one whose field lies inside
// another's range before that one. False where no order exists.
bool sumsInOrder(std::vector<SumScheme>* schemes);

// Rewrites every scheme's field for the bytes as they are, in the order
// given (sumsInOrder's).
void rewriteSums(std::span<const SumScheme> ordered, std::span<unsigned char> bytes);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SUMS_SUM_SEARCH_H_
