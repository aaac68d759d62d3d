// The names of the temporary report files in being, kept where a signal
// handler can reach them (removeTemporaryReports() in file_access.h).
#ifndef VANTREL_ENGINE_IO_REPORT_TEMPORARIES_H_
#define VANTREL_ENGINE_IO_REPORT_TEMPORARIES_H_

namespace vantrel::temporaries {

// Remembers `path` until forget(); returns its slot, or -1 when the path is
// too long or every slot is taken (the file is then not removed on a signal,
// though it still is on every ordinary failure).
int remember(const char* path);
void forget(int slot);

// Calls `remove` on every name remembered now. Async-signal-safe where
// `remove` is: it reads only fixed storage. Each platform's file seam
// gives its own removal (removeTemporaryReports()).
void removeEach(int (*remove)(const char* path));

}  // namespace vantrel::temporaries

#endif  // VANTREL_ENGINE_IO_REPORT_TEMPORARIES_H_
