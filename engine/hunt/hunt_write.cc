// write, sums and restore.
#include "engine/hunt/hunt_write.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/hunt/hunt_set.h"
#include "engine/hunt/text_numbers.h"
#include "engine/io/input_reading.h"
#include "engine/kernels/values.h"
#include "engine/run/run_result.h"

namespace vantrel {
namespace {

// The most versions of the file the search reads (the newest steps' kept
// snapshots, and the file): each is held whole while it runs.
constexpr std::size_t kMostVersions = 8;
// The largest file written without the search, with --no-sums, when it is
// larger than the hunt keeps.
constexpr std::uint64_t kMostUnsearchedBytes = 1ull << 30;

std::string hexText(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string at(std::uint64_t offset) {
  return std::to_string(offset) + " (" + hexText(offset) + ")";
}

std::string quotedFile(const std::string& file) {
  std::string quoted = "\"";
  quoted += printableName(file);
  quoted += '"';
  return quoted;
}

HuntResult refuse(const std::string& why) { return HuntResult::refused(HuntFailure::Request, why); }

void encodeRaw(std::uint64_t raw, const ValueFormat& format, unsigned char* out) {
  for (int k = 0; k < format.width; ++k) {
    const int shift = format.order == ByteOrder::Little ? 8 * k : 8 * (format.width - 1 - k);
    out[k] = static_cast<unsigned char>(raw >> shift);
  }
}

HuntResult readWhole(FileAccess& access, const std::string& file, std::uint64_t most,
                     const std::string& tooLarge, std::vector<unsigned char>* bytes) {
  IoFailure failure;
  std::unique_ptr<InputFile> in = access.openInput(file, &failure);
  if (!in) return HuntResult::failure(file, failure);
  if (in->isStream())
    return refuse(quotedFile(file) + " is not a regular file: write changes only files");
  if (in->size() > most) return refuse(tooLarge);
  bytes->resize(static_cast<std::size_t>(in->size()));
  if (!readFully(*in, *bytes, &failure)) return HuntResult::failure(file, failure);
  return HuntResult::success();
}

// The candidates at `offset`, found by halving: candidates are in offset
// order.
HuntResult candidatesAt(Hunt& hunt, std::uint64_t offset, std::vector<Candidate>* out) {
  std::uint64_t lo = 0, hi = hunt.candidateCount();
  Candidate c;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    HuntResult r = hunt.candidate(mid, &c);
    if (!r.ok()) return r;
    if (c.offset < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (std::uint64_t i = lo; i < hunt.candidateCount(); ++i) {
    HuntResult r = hunt.candidate(i, &c);
    if (!r.ok()) return r;
    if (c.offset != offset) break;
    out->push_back(c);
  }
  return HuntResult::success();
}

TextForm textFormOf(Encoding e) {
  return e == Encoding::Text ? TextForm::Ascii : TextForm::Utf16le;
}

// Where an offset of the file before the writes is after them; false for
// one strictly inside a text that grows or shrinks (its bytes are gone).
bool shiftedOffset(const std::vector<PlannedWrite>& writes, std::uint64_t x, std::uint64_t* out) {
  std::int64_t by = 0;
  for (const PlannedWrite& w : writes) {
    const auto width = static_cast<std::uint64_t>(w.width);
    const auto delta = static_cast<std::int64_t>(w.bytes.size()) - w.width;
    if (delta == 0) continue;
    // (A range that starts at the text's start or ends at its end takes the
    // text in whole.)
    if (x >= w.offset + width) {
      by += delta;
    } else if (x > w.offset && x < w.offset + width) {
      return false;
    }
  }
  *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(x) + by);
  return true;
}

// A checksum's range and field where the writes put them.
bool shiftScheme(const std::vector<PlannedWrite>& writes, SumScheme* scheme) {
  SumScheme shifted = *scheme;
  if (!shiftedOffset(writes, scheme->start, &shifted.start) ||
      !shiftedOffset(writes, scheme->end, &shifted.end) ||
      !shiftedOffset(writes, scheme->place, &shifted.place))
    return false;
  *scheme = shifted;
  return true;
}

}  // namespace

std::optional<NamedCandidate> parseNamedCandidate(const std::string& text, std::string* problem) {
  NamedCandidate named;
  const std::size_t colon = text.find(':');
  const std::string offsetText = text.substr(0, colon);
  const char* first = offsetText.data();
  const char* last = first + offsetText.size();
  int base = 10;
  if (offsetText.size() > 2 && offsetText[0] == '0' &&
      (offsetText[1] == 'x' || offsetText[1] == 'X')) {
    first += 2;
    base = 16;
  }
  const auto [end, ec] = std::from_chars(first, last, named.offset, base);
  if (first == last || *first == '+' || *first == '-' || ec != std::errc() || end != last) {
    *problem = "\"" + text + "\" is not a candidate (OFFSET or OFFSET:ENCODING, decimal or 0x hex)";
    return std::nullopt;
  }
  if (colon != std::string::npos) {
    std::string why;
    const auto set = parseEncodings(text.substr(colon + 1), &why, false);
    if (!set || std::popcount(*set) != 1) {
      *problem = "\"" + text + "\": " + (set ? "one encoding after the offset" : why);
      return std::nullopt;
    }
    named.encoding = static_cast<Encoding>(std::countr_zero(*set));
  }
  return named;
}

HuntResult planWrite(Hunt& hunt, const WriteRequest& request, FileAccess& access, bool forSums,
                     WritePlan* plan) {
  return guardedHuntCall([&]() -> HuntResult {
    *plan = WritePlan{};
    const std::vector<HuntStep>& steps = hunt.steps();
    plan->file = request.file.empty() ? steps.back().file : request.file;
    const std::string file = quotedFile(plan->file);

    // The candidates to write.
    std::vector<Candidate> chosen;
    if (request.named.empty()) {
      const std::uint64_t count = hunt.candidateCount();
      if (count == 0) return refuse("no candidate is left to write");
      if (count > kMostWrites)
        return refuse(std::to_string(count) +
                      " candidates are left: name the ones to write (OFFSET or OFFSET:ENCODING)");
      for (std::uint64_t i = 0; i < count; ++i) {
        Candidate c;
        HuntResult r = hunt.candidate(i, &c);
        if (!r.ok()) return r;
        chosen.push_back(c);
      }
    } else {
      for (const NamedCandidate& named : request.named) {
        std::vector<Candidate> here;
        HuntResult r = candidatesAt(hunt, named.offset, &here);
        if (!r.ok()) return r;
        EncodingSet left = 0;
        for (const Candidate& c : here) left |= setOf(c.encoding);
        std::size_t taken = 0;
        for (const Candidate& c : here)
          if (!named.encoding || c.encoding == *named.encoding) {
            const bool twice = std::any_of(chosen.begin(), chosen.end(), [&](const Candidate& o) {
              return o.offset == c.offset && o.encoding == c.encoding;
            });
            if (!twice) chosen.push_back(c);
            ++taken;
          }
        if (taken == 0)
          return refuse(
              std::to_string(named.offset) +
              (named.encoding ? std::string(":") + encodingName(*named.encoding) : "") +
              " is not a candidate left" +
              (left ? " (at " + at(named.offset) + ": " + encodingNames(left, ", ") + ")" : ""));
      }
      std::sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.encoding < b.encoding;
      });
    }

    // The file, which must still hold the last step's values there.
    const std::uint64_t most = request.noSums && !forSums
                                   ? std::max(hunt.keepBytes(), kMostUnsearchedBytes)
                                   : hunt.keepBytes();
    HuntResult r = readWhole(access, plan->file, most,
                             file + " is larger than the hunt keeps of a snapshot (" +
                                 std::to_string(hunt.keepBytes()) +
                                 " bytes), so its checksums cannot be searched: start the hunt "
                                 "with --keep SIZE, or write with --no-sums",
                             &plan->bytes);
    if (!r.ok()) return r;
    const std::vector<unsigned char>& bytes = plan->bytes;
    std::string moved;
    const int last = static_cast<int>(steps.size());
    const TextView whole{bytes.data(), bytes.size(), true, true};
    // The text candidates' numbers as the file holds them now.
    std::vector<TextNumber> texts(chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const Candidate& c = chosen[k];
      if (!isTextEncoding(c.encoding)) continue;
      std::string now = "no number";
      if (c.offset < bytes.size() &&
          readTextNumber(whole, static_cast<std::size_t>(c.offset), textFormOf(c.encoding),
                         &texts[k]) == TextRead::Number) {
        const auto raw = std::bit_cast<std::uint64_t>(texts[k].value);
        if (raw == c.values.back()) continue;
        now = valueText(raw, c.encoding);
      }
      if (!moved.empty()) moved += "; ";
      moved += "at " + at(c.offset) + " as " + encodingName(c.encoding) + " it is " + now +
               ", step " + std::to_string(last) + " saw " + valueText(c.values.back(), c.encoding);
    }
    for (const Candidate& c : chosen) {
      if (isTextEncoding(c.encoding)) continue;
      const ValueFormat format = encodingFormat(c.encoding);
      const auto width = static_cast<std::uint64_t>(format.width);
      std::string now = "past its end";
      if (c.offset <= bytes.size() && bytes.size() - c.offset >= width) {
        const std::uint64_t raw = rawValueAt(bytes.data() + c.offset, format.width, format.order);
        if (raw == c.values.back()) continue;
        now = valueText(raw, c.encoding);
      }
      if (!moved.empty()) moved += "; ";
      moved += "at " + at(c.offset) + " as " + encodingName(c.encoding) + " it is " + now +
               ", step " + std::to_string(last) + " saw " + valueText(c.values.back(), c.encoding);
    }
    if (!moved.empty())
      return refuse(file + " no longer holds the values of step " + std::to_string(last) + ": " +
                    moved + " (take a new step first)");

    // The value in each candidate's encoding: it must fit, and candidates
    // whose bytes overlap must leave the same bytes (u16le and u32le of 9999
    // do where the next two bytes are 0, u32be at 16 and u24be at 17 do; u16le
    // and u16be do not).
    std::string cannot;
    // A text candidate: its digits replaced whole, alone (a candidate whose
    // bytes overlap it would be cut by the new digits).
    std::vector<PlannedWrite> textWrites;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const Candidate& c = chosen[k];
      if (!isTextEncoding(c.encoding)) continue;
      const std::uint64_t end = c.offset + texts[k].bytes;
      for (std::size_t j = 0; j < chosen.size(); ++j) {
        const Candidate& o = chosen[j];
        const std::uint64_t oEnd =
            o.offset + (isTextEncoding(o.encoding)
                            ? texts[j].bytes
                            : static_cast<std::uint64_t>(encodingFormat(o.encoding).width));
        if (j == k || o.offset >= end || oEnd <= c.offset) continue;
        return refuse("at " + at(c.offset) + ", " + encodingName(c.encoding) + " and " +
                      encodingName(o.encoding) + " at " + std::to_string(o.offset) +
                      " share bytes: name the one to write (" + std::to_string(c.offset) + ":" +
                      encodingName(c.encoding) + ")");
      }
      PlannedWrite w;
      w.offset = c.offset;
      w.encoding = c.encoding;
      w.encodings = setOf(c.encoding);
      w.width = static_cast<int>(texts[k].bytes);
      const auto here = bytes.begin() + static_cast<std::ptrdiff_t>(w.offset);
      w.bytes.assign(here, here + w.width);
      if (!forSums) {
        std::string digits, why;
        if (!textReplacement(texts[k], textFormOf(c.encoding), request.value, &digits, &why)) {
          if (!cannot.empty()) cannot += ", ";
          cannot += std::to_string(c.offset) + ":" + encodingName(c.encoding);
          continue;
        }
        w.bytes.assign(digits.begin(), digits.end());
      }
      textWrites.push_back(std::move(w));
    }
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                [](const Candidate& c) { return isTextEncoding(c.encoding); }),
                 chosen.end());
    for (std::size_t i = 0; i < chosen.size();) {
      std::size_t j = i;
      std::uint64_t end = chosen[i].offset;
      for (; j < chosen.size() && chosen[j].offset < std::max(end, chosen[i].offset + 1); ++j)
        end = std::max(end, chosen[j].offset + static_cast<std::uint64_t>(
                                                   encodingFormat(chosen[j].encoding).width));
      PlannedWrite w;
      w.offset = chosen[i].offset;
      w.encoding = chosen[i].encoding;
      w.width = static_cast<int>(end - w.offset);
      const auto here = bytes.begin() + static_cast<std::ptrdiff_t>(w.offset);
      w.bytes.assign(here, here + w.width);
      for (std::size_t k = i; k < j; ++k) {
        const Encoding e = chosen[k].encoding;
        const ValueFormat format = encodingFormat(e);
        std::vector<unsigned char> effect(here, here + w.width);
        if (!forSums) {
          std::string why;
          const auto value = parseEncodedValue(request.value, e, &why);
          if (!value) {
            if (!cannot.empty()) cannot += ", ";
            cannot += std::to_string(chosen[k].offset) + ":" + encodingName(e);
            continue;
          }
          encodeRaw(*value, format, effect.data() + (chosen[k].offset - w.offset));
        }
        if (w.encodings != 0 && effect != w.bytes)
          return refuse("at " + at(chosen[k].offset) + ", " + encodingName(w.encoding) +
                        (w.offset != chosen[k].offset ? " at " + std::to_string(w.offset) : "") +
                        " and " + encodingName(e) + " would write " + request.value +
                        " as different bytes: name the one to write (" + std::to_string(w.offset) +
                        ":" + encodingName(w.encoding) + ")");
        if (w.encodings == 0) {
          w.encoding = e;
          w.bytes = effect;
        }
        if (chosen[k].offset == w.offset) {
          w.encodings |= setOf(e);
        } else if (!w.alsoAt.empty() && w.alsoAt.back().first == chosen[k].offset) {
          w.alsoAt.back().second |= setOf(e);
        } else {
          w.alsoAt.emplace_back(chosen[k].offset, setOf(e));
        }
      }
      if (w.encodings != 0) plan->writes.push_back(std::move(w));
      i = j;
    }
    if (!cannot.empty())
      return refuse(request.value + " does not fit " + cannot +
                    ": name the candidates to write (OFFSET:ENCODING)");
    for (PlannedWrite& w : textWrites) plan->writes.push_back(std::move(w));
    std::sort(plan->writes.begin(), plan->writes.end(),
              [](const PlannedWrite& a, const PlannedWrite& b) { return a.offset < b.offset; });

    // The versions the hunt kept, newest last, then the file itself.
    // The checksums are looked for at equal offsets: a snapshot from before
    // the candidates moved has another layout, whose every byte past the
    // move would read as changed. The steps back to the newest that moved
    // are read oldest first, each over the one before.
    int first = last;
    while (first > 1 && last - first + 1 < static_cast<int>(kMostVersions) &&
           steps[static_cast<std::size_t>(first) - 1].moved == 0)
      --first;
    std::vector<std::vector<unsigned char>> read(static_cast<std::size_t>(last - first + 1));
    std::vector<char> have(read.size(), 0);
    bool newestIsFile = false;  // the last step's snapshot is the file's bytes
    for (int step = first; step <= last; ++step) {
      const auto k = static_cast<std::size_t>(step - first);
      if (step == last && k > 0) {
        // Most often the file as the last step saw it: told from its
        // changes, without a third copy.
        HuntResult got =
            hunt.keptSnapshotIs(step, read[k - 1], have[k - 1] != 0, bytes, &newestIsFile);
        if (!got.ok()) return got;
        if (newestIsFile) break;
      }
      bool kept = false;
      HuntResult got =
          k == 0 ? hunt.keptSnapshot(step, &read[k], &kept)
                 : hunt.keptSnapshotAfter(step, read[k - 1], have[k - 1] != 0, &read[k], &kept);
      if (!got.ok()) return got;
      have[k] = kept ? 1 : 0;
    }
    std::vector<std::vector<unsigned char>> kept;
    for (int step = last; step >= first && kept.size() + 1 < kMostVersions; --step) {
      const auto k = static_cast<std::size_t>(step - first);
      if (step == last && newestIsFile) continue;
      if (have[k] && !(kept.empty() && read[k] == bytes)) kept.push_back(std::move(read[k]));
    }
    read.clear();
    std::reverse(kept.begin(), kept.end());
    std::vector<std::span<const unsigned char>> versions(kept.begin(), kept.end());
    versions.push_back(bytes);
    plan->versions = static_cast<int>(versions.size());
    std::vector<ByteSpan> written;
    for (const PlannedWrite& w : plan->writes)
      written.push_back({w.offset, w.offset + static_cast<std::uint64_t>(w.width)});
    if (bytes.size() <= hunt.keepBytes()) {
      SumSearchResult found = findSums(versions, written);
      if (found.cyclic)
        return refuse(file +
                      " has checksums over each other's fields: no order of rewriting "
                      "keeps them all (--no-sums writes the value alone)");
      plan->sums = std::move(found.schemes);
      plan->unknown = std::move(found.unexplained);
    }
    // A text that grows or shrinks moves what follows it: each checksum's
    // range and field go with the bytes they cover, where they can.
    for (SumScheme& scheme : plan->sums) {
      if (!shiftScheme(plan->writes, &scheme))
        return refuse(file + " holds " + schemeText(scheme) +
                      ", whose range starts or ends inside the text written, which grows or "
                      "shrinks: --no-sums writes without keeping it");
    }
    if (!plan->unknown.empty() && !request.noSums && !forSums) {
      const ByteSpan& u = plan->unknown.front();
      return refuse("bytes " + std::to_string(u.start) + ".." + std::to_string(u.end - 1) + " (" +
                    hexText(u.start) + ") of " + file +
                    " changed between steps like a checksum that the hunt cannot work out: "
                    "--no-sums writes without keeping it");
    }
    return HuntResult::success();
  });
}

HuntResult carryOutWrite(const WritePlan& plan, bool backup, FileAccess& access,
                         std::string* backupPath) {
  return guardedHuntCall([&]() -> HuntResult {
    std::vector<unsigned char> bytes = plan.bytes;
    // From the last write back, so that a text that grows or shrinks moves
    // only what is written after it.
    for (auto w = plan.writes.rbegin(); w != plan.writes.rend(); ++w) {
      const auto here = bytes.begin() + static_cast<std::ptrdiff_t>(w->offset);
      if (w->bytes.size() == static_cast<std::size_t>(w->width)) {
        std::copy(w->bytes.begin(), w->bytes.end(), here);
      } else {
        const auto after = bytes.erase(here, here + w->width);
        bytes.insert(after, w->bytes.begin(), w->bytes.end());
      }
    }
    rewriteSums(plan.sums, bytes);
    // The new file is written first, then the backup made (a new name of
    // the original where it can be); the new file's bytes and the backup's
    // name are then synced back to back (the batch), and only after both
    // is the new file moved over the original.
    IoFailure failure;
    SyncBatch batch(access);
    std::unique_ptr<ReportFile> out = access.createReport(plan.file, {}, &failure);
    if (!out) return HuntResult::failure(plan.file, failure);
    const bool joined = out->syncIn(batch, BatchNaming::AfterSync);
    if (!out->write(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &failure))
      return HuntResult::failure(plan.file, failure);
    std::string made;
    if (backup) {
      HuntResult kept = keepBackup(access, plan.file, &made, &batch);
      if (!kept.ok()) return kept;
    }
    // Where the new file cannot wait in the batch, the backup is made
    // durable before the file is moved.
    std::string failedPath = plan.file;
    if ((!joined && !batch.flush(&failedPath, &failure)) || !out->close(&failure) ||
        (joined && !batch.flush(&failedPath, &failure))) {
      out.reset();
      dropBackup(access, made);
      return HuntResult::failure(failedPath, failure);
    }
    if (backupPath) *backupPath = made;
    return HuntResult::success();
  });
}

bool valueInFile(InputFile& in, std::uint64_t offset, Encoding encoding,
                 std::optional<std::uint64_t>* value, IoFailure* failure) {
  value->reset();
  const std::uint64_t size = in.size();
  const auto width = static_cast<std::uint64_t>(encodingWidth(encoding));
  if (offset > size || size - offset < width) return true;
  // A text number with what surrounds it, enough to say it is whole.
  const TextForm form = textFormOf(encoding);
  const std::uint64_t margin = isTextEncoding(encoding) ? textContextBytes(form) : 0;
  const std::uint64_t start = offset > margin ? offset - margin : 0;
  const std::uint64_t end =
      isTextEncoding(encoding) ? std::min(size, offset + 2 * margin) : offset + width;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(end - start));
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t got = 0;
    if (!in.readAt(start + done, std::span(bytes).subspan(done), &got, failure)) return false;
    if (got == 0) return true;  // shorter than it was: no value there
    done += got;
  }
  if (!isTextEncoding(encoding)) {
    const ValueFormat format = encodingFormat(encoding);
    *value = rawValueAt(bytes.data(), format.width, format.order);
    return true;
  }
  const TextView view{bytes.data(), bytes.size(), start == 0, end == size};
  TextNumber n;
  if (readTextNumber(view, static_cast<std::size_t>(offset - start), form, &n) == TextRead::Number)
    *value = std::bit_cast<std::uint64_t>(n.value);
  return true;
}

HuntResult restoreBackup(const std::string& file, FileAccess& access, std::string* fromPath) {
  return guardedHuntCall([&]() -> HuntResult {
    const std::string backup = newestBackupName(access, file);
    if (backup.empty())
      return refuse("there is no backup of " + quotedFile(file) + " (" + quotedFile(file + ".bak") +
                    ") to restore");
    std::vector<unsigned char> bytes;
    HuntResult r = readWhole(access, backup, ~std::uint64_t{0} >> 1, "", &bytes);
    if (!r.ok()) return r;
    IoFailure failure;
    std::unique_ptr<ReportFile> out = access.createReport(file, {}, &failure);
    if (!out || !out->write(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &failure) ||
        !out->close(&failure))
      return HuntResult::failure(file, failure);
    // Put back, the backup goes: the next restore takes the one before it.
    if (!access.removeFile(backup, &failure)) return HuntResult::failure(backup, failure);
    *fromPath = backup;
    return HuntResult::success();
  });
}

}  // namespace vantrel
