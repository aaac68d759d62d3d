// The digests from Windows' own hashing (BCrypt): one provider per algorithm
// for the program's life, a hash object per computer, duplicated to finish
// a prefix's digest while the pass goes on.
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

#include "engine/sums/digest.h"

namespace vantrel {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

BCRYPT_ALG_HANDLE provider(SumAlgorithm algorithm) {
  static BCRYPT_ALG_HANDLE handles[3] = {};
  const LPCWSTR ids[3] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM};
  const int k = algorithm == SumAlgorithm::Md5 ? 0 : algorithm == SumAlgorithm::Sha1 ? 1 : 2;
  // Opened once; a second thread that races here opens a second handle,
  // which is harmless (the hunt computes on one thread).
  if (!handles[k] && !succeeded(BCryptOpenAlgorithmProvider(&handles[k], ids[k], nullptr, 0)))
    throw std::runtime_error("the system has no provider for " +
                             std::string(sumAlgorithmName(algorithm)));
  return handles[k];
}

class BcryptDigest final : public DigestComputer {
 public:
  BcryptDigest(SumAlgorithm algorithm) : algorithm_(algorithm) {
    if (!succeeded(BCryptCreateHash(provider(algorithm), &hash_, nullptr, 0, nullptr, 0, 0)))
      throw std::runtime_error("cannot start " + std::string(sumAlgorithmName(algorithm)));
  }
  BcryptDigest(const BcryptDigest& other) : algorithm_(other.algorithm_) {
    if (!succeeded(BCryptDuplicateHash(other.hash_, &hash_, nullptr, 0, 0)))
      throw std::runtime_error("cannot copy " + std::string(sumAlgorithmName(algorithm_)));
  }
  BcryptDigest& operator=(const BcryptDigest&) = delete;
  ~BcryptDigest() override {
    if (hash_) BCryptDestroyHash(hash_);
  }
  void update(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const std::size_t n =
          bytes.size() < (std::size_t{1} << 30) ? bytes.size() : (std::size_t{1} << 30);
      BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
      bytes = bytes.subspan(n);
    }
  }
  void finish(SumOrder order, unsigned char* field) const override {
    (void)order;
    // Finishing ends a hash object: a copy is finished instead.
    BcryptDigest copy(*this);
    BCryptFinishHash(copy.hash_, field, static_cast<ULONG>(sumWidth(algorithm_)), 0);
  }
  std::unique_ptr<DigestComputer> clone() const override {
    return std::make_unique<BcryptDigest>(*this);
  }

 private:
  SumAlgorithm algorithm_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::unique_ptr<DigestComputer> makeDigestComputer(SumAlgorithm algorithm) {
  return std::make_unique<BcryptDigest>(algorithm);
}

}  // namespace vantrel
