// Work done on a thread of its own while a window's thread waits and draws:
// the one helper both windows use (the compare dialog's run, the hunter's
// steps, exports and writes).
#ifndef VANTREL_UI_BACKGROUND_WORK_H_
#define VANTREL_UI_BACKGROUND_WORK_H_

#include <exception>
#include <functional>

namespace vantrel {

// Waits, on the window's thread, until `finished()` says the work is done,
// meanwhile keeping the window alive (a nested event loop). Called once.
using WindowWait = std::function<void(const std::function<bool()>& finished)>;

// Runs `work` on a new thread while `wait` runs on the calling thread, and
// returns once that thread has been joined, whatever happened: no work
// outlives the call. What `work` throws is caught on its thread and handed
// back; so is a thread that could not be started (then `work` never ran) and
// anything `wait` throws. Null when all went well. Never throws.
std::exception_ptr runInBackground(const std::function<void()>& work, const WindowWait& wait);

}  // namespace vantrel

#endif  // VANTREL_UI_BACKGROUND_WORK_H_
