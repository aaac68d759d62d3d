// The hunter window on USER32 and the common controls: a resizable top-level
// window whose controls come from hunterControls() and are placed by
// layoutHunter, the candidates in a virtual ListView (LVS_OWNERDATA, each
// cell asked of the logic when it is drawn), HunterServices carried out on
// the controls, every command handed to the window's logic.
#ifndef VANTREL_UI_WIN32_HUNTER_WIN32_WINDOW_H_
#define VANTREL_UI_WIN32_HUNTER_WIN32_WINDOW_H_

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <functional>
#include <string>

namespace vantrel {

class HuntPort;
class HunterWindow;

// The platform's boxes, replaceable so that a test can drive the real window
// unattended; an empty function means the platform's own (MessageBoxA,
// GetOpenFileNameA, GetSaveFileNameA). A replacement gets what the real call
// would have got and answers as it would.
struct HunterPlatform {
  std::function<int(HWND owner, const char* text, const char* caption, UINT type)> messageBox;
  std::function<BOOL(OPENFILENAMEA* record)> getOpenFileName;
  std::function<BOOL(OPENFILENAMEA* record)> getSaveFileName;
};

// Registers the window class (once) and creates the hunter window, shown as
// `show` says, with its logic opened (the kept hunt resumed). `port` must
// outlive the window. Null when it cannot be created.
HWND createHunterWindow(HINSTANCE instance, HuntPort& port, const std::string& huntsFolder,
                        const HunterPlatform& platform, int show);

// The id of the candidate list's scroll bar: the list view holds only the
// rows in sight, and this bar scrolls them by rows (hunter_win32_rows.h).
inline constexpr int kCandidateScrollId = 2113;

// The logic behind a window createHunterWindow made, or null.
HunterWindow* hunterLogicOf(HWND window);

// The message loop of the program: until the window is destroyed (WM_QUIT),
// with Tab and Shift+Tab moving between the controls. Returns WM_QUIT's code.
int runHunterLoop(HWND window);

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_HUNTER_WIN32_WINDOW_H_
