// The digests (MD5, SHA-1, SHA-256) from the system's hashing: Nettle on
// Linux (digest.cc), BCrypt on Windows (digest_win32.cc).
#ifndef VANTREL_ENGINE_SUMS_DIGEST_H_
#define VANTREL_ENGINE_SUMS_DIGEST_H_

#include <memory>

#include "engine/sums/checksum.h"

namespace vantrel {

// A computer for a digest algorithm; its state can be copied (clone()), so
// that one pass over a file gives the digest of every prefix it reaches.
class DigestComputer : public SumComputer {
 public:
  virtual std::unique_ptr<DigestComputer> clone() const = 0;
};

// For Md5, Sha1 or Sha256. Throws std::bad_alloc, or std::runtime_error
// where the system has no provider for the algorithm (Windows).
std::unique_ptr<DigestComputer> makeDigestComputer(SumAlgorithm algorithm);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SUMS_DIGEST_H_
