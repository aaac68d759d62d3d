#include "engine/pipeline/read_pipeline.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/pipeline/background_writer.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/text/decimal_text.h"

namespace vantrel {
namespace {

// Bytes of each input read, and then scanned, at a time within a segment:
// the fastest of the sizes measured on files in the page cache (smaller
// blocks cost more calls; larger ones more time in the kernel's copy, and
// push the block out of the second-level cache before it is scanned). It is
// also the segment of a run on one thread.
constexpr std::size_t kSubBlock = 128 * 1024;
// What the threads' own blocks hold together at most; with many inputs and
// threads the blocks are smaller.
constexpr std::size_t kScratchBudget = 8 * 1024 * 1024;
// Input bytes the segments in flight hold together, whatever the number of
// inputs and threads.
constexpr std::size_t kInputBudget = 24 * 1024 * 1024;
constexpr std::size_t kMaxSegment = 2 * 1024 * 1024;
constexpr std::size_t kMinSegment = 4096;
// Bytes of text one formatting piece may need at most.
constexpr std::size_t kTextBudget = 1024 * 1024;
// Bytes of text all pieces together may need at most.
constexpr std::size_t kAllTextBudget = 16 * 1024 * 1024;
// Report text gathered before it is handed to the writer, in pieces of this
// size (the last one shorter). For a report that prefers equal pieces (a
// file) every write but the last is as long as this and starts at a
// multiple of it: the page cache takes such writes in large pages, a fifth
// faster than writes of any length at any offset. A short text is copied
// into the piece; a text at least kDirectText long is not: the piece points
// into it (a file takes the parts in one writev), and the text is given
// back once the piece is written. For a stream, a piece ends after each
// long text, so that sparse lines reach it in large writes and long texts
// as they were made. A short report is one piece.
constexpr std::size_t kGatherBytes = 1024 * 1024;
constexpr std::size_t kDirectText = 64 * 1024;
// Gathered pieces: one being filled while the others are written.
constexpr int kGatherPieces = 4;
// The parts a piece can need: a part of each long text it holds (at most
// kGatherBytes / kDirectText whole ones and two cut at its ends), and a run
// of copied text before, between and after them.
constexpr std::size_t kMostParts = 2 * (kGatherBytes / kDirectText + 2) + 1;
// The automatic count's cap. On 15 processors, 12 and 15 threads still beat
// 8 (a sparse pair read from the page cache by a fifth, dense reports with
// wide values, bound by their formatting, by a quarter); past 16 the
// segments in flight, within a fixed budget, would grow small.
constexpr int kMaxThreads = 16;
// Room before each block for the bytes of the segment before and an aligned start.
constexpr std::size_t kAlign = 64;

constexpr const char* kShrankReason = "the file became shorter while it was being read";

}  // namespace

int automaticThreads() { return std::min(kMaxThreads, usableProcessors()); }

struct ReadPipeline::State {
  // A range of a segment's positions whose lines are made as one piece of
  // text.
  struct Job {
    std::size_t from = 0, to = 0;
    std::size_t lines = 0;
    std::uint64_t firstNumber = 0;
    int text = -1;  // the text buffer it was formatted into
    std::size_t length = 0;
    bool taken = false, done = false;
  };
  // One segment in flight, in slot index % slots. Fields other than the
  // flags are written by the thread that claimed the segment before it sets
  // `scanned` (under the mutex), and read only after.
  struct Slot {
    std::unique_ptr<unsigned char[]> storage;
    std::vector<unsigned char*> blocks;
    std::vector<const unsigned char*> at;  // where a block being scanned starts
    std::unique_ptr<std::uint64_t[]> bits;
    std::unique_ptr<Job[]> jobs;
    // Matches per block of subBlock positions; the bits of a block without
    // any are left as they were, and no job covers them.
    std::unique_ptr<std::uint64_t[]> blockMatches;
    std::uint64_t index = 0;
    std::uint64_t start = 0;
    std::size_t count = 0;  // positions
    std::size_t valid = 0;  // positions whose bytes were all read
    std::uint64_t matches = 0;
    std::size_t jobCount = 0;
    bool failed = false;
    PipelineFailure failure;
    bool scanned = false;  // under the mutex
  };

  State(std::span<InputFile* const> in, std::uint64_t positions, std::size_t ahead,
        const SegmentScan& s, PipelineOptions options);

  Slot& slotOf(std::uint64_t segment) { return slots[segment % slots.size()]; }

  // `thread`: 0 for the calling thread, 1 on for the workers.
  bool workOnce(std::unique_lock<std::mutex>& lock, int thread);
  bool formatOne(std::unique_lock<std::mutex>& lock);
  void scanSegment(Slot& slot, std::unique_lock<std::mutex>& lock, int thread);
  void readSequentially(Slot& slot, std::unique_lock<std::mutex>& lock);
  bool readRange(Slot& slot, std::size_t from, std::size_t to, unsigned char* const* dest,
                 std::size_t origin);
  void splitIntoJobs(Slot& slot);
  void numberScanned();
  void waitOrHelp(std::unique_lock<std::mutex>& lock);

  // A thread's own blocks, one per input, that positioned reads land in: a
  // block is scanned while it is still in that processor's cache, and only
  // one with matches is copied into its segment for formatting.
  struct Scratch {
    std::unique_ptr<unsigned char[]> storage;
    std::vector<unsigned char*> blocks;
    std::vector<const unsigned char*> at;
  };
  std::vector<Scratch> scratch;
  void keepForFormatting(Slot& slot, const Scratch& own, std::size_t first, std::size_t scanned,
                         std::uint64_t found);

  std::vector<InputFile*> inputs;
  std::uint64_t positionCount;
  std::size_t lookahead;
  const SegmentScan& scan;
  int threads;
  std::size_t segmentBytes;
  std::size_t subBlock;  // positions read and scanned at a time, a multiple of 64
  std::size_t blockBytes;
  std::uint64_t segmentCount;
  bool positioned;
  std::size_t linesPerText;
  std::size_t textBytes;
  std::vector<Slot> slots;
  std::vector<std::unique_ptr<char[]>> texts;
  // Texts that gathered pieces may hold at once; fewer than there are, so
  // that the next lines always have one to be formatted into.
  std::size_t mostHeld;
  // A piece of the report being gathered, or handed to the writer.
  struct Gathered {
    std::unique_ptr<char[]> buffer;  // where short texts are copied
    std::size_t copied = 0;          // bytes of it in use
    std::size_t bytes = 0;           // bytes of the piece
    ReportPart parts[kMostParts];
    std::size_t partCount = 0;
    int held[kMostParts];  // texts its parts point into
    std::size_t heldCount = 0;
    BackgroundWriter::Ticket ticket = 0;
    bool handedOver = false;  // and its texts not yet given back
  };
  Gathered gather[kGatherPieces];
  std::size_t gatherBytes;
  std::vector<unsigned char> carry;  // the last bytes read of each input, for sequential reads

  std::mutex mutex;
  std::condition_variable workReady;    // a worker may find something to do
  std::condition_variable turnChanged;  // readTurn moved on
  std::condition_variable outputReady;  // a job formatted, a segment numbered
  // Under the mutex:
  std::vector<int> freeTexts;  // never reallocated: reserved for every text
  std::uint64_t nextToClaim = 0;
  std::uint64_t endSegment;    // no segment from here on is read (a failure lies before)
  std::uint64_t released = 0;  // segments written and their slots free
  std::uint64_t numbered = 0;  // segments whose lines have their numbers
  std::uint64_t numberedMatches = 0;
  std::uint64_t readTurn = 0;       // the segment whose sequential reads are due
  std::uint64_t cursorSegment = 0;  // the next job to format, in offset order
  std::size_t cursorJob = 0;
  bool stop = false;
};

ReadPipeline::State::State(std::span<InputFile* const> in, std::uint64_t positions,
                           std::size_t ahead, const SegmentScan& s, PipelineOptions options)
    : inputs(in.begin(), in.end()), positionCount(positions), lookahead(ahead), scan(s) {
  const std::size_t n = std::max<std::size_t>(inputs.size(), 1);
  threads = std::clamp(options.threads, 1, 64);
  // One thread needs one segment in flight; workers a few more than
  // themselves, so that none waits for the writing of the oldest.
  std::size_t slotCount = threads == 1 ? 1 : static_cast<std::size_t>(threads) + 2;
  segmentBytes = options.segmentBytes;
  if (segmentBytes == 0) {
    segmentBytes = threads == 1 ? kSubBlock : kInputBudget / (n * slotCount);
    // Whole pages where they fit; with a great many inputs, less.
    segmentBytes = segmentBytes >= kMinSegment
                       ? std::min(segmentBytes / kMinSegment * kMinSegment, kMaxSegment)
                       : std::max<std::size_t>(segmentBytes / 64 * 64, 64);
  }
  // A short run needs no more than its positions.
  if (positionCount < segmentBytes)
    segmentBytes = std::max<std::size_t>(static_cast<std::size_t>(positionCount), 1);
  // Many inputs: fewer segments in flight, and fewer threads to fill them.
  slotCount = std::clamp<std::size_t>(kInputBudget / (n * (segmentBytes + lookahead)),
                                      std::min<std::size_t>(slotCount, 2), slotCount);
  threads = std::min(threads, static_cast<int>(slotCount) - 1);
  if (threads < 1) threads = 1;
  subBlock = std::min<std::size_t>(
      (segmentBytes + 63) / 64 * 64,
      std::clamp<std::size_t>(kScratchBudget / (n * static_cast<std::size_t>(threads)) / 64 * 64,
                              64, kSubBlock));
  blockBytes = (segmentBytes + lookahead + kAlign - 1) / kAlign * kAlign + kAlign;
  segmentCount = positionCount == 0 ? 0 : (positionCount + segmentBytes - 1) / segmentBytes;
  endSegment = segmentCount;
  positioned = std::all_of(inputs.begin(), inputs.end(),
                           [](const InputFile* f) { return f->positionedReads(); });

  const std::size_t textCount = static_cast<std::size_t>(threads) + 3;
  linesPerText = std::max<std::size_t>(
      64, std::min(kTextBudget, kAllTextBudget / textCount) / scan.maxLineBytes());
  linesPerText = std::min<std::size_t>(linesPerText, std::max<std::size_t>(segmentBytes, 64));
  textBytes = linesPerText * scan.maxLineBytes() + scan.leadBytes() + decimal::kOvershoot;
  const std::size_t words = segmentBytes / 64 + 2;
  const std::size_t maxJobs = segmentBytes / (linesPerText - 63) + segmentBytes / subBlock + 2;
  slots.resize(slotCount);
  for (Slot& slot : slots) {
    // Uninitialised: every byte a scan reads has been read from the inputs.
    slot.storage.reset(new unsigned char[n * blockBytes + kAlign]);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(slot.storage.get()) % kAlign;
    unsigned char* first = slot.storage.get() + (kAlign - misalignment);
    for (std::size_t k = 0; k < inputs.size(); ++k) slot.blocks.push_back(first + k * blockBytes);
    slot.at.resize(inputs.size());
    slot.bits.reset(new std::uint64_t[words]);
    slot.jobs.reset(new Job[maxJobs]);
    slot.blockMatches.reset(new std::uint64_t[segmentBytes / subBlock + 1]);
  }
  freeTexts.reserve(textCount);
  for (std::size_t k = 0; k < textCount; ++k) {
    texts.emplace_back(new char[textBytes]);
    freeTexts.push_back(static_cast<int>(k));
  }
  // No more than the whole report can need, for a short run.
  const std::uint64_t reportBound =
      positionCount * scan.maxLineBytes() + scan.leadBytes() + decimal::kOvershoot;
  gatherBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kGatherBytes, reportBound));
  for (Gathered& g : gather) g.buffer.reset(new char[gatherBytes]);
  mostHeld = textCount / 2;
  if (positioned) {
    const std::size_t scratchBytes = (subBlock + lookahead + kAlign - 1) / kAlign * kAlign;
    scratch.resize(static_cast<std::size_t>(threads));
    for (Scratch& own : scratch) {
      own.storage.reset(new unsigned char[n * scratchBytes + kAlign]);
      const auto misalignment = reinterpret_cast<std::uintptr_t>(own.storage.get()) % kAlign;
      unsigned char* first = own.storage.get() + (kAlign - misalignment);
      for (std::size_t k = 0; k < inputs.size(); ++k)
        own.blocks.push_back(first + k * scratchBytes);
      own.at.resize(inputs.size());
    }
  }
  carry.resize(inputs.size() * lookahead);
}

// One piece of work, the oldest first: lines to format, else a segment to
// read and scan. False when there is none (or the pass is stopping).
bool ReadPipeline::State::workOnce(std::unique_lock<std::mutex>& lock, int thread) {
  if (stop) return false;
  // Reading keeps a segment or two ahead of the formatting, so that the
  // workers never all wait for the next segment's scan; otherwise the
  // oldest lines go first, which frees memory soonest.
  const bool canClaim = nextToClaim < endSegment && nextToClaim < released + slots.size();
  if (!(canClaim && nextToClaim < cursorSegment + 2) && formatOne(lock)) return true;
  if (canClaim) {
    Slot& slot = slotOf(nextToClaim);
    slot.index = nextToClaim++;
    slot.scanned = false;
    scanSegment(slot, lock, thread);
    return true;
  }
  return false;
}

bool ReadPipeline::State::formatOne(std::unique_lock<std::mutex>& lock) {
  while (cursorSegment < numbered) {
    Slot& slot = slotOf(cursorSegment);
    if (cursorJob == slot.jobCount) {
      ++cursorSegment;
      cursorJob = 0;
      continue;
    }
    if (freeTexts.empty()) return false;
    Job& job = slot.jobs[cursorJob++];
    job.text = freeTexts.back();
    freeTexts.pop_back();
    job.taken = true;
    char* const text = texts[static_cast<std::size_t>(job.text)].get();
    lock.unlock();
    const char* end = scan.format(slot.blocks.data(), slot.bits.get(), job.from, job.to, slot.start,
                                  job.firstNumber, text);
    lock.lock();
    job.length = static_cast<std::size_t>(end - text);
    job.done = true;
    outputReady.notify_one();
    return true;
  }
  return false;
}

// Reads relative bytes [from, to) of every input of the slot's segment.
// An input that fails limits what the inputs after it are asked for, so
// the failing point is the lowest offset that could not be read (the
// earlier input where two fail at the same offset). False on a failure,
// with slot.valid counting the positions read whole.
bool ReadPipeline::State::readRange(Slot& slot, std::size_t from, std::size_t to,
                                    unsigned char* const* dest, std::size_t origin) {
  std::size_t limit = to;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    std::size_t done = from;
    IoFailure failure;
    bool ok = true;
    bool outOfMemory = false;
    try {
      while (done < limit) {
        std::size_t got = 0;
        const std::span<unsigned char> buffer(dest[k] + (done - origin), limit - done);
        ok = positioned ? inputs[k]->readAt(slot.start + done, buffer, &got, &failure)
                        : inputs[k]->read(buffer, &got, &failure);
        if (!ok) break;
        if (got == 0) {
          failure = {"read", kShrankReason};
          ok = false;
          break;
        }
        done += got;
      }
    } catch (const std::bad_alloc&) {
      ok = false;
      outOfMemory = true;
    } catch (const std::exception& e) {
      failure = {"read", e.what()};
      ok = false;
    }
    if (!ok) {
      limit = done;
      slot.failed = true;
      slot.failure = {k, std::move(failure), outOfMemory};
    }
  }
  if (!slot.failed) return true;
  slot.valid = limit > lookahead ? std::min(slot.count, limit - lookahead) : 0;
  return false;
}

void ReadPipeline::State::readSequentially(Slot& slot, std::unique_lock<std::mutex>& lock) {
  turnChanged.wait(lock, [&] { return readTurn == slot.index || stop; });
  if (stop) {
    slot.failed = true;
    slot.valid = 0;
    return;
  }
  lock.unlock();
  // Each input's reads continue where the segment before left them: the
  // bytes it read past its positions start this segment's.
  std::size_t from = 0;
  if (slot.index != 0 && lookahead != 0) {
    for (std::size_t k = 0; k < inputs.size(); ++k)
      std::memcpy(slot.blocks[k], &carry[k * lookahead], lookahead);
    from = lookahead;
  }
  const std::size_t bytes = slot.count + lookahead;
  if (readRange(slot, from, bytes, slot.blocks.data(), 0) && lookahead != 0) {
    for (std::size_t k = 0; k < inputs.size(); ++k)
      std::memcpy(&carry[k * lookahead], slot.blocks[k] + slot.count, lookahead);
  }
  lock.lock();
  ++readTurn;
  turnChanged.notify_all();
}

// Copies what the lines of a scanned block are made from into its segment:
// the whole block where many positions match, else the bytes of the 64
// positions around each word of matches.
void ReadPipeline::State::keepForFormatting(Slot& slot, const Scratch& own, std::size_t first,
                                            std::size_t scanned, std::uint64_t found) {
  if (found * 16 >= scanned) {
    for (std::size_t k = 0; k < inputs.size(); ++k)
      std::memcpy(slot.blocks[k] + first, own.blocks[k], scanned + lookahead);
    return;
  }
  const std::uint64_t* bits = slot.bits.get() + first / 64;
  for (std::size_t w = 0; w < (scanned + 63) / 64; ++w) {
    if (bits[w] == 0) continue;
    const std::size_t at = 64 * w;
    const std::size_t length = std::min<std::size_t>(64, scanned - at) + lookahead;
    for (std::size_t k = 0; k < inputs.size(); ++k)
      std::memcpy(slot.blocks[k] + first + at, own.blocks[k] + at, length);
  }
}

void ReadPipeline::State::scanSegment(Slot& slot, std::unique_lock<std::mutex>& lock, int thread) {
  slot.start = slot.index * segmentBytes;
  slot.count =
      static_cast<std::size_t>(std::min<std::uint64_t>(segmentBytes, positionCount - slot.start));
  slot.valid = slot.count;
  slot.failed = false;
  slot.matches = 0;
  const std::size_t blocks = (slot.count + subBlock - 1) / subBlock;
  std::fill(slot.blockMatches.get(), slot.blockMatches.get() + blocks, 0);
  // Blocks start at multiples of 64 positions, so each one's bits start a
  // word.
  auto markBlock = [&](std::size_t first, std::size_t n) {
    if (n == 0) return;
    for (std::size_t k = 0; k < inputs.size(); ++k) slot.at[k] = slot.blocks[k] + first;
    const std::uint64_t found =
        scan.mark(slot.at.data(), n, slot.start + first, slot.bits.get() + first / 64);
    slot.blockMatches[first / subBlock] = found;
    slot.matches += found;
  };
  if (!positioned) {
    readSequentially(slot, lock);
    lock.unlock();
    for (std::size_t first = 0; first < slot.valid; first += subBlock)
      markBlock(first, std::min(subBlock, slot.valid - first));
  } else {
    lock.unlock();
    // Read and scan a block at a time in this thread's own blocks; each
    // block is read whole, its look-ahead included.
    Scratch& own = scratch[static_cast<std::size_t>(thread)];
    for (std::size_t first = 0; first < slot.count; first += subBlock) {
      const std::size_t n = std::min(subBlock, slot.count - first);
      const bool ok = readRange(slot, first, first + n + lookahead, own.blocks.data(), first);
      const std::size_t scanned = ok ? n : (slot.valid > first ? slot.valid - first : 0);
      if (scanned != 0) {
        for (std::size_t k = 0; k < inputs.size(); ++k) own.at[k] = own.blocks[k];
        const std::uint64_t found =
            scan.mark(own.at.data(), scanned, slot.start + first, slot.bits.get() + first / 64);
        slot.blockMatches[first / subBlock] = found;
        slot.matches += found;
        if (found != 0) keepForFormatting(slot, own, first, scanned, found);
      }
      if (!ok) break;
    }
  }
  splitIntoJobs(slot);
  lock.lock();
  slot.scanned = true;
  if (slot.failed) endSegment = std::min(endSegment, slot.index + 1);
  const std::uint64_t before = numbered;
  numberScanned();
  if (numbered != before) {
    outputReady.notify_one();
    workReady.notify_all();
  }
}

// Cuts the marked positions into jobs of at most linesPerText lines, at word
// boundaries, none across the end of a block of subBlock positions.
void ReadPipeline::State::splitIntoJobs(Slot& slot) {
  slot.jobCount = 0;
  if (slot.matches == 0) return;
  for (std::size_t first = 0; first < slot.valid; first += subBlock) {
    if (slot.blockMatches[first / subBlock] == 0) continue;
    const std::size_t end = std::min(first + subBlock, slot.valid);
    std::size_t from = first, lines = 0;
    for (std::size_t w = first / 64; w < (end + 63) / 64; ++w) {
      if (slot.bits[w] == 0) continue;
      const auto bits = static_cast<std::size_t>(std::popcount(slot.bits[w]));
      if (lines + bits > linesPerText) {
        slot.jobs[slot.jobCount++] = Job{from, 64 * w, lines, 0, -1, 0, false, false};
        from = 64 * w;
        lines = 0;
      }
      lines += bits;
    }
    if (lines != 0) slot.jobs[slot.jobCount++] = Job{from, end, lines, 0, -1, 0, false, false};
  }
}

// Numbers the lines of every segment scanned whose predecessors are numbered.
void ReadPipeline::State::numberScanned() {
  while (numbered < nextToClaim && numbered < endSegment && slotOf(numbered).scanned) {
    Slot& slot = slotOf(numbered);
    std::uint64_t next = numberedMatches + 1;
    for (std::size_t j = 0; j < slot.jobCount; ++j) {
      Job& job = slot.jobs[j];
      job.firstNumber = next;
      next += job.lines;
    }
    numberedMatches += slot.matches;
    ++numbered;
  }
}

void ReadPipeline::State::waitOrHelp(std::unique_lock<std::mutex>& lock) {
  if (!workOnce(lock, 0)) outputReady.wait(lock);
}

ReadPipeline::ReadPipeline(std::span<InputFile* const> inputs, std::uint64_t positionCount,
                           std::size_t lookahead, const SegmentScan& scan, PipelineOptions options)
    : state_(std::make_unique<State>(inputs, positionCount, lookahead, scan, options)) {}

ReadPipeline::~ReadPipeline() = default;

int ReadPipeline::threads() const { return state_->threads; }
std::size_t ReadPipeline::segmentBytes() const { return state_->segmentBytes; }
std::size_t ReadPipeline::segmentsInFlight() const { return state_->slots.size(); }

bool ReadPipeline::run(ReportFile& report, ChunkSchedule& schedule, ProgressSink& progress,
                       std::uint64_t* matches, PipelineFailure* failure) {
  State& s = *state_;
  BackgroundWriter writer(report);
  std::vector<std::thread> workers;
  // Fewer workers than asked where threads cannot be had; the calling
  // thread does all the work when there is none.
  try {
    workers.reserve(static_cast<std::size_t>(s.threads - 1));
    for (int k = 1; k < s.threads; ++k) {
      workers.emplace_back([&s, k] {
        std::unique_lock<std::mutex> lock(s.mutex);
        for (;;) {
          if (s.workOnce(lock, k)) continue;
          if (s.stop) return;
          s.workReady.wait(lock);
        }
      });
    }
  } catch (const std::exception&) {
  }

  // The report's text, in pieces of gatherBytes for a file.
  const bool equalPieces = report.prefersEqualPieces();
  std::size_t held = 0;  // texts held by pieces
  int current = 0;       // the piece being filled
  // Gives the texts of a piece back; takes the lock, which the caller must
  // not hold.
  auto giveBack = [&](State::Gathered& g) {
    g.handedOver = false;
    if (g.heldCount == 0) return;
    std::lock_guard<std::mutex> guard(s.mutex);
    s.freeTexts.insert(s.freeTexts.end(), g.held, g.held + g.heldCount);
    held -= g.heldCount;
    g.heldCount = 0;
    s.workReady.notify_all();
  };
  // `last`: nothing follows, so that a report made of one piece is written
  // on the calling thread and starts no writer.
  auto flushGathered = [&](bool last = false) {
    State::Gathered& g = s.gather[current];
    if (g.bytes == 0) return;
    g.ticket = writer.submitParts({g.parts, g.partCount}, last);
    g.handedOver = true;
    current = (current + 1) % kGatherPieces;
    State::Gathered& next = s.gather[current];
    if (next.handedOver) {
      writer.waitWritten(next.ticket);
      giveBack(next);
    }
    next.copied = next.bytes = next.partCount = 0;
  };
  // Adds the text of a job to the pieces; true when a piece holds it.
  auto gatherText = [&](const char* text, std::size_t length, int index) {
    const bool hold = length >= kDirectText && held < s.mostHeld;
    for (std::size_t left = length; left != 0;) {
      if (s.gather[current].bytes == s.gatherBytes || s.gather[current].partCount == kMostParts)
        flushGathered();
      State::Gathered& g = s.gather[current];
      const std::size_t n = std::min(left, s.gatherBytes - g.bytes);
      if (hold) {
        g.parts[g.partCount++] = {text, n};
      } else {
        char* to = g.buffer.get() + g.copied;
        std::memcpy(to, text, n);
        ReportPart* before = g.partCount != 0 ? &g.parts[g.partCount - 1] : nullptr;
        if (before != nullptr && before->data + before->length == to)
          before->length += n;
        else
          g.parts[g.partCount++] = {to, n};
        g.copied += n;
      }
      g.bytes += n;
      text += n;
      left -= n;
    }
    if (!hold) return false;
    // The last piece it reaches gives it back: pieces are written in order.
    State::Gathered& g = s.gather[current];
    g.held[g.heldCount++] = index;
    ++held;
    // A stream takes a long text as it was made, in the piece it ends.
    if (!equalPieces) flushGathered();
    return true;
  };
  // Gives back the texts of every piece already written, without waiting.
  auto giveBackWritten = [&] {
    for (State::Gathered& g : s.gather)
      if (g.handedOver && g.heldCount != 0 && writer.written(g.ticket)) giveBack(g);
  };

  std::uint64_t written = 0;
  bool failed = false;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (std::uint64_t k = 0; k < s.segmentCount && !failed; ++k) {
    while (s.numbered <= k) s.waitOrHelp(lock);
    State::Slot& slot = s.slotOf(k);
    for (std::size_t j = 0; j < slot.jobCount; ++j) {
      State::Job& job = slot.jobs[j];
      while (!job.done) s.waitOrHelp(lock);
      lock.unlock();
      const char* text = s.texts[static_cast<std::size_t>(job.text)].get();
      const bool heldText = gatherText(text, job.length, job.text);
      giveBackWritten();
      lock.lock();
      if (!heldText) {
        s.freeTexts.push_back(job.text);
        s.workReady.notify_all();
      }
      if (writer.failed()) {
        failed = true;
        break;
      }
    }
    if (failed) break;
    written += slot.matches;
    lock.unlock();
    schedule.advanceTo(slot.start + slot.valid, progress);
    lock.lock();
    if (slot.failed) {
      *failure = slot.failure;
      failed = true;
      break;
    }
    if (progress.cancelled()) {
      *failure = {};
      failure->cancelled = true;
      failed = true;
      break;
    }
    // Every job of the segment was taken; the cursor must not be left on
    // its slot, which the next claim reuses.
    if (s.cursorSegment <= k) {
      s.cursorSegment = k + 1;
      s.cursorJob = 0;
    }
    ++s.released;
    s.workReady.notify_one();
  }
  s.stop = true;
  s.workReady.notify_all();
  s.turnChanged.notify_all();
  lock.unlock();
  for (std::thread& t : workers) t.join();

  const bool readFailed = failed && !writer.failed();
  flushGathered(true);
  if (!writer.finish()) {
    *failure = {PipelineFailure::kReport, writer.failure()};
    return false;
  }
  if (readFailed) return false;
  *matches = written;
  return true;
}

}  // namespace vantrel
