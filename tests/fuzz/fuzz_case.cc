#include "tests/fuzz/fuzz_case.h"

#include <algorithm>

#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"

namespace vantrel::testing {
namespace {

// Reads little-endian fields off the front of the input; past its end, zeros.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
      v |= static_cast<std::uint32_t>(at_ < size_ ? data_[at_++] : 0) << (8 * k);
    return v;
  }
  Bytes rest() { return at_ < size_ ? Bytes(data_ + at_, data_ + size_) : Bytes(); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Most expanded cases are small, so that a minute covers many of them; a few
// grow to the size where a run reads several blocks and formats on threads
// of its own: those with bit 0x80 of the flags whose bytes hash to 0 modulo
// 32. The hash makes size a matter of chance for every mutation, so that the
// large inputs the corpus keeps (they reach code small ones do not) do not
// breed mostly large ones.
constexpr std::size_t kMaxSmallSize = 1024;
constexpr std::size_t kMaxLargeSize = 150000;

std::uint32_t inputHash(const unsigned char* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

bool growsLarge(const unsigned char* data, std::size_t size) {
  if (size == 0 || (data[0] & 0x80) == 0) return false;
  return inputHash(data, size) % 32 == 0;
}

}  // namespace

FuzzCase decodeFuzzInput(const unsigned char* data, std::size_t size) {
  Reader in(data, size);
  FuzzCase c;
  const std::uint32_t flags = in.take(1);
  c.request.width = static_cast<int>(flags & 3) + 1;
  c.request.mode = static_cast<CompareMode>(((flags >> 2) & 3) % 3);
  c.request.zeroFile = (flags & 0x10) ? ZeroFile::File2 : ZeroFile::File1;
  const bool expand = flags & 0x20;
  const bool limitSpace = flags & 0x40;
  c.request.zeroValue = in.take(4);
  c.request.exactValue1 = in.take(4);
  c.request.exactValue2 = in.take(4);
  const std::uint32_t chunk = in.take(1);
  c.readChunk = chunk == 0 ? SIZE_MAX : chunk * 257;
  const std::uint32_t split = in.take(2);
  const std::size_t maxSize = growsLarge(data, size) ? kMaxLargeSize : kMaxSmallSize;
  c.onThreads = inputHash(data, size) % 8 == 0;
  const std::uint32_t size1 = static_cast<std::uint32_t>(in.take(3) % maxSize);
  const std::uint32_t size2 = static_cast<std::uint32_t>(in.take(3) % maxSize);
  const std::uint32_t space = in.take(2);
  c.reportSpace = limitSpace ? space * 4 : SIZE_MAX;
  const Bytes payload = in.rest();
  const std::size_t cut = payload.empty() ? 0 : split % (payload.size() + 1);
  const Bytes first(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
  const Bytes second(payload.begin() + static_cast<std::ptrdiff_t>(cut), payload.end());
  if (!expand) {
    c.file1 = first;
    c.file2 = second;
    return c;
  }
  // Large files from a small input: File 1 repeats the first part; File 2 is
  // File 1 at its own size with the second part's (position, xor) patches.
  c.file1.resize(size1);
  for (std::size_t i = 0; i < size1; ++i) c.file1[i] = first.empty() ? 0 : first[i % first.size()];
  c.file2 = c.file1;
  c.file2.resize(size2, 0);
  for (std::size_t i = 0; i + 2 < second.size() && size2 > 0; i += 3) {
    const std::size_t pos = static_cast<std::size_t>(second[i] | (second[i + 1] << 8)) * 3u % size2;
    c.file2[pos] ^= static_cast<unsigned char>(second[i + 2] == 0 ? 1 : second[i + 2]);
  }
  return c;
}

std::string checkFuzzCase(const FuzzCase& fuzzCase) {
  const std::string expected = referenceReport(fuzzCase.file1, fuzzCase.file2, fuzzCase.request);
  const bool fits = expected.size() <= fuzzCase.reportSpace;
  const std::uint64_t expectedMatches =
      expected.empty()
          ? 0
          : static_cast<std::uint64_t>(std::count(expected.begin(), expected.end(), '\n') - 1);
  // The scalar path, and the fast one on the calling thread alone and on
  // three threads with segments small enough that values straddle them.
  struct Variant {
    const char* name;
    ScanPath path;
    int threads;
    std::size_t segmentBytes;
  };
  const Variant variants[] = {{"scalar", ScanPath::Plain, 1, 0},
                              {"fast", ScanPath::Fast, 1, 0},
                              {"fast, 3 threads", ScanPath::Fast, 3, 61}};
  // A large case's segments are larger, so that its hand-overs between
  // threads stay a few dozen (each costs a wake-up more than a small case).
  const std::size_t longest = std::max(fuzzCase.file1.size(), fuzzCase.file2.size());
  for (auto variant : variants) {
    if (variant.threads > 1 && !fuzzCase.onThreads) continue;
    if (variant.threads > 1 && longest > kMaxSmallSize) variant.segmentBytes = 4093;
    const char* name = variant.name;
    MemoryFileAccess access;
    access.files["one"] = std::string(fuzzCase.file1.begin(), fuzzCase.file1.end());
    access.files["two"] = std::string(fuzzCase.file2.begin(), fuzzCase.file2.end());
    access.faults.readChunk = fuzzCase.readChunk;
    access.faults.reportSpace = fuzzCase.reportSpace;
    CompareRequest request = fuzzCase.request;
    request.file1Path = "one";
    request.file2Path = "two";
    request.outputPath = "report";
    NullProgress progress;
    RunOptions options;
    options.path = variant.path;
    options.access = &access;
    options.threads = variant.threads;
    options.segmentBytes = variant.segmentBytes;
    const RunResult result = runCompare(request, progress, options);
    if (access.openInputs != 0 || access.openReports != 0)
      return std::string(name) + ": a file was left open";
    const std::string& written = access.files["report"];
    if (fits) {
      if (!result.ok()) return std::string(name) + ": failed: " + result.message();
      if (written != expected) return std::string(name) + ": the report differs from the reference";
      if (result.matchCount() != expectedMatches)
        return std::string(name) + ": counted " + std::to_string(result.matchCount()) +
               " matches, the report has " + std::to_string(expectedMatches);
    } else {
      if (result.ok()) return std::string(name) + ": a full disk was reported as success";
      if (result.error().file != "report" || result.error().reason != "No space left on device")
        return std::string(name) + ": wrong failure: " + result.message();
      if (!written.empty()) return std::string(name) + ": a failed run replaced the report";
      const std::string& attempt = access.discarded["report"];
      if (attempt != expected.substr(0, attempt.size()))
        return std::string(name) + ": what was written is not the start of the reference report";
    }
  }
  return {};
}

}  // namespace vantrel::testing
