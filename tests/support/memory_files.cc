/*
 * Keeps files in maps and serves opens, reads, writes and folder operations from them, with
 * failures switched on through the fields of `faults`. Opened inputs and reports hold a reference
 * to the MemoryFileAccess that made them, so it must outlive them; their constructors and
 * destructors keep its open counts. A report gathers its text in `bytes`: a file's text replaces
 * the entry in `files` at a successful close, while a stream's is added there write by write.
 * PositionedAccess opens through the same maps and wraps the input to allow reads at an offset.
 */
#include "tests/support/memory_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace vantrel::testing {

bool MemoryReport::write(const char* data, std::size_t length, IoFailure* failure) {
  const ReportPart part{data, length};
  return writeParts({&part, 1}, failure);
}

bool MemoryReport::writeParts(std::span<const ReportPart> parts, IoFailure* failure) {
  if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
  // Counted before the parts are stored, so a write that fails counts too.
  ++writes;
  for (const ReportPart& part : parts) {
    // The comparison keeps the unsigned subtraction from wrapping once the space is used up. With
    // a space of 10 and 8 bytes held, a part of 5 stores 2 bytes and fails; a part of 2 fits
    // exactly and succeeds.
    const std::size_t room = space_ > bytes.size() ? space_ - bytes.size() : 0;
    bytes.append(part.data, std::min(part.length, room));
    if (part.length > room) {
      *failure = {"write", "No space left on device"};
      return false;
    }
  }
  return true;
}

namespace {

// Reads one entry of `files` in order. It holds the path and looks the content up at each call, so
// a change made to the entry while the input is open shows in the next read.
class MemoryInput final : public InputFile {
 public:
  MemoryInput(MemoryFileAccess& access, std::string path)
      : access_(access), path_(std::move(path)), size_(access.files[path_].size()) {
    ++access_.openInputs;
  }
  ~MemoryInput() override { --access_.openInputs; }

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return MemoryFileAccess::identityOf(path_); }

  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    const Faults& f = access_.faults;
    std::string& content = access_.files[path_];
    // The ordered change happens at most once for each opened input, at the first read that starts
    // at or past changeAfter.
    if (f.changing == path_ && at_ >= f.changeAfter && !changed_) {
      changed_ = true;
      switch (f.change) {
        case Faults::Change::ReadError:
          *failure = {"read", "Input/output error"};
          return false;
        case Faults::Change::Shrink:
          // Cuts the file to what was already read, so this same read finds nothing left and
          // succeeds with 0 bytes.
          content.resize(std::min(content.size(), at_));
          break;
        case Faults::Change::Grow:
          // The added bytes go into the access's own file: this read can return them, and later
          // opens see the longer file.
          content.append(1000, '\x5A');
          break;
      }
    }
    // The file may have become shorter than at_ through another input or the test itself, so the
    // remainder is tested before subtracting.
    std::size_t n = std::min(
        {buffer.size(), f.readChunk, content.size() > at_ ? content.size() - at_ : std::size_t{0}});
    // Stops a read at the point of change, so that the next one starts exactly there. With
    // changeAfter 100 and a buffer of 64, the reads give 64 and 36 bytes, and the third meets the
    // change.
    if (f.changing == path_ && !changed_ && f.changeAfter > at_)
      n = std::min(n, f.changeAfter - at_);
    std::memcpy(buffer.data(), content.data() + at_, n);
    at_ += n;
    *got = n;
    return true;
  }

  bool currentSize(std::uint64_t* size, IoFailure*) override {
    *size = access_.files[path_].size();
    return true;
  }

 private:
  MemoryFileAccess& access_;
  std::string path_;
  std::uint64_t size_;
  std::size_t at_ = 0;
  bool changed_ = false;
};

// Makes up the content of a SparseFile as it is read, so the work depends on the buffer and the
// listed bytes in its range, not on the claimed size.
class SparseInput final : public InputFile {
 public:
  SparseInput(MemoryFileAccess& access, std::string path)
      : access_(access), path_(std::move(path)), file_(access.sparseFiles[path_]) {
    ++access_.openInputs;
  }
  ~SparseInput() override { --access_.openInputs; }

  std::uint64_t size() const override { return file_.size; }
  FileIdentity identity() const override { return MemoryFileAccess::identityOf(path_); }

  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure*) override {
    // Cannot wrap, as at_ advances by no more than what was left.
    const std::uint64_t left = file_.size - at_;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({buffer.size(), access_.faults.readChunk, left}));
    std::fill_n(buffer.begin(), n, 0);
    // Lays the listed bytes over the zeros, starting from the first one at or after at_. With at_
    // 4096 and n 4096, a byte listed at 5000 lands at buffer[904], and one at 8192 waits for the
    // next read.
    for (auto it = file_.bytes.lower_bound(at_); it != file_.bytes.end() && it->first < at_ + n;
         ++it)
      buffer[static_cast<std::size_t>(it->first - at_)] = it->second;
    at_ += n;
    *got = n;
    return true;
  }

 private:
  MemoryFileAccess& access_;
  std::string path_;
  // Refers to the map's entry, which must not be erased while the input is open; adding other
  // entries does not move it.
  const SparseFile& file_;
  std::uint64_t at_ = 0;
};

// A report in the access's files: a stream writes through at once; a file
// is replaced only on a successful close.
class AccessReport final : public MemoryReport {
 public:
  AccessReport(MemoryFileAccess& access, std::string path)
      : MemoryReport(access.faults.reportSpace, access.faults.writeDelay),
        access_(access),
        path_(std::move(path)),
        stream_(access.streams.count(path_) > 0) {
    ++access_.openReports;
  }
  ~AccessReport() override {
    // close() has already counted the report off, even when it failed. Without a close, a file's
    // text goes to `discarded` and the entry in `files` keeps its old content.
    if (!open_) return;
    --access_.openReports;
    if (!stream_) access_.discarded[path_] = bytes;
  }

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    const ReportPart part{data, length};
    return writeParts({&part, 1}, failure);
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    const std::size_t before = bytes.size();
    const bool ok = MemoryReport::writeParts(parts, failure);
    // Runs after a failed write too: the part that fitted before the disk was full has reached the
    // stream.
    if (stream_) access_.files[path_].append(bytes, before, std::string::npos);
    return ok;
  }

  bool prefersEqualPieces() const override { return !stream_; }

  bool close(IoFailure* failure) override {
    // Cleared before the outcome is known, so that after a failed close the destructor does not
    // count the report off a second time.
    open_ = false;
    --access_.openReports;
    if (access_.faults.failClose) {
      // The file at this path stays as it was. A stream needs nothing here, since its bytes landed
      // with each write.
      if (!stream_) access_.discarded[path_] = bytes;
      *failure = {"write", "Input/output error"};
      return false;
    }
    if (!stream_) access_.files[path_] = bytes;
    return true;
  }

 private:
  MemoryFileAccess& access_;
  std::string path_;
  bool stream_;
  bool open_ = true;
};

// An input of the memory files read at any offset, or in order; either way
// it fails from byte failAt on.
class PositionedInput final : public InputFile {
 public:
  PositionedInput(std::unique_ptr<InputFile> inner, const std::string& bytes, std::uint64_t failAt,
                  std::atomic<std::uint64_t>& readsAt)
      : inner_(std::move(inner)), bytes_(bytes), failAt_(failAt), readsAt_(readsAt) {}
  std::uint64_t size() const override { return inner_->size(); }
  FileIdentity identity() const override { return inner_->identity(); }
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    if (position_ >= failAt_ && !buffer.empty()) {
      *failure = {"read", "Input/output error"};
      return false;
    }
    // Reads in order are cut at failAt_, so position_ cannot pass it and this cannot wrap. With
    // failAt_ 100 and position_ 64, a buffer of 64 is cut to 36, and the next read fails.
    const std::uint64_t room = failAt_ - position_;
    if (buffer.size() > room) buffer = buffer.first(static_cast<std::size_t>(room));
    if (!inner_->read(buffer, got, failure)) return false;
    position_ += *got;
    return true;
  }
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    return inner_->currentSize(size, failure);
  }
  bool positionedReads() const override { return true; }
  // Copies straight from the stored string, past inner_, so the read faults in `faults` do not
  // apply here. It leaves position_ alone, which lets several threads call it at once as long as
  // nobody alters the string.
  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure* failure) override {
    // Relaxed order is enough for a plain tally that guards no other data. Reads that then fail
    // are counted as well.
    readsAt_.fetch_add(1, std::memory_order_relaxed);
    if (offset >= failAt_) {
      *failure = {"read", "Input/output error"};
      return false;
    }
    // The read ends at the nearest of the buffer's end, the file's end and failAt_. For offset 90,
    // a buffer of 32, a file of 150 bytes and failAt_ 100, that is 100, so 10 bytes are given.
    const std::uint64_t end =
        std::min<std::uint64_t>({offset + buffer.size(), bytes_.size(), failAt_});
    *got = offset < end ? static_cast<std::size_t>(end - offset) : 0;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), *got, buffer.begin());
    return true;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  // The string belongs to the access's `files`, so its entry must remain while this input is open.
  const std::string& bytes_;
  std::uint64_t failAt_;
  std::atomic<std::uint64_t>& readsAt_;
  std::uint64_t position_ = 0;
};

// An input whose identity says it is a report being read back.
class ReadBackInput final : public InputFile {
 public:
  explicit ReadBackInput(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  std::uint64_t size() const override { return inner_->size(); }
  FileIdentity identity() const override {
    FileIdentity id = inner_->identity();
    // This mark is what makes createReport() accept a report over the same path.
    id.readBack = true;
    return id;
  }
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    return inner_->read(buffer, got, failure);
  }
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    return inner_->currentSize(size, failure);
  }
  bool isStream() const override { return inner_->isStream(); }
  bool unchanged(IoFailure* failure) override { return inner_->unchanged(failure); }

 private:
  std::unique_ptr<InputFile> inner_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryFileAccess::openReportToRead(const std::string& path,
                                                              IoFailure* failure) {
  auto in = openInput(path, failure);
  // openInput() has already filled in the failure, and the wrapper could not work around a null
  // input.
  if (!in) return in;
  return std::make_unique<ReadBackInput>(std::move(in));
}

std::unique_ptr<InputFile> PositionedAccess::openReportToRead(const std::string& path,
                                                              IoFailure* failure) {
  // Passed on without a PositionedInput, so `failing` and `failAt` have no effect on a report read
  // back.
  return files_.openReportToRead(path, failure);
}

std::unique_ptr<InputFile> PositionedAccess::openInput(const std::string& path,
                                                       IoFailure* failure) {
  auto inner = files_.openInput(path, failure);
  if (!inner || path == within) return inner;
  // The path must be in `files`: at() throws for one held just in `sparseFiles`. Inputs other than
  // `failing` get the limit UINT64_MAX, which puts the failure out of reach.
  return std::make_unique<PositionedInput>(std::move(inner), files_.files.at(path),
                                           path == failing ? failAt : UINT64_MAX, readsAt);
}

std::unique_ptr<ReportFile> PositionedAccess::createReport(const std::string& path,
                                                           std::span<const FileIdentity> inputs,
                                                           IoFailure* failure) {
  return files_.createReport(path, inputs, failure);
}

FileIdentity MemoryFileAccess::identityOf(const std::string& path) {
  // Made from the path's text alone, so two opens of one path match, and a report can be compared
  // with the inputs before it exists. Two spellings of one path count as different files.
  return {true, 1, std::hash<std::string>{}(path)};
}

std::unique_ptr<InputFile> MemoryFileAccess::openInput(const std::string& path,
                                                       IoFailure* failure) {
  // Tested before the maps, so the fault also works for a path that is in neither.
  if (path == faults.failOpen) {
    *failure = {"open", "Permission denied"};
    return nullptr;
  }
  if (sparseFiles.count(path)) return std::make_unique<SparseInput>(*this, path);
  // Must come before MemoryInput is made, whose lookup by [] would create an empty file for a
  // missing path.
  if (files.count(path) == 0) {
    *failure = {"open", "No such file or directory"};
    return nullptr;
  }
  return std::make_unique<MemoryInput>(*this, path);
}

std::unique_ptr<ReportFile> MemoryFileAccess::createReport(const std::string& path,
                                                           std::span<const FileIdentity> inputs,
                                                           IoFailure* failure) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Refuses to write a report over one of its own inputs, and passes on that input's index. An
    // input opened to be read back is exempt.
    if (identityOf(path) == inputs[i] && !inputs[i].readBack) {
      *failure = {"create", kSameFileReason, i};
      return nullptr;
    }
  }
  if (path == faults.failCreate) {
    *failure = {"create", "Read-only file system"};
    return nullptr;
  }
  return std::make_unique<AccessReport>(*this, path);
}

namespace {

// Whether `path` lies directly in `folder`, and its name there.
bool directlyIn(const std::string& path, const std::string& folder, std::string* name) {
  // The length test comes first: it keeps path[folder.size()] in range and rules out an empty
  // name. For the folder "h", "h/lock" gives "lock", "hunt" fails for lack of the slash, and
  // "h/a/b" fails below because its name holds another slash.
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/')
    return false;
  *name = path.substr(folder.size() + 1);
  return name->find('/') == std::string::npos;
}

// At any depth, but not the folder itself, which is why removeTree() also tests for equality.
bool underFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

// A path found nowhere is no failure: it returns true with the default PathInfo. A folder that
// merely appears in some file's path is not found either.
bool MemoryFileAccess::describe(const std::string& path, bool, PathInfo* info, IoFailure*) {
  *info = {};
  if (files.count(path) || sparseFiles.count(path))
    *info = {PathKind::File, identityOf(path)};
  else if (folders.count(path))
    *info = {PathKind::Folder, identityOf(path)};
  return true;
}

bool MemoryFileAccess::createFolder(const std::string& path, IoFailure* failure) {
  if (files.count(path) || sparseFiles.count(path) || folders.count(path)) {
    *failure = {"create", "File exists"};
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  // The parent must be listed in `folders`: "h/lock" needs "h", while a path without a slash needs
  // no parent.
  if (slash != std::string::npos && !folders.count(path.substr(0, slash))) {
    *failure = {"create", "No such file or directory"};
    return false;
  }
  folders.insert(path);
  return true;
}

bool MemoryFileAccess::removeFolder(const std::string& path, IoFailure* failure) {
  std::vector<std::string> names;
  if (!listFolder(path, &names, failure)) {
    // listFolder() reports its own operation, "list"; the caller asked for a removal.
    failure->operation = "remove";
    return false;
  }
  if (!names.empty()) {
    *failure = {"remove", "Directory not empty"};
    return false;
  }
  folders.erase(path);
  return true;
}

bool MemoryFileAccess::removeTree(const std::string& path, IoFailure*) {
  // Matching up to the slash spares neighbours: removing "h" leaves "h2/x" in place. A path that
  // matches nothing still succeeds.
  std::erase_if(files,
                [&](const auto& f) { return f.first == path || underFolder(f.first, path); });
  std::erase_if(sparseFiles,
                [&](const auto& f) { return f.first == path || underFolder(f.first, path); });
  std::erase_if(folders, [&](const std::string& f) { return f == path || underFolder(f, path); });
  return true;
}

bool MemoryFileAccess::listFolder(const std::string& path, std::vector<std::string>* names,
                                  IoFailure* failure) {
  names->clear();
  if (!folders.count(path)) {
    *failure = {"list", "No such file or directory"};
    return false;
  }
  std::string name;
  // Names come grouped by map, each group in path order, so the whole list is not sorted.
  for (const auto& f : files)
    if (directlyIn(f.first, path, &name)) names->push_back(name);
  for (const auto& f : sparseFiles)
    if (directlyIn(f.first, path, &name)) names->push_back(name);
  for (const std::string& f : folders)
    if (directlyIn(f, path, &name)) names->push_back(name);
  return true;
}

bool MemoryFileAccess::removeFile(const std::string& path, IoFailure* failure) {
  if (folders.count(path)) {
    *failure = {"remove", "Is a directory"};
    return false;
  }
  // Erasing a path that is not there does nothing, so removing a missing file succeeds.
  files.erase(path);
  sparseFiles.erase(path);
  return true;
}

bool MemoryFileAccess::copyFile(const std::string& from, const std::string& to,
                                IoFailure* failure) {
  // Looks in `files` alone, so a sparse file cannot be the source.
  if (files.count(from) == 0) {
    *failure = {"open", "No such file or directory"};
    return false;
  }
  // An existing target is refused rather than replaced, which also rules out copying a file onto
  // itself.
  if (files.count(to) || sparseFiles.count(to) || folders.count(to)) {
    *failure = {"create", "File exists"};
    return false;
  }
  files[to] = files[from];
  return true;
}

}  // namespace vantrel::testing
