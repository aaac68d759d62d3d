// The offsets an earlier report lists, read as a stream: the Offset column of
// any report Vantrel writes (a pair's or a series').
//
// A report is empty, or a header line that begins "##<TAB>Offset<TAB>" and
// then one line per match that begins with the match number, a TAB and the
// offset (both plain decimal), after which the line's other columns are
// passed over. The offsets must not go down from line to line; an offset on
// consecutive lines (a hunt's report lists it once per encoding) is handed
// out once. Every line ends
// in LF or CR LF (the last may end without one, except the header); blank
// lines may end the report, and a UTF-8 byte order mark begin it (what a
// spreadsheet saves). A line holds text: no NUL, no other control character
// but TAB, and no more bytes than any report's line has (the header's
// columns tell how many). Anything else is refused, with the number of the
// first line that is wrong, as soon as its byte is read.
#ifndef VANTREL_ENGINE_SERIES_OFFSET_LIST_H_
#define VANTREL_ENGINE_SERIES_OFFSET_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/file_access.h"

namespace vantrel {

// Takes the report's bytes in pieces of any size, split anywhere, and holds
// only the line being read. After a failure it takes nothing more.
class OffsetListParser {
 public:
  // Appends the offsets of the lines that `data` completes (and of the last
  // line, once finish() is called) to *offsets. False once the report is
  // refused; problem() says why.
  [[nodiscard]] bool feed(const char* data, std::size_t length,
                          std::vector<std::uint64_t>* offsets);
  // The end of the report: a last line without a line end is taken too.
  [[nodiscard]] bool finish(std::vector<std::uint64_t>* offsets);

  // "line 3: ..." once refused.
  const std::string& problem() const { return problem_; }

 private:
  enum class State {
    Mark,        // the byte order mark, if any
    Header,      // the header's beginning, "##<TAB>Offset<TAB>"
    HeaderRest,  // the header's columns
    LineStart,
    Number,
    Offset,
    Rest,   // the columns after the offset
    Blank,  // after a blank line: only blank lines may follow
    Failed
  };

  bool fail(const std::string& what);
  bool failAt(std::uint64_t line, const std::string& what);
  bool endOffset(std::vector<std::uint64_t>* offsets);
  // Ends the line, in the state that comes next.
  void endLine(State next);

  State state_ = State::Mark;
  bool afterCr_ = false;  // the last byte was a CR: only LF may come
  std::uint64_t line_ = 1;
  std::uint64_t firstBlank_ = 0;  // the first of the blank lines that end the report so far
  std::size_t markAt_ = 0;        // bytes of the byte order mark matched
  std::size_t headerAt_ = 0;      // bytes of the header's beginning matched
  std::size_t lineBytes_ = 0;     // bytes of the line so far, its line end not counted
  std::size_t columns_ = 0;       // the header's columns
  std::size_t longestLine_ = 0;
  std::size_t digits_ = 0;
  std::uint64_t value_ = 0;
  bool havePrevious_ = false;
  std::uint64_t previous_ = 0;
  std::string problem_;
};

// The offsets of a report on an open input, handed out in order, a block of
// the file at a time: memory stays small whatever the report's length.
class OffsetListReader {
 public:
  // Allocates all it will need, here.
  explicit OffsetListReader(InputFile& file);

  // Sets bit i of `bits` (count bits, zeroed first) for every listed offset
  // first + i below first + count, and passes over any listed offset below
  // `first`. Offsets must be asked for in increasing ranges. False on a read
  // error or a refused report, with *failure filled.
  [[nodiscard]] bool take(std::uint64_t first, std::size_t count, std::uint64_t* bits,
                          IoFailure* failure);
  // Reads the rest of the report, so that one that goes wrong past the
  // offsets asked for is refused too, and then tells whether the file
  // changed while it was read (a file that ends before its measured size,
  // or goes past it, is refused as soon as that shows: a report cut short
  // is not taken for one with fewer lines). False as take().
  [[nodiscard]] bool finish(IoFailure* failure);

 private:
  // Refills pending_ from the file; false on a failure.
  bool refill(IoFailure* failure);

  InputFile& file_;
  OffsetListParser parser_;
  std::vector<std::uint64_t> pending_;
  std::size_t next_ = 0;
  std::uint64_t read_ = 0;  // bytes read so far
  bool ended_ = false;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_OFFSET_LIST_H_
