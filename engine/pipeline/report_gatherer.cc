#include "engine/pipeline/report_gatherer.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

// Pieces: one being filled while the others are written.
constexpr std::size_t kPieces = 4;
// The largest piece: the parts it can need are a part of each long text it
// holds (at most kMostPieceBytes / kDirectText whole ones and two cut at its
// ends), and a run of copied text before, between and after them.
constexpr std::size_t kMostPieceBytes = 1024 * 1024;
constexpr std::size_t kMostParts = 2 * (kMostPieceBytes / ReportGatherer::kDirectText + 2) + 1;

}  // namespace

// A piece's fields are the gathering thread's but while it is handed over:
// then the writer reads its parts and, once it is written, gives back its
// texts (pieceWritten) before the gathering thread may look at it again.
struct ReportGatherer::Piece final : PieceWritten {
  ReportGatherer* owner = nullptr;
  std::unique_ptr<char[]> buffer;  // where short texts are copied
  std::size_t copied = 0;          // bytes of it in use
  std::size_t bytes = 0;           // bytes of the piece
  ReportPart parts[kMostParts];
  std::size_t partCount = 0;
  int held[kMostParts];  // texts its parts point into
  std::size_t heldCount = 0;
  BackgroundWriter::Ticket ticket = 0;
  bool handedOver = false;  // and not yet seen written

  void pieceWritten() override {
    if (heldCount == 0) return;
    owner->texts_->giveBack(held, heldCount);
    owner->held_.fetch_sub(heldCount, std::memory_order_relaxed);
    heldCount = 0;
  }
};

ReportGatherer::ReportGatherer(std::size_t pieceBytes, std::size_t mostHeld)
    : pieceBytes_(std::clamp<std::size_t>(pieceBytes, 1, kMostPieceBytes)),
      mostHeld_(mostHeld),
      pieces_(new Piece[kPieces]) {
  for (std::size_t k = 0; k < kPieces; ++k) {
    pieces_[k].owner = this;
    pieces_[k].buffer.reset(new char[pieceBytes_]);
  }
}

ReportGatherer::~ReportGatherer() = default;

void ReportGatherer::begin(BackgroundWriter& writer, bool equalPieces, TextReturn& texts) {
  writer_ = &writer;
  texts_ = &texts;
  equalPieces_ = equalPieces;
  endPiece_ = false;
}

// `last`: nothing follows, so that a report made of one piece is written on
// the calling thread and starts no writer.
void ReportGatherer::flush(bool last) {
  Piece& piece = pieces_[current_];
  if (piece.bytes == 0) return;
  piece.handedOver = true;
  piece.ticket = writer_->submitParts({piece.parts, piece.partCount}, last, &piece);
  current_ = (current_ + 1) % kPieces;
  Piece& next = pieces_[current_];
  if (next.handedOver) {
    writer_->waitWritten(next.ticket);
    next.handedOver = false;
  }
  next.copied = next.bytes = next.partCount = 0;
}

bool ReportGatherer::add(const char* text, std::size_t length, int index) {
  if (endPiece_) {
    endPiece_ = false;
    flush(false);
  }
  const bool hold = length >= kDirectText && held_.load(std::memory_order_relaxed) < mostHeld_;
  for (std::size_t left = length; left != 0;) {
    if (pieces_[current_].bytes == pieceBytes_ || pieces_[current_].partCount == kMostParts)
      flush(false);
    Piece& piece = pieces_[current_];
    const std::size_t n = std::min(left, pieceBytes_ - piece.bytes);
    if (hold) {
      piece.parts[piece.partCount++] = {text, n};
    } else {
      char* to = piece.buffer.get() + piece.copied;
      std::memcpy(to, text, n);
      ReportPart* before = piece.partCount != 0 ? &piece.parts[piece.partCount - 1] : nullptr;
      if (before != nullptr && before->data + before->length == to)
        before->length += n;
      else
        piece.parts[piece.partCount++] = {to, n};
      piece.copied += n;
    }
    piece.bytes += n;
    text += n;
    left -= n;
  }
  if (!hold) return false;
  // The last piece it reaches gives it back: pieces are written in order.
  Piece& piece = pieces_[current_];
  piece.held[piece.heldCount++] = index;
  held_.fetch_add(1, std::memory_order_relaxed);
  // A stream takes a long text as it was made, in the piece it ends; the
  // piece is handed over when the next text comes, so that a report of one
  // long text is still written as the last piece, on the calling thread.
  if (!equalPieces_) endPiece_ = true;
  return true;
}

void ReportGatherer::finish() {
  endPiece_ = false;
  flush(true);
}

}  // namespace vantrel
