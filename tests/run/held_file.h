// A file held open by another handle that shares nothing, as another program
// on Windows may hold one: no one else can open it while it is held.
#ifndef VANTREL_TESTS_RUN_HELD_FILE_H_
#define VANTREL_TESTS_RUN_HELD_FILE_H_

#include <string>

namespace vantrel::testing {

class HeldFile {
 public:
  // Opens `path`, which must exist, for reading, sharing nothing.
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_RUN_HELD_FILE_H_
