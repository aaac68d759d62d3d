#include "tests/fuzz/series_fuzz_case.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/series/offset_list.h"
#include "engine/series/series_run.h"
#include "tests/support/memory_files.h"
#include "tests/support/series_model.h"

namespace vantrel::testing {
namespace {

// Reads little-endian fields off the front of the input; past its end, zeros.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t take(int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
      v |= static_cast<std::uint64_t>(at_ < size_ ? data_[at_++] : 0) << (8 * k);
    return v;
  }
  std::vector<unsigned char> rest() {
    return at_ < size_ ? std::vector<unsigned char>(data_ + at_, data_ + size_)
                       : std::vector<unsigned char>();
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Most expanded cases are small, so that a minute covers many of them; a few
// grow past two of the run's 128 KiB blocks: those with bit 0x4000 of the
// flags whose bytes hash to 0 modulo 128. The hash makes size a matter of
// chance for every mutation, so that the large inputs the corpus keeps do
// not breed mostly large ones.
constexpr std::size_t kMaxSmallSize = 1024;
constexpr std::size_t kMaxLargeSize = 300000;

bool growsLarge(const unsigned char* data, std::size_t size, std::uint64_t flags) {
  if ((flags & 0x4000) == 0) return false;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 128 == 0;
}

// The --within model, a line at a time: a leading byte order mark passed
// over; lines split at LF, a CR before the LF dropped and any other CR
// wrong; no control character but TAB; the header "##<TAB>Offset<TAB>...",
// ended by a line end, of at most a mebibyte; then lines "digits TAB digits"
// ended by TAB or the line's end, offsets never going down (one repeated on
// the next line is read once), each no longer than 42 bytes and 64 for each
// column the header has past its second; blank
// lines only at the end (the first of them is the wrong one otherwise). The
// number of the first bad line, or the offsets.
struct ModelList {
  std::optional<std::uint64_t> badLine;
  std::vector<std::uint64_t> offsets;
};

bool digitsValue(const std::string& s, std::uint64_t* value) {
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

bool holdsControl(const std::string& line) {
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

ModelList modelList(std::string report) {
  ModelList m;
  if (report.rfind("\xEF\xBB\xBF", 0) == 0) report.erase(0, 3);
  if (report.empty()) return m;
  struct Line {
    std::string text;
    bool ended;  // by LF
  };
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = report.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back({report.substr(start, at - start), true});
  if (start < report.size()) lines.push_back({report.substr(start), false});
  std::size_t longest = 0;
  std::optional<std::size_t> firstBlank;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i].text;
    if (lines[i].ended && !line.empty() && line.back() == '\r') line.pop_back();
    const auto bad = [&](std::size_t k) {
      m.badLine = k + 1;
      return m;
    };
    // After a blank line only blank lines may come: the blank one is
    // wrong, unless the line goes wrong first with a CR that is no line end.
    if (firstBlank && !line.empty()) return bad(line[0] == '\r' ? i : *firstBlank);
    if (line.find('\r') != std::string::npos || holdsControl(line)) return bad(i);
    if (i == 0) {
      if (line.rfind("##\tOffset\t", 0) != 0 || !lines[i].ended || line.size() > (1u << 20))
        return bad(0);
      const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
      longest = 42 + (columns - 2) * 64;
      continue;
    }
    if (line.empty()) {
      if (!firstBlank) firstBlank = i;
      continue;
    }
    const std::size_t tab = line.find('\t');
    const std::size_t end = tab == std::string::npos ? std::string::npos : line.find('\t', tab + 1);
    std::uint64_t offset = 0;
    if (line.size() > longest || tab == std::string::npos || tab == 0 || tab > 20 ||
        line.find_first_not_of("0123456789") != tab ||
        !digitsValue(line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1),
                     &offset) ||
        (!m.offsets.empty() && offset < m.offsets.back()))
      return bad(i);
    // An offset repeated on the next line (a hunt's report lists one
    // offset once per encoding) is one offset, read once.
    if (m.offsets.empty() || offset != m.offsets.back()) m.offsets.push_back(offset);
  }
  return m;
}

// What a hostile or careless hand makes of a report: a byte order mark, CR
// line ends alone, a NUL, blank lines at the end or inside, the header
// without its line end, a long line. `pick` chooses which, and where.
std::string mangled(std::string report, std::size_t pick) {
  const std::size_t at = report.empty() ? 0 : pick / 8 % report.size();
  switch (pick % 8) {
    case 0:
      return "\xEF\xBB\xBF" + report;
    case 1:
      for (std::size_t k; (k = report.find('\n')) != std::string::npos;) {
        if (k > 0 && report[k - 1] == '\r')
          report.erase(k, 1);
        else
          report[k] = '\r';
      }
      return report;
    case 2:
      report.insert(at, 1, '\0');
      return report;
    case 3:
      return report + (pick & 8 ? "\r\n" : "\n\n");
    case 4:
      report.insert(report.find('\n') + 1, "\r\n");
      return report;
    case 5:
      return report.substr(0, report.find_first_of("\r\n")) + " and junk";
    case 6:
      report.insert(at, std::string(pick / 64 % 400, '5'));
      return report;
    default:
      report.insert(at, 1, '\r');
      return report;
  }
}

std::string text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

SeriesFuzzCase decodeSeriesFuzzInput(const unsigned char* data, std::size_t size) {
  Reader in(data, size);
  SeriesFuzzCase c;
  static const int kWidths[] = {1, 2, 3, 4, 8};
  static const int kAligns[] = {1, 2, 4, 8};
  const std::uint64_t flags = in.take(2);
  ValueFormat& f = c.series.format;
  f.width = kWidths[(flags & 7) % 5];
  f.type = static_cast<ValueType>(((flags >> 3) & 3) % 3);
  if (f.type == ValueType::Float && f.width != 4 && f.width != 8) f.width = 4 << (flags & 1);
  f.order = (flags >> 5) & 1 ? ByteOrder::Big : ByteOrder::Little;
  c.series.align = kAligns[(flags >> 6) & 3];
  const std::size_t files = 1 + ((flags >> 8) & 7) % 6;
  const unsigned withinMode = (flags >> 11) & 3;  // 0, 3: none; 1: a report; 2: any bytes
  const bool mangle = (flags >> 15) & 1;          // a report made hostile (mangled())
  const bool expand = (flags >> 13) & 1;
  const std::uint64_t chunk = in.take(1);
  c.readChunk = chunk == 0 ? SIZE_MAX : chunk * 131;
  std::uint64_t tests[6];
  for (std::size_t k = 0; k < 6; ++k) tests[k] = in.take(3);
  const std::size_t maxSize = growsLarge(data, size, flags) ? kMaxLargeSize : kMaxSmallSize;
  const auto expandedSize = static_cast<std::size_t>(in.take(3) % maxSize);
  std::vector<unsigned char> payload = in.rest();

  // The last quarter of the payload: the changes from file to file, or the
  // bytes of the --within report.
  const std::size_t cut = payload.size() - payload.size() / 4;
  const std::vector<unsigned char> tail(payload.begin() + static_cast<std::ptrdiff_t>(cut),
                                        payload.end());
  payload.resize(cut);
  std::vector<unsigned char> base = payload;
  if (expand) {
    base.resize(expandedSize);
    for (std::size_t i = 0; i < expandedSize; ++i)
      base[i] =
          payload.empty() ? 0 : static_cast<unsigned char>(payload[i % payload.size()] + i / 4096);
  }
  c.files.push_back(base);
  for (std::size_t k = 1; k < files; ++k) {
    std::vector<unsigned char> next = c.files.back();
    for (std::size_t i = 0; i + 2 < tail.size() && !next.empty(); i += 3) {
      const std::size_t at =
          static_cast<std::size_t>(tail[i] | (tail[i + 1] << 8)) * (k + 1) * 7 % next.size();
      next[at] = static_cast<unsigned char>(next[at] + (tail[i + 2] % 5) - 2);
    }
    if (tests[k] & 0x800000)
      next.resize(next.size() - std::min(next.size(), std::size_t{tail.size() % 9}));
    c.files.push_back(next);
  }

  std::size_t shortest = SIZE_MAX;
  for (const auto& file : c.files) shortest = std::min(shortest, file.size());
  const std::size_t width = static_cast<std::size_t>(f.width);
  for (std::size_t k = 0; k < files; ++k) {
    FileTest t;
    const std::uint64_t bits = tests[k];
    t.kind = static_cast<TestKind>(k == 0 ? bits % 2 : bits % 8);
    if (f.type == ValueType::Float && (t.kind == TestKind::UpBy || t.kind == TestKind::DownBy))
      t.kind = TestKind::Changed;
    const std::uint64_t pick = (bits >> 3) & 0xFFFF;
    if (t.kind == TestKind::Equal) {
      // A value the file holds, or a small number.
      t.operand =
          shortest >= width && (bits >> 19) % 4 != 0
              ? rawValueAt(c.files[k].data() + pick % (shortest - width + 1), f.width, f.order)
              : pick & 0xFF;
      if (f.type == ValueType::Float) {
        const bool nan =
            f.width == 4 ? std::isnan(std::bit_cast<float>(static_cast<std::uint32_t>(t.operand)))
                         : std::isnan(std::bit_cast<double>(t.operand));
        if (nan) t.kind = TestKind::Any;
      }
    }
    if (t.kind == TestKind::UpBy || t.kind == TestKind::DownBy) t.operand = pick % 4;
    c.series.tests.push_back(t);
  }

  if (withinMode == 1) {
    c.hasWithin = true;
    c.within = (tail.size() % 2 ? "##\tOffset\tFile1\tFile2\n" : "##\tOffset\tFile1\tFile2\r\n");
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      offset += tail[i] % 7 == 0
                    ? 0u
                    : static_cast<unsigned>(tail[i] % 17);  // now and then an offset twice
      c.within += std::to_string(i + 1) + "\t" + std::to_string(offset) + "\t0\t-1" +
                  (tail.size() % 2 ? "\n" : "\r\n");
    }
    if (mangle) c.within = mangled(c.within, static_cast<std::size_t>(tests[0] ^ tests[1]));
  } else if (withinMode == 2) {
    c.hasWithin = true;
    c.within = "##\tOffset\tFile1\r\n" + text(tail);
  }
  return c;
}

std::string checkSeriesFuzzCase(const SeriesFuzzCase& fuzzCase) {
  // The parser, fed whole and a byte at a time, against the model.
  const ModelList listed = modelList(fuzzCase.within);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, fuzzCase.within.size() + 1}) {
    OffsetListParser parser;
    std::vector<std::uint64_t> offsets;
    bool ok = true;
    for (std::size_t at = 0; at < fuzzCase.within.size() && ok; at += piece)
      ok = parser.feed(fuzzCase.within.data() + at, std::min(piece, fuzzCase.within.size() - at),
                       &offsets);
    if (ok) ok = parser.finish(&offsets);
    if (ok != !listed.badLine)
      return "the --within parser and its model disagree: " + parser.problem();
    if (!ok && parser.problem().rfind("line " + std::to_string(*listed.badLine) + ":", 0) != 0)
      return "the --within parser names another line: " + parser.problem();
    if (ok && offsets != listed.offsets) return "the --within parser read other offsets";
  }

  const std::string expected = modelSeriesReport(fuzzCase.files, fuzzCase.series,
                                                 fuzzCase.hasWithin ? &listed.offsets : nullptr);
  // The plain and the fast scan on the calling thread alone; for one case in
  // four the fast one also on three threads with segments small enough that
  // values straddle them (starting threads costs a small case more than the
  // case itself).
  struct Variant {
    const char* name;
    ScanPath path;
    int threads;
    std::size_t segmentBytes;
  };
  const Variant variants[] = {{"plain", ScanPath::Plain, 1, 0},
                              {"fast", ScanPath::Fast, 1, 0},
                              {"fast, 3 threads", ScanPath::Fast, 3, 61}};
  const bool onThreads = fuzzCase.readChunk % 4 == 0;
  // A large case's segments are larger, so that its hand-overs between
  // threads stay a few dozen (each costs a wake-up more than a small case).
  std::size_t longest = 0;
  for (const auto& file : fuzzCase.files) longest = std::max(longest, file.size());
  for (auto variant : variants) {
    if (variant.threads > 1 && !onThreads) continue;
    if (variant.threads > 1 && longest > kMaxSmallSize) variant.segmentBytes = 8191;
    const ScanPath path = variant.path;
    const std::string name = variant.name;
    MemoryFileAccess access;
    SeriesRequest request;
    request.series = fuzzCase.series;
    for (std::size_t k = 0; k < fuzzCase.files.size(); ++k) {
      std::string file = "f";
      file += std::to_string(k);  // GCC 12 warns wrongly on "f" + std::string
      request.paths.push_back(file);
      access.files[request.paths.back()] = text(fuzzCase.files[k]);
    }
    if (fuzzCase.hasWithin) {
      request.withinPath = "within";
      access.files["within"] = fuzzCase.within;
    }
    request.outputPath = "report";
    access.faults.readChunk = fuzzCase.readChunk;
    NullProgress progress;
    RunOptions options;
    options.path = path;
    options.access = &access;
    options.threads = variant.threads;
    options.segmentBytes = variant.segmentBytes;
    const RunResult result = runSeries(request, progress, options);
    if (access.openInputs != 0 || access.openReports != 0) return name + ": a file was left open";
    if (listed.badLine) {
      if (result.ok()) return name + ": a --within file that is not a report was taken";
      if (result.error().file != "--within report")
        return name + ": wrong failure: " + result.message();
      continue;
    }
    if (!result.ok()) return name + ": failed: " + result.message();
    if (access.files["report"] != expected) return name + ": the report differs from the model";
  }
  return {};
}

}  // namespace vantrel::testing
