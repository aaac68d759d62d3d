/* vantrel-crash-safe-probe: the least a crash-safe step on a small file
 * can cost, the baseline the hunt's small steps are set against.
 *
 *   vantrel-crash-safe-probe step SNAPSHOT FOLDER
 *       reads SNAPSHOT whole; writes a small state file FOLDER/state (8 KiB,
 *       made from what was read) and syncs it; writes an index beside it
 *       (FOLDER/index.new, 1 KiB naming the state) and syncs it; renames
 *       the index over FOLDER/index; syncs FOLDER. A crash at any moment
 *       leaves FOLDER/index as it was or as it became, and never naming a
 *       state that is not on the disk.
 *
 *   vantrel-crash-safe-probe replace SNAPSHOT TARGET
 *       reads SNAPSHOT whole; writes its bytes to a new file beside TARGET
 *       and syncs it; renames it over TARGET; syncs TARGET's folder: a file
 *       of the snapshot's size replaced whole, crash-safely.
 *
 * Nothing more: no lock, no parsing, no candidates. Prints nothing; exits 2
 * on any failure, naming the file and the reason. */
#define _FILE_OFFSET_BITS 64
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 128 << 10, kState = 8 << 10, kIndex = 1 << 10, kPath = 4096 };

static void die(const char* what, const char* name) {
  fprintf(stderr, "vantrel-crash-safe-probe: %s %s: %s\n", what, name, strerror(errno));
  exit(2);
}

/* Reads the whole file into a buffer of its own; sets *length. */
static unsigned char* readWhole(const char* path, size_t* length) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open", path);
  struct stat st;
  if (fstat(fd, &st) != 0) die("cannot measure", path);
  const size_t size = (size_t)st.st_size;
  unsigned char* bytes = malloc(size + 1);
  if (bytes == NULL) die("out of memory for", path);
  size_t done = 0;
  for (;;) {
    const size_t want = size + 1 - done < kBlock ? size + 1 - done : kBlock;
    if (want == 0) break;
    const ssize_t got = read(fd, bytes + done, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die("cannot read", path);
    if (got == 0) break;
    done += (size_t)got;
  }
  close(fd);
  *length = done;
  return bytes;
}

/* Writes the bytes to a new file at `path` and syncs it. */
static void writeSynced(const char* path, const unsigned char* bytes, size_t length) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create", path);
  size_t done = 0;
  while (done < length) {
    const ssize_t put = write(fd, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) die("cannot write", path);
    done += (size_t)put;
  }
  if (fsync(fd) != 0) die("cannot sync", path);
  if (close(fd) != 0) die("cannot close", path);
}

static void syncFolder(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("cannot open", folder);
  if (fsync(fd) != 0 && errno != EINVAL) die("cannot sync", folder);
  close(fd);
}

static void join(char* out, const char* folder, const char* name) {
  if (snprintf(out, kPath, "%s/%s", folder, name) >= kPath) {
    errno = ENAMETOOLONG;
    die("cannot name a file in", folder);
  }
}

static void step(const char* snapshot, const char* folder) {
  size_t length = 0;
  unsigned char* bytes = readWhole(snapshot, &length);
  unsigned char state[kState];
  for (size_t k = 0; k < kState; ++k) state[k] = length == 0 ? 0 : bytes[k % length];
  char statePath[kPath], indexPath[kPath], newIndex[kPath];
  join(statePath, folder, "state");
  join(indexPath, folder, "index");
  join(newIndex, folder, "index.new");
  writeSynced(statePath, state, sizeof state);
  char index[kIndex];
  memset(index, ' ', sizeof index);
  const int named = snprintf(index, sizeof index, "state\t%zu\n", length);
  if (named > 0 && (size_t)named < sizeof index) index[named] = ' ';
  index[sizeof index - 1] = '\n';
  writeSynced(newIndex, (const unsigned char*)index, sizeof index);
  if (rename(newIndex, indexPath) != 0) die("cannot rename over", indexPath);
  syncFolder(folder);
  free(bytes);
}

static void replace(const char* snapshot, const char* target) {
  size_t length = 0;
  unsigned char* bytes = readWhole(snapshot, &length);
  char folder[kPath], temporary[kPath];
  if (snprintf(folder, sizeof folder, "%s", target) >= kPath) {
    errno = ENAMETOOLONG;
    die("cannot name", target);
  }
  char* slash = strrchr(folder, '/');
  if (slash == NULL)
    strcpy(folder, ".");
  else if (slash == folder)
    folder[1] = '\0';
  else
    *slash = '\0';
  if (snprintf(temporary, sizeof temporary, "%s.new", target) >= kPath) {
    errno = ENAMETOOLONG;
    die("cannot name a file beside", target);
  }
  writeSynced(temporary, bytes, length);
  if (rename(temporary, target) != 0) die("cannot rename over", target);
  syncFolder(folder);
  free(bytes);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "step") == 0) {
    step(argv[2], argv[3]);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "replace") == 0) {
    replace(argv[2], argv[3]);
    return 0;
  }
  fprintf(stderr,
          "usage: vantrel-crash-safe-probe step SNAPSHOT FOLDER\n"
          "       vantrel-crash-safe-probe replace SNAPSHOT TARGET\n");
  return 2;
}
