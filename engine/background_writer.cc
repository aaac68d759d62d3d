#include "engine/background_writer.h"

#include <exception>

// libstdc++ built without a thread model (MinGW's win32 one, say) has no
// std::thread; the writer then writes in the caller's thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define VANTREL_WRITER_THREAD 0
#else
#define VANTREL_WRITER_THREAD 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace vantrel {

#if VANTREL_WRITER_THREAD
// The hand-over: `data` is the piece in flight, null when the thread is idle.
struct BackgroundWriter::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  const char* data = nullptr;
  std::size_t length = 0;
  bool stop = false;
  std::thread thread;

  void waitIdle(std::unique_lock<std::mutex>& lock) {
    changed.wait(lock, [&] { return data == nullptr; });
  }
};
#else
struct BackgroundWriter::Worker {};
#endif

BackgroundWriter::BackgroundWriter(ReportFile& file) : file_(file) {}

BackgroundWriter::~BackgroundWriter() { (void)finish(); }

void BackgroundWriter::writeNow(const char* data, std::size_t length) {
  if (failed()) return;
  // Nothing may escape the writer's thread: an exception there would end
  // the program.
  try {
    IoFailure failure;
    if (file_.write(data, length, &failure)) return;
    failure_ = std::move(failure);
  } catch (const std::exception& e) {
    failure_ = {"write", e.what()};
  }
  failed_.store(true, std::memory_order_release);
}

bool BackgroundWriter::submit(const char* data, std::size_t length) {
  if (failed()) return false;
#if VANTREL_WRITER_THREAD
  if (!worker_ && !noThread_) {
    try {
      auto worker = std::make_unique<Worker>();
      Worker* w = worker.get();
      w->thread = std::thread([this, w] {
        std::unique_lock<std::mutex> lock(w->mutex);
        for (;;) {
          w->changed.wait(lock, [&] { return w->data != nullptr || w->stop; });
          if (w->data == nullptr) return;
          lock.unlock();
          writeNow(w->data, w->length);
          lock.lock();
          w->data = nullptr;
          w->changed.notify_all();
        }
      });
      worker_ = std::move(worker);
    } catch (const std::exception&) {
      noThread_ = true;
    }
  }
  if (worker_) {
    std::unique_lock<std::mutex> lock(worker_->mutex);
    worker_->waitIdle(lock);
    if (failed()) return false;
    worker_->data = data;
    worker_->length = length;
    worker_->changed.notify_all();
    return true;
  }
#endif
  writeNow(data, length);
  return !failed();
}

bool BackgroundWriter::finish() {
#if VANTREL_WRITER_THREAD
  if (worker_) {
    {
      std::unique_lock<std::mutex> lock(worker_->mutex);
      worker_->waitIdle(lock);
      worker_->stop = true;
      worker_->changed.notify_all();
    }
    worker_->thread.join();
    worker_.reset();
  }
#endif
  return !failed();
}

}  // namespace vantrel
