// What a game button does: find the game's patch folder and list its scripts.
#ifndef KESHBAT_SELECT_GAME_H
#define KESHBAT_SELECT_GAME_H

#include <windows.h>

#include "patch/game_table.h"
#include "text_io/path_compose.h"

// The patch folder of the last game pressed; an empty string means none
// (no press yet, or the last press failed). A usable folder is never empty,
// since an empty install path is a failed lookup.
extern wchar_t PatchFolder[PathBufferSize];

// The folder whose files a Run may change and an undo puts back: the
// game's install folder as found, before the patch folder's word (for
// Balance of Power, X-Wing vs. TIE Fighter's folder, which holds it), made
// absolute. Empty exactly when PatchFolder is.
extern wchar_t GameTree[PathBufferSize];

// The game last pressed, whether or not it was found; nullptr before any.
extern const GameEntry* PressedGame;

// `dialog` owns any error box.
void SelectGame(HWND dialog, const GameEntry& game);

#endif
