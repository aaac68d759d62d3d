// The real report files given a piece of many parts: every byte, in order,
// whatever the parts' lengths and number.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/file_access.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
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
  for (int k = 0; k < 300; ++k) {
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
