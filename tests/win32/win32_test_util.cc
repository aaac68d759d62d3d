/*
 * Locates files beside the running test program and translates the control table's kinds and flags
 * into window classes, template ordinals and style bits. The three translations switch over
 * ControlKind separately, so a new kind needs a case in each of them. No state is kept between
 * calls.
 */
#include "tests/win32/win32_test_util.h"

namespace vantrel::win32test {

std::string besideTestProgram(const std::string& name) {
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string path(self, n);
  // The + 1 keeps the separator: C:\t\a.exe with b.exe gives C:\t\b.exe. With no separator, npos +
  // 1 is 0 and the bare name is left.
  return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

const char* classNameOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::GroupBox:
    case ControlKind::AutoRadioButton:
      return "Button";
    case ControlKind::Edit:
      return "Edit";
    case ControlKind::StaticText:
      return "Static";
    case ControlKind::ProgressBar:
      return "msctls_progress32";
  }
  return "";
}

WORD classOrdinalOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::GroupBox:
    case ControlKind::AutoRadioButton:
      return 0x0080;
    case ControlKind::Edit:
      return 0x0081;
    case ControlKind::StaticText:
      return 0x0082;
    case ControlKind::ProgressBar:
      return 0;
  }
  return 0;
}

DWORD templateStyleOf(const ControlSpec& control) {
  DWORD style = WS_CHILD | WS_VISIBLE;
  switch (control.kind) {
    case ControlKind::PushButton:
      style |= (control.styles & kStyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case ControlKind::GroupBox:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::AutoRadioButton:
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::Edit:
      style |= ES_LEFT;
      break;
    case ControlKind::StaticText:
    case ControlKind::ProgressBar:
      break;
  }
  // An edit field with border, tab stop and horizontal scrolling comes to 0x50810080.
  if (control.styles & kStyleGroup) style |= WS_GROUP;
  if (control.styles & kStyleTabStop) style |= WS_TABSTOP;
  if (control.styles & kStyleBorder) style |= WS_BORDER;
  if (control.styles & kStyleAutoHScroll) style |= ES_AUTOHSCROLL;
  // SS_LEFT is 0, like ES_LEFT above, so this changes no bit.
  if (control.styles & kStyleLeft) style |= SS_LEFT;
  return style;
}

}  // namespace vantrel::win32test
