// The dialog's script list box, which the game buttons fill and Run reads.
#ifndef KESHBAT_SCRIPT_LIST_H
#define KESHBAT_SCRIPT_LIST_H

#include <windows.h>

// Set once, when the dialog opens.
extern HWND ScriptList;

#endif
