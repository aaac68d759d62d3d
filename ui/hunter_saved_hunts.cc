/*
 * Keeps the ordered list of hunt folder names and turns it to and from a text file of one name a
 * line. load() fills the names, putFirst() and remove() change them in memory, and nothing reaches
 * the disk until save() is called. A name is joined to the hunts folder by pathOf(), and
 * isHuntFolderName() keeps lines that could point elsewhere out of the loaded list. freeName()
 * makes names that pass the same test.
 */
#include "ui/hunter_saved_hunts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "engine/io/file_access.h"

namespace vantrel {
namespace {

constexpr std::string_view kHuntFolderEnd = ".hunt";
constexpr std::size_t kMostNameCharacters = 40;
// More than any person keeps; past it the names are not tried further.
constexpr int kMostSameNames = 10000;
// The list is a few lines; a file longer than this is not one.
constexpr std::uint64_t kMostListBytes = 1 << 20;

// The separator the hunts folder is spelled with: a Windows path has
// backslashes.
char separatorOf(const std::string& folder) {
  // Only a path with backslashes and no slash gets a backslash, so a mixed spelling is continued
  // with '/'.
  return folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\'
                                                                                         : '/';
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string problemOf(const std::string& path, const IoFailure& failure) {
  return "Cannot " + failure.operation + " \"" + path + "\": " + failure.reason;
}

}  // namespace

std::string huntsFolderFor(const std::function<std::optional<std::string>(const char*)>& env,
                           bool windows) {
  if (windows) {
    const auto local = env("LOCALAPPDATA");
    if (!local || local->empty()) return {};
    return *local + "\\Vantrel\\hunts";
  }
  const auto data = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over as if unset, since it would make the place depend on
  // the current folder. With HOME=/home/u the answer is then /home/u/.local/share/vantrel/hunts.
  if (data && !data->empty() && data->front() == '/') return *data + "/vantrel/hunts";
  const auto home = env("HOME");
  if (!home || home->empty()) return {};
  return *home + "/.local/share/vantrel/hunts";
}

SavedHunts::SavedHunts(FileAccess& access, std::string folder)
    : access_(access), folder_(std::move(folder)) {}

std::string SavedHunts::pathOf(const std::string& name) const {
  return folder_ + separatorOf(folder_) + name;
}

// The name must be longer than ".hunt" itself, hold no separator or drive colon and not begin with
// a dot, which also rules out "..". The size test comes first, so front() is not called on an
// empty name.
bool SavedHunts::isHuntFolderName(const std::string& name) {
  return name.size() > kHuntFolderEnd.size() && name.ends_with(kHuntFolderEnd) &&
         name.find_first_of("/\\:") == std::string::npos && name.front() != '.';
}

// Reads the whole file into `text`. True with an empty text covers a file that could not be
// opened; false means that `problem` was filled in.
bool SavedHunts::read(const std::string& path, std::string* text, std::string* problem) const {
  text->clear();
  IoFailure failure;
  std::unique_ptr<InputFile> in = access_.openInput(path, &failure);
  // No list is an empty one; so is one that cannot be opened, as the window
  // has always started afresh then. A list that opens but cannot be read
  // is said.
  if (!in) return true;
  if (in->size() > kMostListBytes) {
    *problem = "\"" + path + "\" is not a list of hunts: it is too long";
    return false;
  }
  std::array<unsigned char, 4096> buffer{};
  for (;;) {
    std::size_t got = 0;
    if (!in->read(buffer, &got, &failure)) {
      *problem = problemOf(path, failure);
      return false;
    }
    // A read that succeeds with no bytes is the end of the file.
    if (got == 0) return true;
    text->append(reinterpret_cast<const char*>(buffer.data()), got);
  }
}

bool SavedHunts::load(std::string* problem) {
  names_.clear();
  if (folder_.empty()) return true;
  std::string text;
  if (!read(pathOf(kSavedHuntsFile), &text, problem)) return false;
  // The single name in the older file goes through the same line loop as a list, so it becomes a
  // list of one.
  if (text.empty() && !read(pathOf(kCurrentHuntFile), &text, problem)) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = trimmed(std::string_view(text).substr(start, end - start));
    // Keeps the first of two equal lines, so that the newest place wins and each name is listed
    // once.
    if (isHuntFolderName(name) && std::find(names_.begin(), names_.end(), name) == names_.end())
      names_.push_back(name);
    start = end + 1;
  }
  return true;
}

// `name` must not be a reference into names_: the removal shifts the elements before the insertion
// copies it.
void SavedHunts::putFirst(const std::string& name) {
  remove(name);
  names_.insert(names_.begin(), name);
}

void SavedHunts::remove(const std::string& name) {
  names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
}

bool SavedHunts::save(std::string* problem) {
  std::string text;
  for (const std::string& name : names_) text += name + "\n";
  const std::string path = pathOf(kSavedHuntsFile);
  IoFailure failure;
  std::unique_ptr<ReportFile> out = access_.createReport(path, {}, &failure);
  // The steps run in order and stop at the first failure, so `failure` describes the one that went
  // wrong. Closing counts too: the list is not reported as saved until it succeeds.
  if (!out || !out->write(text.data(), text.size(), &failure) || !out->close(&failure)) {
    *problem = problemOf(path, failure);
    return false;
  }
  return true;
}

std::string SavedHunts::freeName(const std::string& file,
                                 const std::function<bool(const std::string& path)>& taken) const {
  const auto slash = file.find_last_of("/\\");
  const std::string own = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string base;
  for (char c : own) {
    if (base.size() == kMostNameCharacters) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    base.push_back(plain ? c : '_');
  }
  // A leading dot would fail isHuntFolderName() and the hunt would vanish from the list at the
  // next load, so ".profile" becomes "hunt.profile". The four letters come on top of the 40
  // characters.
  if (base.empty() || base.front() == '.') base.insert(0, "hunt");
  for (int n = 1; n <= kMostSameNames; ++n) {
    // The first try has no number: for "save.dat" the names run "save.dat.hunt",
    // "save.dat-2.hunt", "save.dat-3.hunt".
    const std::string name = n == 1 ? base + std::string(kHuntFolderEnd)
                                    : base + "-" + std::to_string(n) + std::string(kHuntFolderEnd);
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) continue;
    // `taken` is asked as well as the list, because a folder can be there without being listed.
    if (!taken(pathOf(name))) return name;
  }
  return {};
}

}  // namespace vantrel
