// Gathers the report's formatted texts into the pieces a background writer
// writes, so that a report file takes equal, aligned writes and a stream
// takes long texts as they were made.
#ifndef VANTREL_ENGINE_PIPELINE_REPORT_GATHERER_H_
#define VANTREL_ENGINE_PIPELINE_REPORT_GATHERER_H_

#include <atomic>
#include <cstddef>
#include <memory>

#include "engine/io/file_access.h"
#include "engine/pipeline/background_writer.h"

namespace vantrel {

// Where the texts a written piece no longer needs go back to.
class TextReturn {
 public:
  // Called on the writer's thread as soon as the piece is written (or on the
  // gathering thread, where pieces are written as they are handed over),
  // holding no lock of the caller's: texts come back while the gathering
  // thread waits for the next one.
  virtual void giveBack(const int* texts, std::size_t count) = 0;

 protected:
  ~TextReturn() = default;
};

// Pieces of `pieceBytes` (the last one shorter). For a report that prefers
// equal pieces (a file) every write but the last is as long as that and
// starts at a multiple of it: the page cache takes such writes in large
// pages. A short text is copied into the piece; a text at least kDirectText
// long is not: the piece points into it, holds it (at most `mostHeld` texts
// at once) and gives it back once the piece is written. For a stream, a
// piece ends after each long text, so that sparse lines reach it in large
// writes and long texts as they were made. A short report is one piece.
//
// The constructor allocates every buffer (and throws std::bad_alloc when it
// cannot). One thread gathers; nothing here takes a lock but the writer's.
class ReportGatherer {
 public:
  static constexpr std::size_t kDirectText = 64 * 1024;

  ReportGatherer(std::size_t pieceBytes, std::size_t mostHeld);
  ~ReportGatherer();
  ReportGatherer(const ReportGatherer&) = delete;
  ReportGatherer& operator=(const ReportGatherer&) = delete;

  // Starts a pass that hands its pieces to `writer` and its held texts back
  // to `texts`. Both must outlive the pass.
  void begin(BackgroundWriter& writer, bool equalPieces, TextReturn& texts);
  // Adds `length` bytes of the text numbered `index`. True when a piece
  // holds the text, which then goes back through TextReturn; false when it
  // was copied and the caller may reuse it at once.
  bool add(const char* text, std::size_t length, int index);
  // Hands over what is gathered, as the last piece: a report of one piece
  // is written on the calling thread and starts no writer.
  void finish();

 private:
  struct Piece;
  void flush(bool last);

  std::size_t pieceBytes_;
  std::size_t mostHeld_;
  std::unique_ptr<Piece[]> pieces_;
  BackgroundWriter* writer_ = nullptr;
  TextReturn* texts_ = nullptr;
  bool equalPieces_ = false;
  bool endPiece_ = false;             // a stream's piece ends before the next text
  std::atomic<std::size_t> held_{0};  // texts held by pieces
  std::size_t current_ = 0;           // the piece being filled
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_REPORT_GATHERER_H_
