/*
 * Turns a fuzzer's bytes into a series of snapshots with one test each, runs them as two hunts
 * side by side, and returns the first disagreement as text, or an empty string. Decoding draws
 * everything from a single Reader, so the order of its reads is the input format, and changing it
 * gives kept inputs another meaning. Both hunts keep their folders in one TempDir and take each
 * step together, so a difference is reported at the step where it first shows. Damage comes last,
 * once the fast folder is no longer needed for comparing.
 */
#include "tests/fuzz/hunt_fuzz_case.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/pipeline/progress_sink.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {
namespace {

// Past the end of the input every read gives zero, so an input of any length, even an empty one,
// decodes to a case.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned word() { return byte() | byte() << 8; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Indexed by t % 12 when a later step is decoded: 0 to 8 pick an entry here, 9 to 11 a number
// instead. Adding an entry means changing those bounds too.
const char* const kRelations[] = {"same",   "changed", "up",     "down",    "up:1",
                                  "down:1", "up:0",    "up:255", "down:0.5"};

// A number some encoding reads at a place of the snapshot, so that tests
// meet values that are there; or a range around it.
std::string numberFrom(Reader& in, const std::vector<unsigned char>& b, bool range) {
  // With fewer than eight bytes the modulus below would be zero or wrap around.
  if (b.size() < 8) return "0";
  const auto e = static_cast<Encoding>(in.byte() % kEncodingCount);
  const ValueFormat f = encodingFormat(e);
  // Leaves eight bytes from p on: in a snapshot of 10 bytes p is 0, 1 or 2, and 2 reaches up to
  // byte 9.
  const std::size_t p = in.word() % (b.size() - 7);
  std::string text = valueText(rawValueAt(&b[p], f.width, f.order), e);
  if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos) text = "1";
  if (!range) return text;
  if (text.find('e') != std::string::npos) return "0..1";
  // Zero is the other end of the range, placed so that the lower bound comes first: 12 gives
  // "0..12", -5 gives "-5..0".
  return text[0] == '-' ? text + "..0" : "0.." + text;
}

}  // namespace

HuntFuzzCase decodeHuntFuzzInput(const unsigned char* data, std::size_t size) {
  Reader in(data, size);
  HuntFuzzCase c;
  const unsigned flags = in.byte();
  c.align = 1 << (flags & 3);
  c.bitmaps = (flags & 4) != 0;
  const EncodingSet mask = (in.byte() | in.byte() << 8 | in.byte() << 16) & kAllEncodings;
  // A mask with no known encoding set stands for all of them.
  c.encodings = mask == 0 ? kAllEncodings : mask;
  std::vector<unsigned char> snapshot(in.word() % 1500);
  for (auto& b : snapshot) b = static_cast<unsigned char>(in.byte());
  for (int step = 0; step < 5; ++step) {
    if (step > 0) {
      // Checked only after the first step, so a case has at least one snapshot and at most five.
      if (in.done()) break;
      const unsigned edits = in.byte();
      // The low four bits count the overwritten bytes, 16 cuts the end and 32 then grows it: 0x33
      // makes three overwrites, a cut and a growth of up to 15 bytes.
      for (unsigned k = 0; k < (edits & 15) && !snapshot.empty(); ++k) {
        const std::size_t p = in.word() % snapshot.size();
        snapshot[p] = static_cast<unsigned char>(in.byte());
      }
      if (edits & 16)
        snapshot.resize(snapshot.size() - std::min<std::size_t>(snapshot.size(), in.byte()));
      if (edits & 32) snapshot.resize(snapshot.size() + in.byte() % 16, 0x11);
    }
    const unsigned t = in.byte();
    std::string test;
    if (step == 0) {
      // The first step has no earlier snapshot to compare with, so it gets no relation, only
      // "any", a number or a range.
      test = t % 3 == 0 ? "any" : numberFrom(in, snapshot, t % 3 == 2);
    } else {
      const unsigned kind = t % 12;
      test = kind < 9 ? kRelations[kind] : numberFrom(in, snapshot, kind == 10);
    }
    c.snapshots.push_back(snapshot);
    c.tests.push_back(test);
  }
  // One leftover byte is enough for a record; its missing fields read as zero.
  for (int k = 0; k < 4 && !in.done(); ++k) {
    HuntFuzzCase::Damage d;
    d.file = in.byte();
    d.kind = in.byte() % 4;
    d.at = in.word();
    d.value = in.byte();
    c.damage.push_back(d);
  }
  return c;
}

namespace {

// Damages the folder's files as `damage` says, then uses the folder every
// way: what comes back must be a result, never a crash or a hang.
std::string damageAndUse(const std::string& folder, const std::string& snapshot,
                         const std::vector<HuntFuzzCase::Damage>& damage, TempDir& dir) {
  namespace fs = std::filesystem;
  for (const HuntFuzzCase::Damage& d : damage) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) names.push_back(entry.path().string());
    if (names.empty()) break;
    // Directory order is unspecified; sorting makes the same input damage the same file on each
    // replay.
    std::sort(names.begin(), names.end());
    const std::string path = names[d.file % names.size()];
    std::string bytes = readFile(path);
    const std::size_t at = bytes.empty() ? 0 : d.at % bytes.size();
    switch (d.kind) {
      case 0:
        bytes.resize(at);
        break;
      case 1:
        if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
        break;
      case 2:
        bytes.append(d.value % 40 + 1, static_cast<char>(d.value));
        break;
      default:
        if (!bytes.empty()) bytes[at] = static_cast<char>(d.value);
        break;
    }
    dir.write(fs::relative(path, dir.path()).string(), bytes);
  }
  NullProgress progress;
  std::unique_ptr<Hunt> h;
  HuntResult r = Hunt::open(folder, {}, &h);
  // Refusing the folder is a valid outcome as long as the message says something.
  if (!r.ok()) return r.message().empty() ? "a damaged folder was refused without a word" : "";
  if (!h->writeReport(dir.file("damaged-report"), progress).ok() &&
      h->writeReport(dir.file("damaged-report"), progress).message().empty())
    return "a report of a damaged folder failed without a word";
  Candidate c;
  const std::uint64_t n = h->candidateCount();
  // With no candidates n - 1 wraps around, which the check inside the loop keeps from being used.
  for (const std::uint64_t i : {std::uint64_t{0}, n / 2, n - 1})
    if (n != 0) (void)h->candidate(i, &c);
  std::string problem;
  StepSummary summary;
  (void)h->next(snapshot, *parseHuntTest("same", &problem), progress, &summary);
  (void)h->undo();
  return "";
}

}  // namespace

std::string checkHuntFuzzCase(const HuntFuzzCase& c) {
  // Declared before the hunts, so it is destroyed after them and their folders outlast them.
  TempDir dir;
  NullProgress progress;
  HuntOptions fast;
  fast.threads = 3;
  fast.segmentBytes = 128;
  fast.listBytes = c.bitmaps ? 64 : 0;
  HuntOptions plain;
  plain.threads = 1;
  plain.path = HuntScanPath::Plain;
  std::unique_ptr<Hunt> a, b;
  std::string last;  // the last snapshot a step read
  for (std::size_t k = 0; k < c.snapshots.size(); ++k) {
    std::string problem;
    const auto test = parseHuntTest(c.tests[k], &problem);
    if (!test) return "the case's test '" + c.tests[k] + "' does not parse: " + problem;
    std::string name = "s";
    name += std::to_string(k);
    const std::string file = dir.write(name, c.snapshots[k]);
    last = file;
    StepSummary sa, sb;
    HuntResult ra = HuntResult::success(), rb = HuntResult::success();
    if (k == 0) {
      ra =
          Hunt::start(dir.file("fast"), file, *test, c.encodings, c.align, progress, fast, &a, &sa);
      rb = Hunt::start(dir.file("plain"), file, *test, c.encodings, c.align, progress, plain, &b,
                       &sb);
    } else {
      ra = a->next(file, *test, progress, &sa);
      rb = b->next(file, *test, progress, &sb);
    }
    const std::string where = "step " + std::to_string(k + 1) + " (" + c.tests[k] + ")";
    if (!ra.ok() || !rb.ok()) return where + " failed: " + ra.message() + " / " + rb.message();
    if (sa.text() != sb.text())
      return where + ": fast printed\n" + sa.text() + "plain printed\n" + sb.text();
    if (!a->writeReport(dir.file("ra"), progress).ok() ||
        !b->writeReport(dir.file("rb"), progress).ok())
      return where + ": a report could not be written";
    if (readFile(dir.file("ra")) != readFile(dir.file("rb"))) return where + ": the reports differ";
    Candidate ca, cb;
    const std::uint64_t n = a->candidateCount();
    // First, middle and last candidate: 0, 2 and 4 of five.
    for (const std::uint64_t i : {std::uint64_t{0}, n / 2, n - 1}) {
      if (n == 0) break;
      if (!a->candidate(i, &ca).ok() || !b->candidate(i, &cb).ok())
        return where + ": candidate " + std::to_string(i) + " could not be read";
      if (ca.offset != cb.offset || ca.encoding != cb.encoding || ca.values != cb.values)
        return where + ": candidate " + std::to_string(i) + " differs";
    }
    // No candidates are left for a later step to narrow down.
    if (sa.left == 0) break;
  }
  if (c.damage.empty() || last.empty()) return "";
  return damageAndUse(dir.file("fast"), last, c.damage, dir);
}

}  // namespace vantrel::testing
