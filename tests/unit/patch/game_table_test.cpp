#include "patch/game_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/resource.h"

namespace {

// Each button leads to its own game's row of the store table, whatever
// order either table is written in.
TEST(GameTable, EachButtonPointsAtItsGamesStoreRow)
{
    const struct {
        int buttonId;
        const char* caption;
        const char* id;
    } expected[] = {
        {IDC_GAME_TIE, "TIE Fighter", "tie"},
        {IDC_GAME_XVT, "X-wing vs TIE Fighter", "xvt"},
        {IDC_GAME_BOP, "Balance of Power", "bop"},
        {IDC_GAME_XWA, "X-wing Alliance", "xwa"},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.id);
        const GameEntry* game = FindGame(row.buttonId);
        ASSERT_NE(game, nullptr);
        EXPECT_STREQ(game->caption, row.caption);
        ASSERT_NE(game->store, nullptr);
        EXPECT_STREQ(game->store->id, row.id);
    }
    EXPECT_EQ(FindGame(0), nullptr);
}

} // namespace
