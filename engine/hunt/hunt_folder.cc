#include "engine/hunt/hunt_folder.h"

#include <charconv>
#include <system_error>

namespace vantrel {
namespace {

constexpr const char* kMagic = "vantrel-hunt folder";

// '%' is escaped too, so that unescape can take each '%' as the start of a code: "5%" followed by
// a TAB becomes "5%25%09".
std::string escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test for control bytes
    // and index kHex below its start.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool unescape(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Two digits must follow: in "%4" i is 0 and the size 2, so the text is refused before
    // anything past its end is read.
    if (i + 2 >= text.size()) return false;
    unsigned value = 0;
    // Parsing may stop early without an error, as in "%4G", so the end is checked as well: both
    // digits must have been used.
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return false;
    *out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// Empty parts are kept and there is at least one part, so f[0] and lines[0] exist even for an
// empty text; "a,,b" gives three parts.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(separator, start);
    parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Takes the whole text or fails: "12x", " 5", "+5" and a number too large for T are all refused,
// the last because from_chars reports it instead of wrapping.
template <typename T>
bool number(const std::string& text, T* out, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string hex(std::uint64_t v) {
  // 64 bits take at most 16 digits, and to_chars writes no terminator.
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
  return std::string(text, end);
}

// parseFolderText compares with these same words; a kind renamed here must be renamed there.
const char* kindName(StepKind kind) {
  switch (kind) {
    case StepKind::All:
      return "all";
    case StepKind::Dense:
      return "dense";
    case StepKind::List:
      return "list";
  }
  return "";
}

// A step's MOVED and SHIFTS: the shifts' counts within what moved.
bool parseShifts(const std::string& moved, const std::string& shifts, StepState* st) {
  if (!number(moved, &st->moved)) return false;
  if (shifts == "-") return true;
  std::uint64_t listed = 0;
  for (const std::string& part : split(shifts, ',')) {
    const std::size_t colon = part.find(':');
    StepShift shift;
    if (colon == std::string::npos || !number(part.substr(0, colon), &shift.by) ||
        !number(part.substr(colon + 1), &shift.count) || shift.by == 0 || shift.count == 0)
      return false;
    listed += shift.count;
    st->shifts.push_back(shift);
  }
  return st->shifts.size() <= kMostShifts && listed <= st->moved;
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

std::string parentFolder(const std::string& path) {
#ifdef _WIN32
  const std::size_t at = path.find_last_of("/\\:");
#else
  const std::size_t at = path.find_last_of('/');
#endif
  if (at == std::string::npos) return ".";
  if (at == 0) return path.substr(0, 1);
#ifdef _WIN32
  // "C:" alone is the drive's current folder; "C:\\" its root.
  if (path[at] == ':') return path.substr(0, at + 1);
  if (at == 2 && path[1] == ':') return path.substr(0, 3);
#endif
  return path.substr(0, at);
}

std::string stepFileName(int step, const char* suffix) {
  return "step-" + std::to_string(step) + "." + suffix;
}

std::string folderText(const FolderState& state) {
  std::string out = std::string(kMagic) + "\n";
  out += "version\t" + std::to_string(kFolderVersion) + "\n";
  out += "encodings\t" + encodingNames(state.encodings, ",") + "\n";
  out += "align\t" + std::to_string(state.align) + "\n";
  out += "keep\t" + std::to_string(state.keepBytes) + "\n";
  for (const StepState& s : state.steps) {
    out += "step\t" + std::to_string(s.info.number) + "\t" + kindName(s.kind) + "\t" +
           hex(s.layout) + "\t" + std::to_string(s.limit) + "\t" + std::to_string(s.dataStep) +
           "\t" + std::to_string(s.info.size) + "\t" + hex(s.before) + "\t" + hex(s.cannotHold) +
           "\t" + std::to_string(s.pastEnd) + "\t";
    for (int e = 0; e < kEncodingCount; ++e) {
      if (e != 0) out += ',';
      out += std::to_string(s.counts[e]);
    }
    out += '\t';
    for (int e = 0; e < kEncodingCount; ++e) {
      if (e != 0) out += ',';
      out += hex(s.hashes[e]);
    }
    out += '\t';
    out += escape(s.info.test);
    out += '\t';
    out += escape(s.info.file);
    out += '\t' + std::to_string(s.moved) + '\t';
    if (s.shifts.empty()) out += '-';
    for (std::size_t k = 0; k < s.shifts.size(); ++k) {
      if (k != 0) out += ',';
      out += std::to_string(s.shifts[k].by) + ':' + std::to_string(s.shifts[k].count);
    }
    out += '\n';
  }
  return out;
}

bool parseFolderText(const std::string& text, FolderState* state, std::string* problem,
                     bool* damaged) {
  const std::vector<std::string> lines = split(text, '\n');
  bool isDamaged = false;
  auto bad = [&](const std::string& why) {
    *problem = why;
    return false;
  };
  // What a program that wrote this folder never writes: the file is
  // damaged (by hand, a disk, another program), and says where.
  auto broken = [&](const std::string& why) {
    isDamaged = true;
    if (damaged) *damaged = true;
    return bad(why);
  };
  if (damaged) *damaged = false;
  if (lines.empty() || lines[0] != kMagic) return bad("its hunt.txt is not a hunt's");
  FolderState s;
  bool version = false, encodings = false, align = false;
  int folderVersion = 0;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) {
      // Only the line end of the last line.
      if (k + 1 != lines.size()) return broken("line " + std::to_string(k + 1) + " is empty");
      continue;
    }
    const std::vector<std::string> f = split(lines[k], '\t');
    const std::string where = "line " + std::to_string(k + 1);
    if (f[0] == "version") {
      int v = 0;
      if (version || f.size() != 2 || !number(f[1], &v)) return broken(where + ": the version");
      if (v < 1 || v > kFolderVersion)
        return bad("it is a hunt of version " + f[1] + ", which this program does not read");
      version = true;
      folderVersion = v;
    } else if (f[0] == "encodings") {
      std::string why;
      const auto set = f.size() == 2 ? parseEncodings(f[1], &why, false) : std::nullopt;
      if (encodings || !set || *set == 0 || !s.steps.empty())
        return broken(where + ": the encodings");
      s.encodings = *set;
      encodings = true;
    } else if (f[0] == "align") {
      if (align || f.size() != 2 || !number(f[1], &s.align) ||
          (s.align != 1 && s.align != 2 && s.align != 4 && s.align != 8) || !s.steps.empty())
        return broken(where + ": the alignment");
      align = true;
    } else if (f[0] == "keep" && folderVersion >= 2) {
      if (f.size() != 2 || !number(f[1], &s.keepBytes) || !s.steps.empty())
        return broken(where + ": the kept snapshots' budget");
    } else if (f[0] == "step") {
      if (!version || !encodings || !align)
        return broken(where + ": a step before the hunt's version, encodings and alignment");
      StepState st;
      const std::size_t fields = folderVersion >= 3 ? 16 : 14;
      if (f.size() != fields)
        return broken(where + ": a step has " + std::to_string(fields - 1) + " fields");
      const std::vector<std::string> counts = split(f[10], ','), hashes = split(f[11], ',');
      const int number1 = static_cast<int>(s.steps.size()) + 1;
      const std::string which = where + ": step " + std::to_string(number1) + "'s ";
      if (!number(f[1], &st.info.number) || st.info.number != number1)
        return broken(where + ": the step's number (step " + std::to_string(number1) +
                      " comes next)");
      if (f[2] == "all")
        st.kind = StepKind::All;
      else if (f[2] == "dense")
        st.kind = StepKind::Dense;
      else if (f[2] == "list")
        st.kind = StepKind::List;
      else
        return broken(which + "kind");
      if (!number(f[3], &st.layout, 16) || (st.layout & ~s.encodings) != 0 ||
          (st.layout & kTextEncodings) != 0 || (st.kind == StepKind::Dense) != (st.layout != 0))
        return broken(which + "layout");
      if (!number(f[4], &st.limit) || !number(f[6], &st.info.size)) return broken(which + "sizes");
      if (!number(f[5], &st.dataStep)) return broken(which + "data step");
      if (!number(f[7], &st.before, 16) || !number(f[8], &st.cannotHold, 16) ||
          (st.before & ~s.encodings) != 0 || (st.cannotHold & ~s.encodings) != 0)
        return broken(which + "encodings before it or dropped");
      if (!number(f[9], &st.pastEnd)) return broken(which + "count past the end");
      // (Versions before 4 knew the fixed-width encodings only.)
      const std::size_t listed =
          folderVersion >= 4 ? kEncodingCount : static_cast<std::size_t>(kFixedEncodingCount);
      if (counts.size() != listed || hashes.size() != listed) return broken(which + "counts");
      for (int e = 0; e < static_cast<int>(listed); ++e) {
        const auto at = static_cast<std::size_t>(e);
        if (!number(counts[at], &st.counts[e])) return broken(which + "counts");
        if (!number(hashes[at], &st.hashes[e], 16)) return broken(which + "hashes");
      }
      if (!unescape(f[12], &st.info.test) || !unescape(f[13], &st.info.file) ||
          st.info.file.empty())
        return broken(which + "test or file");
      std::string why;
      const auto test = parseHuntTest(st.info.test, &why);
      if (!test || stepTestFit(test->kind, number1 == 1) != StepTestFit::Fits)
        return broken(which + "test");
      if (folderVersion >= 3 && !parseShifts(f[14], f[15], &st)) return broken(which + "moves");
      s.steps.push_back(st);
    } else {
      return s.steps.empty() && !version
                 ? bad("line " + std::to_string(k + 1) + " of its hunt.txt is not a hunt's")
                 : broken(where + ": not a line of a hunt");
    }
  }
  (void)isDamaged;
  if (!version) return bad("its hunt.txt has no version");
  if (!encodings || !align) return broken("it has no encodings or no alignment");
  if (s.steps.empty()) return broken("it has no step");
  // Each step against the hunt and the step before it, as a step writes
  // them: the candidates are looked up by these numbers, so none may point
  // past what the files can hold.
  for (std::size_t k = 0; k < s.steps.size(); ++k) {
    const StepState& st = s.steps[k];
    const StepState* previous = k == 0 ? nullptr : &s.steps[k - 1];
    const std::string which = "step " + std::to_string(st.info.number) + "'s ";
    EncodingSet had = s.encodings;
    if (previous) {
      had = 0;
      for (int e = 0; e < kEncodingCount; ++e)
        if (previous->counts[e] != 0) had |= EncodingSet{1} << e;
    }
    if (st.before != (previous ? had : 0)) return broken(which + "encodings before it");
    if ((st.cannotHold & ~had) != 0 || (st.layout & ~had) != 0)
      return broken(which + "encodings dropped or laid out");
    const std::uint64_t limit = previous ? std::min(st.info.size, previous->limit) : st.info.size;
    if (st.limit != limit) return broken(which + "sizes");
    if (st.kind == StepKind::List ? st.dataStep != 0
                                  : st.dataStep < 1 || st.dataStep > st.info.number)
      return broken(which + "data step");
    if (st.kind != StepKind::List) {
      const StepState& data = s.steps[static_cast<std::size_t>(st.dataStep - 1)];
      if (data.kind == StepKind::List || data.dataStep != data.info.number || data.limit < st.limit)
        return broken(which + "data step");
    }
    std::uint64_t total = 0, previousTotal = 0;
    for (int e = 0; e < kEncodingCount; ++e) {
      const std::uint64_t n = st.counts[e];
      total += n;
      if (previous) previousTotal += previous->counts[e];
      if (n == 0) continue;
      // A text number takes a character at least, anywhere in the snapshot
      // (it may have moved past the limit), and is kept in a list whatever
      // the step's kind.
      const bool isText = isTextEncoding(static_cast<Encoding>(e));
      const auto width = static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e)));
      const std::uint64_t every =
          isText             ? st.info.size
          : st.limit < width ? 0
                             : (st.limit - width) / static_cast<std::uint64_t>(s.align) + 1;
      const bool in = ((had >> e) & 1) != 0 && ((st.cannotHold >> e) & 1) == 0 &&
                      (isText || st.kind != StepKind::Dense || ((st.layout >> e) & 1) != 0);
      if (!in || n > every || (!isText && st.kind == StepKind::All && n != every) ||
          (previous && n > previous->counts[e]))
        return broken("the counts of step " + std::to_string(st.info.number) +
                      " are more than it can have");
    }
    if (previous && st.pastEnd > previousTotal) return broken(which + "count past the end");
    if (previous && st.kind == StepKind::All) return broken(which + "kind");
    if (st.moved > total) return broken(which + "moves");
  }
  *state = std::move(s);
  return true;
}

}  // namespace vantrel
