// The gatherer between the formatted texts and the writer: a text a piece
// holds goes back as soon as that piece is written.
#include "engine/pipeline/report_gatherer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/memory_files.h"

namespace vantrel {
namespace {

// Records the texts given back, and on which thread.
struct Returned final : TextReturn {
  std::mutex mutex;
  std::vector<int> texts;
  std::vector<std::thread::id> threads;
  void giveBack(const int* given, std::size_t count) override {
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t k = 0; k < count; ++k) {
      texts.push_back(given[k]);
      threads.push_back(std::this_thread::get_id());
    }
  }
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
};

TEST(ReportGathererTest, AHeldTextComesBackOnceItsPieceIsWrittenWithoutTheGathererAsking) {
  // Pieces of one long text each: the second text hands the first one's
  // piece to the writer, whose thread gives the first text back while the
  // gathering thread does nothing more (it might be waiting for the next
  // text, which needs a text to be formatted into).
  constexpr std::size_t kText = ReportGatherer::kDirectText;
  testing::MemoryReport file(testing::Faults::kNever, std::chrono::microseconds(200));
  Returned returned;
  const std::string first(kText, 'a'), second(kText, 'b');
  {
    BackgroundWriter writer(file);
    ReportGatherer gatherer(kText, 4);
    gatherer.begin(writer, true, returned);
    ASSERT_TRUE(gatherer.add(first.data(), first.size(), 7)) << "a long text is held, not copied";
    ASSERT_TRUE(gatherer.add(second.data(), second.size(), 8));
    // Bounded, so that a text never given back fails rather than hangs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (returned.count() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(returned.count(), 1u) << "the written piece's text did not come back by itself";
    EXPECT_EQ(returned.texts[0], 7);
    EXPECT_NE(returned.threads[0], std::this_thread::get_id()) << "given back by the writer";
    gatherer.finish();
    ASSERT_TRUE(writer.finish());
  }
  EXPECT_EQ(returned.texts, (std::vector<int>{7, 8})) << "every held text comes back, in order";
  EXPECT_EQ(file.bytes, first + second);
}

}  // namespace
}  // namespace vantrel
