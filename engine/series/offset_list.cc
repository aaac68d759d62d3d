#include "engine/series/offset_list.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

constexpr char kHeaderStart[] = "##\tOffset\t";
constexpr std::size_t kHeaderLength = sizeof kHeaderStart - 1;
constexpr std::size_t kMaxDigits = 20;
constexpr std::size_t kReadBytes = 64 * 1024;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool OffsetListParser::fail(const std::string& what) {
  state_ = State::Failed;
  problem_ = "line " + std::to_string(line_) + ": " + what;
  return false;
}

bool OffsetListParser::endOffset(std::vector<std::uint64_t>* offsets) {
  if (digits_ == 0) return fail("the offset is missing");
  if (havePrevious_ && value_ <= previous_) {
    return fail("offset " + std::to_string(value_) + " does not come after " +
                std::to_string(previous_) + " (a report lists offsets in increasing order)");
  }
  havePrevious_ = true;
  previous_ = value_;
  offsets->push_back(value_);
  return true;
}

bool OffsetListParser::feed(const char* data, std::size_t length,
                            std::vector<std::uint64_t>* offsets) {
  for (std::size_t at = 0; at < length; ++at) {
    const char c = data[at];
    switch (state_) {
      case State::Failed:
        return false;
      case State::Header:
        if (headerAt_ < kHeaderLength) {
          if (c != kHeaderStart[headerAt_])
            return fail("not the header of a report (\"##<TAB>Offset<TAB>...\")");
          ++headerAt_;
        } else if (c == '\n') {
          state_ = State::LineStart;
          ++line_;
        }
        break;
      case State::LineStart:
        if (!isDigit(c)) return fail("not a report line (a match number, a TAB, an offset)");
        state_ = State::Number;
        digits_ = 1;
        break;
      case State::Number:
        if (c == '\t') {
          state_ = State::Offset;
          digits_ = 0;
          value_ = 0;
        } else if (!isDigit(c) || ++digits_ > kMaxDigits) {
          return fail("not a report line (a match number, a TAB, an offset)");
        }
        break;
      case State::Offset:
        if (isDigit(c)) {
          const auto d = static_cast<std::uint64_t>(c - '0');
          if (++digits_ > kMaxDigits || value_ > (UINT64_MAX - d) / 10)
            return fail("the offset is too large");
          value_ = value_ * 10 + d;
          break;
        }
        if (c != '\t' && c != '\r' && c != '\n') return fail("the offset is not a number");
        if (!endOffset(offsets)) return false;
        state_ = State::Rest;
        [[fallthrough]];
      case State::Rest:
        if (c == '\n') {
          state_ = State::LineStart;
          ++line_;
        }
        break;
    }
  }
  return state_ != State::Failed;
}

bool OffsetListParser::finish(std::vector<std::uint64_t>* offsets) {
  switch (state_) {
    case State::Failed:
      return false;
    case State::Header:
      // An empty report lists nothing; a header cut short is not one.
      if (headerAt_ != 0 && headerAt_ < kHeaderLength)
        return fail("not the header of a report (\"##<TAB>Offset<TAB>...\")");
      return true;
    case State::Number:
      return fail("the line ends before its offset");
    case State::Offset:
      return endOffset(offsets);
    case State::LineStart:
    case State::Rest:
      return true;
  }
  return true;
}

OffsetListReader::OffsetListReader(InputFile& file) : file_(file) {
  // A piece read completes at most one line per 4 bytes ("1<TAB>0<LF>"),
  // plus the line it began in, plus the last line at the end.
  pending_.reserve(kReadBytes / 4 + 2);
}

bool OffsetListReader::refill(IoFailure* failure) {
  pending_.clear();
  next_ = 0;
  char buffer[kReadBytes];
  while (pending_.empty() && !ended_) {
    std::size_t got = 0;
    if (!file_.read(std::span(reinterpret_cast<unsigned char*>(buffer), sizeof buffer), &got,
                    failure))
      return false;
    const bool ok = got == 0 ? parser_.finish(&pending_) : parser_.feed(buffer, got, &pending_);
    if (got == 0) ended_ = true;
    if (!ok) {
      *failure = {"read", parser_.problem()};
      return false;
    }
  }
  return true;
}

bool OffsetListReader::take(std::uint64_t first, std::size_t count, std::uint64_t* bits,
                            IoFailure* failure) {
  std::memset(bits, 0, (count + 63) / 64 * sizeof bits[0]);
  const std::uint64_t end = first + count;
  for (;;) {
    if (next_ == pending_.size()) {
      if (ended_) return true;
      if (!refill(failure)) return false;
      continue;
    }
    const std::uint64_t offset = pending_[next_];
    if (offset >= end) return true;
    ++next_;
    if (offset < first) continue;
    const std::uint64_t i = offset - first;
    bits[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

bool OffsetListReader::finish(IoFailure* failure) {
  while (!ended_)
    if (!refill(failure)) return false;
  return true;
}

}  // namespace vantrel
