// The undo engine's file-system calls on Windows: record-text paths turned
// into UTF-16 under the tree's and the store root's full paths, each call
// one or two wide Win32 calls. Paths go through the "\\?\" form, so that a
// tree file deeper than MAX_PATH is tracked like any other.
#ifndef KESHBAT_UNDO_FS_H
#define KESHBAT_UNDO_FS_H

#include <windows.h>

#include "history/tree_fs.h"

// Where every tree's store lies: "Local AppData" of the registry's shell
// folders (the place keshbat reads in a prefix's user.reg), else the
// LOCALAPPDATA variable, with "\KeshBat\undo" after it. False when neither
// names a folder or the result does not fit.
bool FindUndoRoot(wchar_t* root, std::size_t room);

struct WinTreeFs {
    TreeFs fs;
    wchar_t* tree;  // "\\?\" full paths, no trailing separator
    wchar_t* store;
    wchar_t* scratch[2]; // paths being made for a call
    void* listing;       // a folder listing's buffers, made by the first listing
    DWORD volume[2];     // each root's volume serial, from its last listing; 0: not known
};

// Sets `fs` up over the tree at `treePath` and the store root `storeRoot`
// (both full Windows paths). False when out of memory or a path is not
// usable; CloseWinTreeFs is called either way.
bool OpenWinTreeFs(WinTreeFs& fs, const wchar_t* treePath, const wchar_t* storeRoot);
void CloseWinTreeFs(WinTreeFs& fs);

#endif
