#include "engine/compare_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "engine/file_access.h"
#include "engine/match_report.h"
#include "engine/progress_sink.h"
#include "engine/scan.h"
#include "engine/scan_fast.h"

namespace vantrel {

namespace {

// Bytes read from each input per block: the fastest of the sizes measured on
// files in the page cache (smaller blocks cost more calls; larger ones more
// time in the kernel's copy, and push the block out of the second-level
// cache before it is scanned).
constexpr std::size_t kBlockBytes = 128 * 1024;
// Room before each block for the bytes carried over from the previous one;
// a whole cache line, so that the block itself starts aligned.
constexpr std::size_t kLead = 64;

IoError errorOf(FileRole role, const std::string& path, IoFailure failure) {
  return {role, path, std::move(failure.operation), std::move(failure.reason)};
}

constexpr const char* kShrankReason = "the file became shorter while it was being read";

// Reads exactly buffer.size() bytes; a file that ends sooner has shrunk since
// it was measured.
bool readFully(InputFile& file, std::span<unsigned char> buffer, IoFailure* failure) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::size_t got = 0;
    if (!file.read(buffer.subspan(done), &got, failure)) return false;
    if (got == 0) {
      *failure = {"read", kShrankReason};
      return false;
    }
    done += got;
  }
  return true;
}

bool sameSizeAsMeasured(InputFile& file, IoFailure* failure) {
  std::uint64_t now = 0;
  if (!file.currentSize(&now, failure)) return false;
  if (now == file.size()) return true;
  *failure = {"read", now < file.size() ? kShrankReason : "the file grew while it was being read"};
  return false;
}

RunResult run(const CompareRequest& request, ProgressSink& progress, const RunOptions& options) {
  FileAccess& access = options.access ? *options.access : systemFileAccess();
  IoFailure failure;

  auto input1 = access.openInput(request.file1Path, &failure);
  if (!input1) return RunResult::failure(errorOf(FileRole::File1, request.file1Path, failure));
  auto input2 = access.openInput(request.file2Path, &failure);
  if (!input2) return RunResult::failure(errorOf(FileRole::File2, request.file2Path, failure));

  const int width = request.width;
  const std::uint64_t positionCount = positionCountFor(input1->size(), input2->size(), width);

  const FileIdentity inputs[] = {input1->identity(), input2->identity()};
  auto reportFile = access.createReport(request.outputPath, inputs, &failure);
  if (!reportFile)
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, failure));

  MatchReport report(*reportFile, options.formatThreads == RunOptions::kAutomatic
                                      ? reportFormatThreads()
                                      : options.formatThreads);
  ChunkSchedule schedule(positionCount, width);
  progress.beginProgress(schedule.progressMax());

  const ValueTest test = ValueTest::of(request);
  const auto scan = options.path == ScanPath::Scalar ? scanScalar : scanFast;
  const std::uint64_t bytesNeeded = positionCount == 0 ? 0 : positionCount + width - 1;
  const auto carry = static_cast<std::size_t>(width - 1);
  // Uninitialised: every byte the scan reads has been read from the files.
  const std::unique_ptr<unsigned char[]> storage(
      new unsigned char[2 * (kLead + kBlockBytes) + kLead]);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.get()) % kLead;
  unsigned char* const block1 = storage.get() + (kLead - misalignment) + kLead;
  unsigned char* const block2 = block1 + kBlockBytes + kLead;

  // Invariant: the `carry` bytes before each block are the files' bytes just
  // before the block's offset, and `position` is the first position not yet
  // examined, the offset of the first of those bytes. Every read is a whole
  // block at a multiple of the block size, so the files are read aligned.
  std::uint64_t position = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t matches = 0;
  while (position < positionCount) {
    const auto toRead =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, bytesNeeded - bytesRead));
    if (!readFully(*input1, std::span(block1, toRead), &failure))
      return RunResult::failure(errorOf(FileRole::File1, request.file1Path, failure));
    if (!readFully(*input2, std::span(block2, toRead), &failure))
      return RunResult::failure(errorOf(FileRole::File2, request.file2Path, failure));
    const std::size_t held = (bytesRead == 0 ? 0 : carry) + toRead;
    bytesRead += toRead;

    const std::size_t count = held - carry;
    matches = scan(block1 + toRead - held, block2 + toRead - held, count, width, test, position,
                   matches, report);
    if (report.failed())
      return RunResult::failure(errorOf(FileRole::Report, request.outputPath, report.failure()));
    position += count;
    schedule.advanceTo(position, progress);

    // The last bytes start the values that straddle into the next block.
    std::memmove(block1 - carry, block1 + toRead - carry, carry);
    std::memmove(block2 - carry, block2 + toRead - carry, carry);
  }

  if (!report.finishReport())
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, report.failure()));
  // An input whose size changed while it was read was being written: what
  // was compared is not a consistent picture of it.
  if (!sameSizeAsMeasured(*input1, &failure))
    return RunResult::failure(errorOf(FileRole::File1, request.file1Path, failure));
  if (!sameSizeAsMeasured(*input2, &failure))
    return RunResult::failure(errorOf(FileRole::File2, request.file2Path, failure));
  input1.reset();
  input2.reset();
  if (!reportFile->close(&failure))
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, failure));
  return RunResult::success(matches);
}

}  // namespace

RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options) {
  if (request.width < 1 || request.width > 4) {
    return RunResult::failure({FileRole::File1, request.file1Path, "compare",
                               "the value width must be 1, 2, 3 or 4 bytes"});
  }
  try {
    return run(request, progress, options);
  } catch (const std::bad_alloc&) {
    return RunResult::failure({FileRole::Report, request.outputPath, "write", "out of memory"});
  } catch (const std::exception& e) {
    return RunResult::failure({FileRole::Report, request.outputPath, "write", e.what()});
  }
}

}  // namespace vantrel
