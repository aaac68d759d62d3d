// The hunts the window keeps, in the user's data folder: every hunt in a
// folder of its own ("save.dat.hunt", "save.dat-2.hunt"), and one file,
// hunts.txt, that lists them newest first, the current hunt at the top. The
// list is read and written through the engine's file seam, so that a test can
// make either fail; it is replaced whole, never left half-written.
#ifndef VANTREL_UI_HUNTER_SAVED_HUNTS_H_
#define VANTREL_UI_HUNTER_SAVED_HUNTS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class FileAccess;

// Where the window keeps its hunts: $XDG_DATA_HOME/vantrel/hunts (XDG_DATA_HOME
// unset, empty or relative: $HOME/.local/share) on Linux,
// %LOCALAPPDATA%\Vantrel\hunts on Windows. Empty when the variables it needs
// are not set. `env` reads one environment variable.
std::string huntsFolderFor(const std::function<std::optional<std::string>(const char*)>& env,
                           bool windows);

// The list of kept hunts in the hunts folder: one hunt folder's name a line,
// newest first.
inline constexpr char kSavedHuntsFile[] = "hunts.txt";
// What a window of an earlier version kept instead: the current hunt's
// folder name alone. Read when there is no list yet.
inline constexpr char kCurrentHuntFile[] = "current.txt";

class SavedHunts {
 public:
  // `access` must outlive the list. `folder` is the hunts folder; empty when
  // there is none.
  SavedHunts(FileAccess& access, std::string folder);

  const std::string& folder() const { return folder_; }
  // The full path of hunt folder `name`.
  std::string pathOf(const std::string& name) const;

  // Reads the list; no list is an empty one. A line that is not a hunt
  // folder's name (one that would lead out of the hunts folder) is dropped.
  // False, with *problem saying why, when the list is there but cannot be
  // read.
  bool load(std::string* problem);
  // Newest first; the first is the current hunt.
  const std::vector<std::string>& names() const { return names_; }
  // Puts `name` at the top (moving it there when it is listed already).
  void putFirst(const std::string& name);
  void remove(const std::string& name);
  // Writes the list, replacing the old one whole; false, with *problem
  // saying why, when it cannot.
  bool save(std::string* problem);

  // A name for a new hunt of `file` made of its own name (letters, digits,
  // '.', '-' and '_' kept, anything else '_', at most 40 characters) that
  // neither the list nor `taken` holds; empty when none is free.
  std::string freeName(const std::string& file,
                       const std::function<bool(const std::string& path)>& taken) const;

  // A name the list may hold: a hunt folder right in the hunts folder.
  static bool isHuntFolderName(const std::string& name);

 private:
  bool read(const std::string& path, std::string* text, std::string* problem) const;

  FileAccess& access_;
  std::string folder_;
  std::vector<std::string> names_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_SAVED_HUNTS_H_
