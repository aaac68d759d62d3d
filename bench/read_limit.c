/* vantrel-read-limit: how fast this machine can read and compare files at
 * all, the baseline the engine's timings are set against.
 *
 *   vantrel-read-limit THREADS FILE1 FILE2 [FILE ...]
 *
 * THREADS threads (the calling one included) claim 4 MiB segments of the
 * files in offset order; each reads its segment in 128 KiB blocks of every
 * file with pread and compares each file's block with the first file's
 * (memcmp). Nothing more: no values, no report, no hand-over between
 * threads beyond the one counter they claim segments from. Prints the
 * number of blocks that differ; exits 2 on any failure. */
#define _FILE_OFFSET_BITS 64
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kSegment = 4 << 20, kBlock = 128 << 10, kMostFiles = 64 };

static int files[kMostFiles];
static int fileCount;
static uint64_t shortest;
static atomic_uint_fast64_t nextSegment;
static atomic_uint_fast64_t differing;

static void die(const char* what, const char* name) {
  fprintf(stderr, "vantrel-read-limit: %s %s: %s\n", what, name, strerror(errno));
  exit(2);
}

static void readBlock(int fd, unsigned char* to, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, to + done, length - done, (off_t)(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) die("cannot read", "an input");
    done += (size_t)got;
  }
}

static void* work(void* unused) {
  (void)unused;
  unsigned char* blocks[kMostFiles];
  for (int k = 0; k < fileCount; ++k) {
    blocks[k] = aligned_alloc(64, kBlock);
    if (blocks[k] == NULL) die("out of memory for", "a block");
  }
  uint64_t found = 0;
  for (;;) {
    const uint64_t start = atomic_fetch_add(&nextSegment, 1) * (uint64_t)kSegment;
    if (start >= shortest) break;
    const uint64_t end = shortest - start < kSegment ? shortest : start + kSegment;
    for (uint64_t at = start; at < end; at += kBlock) {
      const size_t length = end - at < kBlock ? (size_t)(end - at) : kBlock;
      for (int k = 0; k < fileCount; ++k) readBlock(files[k], blocks[k], length, at);
      for (int k = 1; k < fileCount; ++k) found += memcmp(blocks[0], blocks[k], length) != 0;
    }
  }
  atomic_fetch_add(&differing, found);
  for (int k = 0; k < fileCount; ++k) free(blocks[k]);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc - 2 > kMostFiles) {
    fprintf(stderr, "usage: vantrel-read-limit THREADS FILE1 FILE2 [FILE ...]\n");
    return 2;
  }
  const int threads = atoi(argv[1]);
  if (threads < 1 || threads > 256) {
    fprintf(stderr, "vantrel-read-limit: not a thread count: %s\n", argv[1]);
    return 2;
  }
  fileCount = argc - 2;
  for (int k = 0; k < fileCount; ++k) {
    struct stat info;
    files[k] = open(argv[k + 2], O_RDONLY);
    if (files[k] < 0 || fstat(files[k], &info) != 0) die("cannot open", argv[k + 2]);
    if (k == 0 || (uint64_t)info.st_size < shortest) shortest = (uint64_t)info.st_size;
  }
  pthread_t others[256];
  for (int k = 1; k < threads; ++k)
    if (pthread_create(&others[k], NULL, work, NULL) != 0) die("cannot start", "a thread");
  work(NULL);
  for (int k = 1; k < threads; ++k) pthread_join(others[k], NULL);
  printf("%llu\n", (unsigned long long)atomic_load(&differing));
  return 0;
}
