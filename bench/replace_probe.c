/* The crash-safe replacement of a file, done as plainly as it can be: read
 * the file, write its bytes to a temporary beside it, fsync it, rename it
 * over the file, fsync the folder. `write` is set against it (bench/hunt.sh).
 *
 *   vantrel-replace-probe FILE
 *   vantrel-replace-probe --make-save OUT SIZE GOLD
 *     a save of SIZE bytes (a pattern), GOLD as a big-endian u16 10 bytes
 *     before its end and a big-endian CRC-32 of everything before it in its
 *     last 4 bytes: what the write row hunts and writes.
 */
#include <fcntl.h>
#include <libgen.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what, const char* path) {
  perror(path);
  fprintf(stderr, "vantrel-replace-probe: cannot %s\n", what);
  return 2;
}

static uint32_t crc32_of(const unsigned char* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

static int make_save(const char* out, size_t size, unsigned gold) {
  unsigned char* b = malloc(size);
  if (!b || size < 16) return 2;
  for (size_t i = 0; i < size; ++i) b[i] = (unsigned char)(i * 7 + (i >> 8));
  b[size - 10] = (unsigned char)(gold >> 8);
  b[size - 9] = (unsigned char)gold;
  const uint32_t crc = crc32_of(b, size - 4);
  for (int k = 0; k < 4; ++k) b[size - 4 + (size_t)k] = (unsigned char)(crc >> (24 - 8 * k));
  FILE* f = fopen(out, "wb");
  if (!f || fwrite(b, 1, size, f) != size || fclose(f) != 0) return fail("write", out);
  free(b);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--make-save") == 0)
    return make_save(argv[2], (size_t)strtoul(argv[3], NULL, 10), (unsigned)strtoul(argv[4], NULL, 10));
  if (argc != 2) {
    fprintf(stderr, "usage: vantrel-replace-probe FILE\n");
    return 2;
  }
  const char* path = argv[1];
  int in = open(path, O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return fail("open", path);
  unsigned char* bytes = malloc((size_t)st.st_size + 1);
  if (!bytes) return 2;
  ssize_t got = 0;
  for (ssize_t n; got < st.st_size && (n = read(in, bytes + got, (size_t)(st.st_size - got))) > 0;) got += n;
  close(in);
  if (got != st.st_size) return fail("read", path);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.probe-tmp", path);
  int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
  if (out < 0) return fail("create", temporary);
  if (write(out, bytes, (size_t)got) != got || fsync(out) != 0 || close(out) != 0)
    return fail("write", temporary);
  if (rename(temporary, path) != 0) return fail("rename", temporary);
  char folder[4096];
  snprintf(folder, sizeof folder, "%s", path);
  int dir = open(dirname(folder), O_RDONLY);
  if (dir < 0 || fsync(dir) != 0) return fail("sync the folder of", path);
  close(dir);
  free(bytes);
  return 0;
}
