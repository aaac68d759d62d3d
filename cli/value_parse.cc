/*
 * Reads numbers from argument text and returns their bits in the value's width, or one line saying
 * why not. parseValue picks parseFloat or parseInteger by type; parseInteger takes off the sign,
 * leaves the magnitude to parseCount and then checks it against the type's range. A parser must
 * consume the whole text, so trailing characters are refused. looksLikeNumber judges only how the
 * text begins, and accepts text that the parsers may still refuse.
 */
#include "cli/value_parse.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

#include "cli/command_line.h"

namespace vantrel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` starts with `word`, in any case.
bool startsWithWord(const std::string& text, std::size_t at, const char* word) {
  // Only the text is lowered, so `word` must be given in lower case.
  for (std::size_t k = 0; word[k]; ++k) {
    if (at + k >= text.size()) return false;
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

bool isHex(const std::string& text, std::size_t at) {
  // A bare "0x" counts as hex too; parseCount then finds no digits after it and refuses it.
  return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

const char* typeName(ValueType type) {
  switch (type) {
    case ValueType::Unsigned:
      return "unsigned";
    case ValueType::Signed:
      return "signed";
    case ValueType::Float:
      return "float";
  }
  return "";
}

std::optional<std::uint64_t> parseFloat(const std::string& text, int width, std::string* problem) {
  // One sign, which from_chars takes only as a minus.
  const std::size_t signs = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Tested before from_chars, which would read only the 0 of "0x10" and leave a vaguer message.
  if (isHex(text, signs)) {
    *problem = quoted(text) + ": 0x hex is for integer values, not --float";
    return std::nullopt;
  }
  const char* first = text.data() + (signs && text[0] == '+' ? 1 : 0);
  const char* const last = text.data() + text.size();
  // After a skipped plus, from_chars would accept the minus in "+-5"; this catches it.
  const bool doubleSign = first != text.data() && first != last && (*first == '+' || *first == '-');
  std::uint64_t raw = 0;
  bool nan = false;
  std::from_chars_result r{};
  if (width == 4) {
    float f = 0;
    r = std::from_chars(first, last, f);
    nan = std::isnan(f);
    // Going through 32 bits leaves the upper half of raw zero.
    raw = std::bit_cast<std::uint32_t>(f);
  } else {
    double d = 0;
    r = std::from_chars(first, last, d);
    nan = std::isnan(d);
    raw = std::bit_cast<std::uint64_t>(d);
  }
  // Malformed text is tested before range, so at width 4 "1e99" does not fit but "1e99z" is not a
  // number.
  if (first == last || doubleSign || r.ptr != last ||
      (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    *problem = quoted(text) + ": not a number";
    return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) {
    *problem = quoted(text) + ": does not fit a " + std::to_string(width) + "-byte float";
    return std::nullopt;
  }
  if (nan) {
    *problem = quoted(text) + ": nan equals no value (use any)";
    return std::nullopt;
  }
  return raw;
}

std::optional<std::uint64_t> parseInteger(const std::string& text, const ValueFormat& format,
                                          TypeOptions options, std::string* problem) {
  const bool negative = !text.empty() && text[0] == '-';
  const bool sign = negative || (!text.empty() && text[0] == '+');
  const std::string digits = sign ? text.substr(1) : text;
  bool outOfRange = false;
  std::optional<std::uint64_t> magnitude;
  // parseCount takes a plus of its own, so without this test "++5" and "-+5" would pass.
  if (!digits.empty() && digits[0] != '+') magnitude = parseCount(digits, &outOfRange);
  const int bits = 8 * format.width;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  // For width 1 the signed range is -128 to 127. Subtracting 1 after the negation keeps width 8
  // free of overflow.
  const std::string range = format.type == ValueType::Unsigned
                                ? "0 to " + std::to_string(mask)
                                : std::to_string(-static_cast<std::int64_t>((mask >> 1)) - 1) +
                                      " to " + std::to_string(mask >> 1);
  const std::string fit = quoted(text) + ": does not fit a " + std::to_string(format.width) +
                          "-byte " + typeName(format.type) + " value (" + range + ")";
  const bool hints = options == TypeOptions::SignedAndFloat;
  if (!magnitude) {
    if (outOfRange) {
      *problem = fit;
    } else if (hints && digits.find_first_of(".eE") != std::string::npos &&
               digits.find_first_of("0123456789") != std::string::npos &&
               digits.find_first_of("xX") == std::string::npos) {
      *problem = quoted(text) + ": a fraction or an exponent needs --float";
    } else {
      *problem = quoted(text) + ": not a number (decimal, or hex with 0x)";
    }
    return std::nullopt;
  }
  if (negative && format.type == ValueType::Unsigned) {
    *problem = hints ? quoted(text) + ": a negative number needs --signed or --float" : fit;
    return std::nullopt;
  }
  // Two's complement reaches one further below zero: at width 1, signed, a magnitude of 128 is
  // accepted with a minus and 127 is the most without.
  const std::uint64_t top = format.type == ValueType::Unsigned ? mask
                            : negative                         ? (mask >> 1) + 1
                                                               : mask >> 1;
  if (*magnitude > top) {
    *problem = fit;
    return std::nullopt;
  }
  // Unsigned subtraction wraps and the mask keeps the value's own bits: -2 at width 1 becomes 254.
  return (negative ? 0 - *magnitude : *magnitude) & mask;
}

}  // namespace

std::optional<std::uint64_t> parseCount(const std::string& text, bool* outOfRange) {
  std::size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
  int base = 10;
  if (isHex(text, at)) {
    at += 2;
    base = 16;
  }
  const char* first = text.data() + at;
  const char* const last = text.data() + text.size();
  if (first == last || *first == '+' || *first == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, base);
  // Too large only if the digits run to the end; otherwise it is malformed. The flag is never
  // cleared here, so the caller must set it to false first.
  if (ec == std::errc::result_out_of_range && end == last) {
    *outOfRange = true;
    return std::nullopt;
  }
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

bool looksLikeNumber(const std::string& text, ValueType type) {
  if (text.empty()) return false;
  const char c = text[0];
  // A sign or point is enough, even alone, so "+" is later refused as a bad number, not as an
  // unknown word.
  if (isDigit(c) || c == '-' || c == '+' || c == '.') return true;
  return type == ValueType::Float &&
         (startsWithWord(text, 0, "inf") || startsWithWord(text, 0, "nan"));
}

std::optional<std::uint64_t> parseValue(const std::string& text, const ValueFormat& format,
                                        TypeOptions options, std::string* problem) {
  if (format.type == ValueType::Float) return parseFloat(text, format.width, problem);
  return parseInteger(text, format, options, problem);
}

std::optional<std::uint32_t> parseTestValue(const std::string& text, int width,
                                            std::string* problem) {
  const auto value =
      parseValue(text, ValueFormat{width, ValueType::Unsigned}, TypeOptions::None, problem);
  if (!value) return std::nullopt;
  // Nothing is lost in the cast while width is at most 4, since parseInteger has already held the
  // value to that many bytes.
  return static_cast<std::uint32_t>(*value);
}

}  // namespace vantrel
