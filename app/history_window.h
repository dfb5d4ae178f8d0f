// The history window, opened by Undo...: the runs recorded for the game
// last pressed, newest first, the selected run's files, and the undo of
// the newest run or of all of them.
#ifndef KESHBAT_HISTORY_WINDOW_H
#define KESHBAT_HISTORY_WINDOW_H

#include <windows.h>

// Shows the window, owned by `dialog`, until it is closed.
void ShowHistoryWindow(HWND dialog);

// At start: finishes every undo a journal shows was cut short, and
// removes the stores whose making was cut short.
void FinishInterruptedUndos();

#endif
