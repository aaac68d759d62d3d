#include "engine/pipeline/read_pipeline.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/pipeline/background_writer.h"
#include "engine/pipeline/line_jobs.h"
#include "engine/pipeline/processors.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/pipeline/report_gatherer.h"
#include "engine/pipeline/segment_reader.h"
#include "engine/pipeline/signal.h"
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
// inputs and threads. On 15 threads, a pair gets segments of 896 KiB: with
// 640 KiB (a budget of 24 MiB) a sparse pair took about 10 % longer, the
// threads waiting more often for the oldest segment to be handed over; with
// 48 MiB, a dense report's peak memory passes 64 MiB.
constexpr std::size_t kInputBudget = 32 * 1024 * 1024;
constexpr std::size_t kMaxSegment = 2 * 1024 * 1024;
constexpr std::size_t kMinSegment = 4096;
// Input bytes (all inputs together) that pay for a thread of their own:
// below this, starting and joining it costs more than the reading it takes
// over, so a file of a few MiB is read on the calling thread alone.
constexpr std::uint64_t kBytesPerThread = 4 * 1024 * 1024;
// Bytes of text one formatting piece may need at most.
constexpr std::size_t kTextBudget = 1024 * 1024;
// Bytes of text all pieces together may need at most.
constexpr std::size_t kAllTextBudget = 24 * 1024 * 1024;
// Texts that the pieces on their way to the writer may hold, where threads
// format side by side: beside the threads' own, so that the writer keeps a
// few MiB of a dense report queued while every thread formats the next
// lines. With fewer, the threads wait for texts the writer holds, and then
// the writer waits for them.
constexpr std::size_t kWriterTexts = 8;
// Report text gathered before it is handed to the writer.
constexpr std::size_t kGatherBytes = 1024 * 1024;
// A segment whose lines fit in this much text is formatted by the calling
// thread as it hands the segment's lines to the report, with no hand-over to
// a worker: a sparse report costs no more than its segments' scans.
constexpr std::size_t kOwnTextBytes = 16 * 1024;
// The automatic count's cap. On 15 processors, 12 and 15 threads still beat
// 8 (a sparse pair read from the page cache by a fifth, dense reports with
// wide values, bound by their formatting, by a quarter); past 16 the
// segments in flight, within a fixed budget, would grow small.
constexpr int kMaxThreads = 16;
// Room before each block for the bytes of the segment before and an aligned start.
constexpr std::size_t kAlign = 64;

// `count` blocks of `bytes` each, one per input, each at a multiple of kAlign.
struct Blocks {
  std::unique_ptr<unsigned char[]> storage;
  std::vector<unsigned char*> at;
  void allocate(std::size_t count, std::size_t bytes) {
    storage.reset(new unsigned char[count * bytes + kAlign]);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.get()) % kAlign;
    unsigned char* first = storage.get() + (kAlign - misalignment);
    for (std::size_t k = 0; k < count; ++k) at.push_back(first + k * bytes);
  }
};

}  // namespace

int automaticThreads() { return std::min(kMaxThreads, usableProcessors()); }

// The pass's shared state: the segments in flight and who does what next.
// Segments are claimed in order, read and scanned by any thread, numbered in
// order, and their lines formatted (by a worker, or, for a sparse segment,
// by the calling thread) and handed to the report in order.
//
// Hand-overs cost a fixed amount per segment: a worker takes the lock once
// per segment, to publish the one it scanned and claim the next. The calling
// thread takes no lock for a segment whose lines it formats itself (a sparse
// report's): it learns from an atomic count that the segment is numbered,
// and frees its slot with another. A thread sleeps only when it has nothing
// to do, on a signal (a counter it waits on) that is raised after whatever
// it waits for has changed, and is woken only for work that exists (a claim
// that became possible, a job to format), one thread per piece of work; with
// nobody asleep, or a waiter still watching the signal (signal.h), raising
// it is an atomic increment. Texts come back from the writer with one raise
// and no lock: the thread that takes a job wakes the next while more wait.
struct ReadPipeline::State final : TextReturn {
  using Job = LineJob;
  // One segment in flight, in slot index % slots. Its fields are written by
  // the thread that claims it (under the mutex), by the threads that scan
  // its blocks (each block its own entries) and by the one that finishes it,
  // which then sets `scanned` under the mutex; they are read only after.
  struct Slot {
    Blocks bytes;  // read into
    // What its lines are made from: bytes.at, or where reads in order show
    // the inputs in place, the inputs' own views.
    std::vector<const unsigned char*> view;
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
    bool scanned = false;   // under the mutex
    bool ownLines = false;  // formatted by the calling thread
    // Positioned reads: the segment's blocks are taken one at a time, by the
    // thread that claimed it and by any thread that would otherwise wait,
    // so that a thread held up in one block holds up no more than that
    // block. Each block writes only its own bits, bytes and entries; the
    // thread that finishes the last block finishes the segment.
    std::size_t blockCount = 0;
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<std::size_t> blocksLeft{0};
    std::unique_ptr<RangeRead[]> blockReads;  // how each block's read went
  };

  State(std::span<InputFile* const> in, std::uint64_t positions, std::size_t ahead,
        const SegmentScan& s, PipelineOptions options);

  Slot& slotOf(std::uint64_t segment) {
    return slots[static_cast<std::size_t>(segment % slotTotal)];
  }
  bool canClaim() const {
    return nextToClaim < endSegment &&
           nextToClaim < releasedCount.load(std::memory_order_acquire) + slotTotal;
  }

  // `thread`: 0 for the calling thread, 1 on for the workers.
  bool workOnce(std::unique_lock<std::mutex>& lock, int thread);
  void claimAndScan(std::unique_lock<std::mutex>& lock, int thread);
  // Formats the next job in offset order, unless `only` is given and that
  // job is another.
  bool formatOne(std::unique_lock<std::mutex>& lock, const Job* only = nullptr);
  void scanSegment(Slot& slot, std::unique_lock<std::mutex>& lock, int thread);
  // Scans `block`, which this thread has taken, and then blocks of the
  // slot's segment until none is left, without the lock; true when this
  // thread finished the segment's last block.
  bool scanBlocks(Slot& slot, std::size_t block, int thread);
  void scanBlock(Slot& slot, std::size_t block, int thread);
  // Scans blocks of the oldest in-flight segment that has some left; false
  // if none has.
  bool shareBlocks(std::unique_lock<std::mutex>& lock, int thread);
  // Publishes a scanned segment and numbers what can be numbered; takes the
  // lock and returns with it.
  void publish(Slot& slot, std::unique_lock<std::mutex>& lock);
  void keepForFormatting(Slot& slot, const Blocks& own, std::size_t first, std::size_t n,
                         std::size_t scanned, std::uint64_t found, std::size_t readEnd);
  void numberScanned();
  // Waits, on the calling thread, until segment k is numbered, doing what it
  // can meanwhile. Called and returns without the lock.
  void waitForLines(std::unique_lock<std::mutex>& lock, std::uint64_t k);
  // Raises workSignal and wakes as many sleeping workers as there are new
  // pieces of `work`.
  void wake(std::size_t work);
  void raiseOutput() { outputSignal.raise(); }
  void giveBack(const int* texts, std::size_t count) override;

  SegmentReader reader;
  std::uint64_t positionCount;
  std::size_t lookahead;
  const SegmentScan& scan;
  int threads;
  std::size_t segmentBytes;
  std::size_t subBlock;  // positions read and scanned at a time, a multiple of 64
  std::uint64_t segmentCount;
  std::size_t linesPerText;
  std::size_t textBytes;
  std::size_t ownLines;  // the most lines of a segment the calling thread formats
  std::unique_ptr<Slot[]> slots;
  std::size_t slotTotal = 0;
  // A thread's own blocks, one per input, that positioned reads land in: a
  // block is scanned while it is still in that processor's cache, and only
  // one with matches is copied into its segment for formatting.
  std::vector<Blocks> scratch;
  std::unique_ptr<TextPool> texts;  // under the mutex
  std::unique_ptr<char[]> ownText;  // the calling thread's, for sparse segments
  std::unique_ptr<ReportGatherer> gatherer;

  // Raised when a worker may find something to do: a slot released, jobs to
  // format, texts given back, the pass stopping.
  Signal workSignal;
  // Raised when a segment is numbered or a job formatted.
  Signal outputSignal;
  // Segments written and their slots free; only the calling thread writes it.
  std::atomic<std::uint64_t> releasedCount{0};
  // The segments numbered, as `numbered`, for the calling thread to read
  // without the lock.
  std::atomic<std::uint64_t> numberedCount{0};

  std::mutex mutex;
  std::condition_variable turnChanged;  // readTurn moved on
  // Under the mutex:
  std::uint64_t nextToClaim = 0;
  std::uint64_t endSegment;    // no segment from here on is read (a failure lies before)
  std::uint64_t numbered = 0;  // segments whose lines have their numbers
  std::uint64_t numberedMatches = 0;
  std::uint64_t readTurn = 0;       // the segment whose sequential reads are due
  std::uint64_t cursorSegment = 0;  // the next job to format, in offset order
  std::size_t cursorJob = 0;
  bool stop = false;
};

ReadPipeline::State::State(std::span<InputFile* const> in, std::uint64_t positions,
                           std::size_t ahead, const SegmentScan& s, PipelineOptions options)
    : reader(in, ahead), positionCount(positions), lookahead(ahead), scan(s) {
  const std::size_t n = std::max<std::size_t>(reader.inputs(), 1);
  threads = std::clamp(options.threads, 1, 64);
  segmentBytes = options.segmentBytes;
  if (segmentBytes == 0) {
    const std::uint64_t work = positionCount / kBytesPerThread * n;
    threads = static_cast<int>(std::clamp<std::uint64_t>(work, 1, static_cast<unsigned>(threads)));
  }
  // One thread needs one segment in flight; workers a few more than
  // themselves, so that none waits for the writing of the oldest.
  std::size_t slotCount = threads == 1 ? 1 : static_cast<std::size_t>(threads) + 2;
  if (segmentBytes == 0) {
    segmentBytes = threads == 1 ? kSubBlock : kInputBudget / (n * slotCount);
    // Whole pages where they fit; with a great many inputs, less.
    segmentBytes = segmentBytes >= kMinSegment
                       ? std::min(segmentBytes / kMinSegment * kMinSegment, kMaxSegment)
                       : std::max<std::size_t>(segmentBytes / 64 * 64, 64);
    // Whole read blocks where there are several, so that no read is short.
    if (segmentBytes > kSubBlock) segmentBytes = segmentBytes / kSubBlock * kSubBlock;
  }
  // A short run needs no more than its positions.
  if (positionCount < segmentBytes)
    segmentBytes = std::max<std::size_t>(static_cast<std::size_t>(positionCount), 1);
  segmentCount = positionCount == 0 ? 0 : (positionCount + segmentBytes - 1) / segmentBytes;
  // A thread without a segment of its own has nothing to do.
  threads =
      static_cast<int>(std::clamp<std::uint64_t>(segmentCount, 1, static_cast<unsigned>(threads)));
  slotCount = threads == 1 ? 1 : std::min(slotCount, static_cast<std::size_t>(threads) + 2);
  // Many inputs: fewer segments in flight, and fewer threads to fill them.
  slotCount = std::clamp<std::size_t>(kInputBudget / (n * (segmentBytes + lookahead)),
                                      std::min<std::size_t>(slotCount, 2), slotCount);
  threads = std::min(threads, static_cast<int>(slotCount) - 1);
  if (threads < 1) threads = 1;
  // One thread reads in file order: under Wine a read at an offset is two
  // calls and a trip to its server, against one call in order.
  if (threads == 1) reader.readInOrder();
  subBlock = std::min<std::size_t>(
      (segmentBytes + 63) / 64 * 64,
      std::clamp<std::size_t>(kScratchBudget / (n * static_cast<std::size_t>(threads)) / 64 * 64,
                              64, kSubBlock));
  const std::size_t blockBytes = (segmentBytes + lookahead + kAlign - 1) / kAlign * kAlign + kAlign;
  endSegment = segmentCount;

  // No text, and no piece of the report, longer than the whole report can be.
  const std::uint64_t reportBound =
      positionCount * scan.maxLineBytes() + scan.leadBytes() + decimal::kOvershoot;
  // A text for every thread and one more, and the writer's.
  const std::size_t writerTexts = threads == 1 ? 2 : kWriterTexts;
  const std::size_t textCount = static_cast<std::size_t>(threads) + 1 + writerTexts;
  linesPerText = std::max<std::size_t>(
      64, std::min(kTextBudget, kAllTextBudget / textCount) / scan.maxLineBytes());
  linesPerText = std::min<std::size_t>(linesPerText, std::max<std::size_t>(segmentBytes, 64));
  textBytes = linesPerText * scan.maxLineBytes() + scan.leadBytes() + decimal::kOvershoot;
  textBytes = static_cast<std::size_t>(std::min<std::uint64_t>(textBytes, reportBound));
  const std::size_t ownTextBytes = std::min(kOwnTextBytes, textBytes);
  ownLines = ownTextBytes > scan.leadBytes() + decimal::kOvershoot
                 ? (ownTextBytes - scan.leadBytes() - decimal::kOvershoot) / scan.maxLineBytes()
                 : 0;
  const std::size_t words = segmentBytes / 64 + 2;
  const std::size_t maxJobs = mostJobs(segmentBytes, subBlock, linesPerText);
  slots.reset(new Slot[slotCount]);
  slotTotal = slotCount;
  for (std::size_t i = 0; i < slotCount; ++i) {
    Slot& slot = slots[i];
    // Uninitialised: every byte a scan reads has been read from the inputs.
    slot.bytes.allocate(reader.inputs(), blockBytes);
    slot.view.assign(slot.bytes.at.begin(), slot.bytes.at.end());
    slot.at.resize(reader.inputs());
    slot.bits.reset(new std::uint64_t[words]);
    slot.jobs.reset(new Job[maxJobs]);
    slot.blockMatches.reset(new std::uint64_t[segmentBytes / subBlock + 1]);
    slot.blockReads.reset(new RangeRead[segmentBytes / subBlock + 1]);
  }
  texts = std::make_unique<TextPool>(textCount, textBytes);
  if (ownLines != 0) ownText.reset(new char[ownTextBytes]);
  // Texts that gathered pieces may hold at once are fewer than there are,
  // so that the next lines always have one to be formatted into.
  gatherer = std::make_unique<ReportGatherer>(
      static_cast<std::size_t>(std::min<std::uint64_t>(kGatherBytes, reportBound)), writerTexts);
  if (reader.positioned() && segmentBytes > subBlock) {
    const std::size_t scratchBytes = (subBlock + lookahead + kAlign - 1) / kAlign * kAlign;
    scratch.resize(static_cast<std::size_t>(threads));
    for (Blocks& own : scratch) own.allocate(reader.inputs(), scratchBytes);
  }
}

void ReadPipeline::State::wake(std::size_t work) {
  if (work == 0) return;
  if (work >= static_cast<std::size_t>(threads)) {
    workSignal.raise(true);
    return;
  }
  while (work-- != 0) workSignal.raise();
}

// Without the pipeline's lock, which the writer would otherwise wait for
// while every worker takes it.
void ReadPipeline::State::giveBack(const int* returned, std::size_t count) {
  texts->giveBackLater(returned, count);
  wake(1);
}

// One piece of work for a worker, the oldest first: lines to format, else a
// segment to read and scan. False when there is none (or the pass is
// stopping).
bool ReadPipeline::State::workOnce(std::unique_lock<std::mutex>& lock, int thread) {
  if (stop) return false;
  // Reading keeps a segment or two ahead of the formatting, so that the
  // workers never all wait for the next segment's scan; otherwise the
  // oldest lines go first, which frees memory soonest.
  const bool claim = canClaim();
  if (!(claim && nextToClaim < cursorSegment + 2) && formatOne(lock)) return true;
  if (!claim) return shareBlocks(lock, thread);
  claimAndScan(lock, thread);
  return true;
}

void ReadPipeline::State::claimAndScan(std::unique_lock<std::mutex>& lock, int thread) {
  Slot& slot = slotOf(nextToClaim);
  slot.index = nextToClaim++;
  slot.scanned = false;
  scanSegment(slot, lock, thread);
}

bool ReadPipeline::State::formatOne(std::unique_lock<std::mutex>& lock, const Job* only) {
  // Every job of a released segment was done, and its slot may hold a later
  // segment by now.
  const std::uint64_t released = releasedCount.load(std::memory_order_acquire);
  if (cursorSegment < released) {
    cursorSegment = released;
    cursorJob = 0;
  }
  while (cursorSegment < numbered) {
    Slot& slot = slotOf(cursorSegment);
    if (slot.ownLines || cursorJob == slot.jobCount) {
      ++cursorSegment;
      cursorJob = 0;
      continue;
    }
    texts->collectLater();
    if (texts->empty() || (only != nullptr && &slot.jobs[cursorJob] != only)) return false;
    Job& job = slot.jobs[cursorJob++];
    job.text = texts->take();
    char* const text = texts->text(job.text);
    // Texts come back with one wake-up however many they are: the thread
    // that takes a job passes the wake-up on while more can be taken. (A
    // text given back after the collection above comes with a wake-up of
    // its own.)
    const bool more =
        !texts->empty() && (cursorJob < slot.jobCount || cursorSegment + 1 < numbered);
    lock.unlock();
    if (more) wake(1);
    const char* end = scan.format(slot.view.data(), slot.bits.get(), job.from, job.to, slot.start,
                                  job.firstNumber, text);
    lock.lock();
    job.length = static_cast<std::size_t>(end - text);
    job.done = true;
    raiseOutput();
    return true;
  }
  return false;
}

// Copies what the lines of a scanned block are made from into its segment:
// the whole block where many positions match, else the bytes of the 64
// positions around each word of matches. A block writes only its own
// positions' bytes (the last block of a segment its look-ahead too), so that
// no byte is written by two threads: the bytes the values of a block's last
// positions reach into are the next block's first, which that block keeps
// whatever it found. `first`, `n`: the block's positions; `scanned` of them
// were read whole, and bytes up to `readEnd`.
void ReadPipeline::State::keepForFormatting(Slot& slot, const Blocks& own, std::size_t first,
                                            std::size_t n, std::size_t scanned, std::uint64_t found,
                                            std::size_t readEnd) {
  const std::size_t ownEnd = first + n == slot.count ? slot.count + lookahead : first + n;
  const std::size_t end = std::min(ownEnd, readEnd);
  auto keep = [&](std::size_t from, std::size_t to) {
    to = std::min(to, end);
    if (to <= from) return;
    for (std::size_t k = 0; k < reader.inputs(); ++k)
      std::memcpy(slot.bytes.at[k] + from, own.at[k] + (from - first), to - from);
  };
  if (first != 0) keep(first, first + lookahead);
  if (found == 0) return;
  if (found * 16 >= scanned) {
    keep(first, first + scanned + lookahead);
    return;
  }
  const std::uint64_t* bits = slot.bits.get() + first / 64;
  for (std::size_t w = 0; w < (scanned + 63) / 64; ++w) {
    if (bits[w] == 0) continue;
    const std::size_t at = first + 64 * w;
    keep(at, at + std::min<std::size_t>(64, scanned - 64 * w) + lookahead);
  }
}

void ReadPipeline::State::scanSegment(Slot& slot, std::unique_lock<std::mutex>& lock, int thread) {
  slot.start = slot.index * segmentBytes;
  slot.count =
      static_cast<std::size_t>(std::min<std::uint64_t>(segmentBytes, positionCount - slot.start));
  slot.valid = slot.count;
  slot.failed = false;
  slot.matches = 0;
  slot.blockCount = (slot.count + subBlock - 1) / subBlock;
  // Blocks start at multiples of 64 positions, so each one's bits start a
  // word.
  if (reader.positioned()) {
    slot.blocksLeft.store(slot.blockCount);
    slot.nextBlock.store(1);  // block 0 is this thread's
    lock.unlock();
    if (scanBlocks(slot, 0, thread))
      publish(slot, lock);
    else
      lock.lock();
    return;
  }
  slot.nextBlock.store(slot.blockCount);  // nothing to share
  std::fill(slot.blockMatches.get(), slot.blockMatches.get() + slot.blockCount, 0);
  turnChanged.wait(lock, [&] { return readTurn == slot.index || stop; });
  if (stop) {
    slot.failed = true;
    slot.valid = 0;
  } else {
    lock.unlock();
    const RangeRead read = reader.readNext(slot.count, slot.bytes.at.data(), slot.view.data());
    if (!read.ok) {
      slot.failed = true;
      slot.failure = read.failure;
      slot.valid = read.whole;
    }
    lock.lock();
    ++readTurn;
    turnChanged.notify_all();
  }
  lock.unlock();
  const auto scanRead = [&] {
    for (std::size_t first = 0; first < slot.valid; first += subBlock) {
      const std::size_t n = std::min(subBlock, slot.valid - first);
      for (std::size_t k = 0; k < reader.inputs(); ++k) slot.at[k] = slot.view[k] + first;
      const std::uint64_t found =
          scan.mark(slot.at.data(), n, slot.start + first, slot.bits.get() + first / 64);
      slot.blockMatches[first / subBlock] = found;
      slot.matches += found;
    }
  };
  scanRead();
  // Bytes shown in place that a file, shortened meanwhile, no longer held
  // were zeros: the segment is read and scanned again as the file is now.
  RangeRead again;
  if (!slot.failed &&
      !reader.keptInPlace(slot.count, slot.bytes.at.data(), slot.view.data(), &again)) {
    std::fill(slot.blockMatches.get(), slot.blockMatches.get() + slot.blockCount, 0);
    slot.matches = 0;
    if (!again.ok) {
      slot.failed = true;
      slot.failure = again.failure;
      slot.valid = again.whole;
    }
    scanRead();
  }
  publish(slot, lock);
}

// A thread takes its next block before it lets go of the one it scanned, so
// that the slot, which cannot be claimed again while a block of it is
// unfinished, still holds its segment when it looks.
bool ReadPipeline::State::scanBlocks(Slot& slot, std::size_t block, int thread) {
  for (;;) {
    scanBlock(slot, block, thread);
    const std::size_t next = slot.nextBlock.fetch_add(1);
    const bool more = next < slot.blockCount;
    if (slot.blocksLeft.fetch_sub(1) == 1) return true;
    if (!more) return false;
    block = next;
  }
}

// Reads and scans one block in this thread's own blocks, its look-ahead
// included.
void ReadPipeline::State::scanBlock(Slot& slot, std::size_t block, int thread) {
  // Segments of one block are read where their lines are made from.
  const bool direct = scratch.empty();
  Blocks& own = direct ? slot.bytes : scratch[static_cast<std::size_t>(thread)];
  const std::size_t first = block * subBlock;
  const std::size_t n = std::min(subBlock, slot.count - first);
  RangeRead& read = slot.blockReads[block];
  read = reader.readAt(slot.start, slot.count, first, first + n + lookahead, own.at.data(),
                       direct ? 0 : first);
  const std::size_t scanned = read.ok ? n : (read.whole > first ? read.whole - first : 0);
  std::uint64_t found = 0;
  if (scanned != 0)
    found = scan.mark(own.at.data(), scanned, slot.start + first, slot.bits.get() + first / 64);
  if (!direct) {
    const std::size_t readEnd = read.ok ? first + n + lookahead : read.whole + lookahead;
    keepForFormatting(slot, own, first, n, scanned, found, read.whole == 0 ? 0 : readEnd);
  }
  slot.blockMatches[block] = found;
}

bool ReadPipeline::State::shareBlocks(std::unique_lock<std::mutex>& lock, int thread) {
  if (!reader.positioned()) return false;
  for (std::uint64_t k = numbered; k < nextToClaim; ++k) {
    Slot& slot = slotOf(k);
    if (slot.index != k || slot.scanned) continue;
    // Taken under the lock, so that the block is one of segment k's: the
    // slot cannot be claimed again before it is done.
    const std::size_t block = slot.nextBlock.fetch_add(1);
    if (block >= slot.blockCount) continue;
    lock.unlock();
    if (scanBlocks(slot, block, thread))
      publish(slot, lock);
    else
      lock.lock();
    return true;
  }
  return false;
}

void ReadPipeline::State::publish(Slot& slot, std::unique_lock<std::mutex>& lock) {
  if (reader.positioned()) {
    // The first block that failed ends the segment's positions.
    slot.matches = 0;
    for (std::size_t b = 0; b < slot.blockCount; ++b) {
      slot.matches += slot.blockMatches[b];
      if (!slot.blockReads[b].ok) {
        slot.failed = true;
        slot.failure = std::move(slot.blockReads[b].failure);
        slot.valid = slot.blockReads[b].whole;
        break;
      }
    }
  }
  slot.jobCount = slot.matches == 0
                      ? 0
                      : splitIntoJobs(slot.bits.get(), slot.blockMatches.get(), slot.valid,
                                      subBlock, linesPerText, slot.jobs.get());
  slot.ownLines = slot.matches <= ownLines;
  lock.lock();
  slot.scanned = true;
  if (slot.failed) endSegment = std::min(endSegment, slot.index + 1);
  const std::uint64_t before = numbered;
  numberScanned();
  if (numbered != before) {
    numberedCount.store(numbered, std::memory_order_release);
    raiseOutput();
    std::size_t jobs = 0;
    for (std::uint64_t k = before; k < numbered; ++k)
      if (!slotOf(k).ownLines) jobs += slotOf(k).jobCount;
    wake(jobs);
  }
}

// Numbers the lines of every segment scanned whose predecessors are numbered.
void ReadPipeline::State::numberScanned() {
  while (numbered < nextToClaim && numbered < endSegment && slotOf(numbered).scanned) {
    Slot& slot = slotOf(numbered);
    numberJobs(slot.jobs.get(), slot.jobCount, numberedMatches + 1);
    numberedMatches += slot.matches;
    ++numbered;
  }
}

void ReadPipeline::State::waitForLines(std::unique_lock<std::mutex>& lock, std::uint64_t k) {
  for (;;) {
    const std::uint32_t seen = outputSignal.value();
    if (numberedCount.load(std::memory_order_acquire) > k) return;
    lock.lock();
    // The calling thread claims only the segment it needs next: a whole
    // later one would keep it from handing lines over while the workers
    // wait for the slots it would free. It reads blocks of the segments in
    // flight, the oldest first, and takes lines to format as they come.
    bool worked = false;
    if (numbered <= k && nextToClaim == k && canClaim()) {
      claimAndScan(lock, 0);
      worked = true;
    } else if (numbered <= k && shareBlocks(lock, 0)) {
      worked = true;
    } else if (formatOne(lock)) {
      worked = true;
    } else if (threads == 1 && canClaim()) {
      claimAndScan(lock, 0);
      worked = true;
    }
    lock.unlock();
    if (!worked) outputSignal.wait(seen);
  }
}

ReadPipeline::ReadPipeline(std::span<InputFile* const> inputs, std::uint64_t positionCount,
                           std::size_t lookahead, const SegmentScan& scan, PipelineOptions options)
    : state_(std::make_unique<State>(inputs, positionCount, lookahead, scan, options)) {}

ReadPipeline::~ReadPipeline() = default;

int ReadPipeline::threads() const { return state_->threads; }
std::size_t ReadPipeline::segmentBytes() const { return state_->segmentBytes; }
std::size_t ReadPipeline::segmentsInFlight() const { return state_->slotTotal; }

bool ReadPipeline::run(ReportFile& report, ChunkSchedule& schedule, ProgressSink& progress,
                       std::uint64_t* matches, PipelineFailure* failure) {
  State& s = *state_;
  BackgroundWriter writer(report);
  s.gatherer->begin(writer, report.prefersEqualPieces(), s);
  std::vector<std::thread> workers;
  // Fewer workers than asked where threads cannot be had; the calling
  // thread does all the work when there is none.
  try {
    workers.reserve(static_cast<std::size_t>(s.threads - 1));
    for (int k = 1; k < s.threads; ++k) {
      workers.emplace_back([&s, k] {
        std::unique_lock<std::mutex> lock(s.mutex);
        for (;;) {
          // Taken before looking for work, so that work announced after
          // the look ends the wait at once.
          const std::uint32_t seen = s.workSignal.value();
          if (s.workOnce(lock, k)) continue;
          if (s.stop) return;
          lock.unlock();
          s.workSignal.wait(seen);
          lock.lock();
        }
      });
    }
  } catch (const std::exception&) {
  }
  if (workers.empty()) s.threads = 1;

  std::uint64_t written = 0;
  bool failed = false;
  std::unique_lock<std::mutex> lock(s.mutex, std::defer_lock);
  for (std::uint64_t k = 0; k < s.segmentCount && !failed; ++k) {
    s.waitForLines(lock, k);
    // Everything the segment's lines are made from is the calling thread's
    // until the slot is released; a job a worker formats is done under the
    // lock.
    State::Slot& slot = s.slotOf(k);
    for (std::size_t j = 0; j < slot.jobCount; ++j) {
      State::Job& job = slot.jobs[j];
      if (slot.ownLines) {
        char* const text = s.ownText.get();
        const char* end = s.scan.format(slot.view.data(), slot.bits.get(), job.from, job.to,
                                        slot.start, job.firstNumber, text);
        (void)s.gatherer->add(text, static_cast<std::size_t>(end - text), -1);
      } else {
        // A worker formats it, or the calling thread if nobody has taken it;
        // it takes no later job, which would keep this one from the writer
        // until that was done too, and the writer would wait.
        for (;;) {
          const std::uint32_t seen = s.outputSignal.value();
          lock.lock();
          const bool worked = !job.done && s.formatOne(lock, &job);
          const bool done = job.done;
          lock.unlock();
          if (done) break;
          if (!worked) s.outputSignal.wait(seen);
        }
        const char* text = s.texts->text(job.text);
        if (!s.gatherer->add(text, job.length, job.text)) s.giveBack(&job.text, 1);
      }
      if (writer.failed()) {
        failed = true;
        break;
      }
    }
    if (failed) break;
    written += slot.matches;
    schedule.advanceTo(slot.start + slot.valid, progress);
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
    s.releasedCount.store(k + 1, std::memory_order_release);
    s.wake(1);
  }
  lock.lock();
  s.stop = true;
  s.turnChanged.notify_all();
  lock.unlock();
  s.wake(s.slotTotal);
  for (std::thread& t : workers) t.join();

  const bool readFailed = failed && !writer.failed();
  s.gatherer->finish();
  if (!writer.finish()) {
    *failure = {PipelineFailure::kReport, writer.failure()};
    return false;
  }
  if (readFailed) return false;
  *matches = written;
  return true;
}

}  // namespace vantrel
