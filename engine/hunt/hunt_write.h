// write: the hunt's value put where the hunt found it, with the checksums
// that guard it kept true; sums: what write would keep; restore: the
// newest backup put back.
//
// write is a plan like a run: planWrite checks everything before the first
// byte changes (the value fits every candidate's encoding; candidates at one
// offset write the same bytes and candidates at different offsets do not
// overlap; the file still holds the hunt's last values there; every
// checksum over the written bytes is understood), then carryOutWrite puts
// the value and then the checksums, innermost first, into one replacing
// file, with the backup made first.
#ifndef VANTREL_ENGINE_HUNT_HUNT_WRITE_H_
#define VANTREL_ENGINE_HUNT_HUNT_WRITE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_vocabulary.h"
#include "engine/sums/sum_search.h"

namespace vantrel {

// A candidate named on the command line: OFFSET (every encoding left
// there) or OFFSET:ENCODING.
struct NamedCandidate {
  std::uint64_t offset = 0;
  std::optional<Encoding> encoding;
};

// "8182", "0x1ff6", "8182:u16be": nothing, with *problem saying why, for
// any other text.
std::optional<NamedCandidate> parseNamedCandidate(const std::string& text, std::string* problem);

// More candidates than this are not written without naming them: a hunt
// that has not narrowed down yet.
inline constexpr std::uint64_t kMostWrites = 64;

struct WriteRequest {
  std::string value;                  // VALUE as typed
  std::vector<NamedCandidate> named;  // empty: every candidate left
  std::string file;                   // empty: the snapshot of the last step
  bool noSums = false;                // write even where a checksum is not understood
};

struct PlannedWrite {
  std::uint64_t offset = 0;
  Encoding encoding = Encoding::U8;  // the first of the candidates at the offset
  EncodingSet encodings = 0;         // every candidate written there
  int width = 1;                     // up to the end of the last candidate overlapping them
  // What the offset's `width` bytes become: as many bytes, but for a text
  // candidate, whose digits may be more or fewer (the file grows or
  // shrinks by bytes.size() - width).
  std::vector<unsigned char> bytes;
  // Candidates at later offsets inside those bytes, which write the same.
  std::vector<std::pair<std::uint64_t, EncodingSet>> alsoAt;
};

struct WritePlan {
  std::string file;
  std::vector<PlannedWrite> writes;  // in offset order
  // In the order they are rewritten, at their places in the file as
  // written (after any text that grew or shrank before them).
  std::vector<SumScheme> sums;
  // Changes that looked like a checksum this hunt cannot work out, written
  // over only with noSums.
  std::vector<ByteSpan> unknown;
  int versions = 0;  // the versions of the file the search saw, the file itself among them
  std::vector<unsigned char> bytes;  // the file as it is now
};

// Every check of write and sums, changing nothing. `forSums`: the plan of
// sums, which writes nothing and so needs no VALUE (request.value ignored;
// the search covers every candidate's bytes).
HuntResult planWrite(Hunt& hunt, const WriteRequest& request, FileAccess& access, bool forSums,
                     WritePlan* plan);

// Carries out a plan: the file replaced whole (a temporary beside it, moved
// over it, its mode kept; a text candidate's digits in place of its old
// ones), the original kept first as FILE.bak unless
// !backup (*backupPath says where). A failure leaves the file as it was and
// no backup.
HuntResult carryOutWrite(const WritePlan& plan, bool backup, FileAccess& access,
                         std::string* backupPath);

// The value at `offset` of the file `in` (which reads at any offset) in
// `encoding`, as a step reads it there: its raw bits (a text's as its
// double's), or nothing where there is none (past the end; for a text
// encoding, no whole number starting there). False, with *failure, where
// the file cannot be read.
[[nodiscard]] bool valueInFile(InputFile& in, std::uint64_t offset, Encoding encoding,
                               std::optional<std::uint64_t>* value, IoFailure* failure);

// Puts the newest backup of `file` back (FILE.bak.N with the highest N, else
// FILE.bak), replacing the file whole, and removes that backup; *fromPath
// says which. Refused where there is none.
HuntResult restoreBackup(const std::string& file, FileAccess& access, std::string* fromPath);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_WRITE_H_
