/*
 * Ties each game button's control id to its caption and store row; FindGame scans the rows in
 * order for a button id.
 */
#include "patch/game_table.h"

#include "ui/resource.h"

// Row i points at GameStores[i], so both tables keep one game order.
const GameEntry GameTable[4] = {
    { IDC_GAME_TIE, "TIE Fighter", &GameStores[0] },
    { IDC_GAME_XVT, "X-wing vs TIE Fighter", &GameStores[1] },
    { IDC_GAME_BOP, "Balance of Power", &GameStores[2] },
    { IDC_GAME_XWA, "X-wing Alliance", &GameStores[3] },
};

const GameEntry* FindGame(int buttonId)
{
    for (const GameEntry& game : GameTable)
        if (game.buttonId == buttonId)
            return &game;
    return nullptr;
}
