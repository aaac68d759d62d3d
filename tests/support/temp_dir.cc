/*
 * Gives a test a folder of its own under the system's temporary directory, with helpers to fill
 * it, read files back and run Python there. The constructor creates the folder, write goes through
 * file to place data in it, and the destructor deletes the tree. The paths handed out are plain
 * strings, so they are good only while the TempDir lives.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vantrel::testing {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("vantrel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // create_directory returns false when the directory is already there, so a name clash moves on
    // to the next counter value; other failures throw and end the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights are added back first, because entries of a folder that a test made read-only
  // could not be deleted; the error codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return (path_ / name).string(); }

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  return write(name, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const std::string full = file(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool havePython() {
#ifdef _WIN32
  return false;
#else
  return std::system("command -v python3 >/dev/null 2>&1") == 0;
#endif
}

int runPython(const TempDir& dir, const std::string& script) {
  const std::string path = dir.write("script.py", script);
  const std::string command = "cd '" + dir.path().string() + "' && python3 '" + path + "'";
  return std::system(command.c_str());
}

}  // namespace vantrel::testing
