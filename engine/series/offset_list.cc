#include "engine/series/offset_list.h"

#include <algorithm>
#include <cstring>

#include "engine/io/input_reading.h"

namespace vantrel {
namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr char kHeaderStart[] = "##\tOffset\t";
constexpr std::size_t kHeaderLength = sizeof kHeaderStart - 1;
constexpr std::size_t kMaxDigits = 20;
constexpr std::size_t kReadBytes = 64 * 1024;
// A header of this many bytes names far more files than a run can open.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// Every column after the offset is at most this long, its TAB included:
// more than any value's text.
constexpr std::size_t kMaxColumnBytes = 64;

constexpr const char* kNotHeader = "not the header of a report (\"##<TAB>Offset<TAB>...\")";
constexpr const char* kNotLine = "not a report line (a match number, a TAB, an offset)";
constexpr const char* kLoneCr = "a CR without LF after it (lines end in LF or CR LF)";
constexpr const char* kTooLong = "longer than any line of a report";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// TAB, and everything but the other control characters.
bool isText(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7F);
}

const char* notText(char c) {
  return c == '\0' ? "a NUL byte (a report holds text)"
                   : "a control character (a report holds text)";
}

}  // namespace

bool OffsetListParser::fail(const std::string& what) { return failAt(line_, what); }

bool OffsetListParser::failAt(std::uint64_t line, const std::string& what) {
  state_ = State::Failed;
  problem_ = "line " + std::to_string(line) + ": " + what;
  return false;
}

bool OffsetListParser::endOffset(std::vector<std::uint64_t>* offsets) {
  if (digits_ == 0) return fail("the offset is missing");
  // A report of many encodings (a hunt's) lists one offset on consecutive
  // lines, once per encoding: the offset is one place, taken once.
  if (havePrevious_ && value_ == previous_) return true;
  if (havePrevious_ && value_ < previous_) {
    return fail("offset " + std::to_string(value_) + " does not come after " +
                std::to_string(previous_) + " (a report lists offsets in increasing order)");
  }
  havePrevious_ = true;
  previous_ = value_;
  offsets->push_back(value_);
  return true;
}

void OffsetListParser::endLine(State next) {
  state_ = next;
  ++line_;
  lineBytes_ = 0;
}

bool OffsetListParser::feed(const char* data, std::size_t length,
                            std::vector<std::uint64_t>* offsets) {
  for (std::size_t at = 0; at < length; ++at) {
    const char c = data[at];
    if (state_ == State::Failed) return false;
    // A CR is part of a line end only with the LF after it; the LF then
    // ends the line in whatever state it is in.
    if (afterCr_) {
      if (c != '\n') return fail(kLoneCr);
      afterCr_ = false;
    }
    switch (state_) {
      case State::Failed:
        return false;
      case State::Mark:
        if (c == kMark[markAt_]) {
          if (++markAt_ == kMarkLength) state_ = State::Header;
          break;
        }
        if (markAt_ != 0) return fail(kNotHeader);
        state_ = State::Header;
        [[fallthrough]];
      case State::Header:
        if (c != kHeaderStart[headerAt_]) return fail(kNotHeader);
        ++lineBytes_;
        if (++headerAt_ == kHeaderLength) {
          state_ = State::HeaderRest;
          columns_ = 3;
        }
        break;
      case State::HeaderRest:
        if (c == '\n') {
          longestLine_ = 2 * (kMaxDigits + 1) + (columns_ - 2) * kMaxColumnBytes;
          endLine(State::LineStart);
        } else if (c == '\r') {
          afterCr_ = true;
        } else if (!isText(c)) {
          return fail(notText(c));
        } else {
          if (c == '\t') ++columns_;
          if (++lineBytes_ > kMaxHeaderBytes) return fail(kTooLong);
        }
        break;
      case State::LineStart:
        if (c == '\n') {
          firstBlank_ = line_;
          endLine(State::Blank);
        } else if (c == '\r') {
          afterCr_ = true;
        } else if (!isDigit(c)) {
          return fail(kNotLine);
        } else {
          state_ = State::Number;
          digits_ = 1;
          lineBytes_ = 1;
        }
        break;
      case State::Number:
        ++lineBytes_;
        if (c == '\t') {
          state_ = State::Offset;
          digits_ = 0;
          value_ = 0;
        } else if (c == '\r' || c == '\n') {
          return fail("the line ends before its offset");
        } else if (!isDigit(c) || ++digits_ > kMaxDigits) {
          return fail(kNotLine);
        }
        break;
      case State::Offset:
        if (isDigit(c)) {
          const auto d = static_cast<std::uint64_t>(c - '0');
          if (++digits_ > kMaxDigits || value_ > (UINT64_MAX - d) / 10)
            return fail("the offset is too large");
          value_ = value_ * 10 + d;
          ++lineBytes_;
          break;
        }
        if (c != '\t' && c != '\r' && c != '\n') return fail("the offset is not a number");
        if (!endOffset(offsets)) return false;
        state_ = State::Rest;
        [[fallthrough]];
      case State::Rest:
        if (c == '\n') {
          endLine(State::LineStart);
        } else if (c == '\r') {
          afterCr_ = true;
        } else if (!isText(c)) {
          return fail(notText(c));
        } else if (++lineBytes_ > longestLine_) {
          return fail(kTooLong);
        }
        break;
      case State::Blank:
        if (c == '\n') {
          endLine(State::Blank);
        } else if (c == '\r') {
          afterCr_ = true;
        } else {
          // The blank line is what is wrong: blank lines may only end a report.
          return failAt(firstBlank_, std::string(kNotLine) + ": blank lines may only end a report");
        }
        break;
    }
  }
  return state_ != State::Failed;
}

bool OffsetListParser::finish(std::vector<std::uint64_t>* offsets) {
  if (state_ == State::Failed) return false;
  if (afterCr_) return fail(kLoneCr);
  switch (state_) {
    case State::Failed:
      return false;
    case State::Mark:
      // An empty report lists nothing; a mark cut short is not one.
      if (markAt_ != 0) return fail(kNotHeader);
      return true;
    case State::Header:
      // Nothing after the mark is empty too; a header cut short is not one.
      if (headerAt_ != 0) return fail(kNotHeader);
      return true;
    case State::HeaderRest:
      return fail("the header line does not end");
    case State::Number:
      return fail("the line ends before its offset");
    case State::Offset:
      return endOffset(offsets);
    case State::LineStart:
    case State::Rest:
    case State::Blank:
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
    read_ += got;
    // A file that ends before its size, or goes past it, changed while it
    // was read; its lines are not to be trusted, nor blamed.
    if (!file_.isStream() && (got == 0 ? read_ < file_.size() : read_ > file_.size())) {
      *failure = {"read", got == 0 ? kShrankReason : kGrewReason};
      return false;
    }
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
  return file_.unchanged(failure);
}

}  // namespace vantrel
