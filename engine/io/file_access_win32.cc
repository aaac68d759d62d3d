// The file seam on Windows, on the system's file API, so that every failure
// is given in the system's own words (a sharing violation reads as Windows
// says it). The POSIX build has file_access.cc.
#include "engine/io/file_access.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "engine/io/file_identity_win32.h"
#include "engine/io/input_reading.h"
#include "engine/io/report_temporaries.h"
#include "engine/io/system_folders.h"
#include "engine/io/system_reason_win32.h"
#include "engine/io/temporary_name.h"

namespace vantrel {
namespace {

IoFailure lastFailure(const char* operation) { return {operation, systemReason(GetLastError())}; }

constexpr const char* kIsAFolder = "Is a directory";
constexpr const char* kSizeUnknown = "its size is not known in advance";
constexpr DWORD kMostPerCall = DWORD{1} << 30;

bool isFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool pathIsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The one refusal of a report that is one of `inputs`: true, with *failure
// filled, where `id` is one of them. `inPlace`: the report would be written
// into the file itself, so that not even an earlier report being read back
// may be it; a replaced file may be that one.
bool refusedAsInput(const FileIdentity& id, std::span<const FileIdentity> inputs, bool inPlace,
                    const char* operation, IoFailure* failure) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (id == inputs[i] && (inPlace || !inputs[i].readBack)) {
      *failure = {operation, kSameFileReason, i};
      return true;
    }
  }
  return false;
}

// What tells a file that changed: its size and its write and change times.
struct Stamp {
  bool known = false;
  std::uint64_t size = 0;
  LONGLONG written = 0;
  LONGLONG changed = 0;
};

Stamp stampOf(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileSizeEx(handle, &size))
    return {};
  return {true, static_cast<std::uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart,
          basic.ChangeTime.QuadPart};
}

bool writeAll(HANDLE handle, const char* data, std::size_t length, IoFailure* failure) {
  while (length > 0) {
    DWORD done = 0;
    const DWORD want = length > kMostPerCall ? kMostPerCall : static_cast<DWORD>(length);
    if (!WriteFile(handle, data, want, &done, nullptr)) {
      *failure = lastFailure("write");
      return false;
    }
    if (done == 0) {
      *failure = {"write", systemReason(ERROR_DISK_FULL)};
      return false;
    }
    data += done;
    length -= done;
  }
  return true;
}

// An open input: a file of the run, or an earlier report read back (a
// stream where it is a pipe or a console), perhaps on a handle the program
// was given, which it then does not close.
class SystemInput final : public InputFile {
 public:
  SystemInput(HANDLE handle, std::uint64_t size, FileIdentity id, bool stream, bool owned)
      : handle_(handle),
        size_(size),
        id_(id),
        stream_(stream),
        owned_(owned),
        stamp_(stream ? Stamp{} : stampOf(handle)) {}
  ~SystemInput() override {
    if (owned_) CloseHandle(handle_);
  }
  SystemInput(const SystemInput&) = delete;
  SystemInput& operator=(const SystemInput&) = delete;

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return id_; }
  bool isStream() const override { return stream_; }

  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    DWORD done = 0;
    const DWORD want =
        buffer.size() > kMostPerCall ? kMostPerCall : static_cast<DWORD>(buffer.size());
    if (!ReadFile(handle_, buffer.data(), want, &done, nullptr)) {
      // The end of a file, and a pipe whose writer has closed it.
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE)
        done = 0;
      else {
        *failure = lastFailure("read");
        return false;
      }
    }
    *got = done;
    return true;
  }

  // Positioned reads: ReadFile at an offset given in an OVERLAPPED, on the
  // synchronous handle, which the system allows from several threads at
  // once. It moves the handle's position too; a run reads an input either
  // one way or the other, never both.
  bool positionedReads() const override { return true; }
  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure* failure) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const DWORD want =
        buffer.size() > kMostPerCall ? kMostPerCall : static_cast<DWORD>(buffer.size());
    if (!ReadFile(handle_, buffer.data(), want, &done, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) {
        *failure = lastFailure("read");
        return false;
      }
      done = 0;
    }
    *got = done;
    return true;
  }

  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    if (stream_) {
      *size = size_;
      return true;
    }
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(handle_, &now)) {
      *failure = lastFailure("read");
      return false;
    }
    *size = static_cast<std::uint64_t>(now.QuadPart);
    return true;
  }

  bool unchanged(IoFailure* failure) override {
    if (stream_) return true;
    // Where the system gives no times, the size is all there is to compare.
    const Stamp now = stampOf(handle_);
    if (!now.known || !stamp_.known) return InputFile::unchanged(failure);
    if (now.size != stamp_.size) {
      *failure = {"read", now.size < stamp_.size ? kShrankReason : kGrewReason};
      return false;
    }
    if (now.written != stamp_.written || now.changed != stamp_.changed) {
      *failure = {"read", kChangedReason};
      return false;
    }
    return true;
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
  FileIdentity id_;
  bool stream_;
  bool owned_;
  Stamp stamp_;
};

// A report written straight to a handle: a console, a pipe, the null device.
class HandleReport final : public ReportFile {
 public:
  HandleReport(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~HandleReport() override {
    if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleReport(const HandleReport&) = delete;
  HandleReport& operator=(const HandleReport&) = delete;

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    return writeAll(handle_, data, length, failure);
  }
  bool close(IoFailure* failure) override {
    if (!owned_ || handle_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
      *failure = lastFailure("write");
      return false;
    }
    return true;
  }

 private:
  HANDLE handle_;
  bool owned_;
};

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }

// The longest name a folder holds, and the longest path the system's 8-bit
// file calls take.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestPath = MAX_PATH - 1;

// A fresh hidden name beside `finalPath`: ".name.vantrel-PID-N-TICKS", the
// name cut so that the whole fits wherever the report's own name does.
// Empty when none can fit.
std::string temporaryNameFor(const std::string& finalPath) {
  static std::atomic<unsigned> counter{0};
  const auto cut = lastSeparator(finalPath);
  const std::string folder = cut == std::string::npos ? "" : finalPath.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? finalPath : finalPath.substr(cut + 1);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".vantrel-%lu-%u-%lu",
                static_cast<unsigned long>(GetCurrentProcessId()), counter++,
                static_cast<unsigned long>(GetTickCount()));
  if (folder.size() >= kLongestPath) return {};
  const std::string fitted =
      fittedTemporaryName(name, suffix, std::min(kLongestName, kLongestPath - folder.size()));
  return fitted.empty() ? std::string() : folder + fitted;
}

// A report written to a hidden temporary file beside it, moved over the
// report's name by close(). The temporary is opened with delete sharing, so
// that a Ctrl-C handler on another thread can remove it while it is open.
class ReplacingReport final : public ReportFile {
 public:
  // `replacesOld`: a report is there now; a failed move then says
  // "replace", else "create".
  ReplacingReport(HANDLE handle, std::string finalPath, std::string temporary, bool replacesOld)
      : handle_(handle),
        finalPath_(std::move(finalPath)),
        temporary_(std::move(temporary)),
        slot_(temporaries::remember(temporary_.c_str())),
        operation_(replacesOld ? "replace" : "create") {}
  ~ReplacingReport() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!temporary_.empty()) DeleteFileA(temporary_.c_str());
    temporaries::forget(slot_);
  }
  ReplacingReport(const ReplacingReport&) = delete;
  ReplacingReport& operator=(const ReplacingReport&) = delete;

  bool prefersEqualPieces() const override { return true; }
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    return writeAll(handle_, data, length, failure);
  }

  bool close(IoFailure* failure) override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    if (!FlushFileBuffers(handle_)) {
      *failure = lastFailure("write");
      return false;
    }
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
      *failure = lastFailure("write");
      return false;
    }
    // The report itself is not hidden.
    SetFileAttributesA(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A report that someone holds open for a moment (another run looking at
    // it, a virus scanner) refuses the move; it is tried again for a while.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExA(temporary_.c_str(), finalPath_.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        break;
      const DWORD error = GetLastError();
      if (attempt >= 40 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
        *failure = {operation_, systemReason(error)};
        return false;
      }
      Sleep(25);
    }
    temporaries::forget(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
  }

 private:
  HANDLE handle_;
  std::string finalPath_;
  std::string temporary_;
  int slot_;
  const char* operation_;
};

// An input opened on `handle`: a file or a disk, measured; with `streams`,
// a pipe or a console too, read as a stream. Closes an owned handle and
// returns null when it cannot be taken.
std::unique_ptr<InputFile> inputOn(HANDLE handle, bool owned, bool streams, bool readBack,
                                   IoFailure* failure) {
  auto refuse = [&](IoFailure why) -> std::unique_ptr<InputFile> {
    *failure = std::move(why);
    if (owned) CloseHandle(handle);
    return nullptr;
  };
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (streams && (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE))
      return std::make_unique<SystemInput>(handle, 0, FileIdentity{}, true, owned);
    if (type == FILE_TYPE_CHAR) return refuse({"read", "is a character device"});
    if (type == FILE_TYPE_PIPE) return refuse({"read", "is a FIFO"});
    return refuse({"read", "is neither a regular file nor a block device"});
  }
  if (isFolder(handle)) return refuse({"open", kIsAFolder});
  // A handle the program was given is read from where it stands.
  LARGE_INTEGER start{}, here{};
  if (!owned && !SetFilePointerEx(handle, here, &start, FILE_CURRENT))
    return refuse(lastFailure("read"));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return refuse(lastFailure("measure"));
  // A size that reading does not bear out is refused rather than
  // compared: one byte at the claimed end tells (an empty file stays empty).
  OVERLAPPED at{};
  const auto probeAt = static_cast<std::uint64_t>(size.QuadPart == 0 ? 0 : size.QuadPart - 1);
  at.Offset = static_cast<DWORD>(probeAt);
  at.OffsetHigh = static_cast<DWORD>(probeAt >> 32);
  unsigned char probe = 0;
  DWORD got = 0;
  if (!ReadFile(handle, &probe, 1, &got, &at) && GetLastError() != ERROR_HANDLE_EOF)
    return refuse(lastFailure("read"));
  if ((size.QuadPart == 0) != (got == 0)) return refuse({"read", kSizeUnknown});
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return refuse(lastFailure("read"));
  FileIdentity id = identityOfHandle(handle);
  id.readBack = readBack;
  const auto left = static_cast<std::uint64_t>(
      size.QuadPart > start.QuadPart ? size.QuadPart - start.QuadPart : 0);
  return std::make_unique<SystemInput>(handle, left, id, false, owned);
}

// Opens `path` for reading; a folder too, so that it is refused as one.
HANDLE openForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                     nullptr);
}

class SystemFileAccess final : public SystemFolderAccess {
 public:
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    const HANDLE handle = openForReading(path);
    if (handle == INVALID_HANDLE_VALUE) {
      *failure = lastFailure("open");
      return nullptr;
    }
    return inputOn(handle, true, false, false, failure);
  }

  std::unique_ptr<InputFile> openOwnFile(const std::string& path, IoFailure* failure) override {
    // The link itself is opened, not what it points at (a reparse point:
    // a symbolic link or a junction), so that a file of the folder swapped
    // for a link to somewhere else is refused, never read.
    const HANDLE handle = CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *failure = lastFailure("open");
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      CloseHandle(handle);
      *failure = {"open", kNotOwnFile};
      return nullptr;
    }
    return inputOn(handle, true, false, false, failure);
  }

  std::unique_ptr<InputFile> openReportToRead(const std::string& path,
                                              IoFailure* failure) override {
    const HANDLE handle = openForReading(path);
    if (handle == INVALID_HANDLE_VALUE) {
      *failure = lastFailure("open");
      return nullptr;
    }
    return inputOn(handle, true, true, true, failure);
  }

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    // Look at the path, open it without truncating, look at the opened file,
    // and only then act. A file is replaced, anything else written in place.
    if (refusedAsInput(identityOfPath(path.c_str()), inputs, false, "create", failure))
      return nullptr;
    if (pathIsFolder(path)) {
      *failure = {"create", kIsAFolder};
      return nullptr;
    }
    const HANDLE existing = CreateFileA(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = false;
    if (existing == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        *failure = lastFailure("create");
        return nullptr;
      }
    } else {
      if (GetFileType(existing) != FILE_TYPE_DISK)
        return std::make_unique<HandleReport>(existing, true);
      const FileIdentity id = identityOfHandle(existing);
      CloseHandle(existing);
      if (refusedAsInput(id, inputs, false, "create", failure)) return nullptr;
      exists = true;
    }
    const char* const operation = exists ? "replace" : "create";
    // A name the folder cannot hold would fail only at the move, after the
    // whole run.
    const auto cut = lastSeparator(path);
    const std::size_t nameLength = cut == std::string::npos ? path.size() : path.size() - cut - 1;
    if (nameLength > kLongestName || path.size() > kLongestPath) {
      *failure = {operation, systemReason(ERROR_FILENAME_EXCED_RANGE)};
      return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temporary = temporaryNameFor(path);
      if (temporary.empty()) {
        *failure = {operation, systemReason(ERROR_FILENAME_EXCED_RANGE)};
        return nullptr;
      }
      const HANDLE handle =
          CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (handle != INVALID_HANDLE_VALUE)
        return std::make_unique<ReplacingReport>(handle, path, std::move(temporary), exists);
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *failure = lastFailure(operation);
    return nullptr;
  }

  bool linkCopy(const std::string& original, const std::string& path, bool* nameTaken,
                IoFailure* failure) override {
    *nameTaken = false;
    // The file itself, not what a reparse point (a symbolic link, a
    // junction) leads to; no access asked, so no sharing is in the way.
    const HANDLE handle = CreateFileA(
        original.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *failure = lastFailure("open");
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool lone =
        GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        info.nNumberOfLinks == 1;
    const FileIdentity before = identityOfHandle(handle);
    CloseHandle(handle);
    if (!lone || !before.known) {
      *failure = {"link", "it is not a regular file with one name"};
      return false;
    }
    if (!CreateHardLinkA(path.c_str(), original.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      *nameTaken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
      *failure = {"create", systemReason(error)};
      return false;
    }
    const HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const FileIdentity after =
        made != INVALID_HANDLE_VALUE ? identityOfHandle(made) : identityOfPath(path.c_str());
    if (!(after == before)) {
      if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
      DeleteFileA(path.c_str());
      *failure = {"link", "the file changed while it was linked"};
      return false;
    }
    // The new name is flushed with the file's own record where the file
    // opens for writing; a read-only one has its name written through by
    // the replace that follows (moved with MOVEFILE_WRITE_THROUGH).
    if (made != INVALID_HANDLE_VALUE) {
      (void)FlushFileBuffers(made);
      CloseHandle(made);
    }
    return true;
  }
};

}  // namespace

FileAccess& systemFileAccess() {
  static SystemFileAccess access;
  return access;
}

std::unique_ptr<ReportFile> reportOnDescriptor(int fd, std::span<const FileIdentity> inputs,
                                               IoFailure* failure) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    *failure = {"write", systemReason(ERROR_INVALID_HANDLE)};
    return nullptr;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      refusedAsInput(identityOfHandle(handle), inputs, true, "write", failure))
    return nullptr;
  return std::make_unique<HandleReport>(handle, false);
}

std::unique_ptr<InputFile> reportToReadOnDescriptor(int fd, IoFailure* failure) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    *failure = {"open", systemReason(ERROR_INVALID_HANDLE)};
    return nullptr;
  }
  return inputOn(handle, false, true, true, failure);
}

void removeTemporaryReports() {
  temporaries::removeEach(_unlink);
  // Then the folders remembered (a hunt's lock), emptied by the pass above.
  temporaries::removeEach(_rmdir);
}

}  // namespace vantrel
