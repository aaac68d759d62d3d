// The digests from Nettle: its contexts are plain structures, copied to
// finish a prefix's digest while the pass goes on, and no call can fail.
#include "engine/sums/digest.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

namespace vantrel {
namespace {

template <typename Context, void (*Init)(Context*),
          void (*Update)(Context*, std::size_t, const std::uint8_t*),
          void (*Digest)(Context*, std::size_t, std::uint8_t*), std::size_t kSize>
class NettleDigest final : public DigestComputer {
 public:
  NettleDigest() { Init(&context_); }
  void update(std::span<const unsigned char> bytes) override {
    Update(&context_, bytes.size(), bytes.data());
  }
  void finish(SumOrder order, unsigned char* field) const override {
    (void)order;
    Context copy = context_;  // Nettle's digest resets the context it ends
    Digest(&copy, kSize, field);
  }
  std::unique_ptr<DigestComputer> clone() const override {
    return std::make_unique<NettleDigest>(*this);
  }

 private:
  Context context_;
};

using Md5Digest = NettleDigest<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>;
using Sha1Digest = NettleDigest<sha1_ctx, sha1_init, sha1_update, sha1_digest, SHA1_DIGEST_SIZE>;
using Sha256Digest =
    NettleDigest<sha256_ctx, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE>;

}  // namespace

std::unique_ptr<DigestComputer> makeDigestComputer(SumAlgorithm algorithm) {
  switch (algorithm) {
    case SumAlgorithm::Md5:
      return std::make_unique<Md5Digest>();
    case SumAlgorithm::Sha1:
      return std::make_unique<Sha1Digest>();
    default:
      return std::make_unique<Sha256Digest>();
  }
}

}  // namespace vantrel
