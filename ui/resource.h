// Resource and control IDs of the main dialog. Kept to plain #defines so
// that the resource compiler and the C++ sources share one list.
#ifndef KESHBAT_RESOURCE_H
#define KESHBAT_RESOURCE_H

#define IDI_MAIN            202

#define IDC_SCRIPT_LIST     1000
#define IDC_RUN             1001
#define IDC_GAME_TIE        1002
#define IDC_GAME_XVT        1003
#define IDC_GAME_BOP        1004
#define IDC_GAME_XWA        1005
#define IDC_UNDO            1006

// The history window ("HISTORY"): the runs, newest first, the selected
// run's files, and what to undo.
#define IDC_HISTORY_RUNS    1100
#define IDC_UNDO_LAST       1101
#define IDC_RESTORE_ALL     1102
#define IDC_HISTORY_FILES   1103
#define IDC_HISTORY_NOTE    1104
#define IDC_HISTORY_LABEL   1105

// The window shown while the game's files are copied ("COPYING").
#define IDC_COPY_PROGRESS   1110

#endif
