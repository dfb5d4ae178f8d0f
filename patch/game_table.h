// The four games the tool knows, one row per game button.
#ifndef KESHBAT_GAME_TABLE_H
#define KESHBAT_GAME_TABLE_H

#include "stores/game_stores.h"

struct GameEntry {
    int buttonId;            // IDC_GAME_*
    const char* caption;     // the button's text
    const GameStore* store;  // the game's keys, programs and store copies
};

extern const GameEntry GameTable[4];

// The row of a game button, or nullptr for any other control.
const GameEntry* FindGame(int buttonId);

#endif
