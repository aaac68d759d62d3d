// The encodings' table, their names and the one rule of which tests a step
// may take. The tests' numbers are read in hunt_tests.cc, which shares its
// reading of a typed number with the tests' compiling.
#include "engine/hunt/hunt_vocabulary.h"

#include "engine/text/value_text.h"

namespace vantrel {
namespace {

struct EncodingInfo {
  const char* name;
  ValueFormat format;
};

constexpr ByteOrder L = ByteOrder::Little;
constexpr ByteOrder B = ByteOrder::Big;
constexpr ValueType U = ValueType::Unsigned;
constexpr ValueType S = ValueType::Signed;
constexpr ValueType F = ValueType::Float;

constexpr EncodingInfo kEncodings[kEncodingCount] = {
    {"u8", {1, U, L}},    {"i8", {1, S, L}},    {"u16le", {2, U, L}}, {"u16be", {2, U, B}},
    {"i16le", {2, S, L}}, {"i16be", {2, S, B}}, {"u24le", {3, U, L}}, {"u24be", {3, U, B}},
    {"i24le", {3, S, L}}, {"i24be", {3, S, B}}, {"u32le", {4, U, L}}, {"u32be", {4, U, B}},
    {"i32le", {4, S, L}}, {"i32be", {4, S, B}}, {"u64le", {8, U, L}}, {"u64be", {8, U, B}},
    {"i64le", {8, S, L}}, {"i64be", {8, S, B}}, {"f32le", {4, F, L}}, {"f32be", {4, F, B}},
    {"f64le", {8, F, L}}, {"f64be", {8, F, B}}, {"text", {8, F, L}},  {"text16le", {8, F, L}},
};

std::string quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

const char* encodingName(Encoding encoding) { return kEncodings[static_cast<int>(encoding)].name; }

ValueFormat encodingFormat(Encoding encoding) {
  return kEncodings[static_cast<int>(encoding)].format;
}

std::optional<EncodingSet> parseEncodings(const std::string& text, std::string* problem,
                                          bool textGroup) {
  EncodingSet set = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string name =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name == "all") {
      set |= kAllEncodings;
    } else if (name == "int") {
      for (int e = 0; e < kEncodingCount; ++e)
        if (kEncodings[e].format.type != ValueType::Float) set |= EncodingSet{1} << e;
    } else if (name == "float") {
      for (int e = 0; e < kFixedEncodingCount; ++e)
        if (kEncodings[e].format.type == ValueType::Float) set |= EncodingSet{1} << e;
    } else if (name == "text" && textGroup) {
      set |= kTextEncodings;
    } else {
      int found = -1;
      for (int e = 0; e < kEncodingCount; ++e)
        if (name == kEncodings[e].name) found = e;
      if (found < 0) {
        if (problem == nullptr) return std::nullopt;
        *problem = name.empty() ? "an empty name in the list of encodings"
                                : quote(name) +
                                      " is not an encoding (u8, i8, u16le ... f64be, text, "
                                      "text16le, or all, int, float, text)";
        return std::nullopt;
      }
      set |= EncodingSet{1} << found;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return set;
}

std::string encodingNames(EncodingSet set, const char* separator) {
  std::string out;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (((set >> e) & 1) == 0) continue;
    if (!out.empty()) out += separator;
    out += kEncodings[e].name;
  }
  return out;
}

bool isRelationTest(const HuntTestKind kind) {
  return kind != HuntTestKind::Any && kind != HuntTestKind::Number && kind != HuntTestKind::Range;
}

StepTestFit stepTestFit(HuntTestKind kind, bool firstStep) {
  if (firstStep && isRelationTest(kind)) return StepTestFit::NeedsPrevious;
  if (!firstStep && kind == HuntTestKind::Any) return StepTestFit::AnyOnlyAtStart;
  return StepTestFit::Fits;
}

std::string valueText(std::uint64_t raw, Encoding encoding) {
  char text[kMaxValueText];
  char* end = formatValue(text, raw, encodingFormat(encoding));
  return std::string(text, end);
}

}  // namespace vantrel
