// Undo around a Run: the game's folder looked at before the script runs
// and again after it, and what changed recorded, so that the history
// window can put it back. The first protected Run of a folder asks
// whether KeshBat may keep a copy of it, and makes that copy behind a
// window with Cancel.
#ifndef KESHBAT_UNDO_GUARD_H
#define KESHBAT_UNDO_GUARD_H

#include <windows.h>

#include "history/undo_store.h"
#include "runner/undo_fs.h"

// A game folder's store, open for one Run or one history window.
struct UndoSession {
    WinTreeFs fs;
    UndoStore store;
    bool open;
    wchar_t root[MAX_PATH];  // where every store lies, as the player reads it
};

// False when the store root cannot be found or memory runs out: the
// folder then cannot be protected.
bool OpenUndoSession(UndoSession& session, const wchar_t* tree);
void CloseUndoSession(UndoSession& session);

enum class Guard {
    Unprotected, // run, record nothing: no folder, or the player said No
    Protected,   // run, then RecordGuardedRun
    Stop,        // run nothing: the copy was cancelled or failed (the player was told)
};

// Before the script runs, with GameTree the folder; `dialog` owns the
// questions and boxes. Opens `session` (CloseUndoSession it whatever the
// answer).
Guard GuardRun(HWND dialog, UndoSession& session);

// After the script ran: looks again and appends the run's record.
void RecordGuardedRun(HWND dialog, UndoSession& session, const wchar_t* script);

// Tells the player, once, that the store's history was found damaged and
// mended to its last whole run (LastHistoryRepair), and where the damaged
// rest was kept.
void ShowHistoryMended(HWND owner, UndoSession& session);

// An error box: `text`, then on the next lines what the fault names.
void ShowStoreFault(HWND owner, const wchar_t* text, const StoreFault& fault,
                    const UndoSession& session);

#endif
