// A fresh folder for one test's files, removed with everything in it at the end.
#ifndef VANTREL_TESTS_SUPPORT_TEMP_DIR_H_
#define VANTREL_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

using Bytes = std::vector<unsigned char>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of `name` in the folder, as text.
  std::string file(const std::string& name) const;
  // Writes `bytes` to `name` and returns its full path.
  std::string write(const std::string& name, const Bytes& bytes) const;
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, as bytes in a string; throws if it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Whether python3 is there to run (never on Windows, whose tests run under
// Wine), and a script run by it with `dir` as its working folder: the
// script's exit status, 0 where it passed.
bool havePython();
int runPython(const TempDir& dir, const std::string& script);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_TEMP_DIR_H_
