// The main dialog's template as data: the one place where its caption, font,
// size and 30 controls are written down. Both backends build their window
// from it (or are tested against it), and the resource script matches it.
#ifndef VANTREL_UI_CONTROL_TABLE_H_
#define VANTREL_UI_CONTROL_TABLE_H_

#include <cstdint>
#include <span>

namespace vantrel {

enum class ControlKind { PushButton, GroupBox, Edit, AutoRadioButton, StaticText, ProgressBar };

// Styles beyond WS_CHILD | WS_VISIBLE, which every control has.
enum ControlStyle : unsigned {
  kStyleNone = 0,
  kStyleGroup = 1u << 0,          // WS_GROUP: starts a group (radio buttons, arrow keys)
  kStyleTabStop = 1u << 1,        // WS_TABSTOP
  kStyleDefaultButton = 1u << 2,  // BS_DEFPUSHBUTTON
  kStyleBorder = 1u << 3,         // WS_BORDER
  kStyleAutoHScroll = 1u << 4,    // ES_AUTOHSCROLL
  kStyleLeft = 1u << 5,           // SS_LEFT
};

struct ControlSpec {
  int id;  // -1 for a control that no operation addresses
  ControlKind kind;
  const char* text;         // empty for edits; line breaks are '\n'
  int x, y, width, height;  // dialog units
  unsigned styles;          // ControlStyle bits
};

struct DialogSpec {
  const char* caption;
  const char* fontName;
  int fontPointSize;
  int fontWeight;
  bool fontItalic;
  int fontCharset;
  std::uint32_t
      style;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS
  int x, y, width, height;  // dialog units
};

extern const DialogSpec kMainDialog;

// The 30 controls in template order, which is also the tab order.
std::span<const ControlSpec> mainDialogControls();

// The control with this id, or null. Ids of -1 are not looked up.
const ControlSpec* findControl(int id);

}  // namespace vantrel

#endif  // VANTREL_UI_CONTROL_TABLE_H_
