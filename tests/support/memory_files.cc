#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vantrel::testing {
namespace {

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
    if (f.changing == path_ && at_ >= f.changeAfter && !changed_) {
      changed_ = true;
      switch (f.change) {
        case Faults::Change::ReadError:
          *failure = {"read", "Input/output error"};
          return false;
        case Faults::Change::Shrink:
          content.resize(std::min(content.size(), at_));
          break;
        case Faults::Change::Grow:
          content.append(1000, '\x5A');
          break;
      }
    }
    std::size_t n = std::min({buffer.size(), f.readChunk,
                              content.size() > at_ ? content.size() - at_ : std::size_t{0}});
    if (f.changing == path_ && !changed_ && f.changeAfter > at_) n = std::min(n, f.changeAfter - at_);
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

class MemoryReport final : public ReportFile {
 public:
  MemoryReport(MemoryFileAccess& access, std::string path)
      : access_(access), path_(std::move(path)) {
    ++access_.openReports;
    access_.files[path_].clear();
  }
  ~MemoryReport() override {
    if (open_) --access_.openReports;
  }

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    std::string& content = access_.files[path_];
    const std::size_t room =
        access_.faults.reportSpace > content.size() ? access_.faults.reportSpace - content.size() : 0;
    content.append(data, std::min(length, room));
    if (length > room) {
      *failure = {"write", "No space left on device"};
      return false;
    }
    return true;
  }

  bool close(IoFailure* failure) override {
    if (open_) --access_.openReports;
    open_ = false;
    if (access_.faults.failClose) {
      *failure = {"write", "Input/output error"};
      return false;
    }
    return true;
  }

 private:
  MemoryFileAccess& access_;
  std::string path_;
  bool open_ = true;
};

}  // namespace

FileIdentity MemoryFileAccess::identityOf(const std::string& path) {
  return {true, 1, std::hash<std::string>{}(path)};
}

std::unique_ptr<InputFile> MemoryFileAccess::openInput(const std::string& path, IoFailure* failure) {
  if (path == faults.failOpen) {
    *failure = {"open", "Permission denied"};
    return nullptr;
  }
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
    if (identityOf(path) == inputs[i]) {
      *failure = {"create", "it is the same file as File " + std::to_string(i + 1)};
      return nullptr;
    }
  }
  if (path == faults.failCreate) {
    *failure = {"create", "Read-only file system"};
    return nullptr;
  }
  return std::make_unique<MemoryReport>(*this, path);
}

}  // namespace vantrel::testing
