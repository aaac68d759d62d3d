// The hunter window's controls as data: ids, kinds, texts, the choices of its
// drop-down lists, and one layout rule that places them in a window of any
// size. Both backends build the window from this table and place it with
// layoutHunter, so the two look alike and neither decides anything.
#ifndef VANTREL_UI_HUNTER_CONTROLS_H_
#define VANTREL_UI_HUNTER_CONTROLS_H_

// Plain macros, so that a resource script can read them too.
#define IDI_HUNTER 105
#define IDC_H_FILE 2001
#define IDC_H_BROWSE 2002
#define IDC_H_TEST 2003
#define IDC_H_VALUE 2004
#define IDC_H_ENCODINGS 2005
#define IDC_H_ENCODING_LIST 2006
#define IDC_H_ALIGN 2007
#define IDC_H_NEW 2008
#define IDC_H_NEXT 2009
#define IDC_H_UNDO 2010
#define IDC_H_STEP 2011
#define IDC_H_COUNT 2012
#define IDC_H_CANDIDATES 2013
#define IDC_H_WRITE_VALUE 2014
#define IDC_H_WRITE 2015
#define IDC_H_BACKUP 2016
#define IDC_H_EXPORT 2017
#define IDC_H_STATUS 2018
#define IDC_H_PROGRESS 2019
#define IDC_H_CANCEL 2020
#define IDC_H_HUNTS 2021
#define IDC_H_WRITE_TO 2022

#ifndef RC_INVOKED
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"

namespace vantrel {

inline constexpr char kHunterCaption[] = "Vantrel Hunter";

enum class HunterControlKind {
  Label,          // static text, one line
  Text,           // read-only text that wraps over several lines, scrolled when longer
  Edit,           // one-line edit
  Button,         // push button
  CheckBox,       // auto check box
  DropDown,       // a drop-down list of fixed choices (hunterChoices)
  TickList,       // a list whose entries are ticked independently
  CandidateList,  // the virtual list of candidates, with column headers
  ProgressBar,
};

struct HunterControl {
  int id;  // -1 for a label that no operation addresses
  HunterControlKind kind;
  // '&' marks the mnemonic (Alt+letter): of the control itself, or, for a
  // label without an id, of the control after it. "&&" is a plain '&'.
  const char* text;
};

// Every control in tab order.
std::span<const HunterControl> hunterControls();
const HunterControl* findHunterControl(int id);

// The test choices, in the order of IDC_H_TEST's list.
enum class TestChoice { Value, Any, Same, Changed, Up, Down, UpBy, DownBy };
// The encodings choices, in the order of IDC_H_ENCODINGS's list. None
// unticks the whole list and All ticks it, both to tick from there: the
// choice then reads List.
enum class EncodingsChoice { All, Integers, Floats, None, List };

// The entries of a drop-down or tick list (IDC_H_TEST, IDC_H_ENCODINGS,
// IDC_H_ALIGN, IDC_H_ENCODING_LIST); empty for any other id.
std::span<const char* const> hunterChoices(int id);
// The align of IDC_H_ALIGN's entry `index` (1, 2, 4 or 8), and the entry of
// an align (the first for one that is none of them).
int alignOfChoice(int index);
int choiceOfAlign(int align);
// The entry of IDC_H_ENCODING_LIST that stands for `encoding`: the list
// holds every encoding in the hunt's order.
int listEntryOf(Encoding encoding);
Encoding encodingOfListEntry(int entry);

// Where each control goes in a client area of `width` x `height` pixels, with
// `unit` the height of a line of the window's font in pixels (a control's
// height and the gaps follow it). A client area smaller than
// hunterMinimumSize is laid out as if it were that size. `statusLines` is
// how many lines the status text takes at its width (statusWidth): the
// status grows to show them, from 2 up to kMostStatusLines, while the list
// keeps its least height; a longer text scrolls in it.
struct HunterRect {
  int x, y, width, height;
};
struct HunterSize {
  int width, height;
};
HunterSize hunterMinimumSize(int unit);
HunterSize hunterDefaultSize(int unit);
// One rect per control of hunterControls(), in the same order.
inline constexpr int kMostStatusLines = 6;
std::vector<HunterRect> layoutHunter(int width, int height, int unit, int statusLines = 2);
// The status's width in a client area `width` pixels wide: the width a
// backend measures its text's lines at.
int statusWidth(int width, int unit);
// The tick list of encodings lays its entries out in columns of this many
// half lines (a name and its box), a line and a half high each: its
// height holds every entry of hunterChoices(IDC_H_ENCODING_LIST) in the
// columns its least width gives.
inline constexpr int kTickColumnHalfLines = 11;
int tickRowHeight(int unit);

}  // namespace vantrel
#endif  // RC_INVOKED

#endif  // VANTREL_UI_HUNTER_CONTROLS_H_
