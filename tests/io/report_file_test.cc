// The real report files given a piece of many parts: every byte, in order,
// whatever the parts' lengths and number.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/io/file_access.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

// Parts of many lengths, empty ones among them, more than one system call
// takes at once, one of them long; and the bytes they make together.
struct Parts {
  std::vector<std::string> texts;
  std::vector<ReportPart> parts;
  std::string whole;
};
Parts manyParts() {
  Parts p;
  for (std::size_t k = 0; k < 300; ++k) {
    const std::size_t length = k % 7 == 0 ? 0 : k == 150 ? 3 * 1024 * 1024 : 1 + (k * 37) % 5000;
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (k + i) % 26);
    p.texts.push_back(std::move(text));
  }
  for (const std::string& text : p.texts) {
    p.parts.push_back({text.data(), text.size()});
    p.whole += text;
  }
  return p;
}

TEST(ReportFileTest, APieceOfManyPartsIsWrittenWholeAndInOrder) {
  const Parts p = manyParts();
  testing::TempDir dir;
  const std::string path = dir.write("report.txt", std::string("an old report\r\n"));
  IoFailure failure;
  auto report = systemFileAccess().createReport(path, {}, &failure);
  ASSERT_TRUE(report) << failure.reason;
  ASSERT_TRUE(report->write("first;", 6, &failure)) << failure.reason;
  ASSERT_TRUE(report->writeParts(p.parts, &failure)) << failure.reason;
  ASSERT_TRUE(report->writeParts({}, &failure)) << failure.reason;
  ASSERT_TRUE(report->close(&failure)) << failure.reason;
  EXPECT_TRUE(testing::readFile(path) == "first;" + p.whole);
}

#ifndef _WIN32
TEST(ReportFileTest, AReportHoldsItsBytesAndNoSpacePastThem) {
  // A report file reserves its space ahead of the writes; the reports here
  // end inside the first reservation and some way into a later one, and
  // are new or replace an old report. A report that kept its reservation
  // would hold tens of MiB past its end.
  struct Case {
    std::size_t pieces;  // of 1 MiB, written one by one
    std::size_t tail;    // bytes after them
    bool replacesOld;
  };
  const Case cases[] = {{0, 100, false}, {0, 100, true}, {41, 12345, false}, {41, 12345, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pieces << " MiB and " << c.tail << " bytes, "
                                      << (c.replacesOld ? "replacing" : "new"));
    testing::TempDir dir;
    const std::string path = dir.file("report.txt");
    if (c.replacesOld) dir.write("report.txt", std::string(5 * 1024 * 1024, 'o'));
    std::string whole;
    IoFailure failure;
    auto report = systemFileAccess().createReport(path, {}, &failure);
    ASSERT_TRUE(report) << failure.reason;
    for (std::size_t k = 0; k <= c.pieces; ++k) {
      const std::string piece(k == c.pieces ? c.tail : 1024 * 1024,
                              static_cast<char>('a' + k % 26));
      const ReportPart part{piece.data(), piece.size()};
      ASSERT_TRUE(report->writeParts({&part, 1}, &failure)) << failure.reason;
      whole += piece;
    }
    ASSERT_TRUE(report->close(&failure)) << failure.reason;
    EXPECT_TRUE(testing::readFile(path) == whole);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), whole.size());
    // What the file system allocates for the bytes themselves, with a
    // block's slack for its own bookkeeping.
    const auto held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    EXPECT_LE(held, (whole.size() + 4095) / 4096 * 4096 + 65536);
  }
}

TEST(ReportFileTest, APieceOfManyPartsReachesAPipeWholeAndInOrder) {
  // The pipe holds far less than the piece: the writes wait for the reader.
  const Parts p = manyParts();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  IoFailure failure;
  auto report = reportOnDescriptor(fds[1], {}, &failure);
  ASSERT_TRUE(report) << failure.reason;
  std::string got;
  std::thread reader([&] {
    char buffer[7000];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  const bool wrote = report->writeParts(p.parts, &failure);
  const bool closed = report->close(&failure);
  report.reset();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(wrote && closed) << failure.reason;
  EXPECT_TRUE(got == p.whole) << got.size() << " bytes of " << p.whole.size();
}
#endif

}  // namespace
}  // namespace vantrel
