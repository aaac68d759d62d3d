#include "engine/hunt/hunt_folder.h"

#include <charconv>
#include <system_error>

namespace vantrel {
namespace {

constexpr const char* kMagic = "vantrel-hunt folder";

std::string escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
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
    if (i + 2 >= text.size()) return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return false;
    *out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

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

template <typename T>
bool number(const std::string& text, T* out, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string hex(std::uint64_t v) {
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
  return std::string(text, end);
}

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
    out += '\n';
  }
  return out;
}

bool parseFolderText(const std::string& text, FolderState* state, std::string* problem) {
  const std::vector<std::string> lines = split(text, '\n');
  auto bad = [&](const std::string& why) {
    *problem = why;
    return false;
  };
  if (lines.empty() || lines[0] != kMagic) return bad("its hunt.txt is not a hunt's");
  FolderState s;
  bool version = false, encodings = false, align = false;
  int folderVersion = 0;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) continue;
    const std::vector<std::string> f = split(lines[k], '\t');
    const std::string where = "line " + std::to_string(k + 1) + " of its hunt.txt";
    if (f[0] == "version") {
      int v = 0;
      if (f.size() != 2 || !number(f[1], &v)) return bad(where + " is damaged");
      if (v != 1 && v != kFolderVersion)
        return bad("it is a hunt of version " + f[1] + ", which this program does not read");
      version = true;
      folderVersion = v;
    } else if (f[0] == "encodings") {
      std::string why;
      const auto set = f.size() == 2 ? parseEncodings(f[1], &why) : std::nullopt;
      if (!set || *set == 0) return bad(where + " is damaged");
      s.encodings = *set;
      encodings = true;
    } else if (f[0] == "align") {
      if (f.size() != 2 || !number(f[1], &s.align) ||
          (s.align != 1 && s.align != 2 && s.align != 4 && s.align != 8))
        return bad(where + " is damaged");
      align = true;
    } else if (f[0] == "keep" && folderVersion >= 2) {
      if (f.size() != 2 || !number(f[1], &s.keepBytes)) return bad(where + " is damaged");
    } else if (f[0] == "step") {
      if (!version) return bad("its hunt.txt has no version");
      StepState st;
      if (f.size() != 14) return bad(where + " is damaged");
      const std::vector<std::string> counts = split(f[10], ','), hashes = split(f[11], ',');
      bool ok = number(f[1], &st.info.number) && number(f[3], &st.layout, 16) &&
                number(f[4], &st.limit) && number(f[5], &st.dataStep) &&
                number(f[6], &st.info.size) && number(f[7], &st.before, 16) &&
                number(f[8], &st.cannotHold, 16) && number(f[9], &st.pastEnd) &&
                counts.size() == kEncodingCount && hashes.size() == kEncodingCount &&
                unescape(f[12], &st.info.test) && unescape(f[13], &st.info.file);
      for (int e = 0; ok && e < kEncodingCount; ++e)
        ok = number(counts[static_cast<std::size_t>(e)], &st.counts[e]) &&
             number(hashes[static_cast<std::size_t>(e)], &st.hashes[e], 16);
      if (f[2] == "all")
        st.kind = StepKind::All;
      else if (f[2] == "dense")
        st.kind = StepKind::Dense;
      else if (f[2] == "list")
        st.kind = StepKind::List;
      else
        ok = false;
      if (ok && st.kind != StepKind::List && (st.dataStep < 1 || st.dataStep > st.info.number))
        ok = false;
      if (!ok || st.info.number != static_cast<int>(s.steps.size()) + 1)
        return bad(where + " is damaged");
      s.steps.push_back(st);
    } else {
      return bad(where + " is not a hunt's");
    }
  }
  if (!version || !encodings || !align) return bad("its hunt.txt is incomplete");
  if (s.steps.empty()) return bad("its hunt.txt has no step");
  // Counts are where the candidates are looked up: an encoding the hunt does
  // not follow has none, and a step of every offset has every offset's.
  for (const StepState& st : s.steps) {
    for (int e = 0; e < kEncodingCount; ++e) {
      const std::uint64_t n = st.counts[e];
      if (n == 0) continue;
      const auto width = static_cast<std::uint64_t>(encodingFormat(static_cast<Encoding>(e)).width);
      const std::uint64_t every =
          st.limit < width ? 0 : (st.limit - width) / static_cast<std::uint64_t>(s.align) + 1;
      if (((s.encodings >> e) & 1) == 0 || n > every || (st.kind == StepKind::All && n != every))
        return bad("the counts of step " + std::to_string(st.info.number) +
                   " in its hunt.txt are damaged");
    }
  }
  *state = std::move(s);
  return true;
}

}  // namespace vantrel
