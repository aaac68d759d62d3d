// The files of a pair run, as tables of cases name them.
#ifndef VANTREL_TESTS_SUPPORT_FILE_ROLES_H_
#define VANTREL_TESTS_SUPPORT_FILE_ROLES_H_

namespace vantrel {

enum class FileRole { File1, File2, Report };

// How the run's messages name the file: "File 1", "File 2" or "report".
inline const char* roleName(FileRole role) {
  switch (role) {
    case FileRole::File1:
      return "File 1";
    case FileRole::File2:
      return "File 2";
    case FileRole::Report:
      return "report";
  }
  return "file";
}

}  // namespace vantrel

#endif  // VANTREL_TESTS_SUPPORT_FILE_ROLES_H_
