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
#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "engine/io/file_identity_win32.h"
#include "engine/io/report_temporaries.h"

namespace vantrel {
namespace {

// The system's text for `code`, without the line end and the final period
// it comes with, so that it reads like the other reasons.
std::string systemReason(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string reason = n > 0 && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "system error " + std::to_string(code);
  return reason;
}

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

// The input among `inputs` that `id` names, as "File 1" or "File 2"; empty if none.
std::string sameFileAs(const FileIdentity& id, std::span<const FileIdentity> inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (id == inputs[i]) return "File " + std::to_string(i + 1);
  }
  return {};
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

class SystemInput final : public InputFile {
 public:
  SystemInput(HANDLE handle, std::uint64_t size, FileIdentity id)
      : handle_(handle), size_(size), id_(id) {}
  ~SystemInput() override { CloseHandle(handle_); }
  SystemInput(const SystemInput&) = delete;
  SystemInput& operator=(const SystemInput&) = delete;

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return id_; }

  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    DWORD done = 0;
    const DWORD want =
        buffer.size() > kMostPerCall ? kMostPerCall : static_cast<DWORD>(buffer.size());
    if (!ReadFile(handle_, buffer.data(), want, &done, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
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
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(handle_, &now)) {
      *failure = lastFailure("read");
      return false;
    }
    *size = static_cast<std::uint64_t>(now.QuadPart);
    return true;
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
  FileIdentity id_;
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

// A fresh hidden name beside `finalPath`: ".name.vantrel-PID-N".
std::string temporaryNameFor(const std::string& finalPath) {
  static std::atomic<unsigned> counter{0};
  const auto cut = lastSeparator(finalPath);
  const std::string folder = cut == std::string::npos ? "" : finalPath.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? finalPath : finalPath.substr(cut + 1);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".vantrel-%lu-%u-%lu",
                static_cast<unsigned long>(GetCurrentProcessId()), counter++,
                static_cast<unsigned long>(GetTickCount()));
  return folder + "." + name + suffix;
}

// A report written to a hidden temporary file beside it, moved over the
// report's name by close(). The temporary is opened with delete sharing, so
// that a Ctrl-C handler on another thread can remove it while it is open.
class ReplacingReport final : public ReportFile {
 public:
  ReplacingReport(HANDLE handle, std::string finalPath, std::string temporary)
      : handle_(handle),
        finalPath_(std::move(finalPath)),
        temporary_(std::move(temporary)),
        slot_(temporaries::remember(temporary_.c_str())) {}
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
        *failure = {"replace", systemReason(error)};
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
};

class SystemFileAccess final : public FileAccess {
 public:
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    // Backup semantics let a folder be opened, so that it is refused as one.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *failure = lastFailure("open");
      return nullptr;
    }
    auto refuse = [&](IoFailure why) -> std::unique_ptr<InputFile> {
      *failure = std::move(why);
      CloseHandle(handle);
      return nullptr;
    };
    switch (GetFileType(handle)) {
      case FILE_TYPE_DISK:
        break;
      case FILE_TYPE_CHAR:
        return refuse({"read", "is a character device"});
      case FILE_TYPE_PIPE:
        return refuse({"read", "is a FIFO"});
      default:
        return refuse({"read", "is neither a regular file nor a block device"});
    }
    if (isFolder(handle)) return refuse({"open", kIsAFolder});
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
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return refuse(lastFailure("read"));
    return std::make_unique<SystemInput>(handle, static_cast<std::uint64_t>(size.QuadPart),
                                         identityOfHandle(handle));
  }

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    // Look at the path, open it without truncating, look at the opened file,
    // and only then act.
    if (const auto same = sameFileAs(identityOfPath(path.c_str()), inputs); !same.empty()) {
      *failure = {"create", "it is the same file as " + same};
      return nullptr;
    }
    if (pathIsFolder(path)) {
      *failure = {"create", kIsAFolder};
      return nullptr;
    }
    const HANDLE existing = CreateFileA(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
      if (const auto same = sameFileAs(id, inputs); !same.empty()) {
        *failure = {"create", "it is the same file as " + same};
        return nullptr;
      }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temporary = temporaryNameFor(path);
      const HANDLE handle =
          CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (handle != INVALID_HANDLE_VALUE)
        return std::make_unique<ReplacingReport>(handle, path, std::move(temporary));
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *failure = lastFailure("create");
    return nullptr;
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
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    if (const auto same = sameFileAs(identityOfHandle(handle), inputs); !same.empty()) {
      *failure = {"write", "it is the same file as " + same};
      return nullptr;
    }
  }
  return std::make_unique<HandleReport>(handle, false);
}

}  // namespace vantrel
