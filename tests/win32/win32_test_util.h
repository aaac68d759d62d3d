// What the tests of the Windows program share: where the programs are, and
// what the control table means in the terms of the Windows dialog manager.
#ifndef VANTREL_TESTS_WIN32_WIN32_TEST_UTIL_H_
#define VANTREL_TESTS_WIN32_WIN32_TEST_UTIL_H_

#include <windows.h>

#include <string>

#include "ui/control_table.h"

namespace vantrel::win32test {

// The full path of `name` in the folder of the running test program, where
// the build puts vantrel.exe too.
std::string besideTestProgram(const std::string& name);

// The window class a control of this kind is made of, as it is registered.
const char* classNameOf(ControlKind kind);

// The ordinal a dialog template gives the class of this kind (0x80 for a
// button, 0x81 an edit, 0x82 a static), or 0 where the class goes by name.
WORD classOrdinalOf(ControlKind kind);

// The whole style the template gives a control: WS_CHILD | WS_VISIBLE, the
// kind's own type, and the table's style flags.
DWORD templateStyleOf(const ControlSpec& control);

}  // namespace vantrel::win32test

#endif  // VANTREL_TESTS_WIN32_WIN32_TEST_UTIL_H_
