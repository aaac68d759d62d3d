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
#include <utility>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/snapshot_reader.h"
#include "engine/io/buffered_writer.h"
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

namespace {

// The chunk a keep reads of the new snapshot and of the kept one at once.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// The most runs a kept chain is read with, and a keep writes as changes:
// what their offsets take stays small beside the budget.
constexpr std::size_t kMostRuns = std::size_t{1} << 18;

// A snapshot given as a file, read in order.
class FileBytes final : public SnapshotBytes {
 public:
  explicit FileBytes(RandomAccessReader& reader) : reader_(reader) {}
  std::uint64_t size() const override { return reader_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override {
    return reader_.readExact(offset, out, n, &failure);
  }
  IoFailure failure;

 private:
  RandomAccessReader& reader_;
};

// How many of the first `n` bytes of a and b are equal, eight at a time.
std::size_t equalPrefix(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Whether each of the 8 bytes at a differs from the one at b.
bool allDiffer(const unsigned char* a, const unsigned char* b) {
  std::uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  const std::uint64_t v = x ^ y;  // a zero byte where they are equal
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0;
}

// Where a snapshot differs from the one before, as runs: a run starts at a
// byte that differs (or lies past the end of the one before) and ends after
// the last such byte that fewer than kJoin equal ones follow.
class ChangeRuns {
 public:
  explicit ChangeRuns(std::uint64_t size) : size_(size) {}
  // Bytes [at, at + n) of the new snapshot and `old` of the one before
  // (`oldN` of them: the rest lie past its end).
  void add(std::uint64_t at, const unsigned char* bytes, std::size_t n, const unsigned char* old,
           std::size_t oldN) {
    const std::size_t common = std::min(n, oldN);
    for (std::size_t i = 0; i < n && !over_;) {
      if (i < common) {
        // Equal bytes up to j: the run open closes where they reach kJoin.
        const std::size_t j = i + equalPrefix(bytes + i, old + i, common - i);
        if (j > i) {
          if (open_ && at + j - 1 - last_ >= kJoin) close();
          i = j;
          continue;
        }
      }
      if (!open_) {
        open_ = true;
        start_ = at + i;
      }
      // Differing bytes up to k (past the end of the one before, all).
      std::size_t k = n;
      if (i < common)
        for (k = i + 1; common - k >= 8 && allDiffer(bytes + k, old + k);) k += 8;
      i = k;
      last_ = at + i - 1;
      // The run open already takes more than half the snapshot: the runs
      // can only be too many, and the snapshot is kept whole.
      if (changed_ + (last_ + 1 - start_) + 16 > size_ / 2) {
        over_ = true;
        runs_.clear();
      }
    }
  }
  // Whether the runs are already too many to keep the snapshot as them.
  bool over() const { return over_; }
  // True where the runs are few enough to keep the snapshot as them.
  bool finish() {
    if (open_) close();
    return !over_;
  }
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs() const { return runs_; }

 private:
  void close() {
    open_ = false;
    const std::uint64_t length = last_ + 1 - start_;
    changed_ += length + 16;
    if (changed_ > size_ / 2 || runs_.size() >= kMostRuns) {
      over_ = true;
      runs_.clear();
      return;
    }
    runs_.emplace_back(start_, length);
  }
  std::uint64_t size_;
  std::uint64_t changed_ = 0, start_ = 0, last_ = 0;
  bool open_ = false, over_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;
};

}  // namespace

HuntResult SnapshotStore::keep(int step, std::span<const unsigned char> bytes, bool* kept,
                               bool* unchanged) {
  MemorySnapshot memory(bytes.data(), bytes.size());
  IoFailure none;
  return keepFrom(step, memory, "", none, kept, unchanged);
}

void SnapshotStore::keepDurable(ReportFile& file) const {
  if (!batch_)
    file.keepDurable();
  else
    (void)file.syncIn(*batch_, BatchNaming::BeforeSync);  // else synced by close()
}

HuntResult SnapshotStore::keepFile(int step, const std::string& file, bool* kept, bool* unchanged) {
  *kept = false;
  if (unchanged) *unchanged = false;
  RandomAccessReader reader(*access_, file);
  IoFailure failure;
  if (!reader.open(&failure)) return HuntResult::failure(file, failure);
  if (reader.size() > budget_) return drop(step);
  FileBytes bytes(reader);
  return keepFrom(step, bytes, file, bytes.failure, kept, unchanged);
}

// Two passes over the new snapshot, a chunk at a time, so that memory stays
// small whatever its size: the first finds its CRC and where it differs from
// the kept one before (whose own CRC it checks on the way), the second
// writes it whole or as those changes.
HuntResult SnapshotStore::keepFrom(int step, SnapshotBytes& bytes, const std::string& file,
                                   const IoFailure& why, bool* kept, bool* unchanged) {
  *kept = false;
  if (unchanged) *unchanged = false;
  const std::uint64_t n = bytes.size();
  if (n > budget_) return drop(step);
  KeptSnapshot base;
  int depth = 0;
  std::uint32_t baseCrc = 0;
  if (step > 1) {
    HuntResult r = openChain(step - 1, &base, &depth, &baseCrc);
    if (!r.ok()) return r;
  }
  bool haveBase = !base.layers_.empty();
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
  std::vector<unsigned char> old;
  if (haveBase) old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(base.size(), kChunk)));
  const std::unique_ptr<SumComputer> crc = makeSumComputer(SumAlgorithm::Crc32);
  const std::unique_ptr<SumComputer> oldCrc = makeSumComputer(SumAlgorithm::Crc32);
  ChangeRuns changes(n);
  bool same = haveBase && base.size() == n;
  const std::uint64_t most = std::max(n, haveBase ? base.size() : 0);
  for (std::uint64_t at = 0; at < most; at += kChunk) {
    const std::size_t got =
        at < n ? static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, n - at)) : 0;
    if (got > 0 && !bytes.read(at, got, chunk.data())) return HuntResult::failure(file, why);
    std::size_t oldGot = 0;
    // The snapshot before tells nothing more once it is neither the same
    // nor a base for few changes: it is read no further.
    if (haveBase && !same && changes.over()) haveBase = false;
    if (haveBase && at < base.size()) {
      oldGot = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, base.size() - at));
      if (!base.read(at, oldGot, old.data())) {
        haveBase = false;  // a kept file changed under the hunt: not kept
        oldGot = 0;
      } else {
        oldCrc->update({old.data(), oldGot});
      }
    }
    if (got > 0) crc->update({chunk.data(), got});
    if (got > 0 && haveBase) {
      changes.add(at, chunk.data(), got, old.data(), std::min(oldGot, got));
      same =
          same && oldGot == got &&
          std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got), old.begin());
    }
  }
  unsigned char field[4];
  if (haveBase) {
    oldCrc->finish(SumOrder::Little, field);
    haveBase = getLe(field, 4) == baseCrc;
  }
  if (unchanged) *unchanged = haveBase && same;
  const bool asChanges = haveBase && depth < kMostDepth && changes.finish();
  crc->finish(SumOrder::Little, field);
  std::string header(kMagic, kMagicLength);
  header.push_back(asChanges ? 'C' : 'W');
  header.push_back(static_cast<char>(asChanges ? depth + 1 : 0));
  putLe(&header, n, 8);
  header.append(reinterpret_cast<const char*>(field), 4);

  const std::string where = path(step);
  IoFailure failure;
  std::unique_ptr<ReportFile> out = access_->createReport(where, {}, &failure);
  if (!out) return HuntResult::failure(where, failure);
  // Named by no hunt.txt of its own, it is made durable before its name
  // points at it, like a step's other files.
  keepDurable(*out);
  // Through a buffer: the changes are often many and small.
  BufferedWriter buffered(out.get());
  if (!buffered.write(header.data(), header.size(), &failure))
    return HuntResult::failure(where, failure);
  // The new snapshot's chunk [held, held + heldLength) is in `chunk`: the
  // last one the first pass read, the whole snapshot where it is one chunk.
  std::uint64_t held = n > 0 ? (n - 1) / kChunk * kChunk : 0;
  std::size_t heldLength = static_cast<std::size_t>(n - held);
  // Bytes [from, from + length) of the new snapshot, written, the chunks
  // they lie in read in order, each once.
  const auto copy = [&](std::uint64_t from, std::uint64_t length) -> HuntResult {
    for (std::uint64_t done = 0; done < length;) {
      const std::uint64_t at = from + done;
      if (at < held || at >= held + heldLength) {
        held = at / kChunk * kChunk;
        heldLength = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, n - held));
        if (!bytes.read(held, heldLength, chunk.data())) {
          heldLength = 0;
          return HuntResult::failure(file, why);
        }
      }
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(held + heldLength - at, length - done));
      if (!buffered.write(chunk.data() + (at - held), piece, &failure))
        return HuntResult::failure(where, failure);
      done += piece;
    }
    return HuntResult::success();
  };
  if (asChanges) {
    for (const auto& [offset, length] : changes.runs()) {
      std::string head;
      putLe(&head, offset, 8);
      putLe(&head, length, 8);
      if (!buffered.write(head.data(), head.size(), &failure))
        return HuntResult::failure(where, failure);
      HuntResult r = copy(offset, length);
      if (!r.ok()) return r;
    }
  } else {
    HuntResult r = copy(0, n);
    if (!r.ok()) return r;
  }
  if (!buffered.flush(&failure) || !out->close(&failure))
    return HuntResult::failure(where, failure);
  *kept = true;
  return HuntResult::success();
}

HuntResult SnapshotStore::openChain(int step, KeptSnapshot* out, int* depth, std::uint32_t* crc) {
  out->layers_.clear();
  std::size_t runs = 0;
  for (int s = step; s >= 1; --s) {
    KeptSnapshot::Layer layer;
    const std::string where = path(s);
    // The folder's own file only: a link or anything else there is a
    // snapshot not kept, and nothing outside the folder is read.
    layer.file = std::make_unique<RandomAccessReader>(*access_, where, true);
    IoFailure failure;
    const auto notKept = [&] {
      out->layers_.clear();
      return HuntResult::success();
    };
    if (!layer.file->open(&failure)) return notKept();
    const std::uint64_t fileSize = layer.file->size();
    unsigned char head[kHeaderLength];
    if (fileSize < kHeaderLength) return notKept();
    if (!layer.file->read(0, head, kHeaderLength, &failure))
      return HuntResult::failure(where, failure);
    if (std::memcmp(head, kMagic, kMagicLength) != 0) return notKept();
    const unsigned char kind = head[kMagicLength];
    const int ownDepth = head[kMagicLength + 1];
    layer.size = getLe(head + kMagicLength + 2, 8);
    if (layer.size > budget_ && layer.size > kDefaultKeepBytes) return notKept();
    if (s == step) {
      *depth = ownDepth;
      *crc = static_cast<std::uint32_t>(getLe(head + kMagicLength + 10, 4));
    }
    if (kind == 'W') {
      if (fileSize - kHeaderLength != layer.size) return notKept();
      layer.whole = true;
      out->layers_.push_back(std::move(layer));
      out->size_ = out->layers_.front().size;
      return HuntResult::success();
    }
    if (kind != 'C' || s == 1 || ownDepth < 1) return notKept();
    std::uint64_t end = 0;  // of the run before
    for (std::uint64_t at = kHeaderLength; at < fileSize;) {
      unsigned char run[16];
      if (fileSize - at < 16 || ++runs > kMostRuns) return notKept();
      if (!layer.file->read(at, run, 16, &failure)) return HuntResult::failure(where, failure);
      const std::uint64_t offset = getLe(run, 8), length = getLe(run + 8, 8);
      at += 16;
      if (offset < end || offset > layer.size || length > layer.size - offset ||
          length > fileSize - at)
        return notKept();
      layer.runs.push_back({offset, length, at});
      end = offset + length;
      at += length;
    }
    out->layers_.push_back(std::move(layer));
  }
  out->layers_.clear();  // no whole file at the chain's start
  return HuntResult::success();
}

HuntResult SnapshotStore::open(int step, std::uint64_t size, std::unique_ptr<KeptSnapshot>* out) {
  out->reset();
  auto kept = std::make_unique<KeptSnapshot>();
  int depth = 0;
  std::uint32_t crc = 0;
  HuntResult r = openChain(step, kept.get(), &depth, &crc);
  if (!r.ok() || kept->layers_.empty() || kept->size() != size) return r;
  // Its bytes must be the snapshot's: one pass for the CRC.
  const std::unique_ptr<SumComputer> sum = makeSumComputer(SumAlgorithm::Crc32);
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
  for (std::uint64_t at = 0; at < size; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at));
    if (!kept->read(at, n, chunk.data())) return HuntResult::success();  // not kept
    sum->update({chunk.data(), n});
  }
  unsigned char field[4];
  sum->finish(SumOrder::Little, field);
  if (getLe(field, 4) != crc) return HuntResult::success();
  *out = std::move(kept);
  return HuntResult::success();
}

namespace {
constexpr char kNearMagic[] = "vantrel-hunt near\n";
constexpr std::size_t kNearMagicLength = sizeof kNearMagic - 1;
constexpr std::size_t kNearHeaderLength = kNearMagicLength + 8;
// The neighbourhoods' bytes keepNear() reads at once.
constexpr std::size_t kNearBatchBytes = std::size_t{1} << 20;
}  // namespace

// step-N.near: "vantrel-hunt near\n", the snapshot's size (8 bytes,
// little-endian), then ranges, each its start and length (8 bytes each)
// and its bytes, in offset order and apart; then the CRC-32 of everything
// before it (4 bytes), which tells a whole file from a damaged one.
HuntResult SnapshotStore::keepNear(int step, const std::string& file,
                                   const std::vector<MapPlace>& places, std::uint64_t reach,
                                   int threads) {
  RandomAccessReader reader(*access_, file);
  IoFailure failure;
  if (!reader.open(&failure)) return HuntResult::failure(file, failure);
  SnapshotReader source(reader, threads);
  const std::uint64_t size = reader.size();
  const std::string where = joinPath(folder_, stepFileName(step, "near"));
  std::unique_ptr<ReportFile> out = access_->createReport(where, {}, &failure);
  if (!out) return HuntResult::failure(where, failure);
  keepDurable(*out);
  // Through a buffer: the ranges are small, and many.
  BufferedWriter buffered(out.get());
  const std::unique_ptr<SumComputer> crc = makeSumComputer(SumAlgorithm::Crc32);
  const auto put = [&](const void* data, std::size_t n) {
    crc->update({static_cast<const unsigned char*>(data), n});
    return buffered.write(data, n, &failure);
  };
  std::string head(kNearMagic, kNearMagicLength);
  putLe(&head, size, 8);
  if (!put(head.data(), head.size())) return HuntResult::failure(where, failure);
  // The ranges, each place's neighbourhood joined to the one before where
  // they meet, read a batch at a time (many at once) and written in order.
  std::vector<ByteRange> ranges;
  std::vector<unsigned char> bytes;
  const auto writeBatch = [&]() {
    std::size_t total = 0;
    for (const ByteRange& r : ranges) total += r.length;
    bytes.resize(total);
    if (!source.readMany(ranges, bytes.data())) return HuntResult::failure(file, source.failure());
    const unsigned char* at = bytes.data();
    for (const ByteRange& r : ranges) {
      std::string range;
      putLe(&range, r.offset, 8);
      putLe(&range, r.length, 8);
      if (!put(range.data(), range.size()) || !put(at, r.length))
        return HuntResult::failure(where, failure);
      at += r.length;
    }
    ranges.clear();
    return HuntResult::success();
  };
  std::size_t batchBytes = 0;
  for (std::size_t k = 0; k < places.size();) {
    if (places[k].offset >= size) break;
    const std::uint64_t start = places[k].offset - std::min(places[k].offset, reach);
    std::uint64_t end = std::min(size, places[k].offset + places[k].width + reach);
    for (++k; k < places.size() && places[k].offset < size &&
              places[k].offset - std::min(places[k].offset, reach) <= end;
         ++k)
      end = std::max(end, std::min(size, places[k].offset + places[k].width + reach));
    ranges.push_back({start, static_cast<std::size_t>(end - start)});
    batchBytes += static_cast<std::size_t>(end - start);
    if (batchBytes >= kNearBatchBytes) {
      HuntResult r = writeBatch();
      if (!r.ok()) return r;
      batchBytes = 0;
    }
  }
  if (!ranges.empty()) {
    HuntResult r = writeBatch();
    if (!r.ok()) return r;
  }
  unsigned char field[4];
  crc->finish(SumOrder::Little, field);
  if (!buffered.write(field, 4, &failure) || !buffered.flush(&failure) || !out->close(&failure))
    return HuntResult::failure(where, failure);
  return HuntResult::success();
}

HuntResult SnapshotStore::openNear(int step, std::uint64_t size,
                                   std::unique_ptr<NearSnapshot>* out) {
  out->reset();
  auto near = std::make_unique<NearSnapshot>();
  const std::string where = joinPath(folder_, stepFileName(step, "near"));
  near->file_ = std::make_unique<RandomAccessReader>(*access_, where, true);
  IoFailure failure;
  if (!near->file_->open(&failure)) return HuntResult::success();  // not kept
  const std::uint64_t fileSize = near->file_->size();
  if (fileSize < kNearHeaderLength + 4) return HuntResult::success();
  // One pass, in large reads, for the CRC and the ranges: `next` is where
  // the next range's start and length begin, `have` of their 16 bytes in
  // `field` so far (they may lie across two reads).
  const std::unique_ptr<SumComputer> crc = makeSumComputer(SumAlgorithm::Crc32);
  const std::uint64_t body = fileSize - 4;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(body, kChunk)));
  unsigned char head[kNearHeaderLength], range[16];
  std::uint64_t next = kNearHeaderLength, end = 0;
  std::size_t have = 0;
  bool damaged = false;
  for (std::uint64_t at = 0; at < body; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, body - at));
    if (!near->file_->read(at, chunk.data(), n, &failure))
      return HuntResult::failure(where, failure);
    crc->update({chunk.data(), n});
    if (at == 0) std::memcpy(head, chunk.data(), kNearHeaderLength);
    while (!damaged && next < at + n) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(16 - have, at + n - next));
      std::memcpy(range + have, chunk.data() + (next - at), take);
      have += take;
      next += take;
      if (have < 16) break;
      have = 0;
      const std::uint64_t start = getLe(range, 8), length = getLe(range + 8, 8);
      if (near->ranges_.size() >= kMostRuns || start < end || start > size ||
          length > size - start || length > body - next) {
        damaged = true;
        break;
      }
      near->ranges_.push_back({start, length, next});
      end = start + length;
      next += length;
    }
  }
  unsigned char field[4], stored[4];
  crc->finish(SumOrder::Little, field);
  if (!near->file_->read(body, stored, 4, &failure)) return HuntResult::failure(where, failure);
  if (damaged || have != 0 || next != body || std::memcmp(field, stored, 4) != 0 ||
      std::memcmp(head, kNearMagic, kNearMagicLength) != 0 ||
      getLe(head + kNearMagicLength, 8) != size)
    return HuntResult::success();
  near->size_ = size;
  *out = std::move(near);
  return HuntResult::success();
}

const NearSnapshot::Range* NearSnapshot::rangeOf(std::uint64_t offset, std::size_t n) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                             [](std::uint64_t x, const Range& r) { return x < r.start; });
  if (it == ranges_.begin()) return nullptr;
  --it;
  return offset - it->start <= it->length && n <= it->length - (offset - it->start) ? &*it
                                                                                    : nullptr;
}

bool NearSnapshot::holds(std::uint64_t offset, std::size_t n) const {
  return rangeOf(offset, n) != nullptr;
}

bool NearSnapshot::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  const Range* r = rangeOf(offset, n);
  if (r == nullptr) return false;
  if (n == 0) return true;
  const std::uint64_t at = r->at + (offset - r->start);
  if (n > kChunk / 2) return file_->readExact(at, out, n, &failure_);
  // The neighbourhoods are read in the order they were kept: a piece of
  // the file at a time, each piece read once.
  if (at < pieceStart_ || at + n > pieceStart_ + piece_.size()) {
    piece_.clear();
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file_->size() - at));
    piece_.resize(length);
    if (!file_->readExact(at, piece_.data(), length, &failure_)) {
      piece_.clear();
      return false;
    }
    pieceStart_ = at;
  }
  std::memcpy(out, piece_.data() + (at - pieceStart_), n);
  return true;
}

bool KeptSnapshot::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (offset > size_ || n > size_ - offset) return false;
  return n == 0 || readLayer(0, offset, n, out);
}

bool KeptSnapshot::readLayer(std::size_t k, std::uint64_t offset, std::size_t n,
                             unsigned char* out) {
  Layer& layer = layers_[k];
  if (layer.whole) return layer.file->read(kHeaderLength + offset, out, n, &failure_);
  // The step before's bytes, cut or grown with zeros to this one's size,
  // and the changes over them.
  const std::uint64_t baseSize = layers_[k + 1].size;
  const std::size_t fromBase =
      offset < baseSize ? static_cast<std::size_t>(std::min<std::uint64_t>(n, baseSize - offset))
                        : 0;
  if (fromBase > 0 && !readLayer(k + 1, offset, fromBase, out)) return false;
  std::fill(out + fromBase, out + n, 0);
  auto it = std::upper_bound(layer.runs.begin(), layer.runs.end(), offset,
                             [](std::uint64_t x, const Run& r) { return x < r.offset; });
  if (it != layer.runs.begin()) --it;
  for (; it != layer.runs.end() && it->offset < offset + n; ++it) {
    const std::uint64_t from = std::max(offset, it->offset);
    const std::uint64_t to = std::min(offset + n, it->offset + it->length);
    if (from < to && !layer.file->read(it->at + (from - it->offset), out + (from - offset),
                                       static_cast<std::size_t>(to - from), &failure_))
      return false;
  }
  return true;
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
