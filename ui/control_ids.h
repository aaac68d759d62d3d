// The resource and control ids of the main dialog. The resource script, both
// backends and the dialog logic take them from here.
#ifndef VANTREL_UI_CONTROL_IDS_H_
#define VANTREL_UI_CONTROL_IDS_H_

// Plain macros, so that the resource compiler can read this header too.
#define IDD_MAIN 101
#define IDI_MAIN 105

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#define IDC_STATIC_UNNAMED (-1)
#define IDC_PATH_FILE1 1001
#define IDC_PATH_FILE2 1002
#define IDC_PATH_OUTPUT 1003
#define IDC_ZERO_FILE1 1004
#define IDC_ZERO_FILE2 1005
#define IDC_ZERO_VALUE 1006
#define IDC_EXACT_FILE1 1007
#define IDC_EXACT_FILE2 1008
#define IDC_RUN_ZERO 1009
#define IDC_RUN_EXACT 1010
#define IDC_RUN_DIFFERENCE 1011
#define IDC_WIDTH_1 1012
#define IDC_WIDTH_2 1013
#define IDC_WIDTH_3 1014
#define IDC_WIDTH_4 1019
#define IDC_BROWSE_FILE1 1016
#define IDC_BROWSE_FILE2 1017
#define IDC_BROWSE_OUTPUT 1018
#define IDC_PROGRESS 1021

#endif  // VANTREL_UI_CONTROL_IDS_H_
