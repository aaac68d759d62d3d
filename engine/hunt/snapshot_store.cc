// step-N.snap: a header, then the snapshot whole or as runs of changes.
//   "vantrel-hunt snapshot\n"   the magic, 22 bytes
//   kind                        1 byte: 'W' whole, 'C' changes from step N-1
//   depth                       1 byte: changes made over how many steps' changes
//   size                        8 bytes, little-endian: the snapshot's size
//   crc                         4 bytes, little-endian: CRC-32 of the snapshot
//   W: the snapshot's bytes
//   C: runs, each 8 bytes of offset, 8 of length (little-endian), then the
//      bytes; the snapshot is step N-1's, cut or grown to `size`, with the
//      runs laid over it
// The CRC tells a whole snapshot from a damaged or stale file.
#include "engine/hunt/snapshot_store.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/hunt/hunt_folder.h"
#include "engine/io/input_reading.h"
#include "engine/sums/checksum.h"

namespace vantrel {
namespace {

constexpr char kMagic[] = "vantrel-hunt snapshot\n";
constexpr std::size_t kMagicLength = sizeof kMagic - 1;
constexpr std::size_t kHeaderLength = kMagicLength + 2 + 8 + 4;
// Changes are made from at most this many steps of changes; then whole.
constexpr int kMostDepth = 8;
// Equal bytes shorter than this between two changes join them into one run.
constexpr std::uint64_t kJoin = 16;

void putLe(std::string* out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out->push_back(static_cast<char>(value >> (8 * k)));
}

std::uint64_t getLe(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  for (int k = 0; k < bytes; ++k) value |= std::uint64_t{in[k]} << (8 * k);
  return value;
}

std::uint32_t crcOf(std::span<const unsigned char> bytes) {
  return sumValue(SumAlgorithm::Crc32, bytes);
}

}  // namespace

std::string SnapshotStore::path(int step) const {
  return joinPath(folder_, stepFileName(step, "snap"));
}

HuntResult SnapshotStore::keep(int step, std::span<const unsigned char> bytes, bool* kept,
                               bool* unchanged) {
  *kept = false;
  if (unchanged) *unchanged = false;
  if (bytes.size() > budget_) return drop(step);
  std::vector<unsigned char> base;
  int depth = 0;
  bool haveBase = false;
  if (step > 1) {
    HuntResult r = readChain(step - 1, &base, &depth, &haveBase);
    if (!r.ok()) return r;
  }
  if (unchanged)
    *unchanged = haveBase && base.size() == bytes.size() &&
                 std::equal(base.begin(), base.end(), bytes.begin());
  // The runs where the snapshot differs from the one before.
  std::string changes;
  std::uint64_t changed = 0;
  if (haveBase && depth < kMostDepth) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t i = 0; i < n && changed <= n / 2;) {
      if (i < base.size() &&
          base[static_cast<std::size_t>(i)] == bytes[static_cast<std::size_t>(i)]) {
        ++i;
        continue;
      }
      std::uint64_t end = i + 1, same = 0;
      for (std::uint64_t j = end; j < n && same < kJoin; ++j) {
        if (j < base.size() &&
            base[static_cast<std::size_t>(j)] == bytes[static_cast<std::size_t>(j)]) {
          ++same;
        } else {
          same = 0;
          end = j + 1;
        }
      }
      putLe(&changes, i, 8);
      putLe(&changes, end - i, 8);
      changes.append(reinterpret_cast<const char*>(bytes.data() + i),
                     static_cast<std::size_t>(end - i));
      changed += end - i + 16;
      i = end;
    }
  }
  const bool asChanges = haveBase && depth < kMostDepth && changed <= bytes.size() / 2;
  std::string header(kMagic, kMagicLength);
  header.push_back(asChanges ? 'C' : 'W');
  header.push_back(static_cast<char>(asChanges ? depth + 1 : 0));
  putLe(&header, bytes.size(), 8);
  putLe(&header, crcOf(bytes), 4);

  const std::string where = path(step);
  IoFailure failure;
  std::unique_ptr<ReportFile> out = access_->createReport(where, {}, &failure);
  if (!out) return HuntResult::failure(where, failure);
  // Named by no hunt.txt of its own, it is made durable before its name
  // points at it, like a step's other files.
  out->keepDurable();
  const bool written = out->write(header.data(), header.size(), &failure) &&
                       (asChanges ? out->write(changes.data(), changes.size(), &failure)
                                  : out->write(reinterpret_cast<const char*>(bytes.data()),
                                               bytes.size(), &failure)) &&
                       out->close(&failure);
  if (!written) return HuntResult::failure(where, failure);
  *kept = true;
  return HuntResult::success();
}

HuntResult SnapshotStore::keepFile(int step, const std::string& file, bool* kept, bool* unchanged) {
  *kept = false;
  if (unchanged) *unchanged = false;
  IoFailure failure;
  std::unique_ptr<InputFile> in = access_->openInput(file, &failure);
  if (!in) return HuntResult::failure(file, failure);
  if (in->size() > budget_) return drop(step);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in->size()));
  if (!readFully(*in, bytes, &failure)) return HuntResult::failure(file, failure);
  return keep(step, bytes, kept, unchanged);
}

HuntResult SnapshotStore::readChain(int step, std::vector<unsigned char>* bytes, int* depth,
                                    bool* kept) {
  return readStep(step, nullptr, bytes, depth, kept);
}

HuntResult SnapshotStore::readStep(int step, const std::span<const unsigned char>* before,
                                   std::vector<unsigned char>* bytes, int* depth, bool* kept) {
  *kept = false;
  bytes->clear();
  const std::string where = path(step);
  IoFailure failure;
  // The folder's own file only: a link or anything else there is a
  // snapshot not kept, and nothing outside the folder is read.
  std::unique_ptr<InputFile> in = access_->openOwnFile(where, &failure);
  if (!in) return HuntResult::success();  // not kept
  if (in->size() < kHeaderLength) return HuntResult::success();
  // The header first: a whole snapshot's bytes are read straight into
  // *bytes, never through a second buffer.
  unsigned char header[kHeaderLength];
  if (!readFully(*in, header, &failure)) return HuntResult::failure(where, failure);
  if (std::memcmp(header, kMagic, kMagicLength) != 0) return HuntResult::success();
  const unsigned char kind = header[kMagicLength];
  const int ownDepth = header[kMagicLength + 1];
  const std::uint64_t size = getLe(header + kMagicLength + 2, 8);
  const auto crc = static_cast<std::uint32_t>(getLe(header + kMagicLength + 10, 4));
  if (size > budget_ && size > kDefaultKeepBytes) return HuntResult::success();
  auto notKept = [&] {
    bytes->clear();
    return HuntResult::success();
  };
  const std::uint64_t bodySize = in->size() - kHeaderLength;
  if (kind == 'W') {
    if (bodySize != size) return HuntResult::success();
    bytes->resize(static_cast<std::size_t>(size));
    if (!readFully(*in, *bytes, &failure)) {
      bytes->clear();
      return HuntResult::failure(where, failure);
    }
  } else if (kind == 'C' && step > 1 && ownDepth >= 1) {
    std::vector<unsigned char> file(static_cast<std::size_t>(bodySize));
    if (!readFully(*in, file, &failure)) return HuntResult::failure(where, failure);
    const std::span<const unsigned char> body(file);
    if (before) {
      bytes->assign(before->begin(), before->end());
    } else {
      int baseDepth = 0;
      bool haveBase = false;
      HuntResult r = readChain(step - 1, bytes, &baseDepth, &haveBase);
      if (!r.ok() || !haveBase) {
        bytes->clear();
        return r;
      }
    }
    bytes->resize(static_cast<std::size_t>(size), 0);
    for (std::size_t at = 0; at < body.size();) {
      if (body.size() - at < 16) return notKept();
      const std::uint64_t offset = getLe(body.data() + at, 8);
      const std::uint64_t length = getLe(body.data() + at + 8, 8);
      at += 16;
      if (offset > size || length > size - offset || length > body.size() - at) return notKept();
      std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(length),
                  bytes->begin() + static_cast<std::ptrdiff_t>(offset));
      at += static_cast<std::size_t>(length);
    }
  } else {
    return HuntResult::success();
  }
  if (crcOf(*bytes) != crc) return notKept();
  *depth = ownDepth;
  *kept = true;
  return HuntResult::success();
}

HuntResult SnapshotStore::read(int step, std::uint64_t size, std::vector<unsigned char>* bytes,
                               bool* kept) {
  int depth = 0;
  HuntResult r = readChain(step, bytes, &depth, kept);
  if (r.ok() && *kept && bytes->size() != size) {
    bytes->clear();
    *kept = false;
  }
  return r;
}

HuntResult SnapshotStore::readAfter(int step, std::uint64_t size,
                                    std::span<const unsigned char> before, bool beforeKept,
                                    std::vector<unsigned char>* bytes, bool* kept) {
  int depth = 0;
  // Without the step before, its chain is read as read() reads it.
  HuntResult r = readStep(step, beforeKept ? &before : nullptr, bytes, &depth, kept);
  if (r.ok() && *kept && bytes->size() != size) {
    bytes->clear();
    *kept = false;
  }
  return r;
}

HuntResult SnapshotStore::sameAs(int step, std::uint64_t size,
                                 std::span<const unsigned char> before, bool beforeKept,
                                 std::span<const unsigned char> bytes, bool* same) {
  *same = false;
  // Changes over the step before are compared where they lie, the rest
  // with the step before; anything else is read and compared whole.
  auto readAndCompare = [&] {
    std::vector<unsigned char> kept;
    bool have = false;
    HuntResult r = readAfter(step, size, before, beforeKept, &kept, &have);
    *same = r.ok() && have && std::equal(kept.begin(), kept.end(), bytes.begin(), bytes.end());
    return r;
  };
  if (!beforeKept || step < 2 || bytes.size() != size) return readAndCompare();
  const std::string where = path(step);
  IoFailure failure;
  std::unique_ptr<InputFile> in = access_->openOwnFile(where, &failure);
  if (!in || in->size() < kHeaderLength) return HuntResult::success();  // not kept
  unsigned char header[kHeaderLength];
  if (!readFully(*in, header, &failure)) return HuntResult::failure(where, failure);
  if (std::memcmp(header, kMagic, kMagicLength) != 0 || header[kMagicLength] != 'C' ||
      header[kMagicLength + 1] < 1 || getLe(header + kMagicLength + 2, 8) != size)
    return readAndCompare();
  const auto crc = static_cast<std::uint32_t>(getLe(header + kMagicLength + 10, 4));
  std::vector<unsigned char> body(static_cast<std::size_t>(in->size() - kHeaderLength));
  if (!readFully(*in, body, &failure)) return HuntResult::failure(where, failure);
  in.reset();
  // The bytes between runs are the step before's (zero past its end).
  auto sameAsBefore = [&](std::uint64_t from, std::uint64_t to) {
    const std::uint64_t common = std::min<std::uint64_t>(to, before.size());
    if (from < common && !std::equal(before.begin() + static_cast<std::ptrdiff_t>(from),
                                     before.begin() + static_cast<std::ptrdiff_t>(common),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(from)))
      return false;
    for (std::uint64_t i = std::max(from, common); i < to; ++i)
      if (bytes[static_cast<std::size_t>(i)] != 0) return false;
    return true;
  };
  std::uint64_t done = 0;
  for (std::size_t at = 0; at < body.size();) {
    if (body.size() - at < 16) return readAndCompare();
    const std::uint64_t offset = getLe(body.data() + at, 8);
    const std::uint64_t length = getLe(body.data() + at + 8, 8);
    at += 16;
    // Runs in order, each after the last, as keep() writes them.
    if (offset < done || offset > size || length > size - offset || length > body.size() - at)
      return readAndCompare();
    if (!sameAsBefore(done, offset) ||
        !std::equal(body.begin() + static_cast<std::ptrdiff_t>(at),
                    body.begin() + static_cast<std::ptrdiff_t>(at + length),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
      return HuntResult::success();
    at += static_cast<std::size_t>(length);
    done = offset + length;
  }
  // Equal, and whole where the file's own CRC says so.
  *same = sameAsBefore(done, size) && crcOf(bytes) == crc;
  return HuntResult::success();
}

HuntResult SnapshotStore::drop(int step) {
  const std::string where = path(step);
  IoFailure failure;
  if (!access_->removeFile(where, &failure)) return HuntResult::failure(where, failure);
  return HuntResult::success();
}

}  // namespace vantrel
