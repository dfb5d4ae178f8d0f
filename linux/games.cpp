#include "linux/games.h"

#include "linux/files.h"
#include "patch/game_table.h"

#include <cstring>
#include <string_view>

namespace {

bool ExistsNoCase(const char* folder, const char* name, void*)
{
    std::string dir = ResolveNoCase("/", folder);
    return !dir.empty() && !FindNoCase(dir, name).empty() && IsRegularFile(ResolveNoCase(dir, name));
}

// GameTable and the store table list the games in the same order.
const GameEntry& TableRow(const std::string& game)
{
    for (std::size_t i = 0; i < sizeof GameStores / sizeof GameStores[0]; ++i)
        if (game == GameStores[i].id)
            return GameTable[i];
    return GameTable[0];
}

} // namespace

std::string PickLinuxGameFolder(const GameStore& game, StoreSource source,
                                const std::string& candidate)
{
    if (candidate.empty() || candidate[0] != '/')
        return std::string();
    char folder[PathBufferSize];
    if (!PickGameFolder(game, source, candidate, ExistsNoCase, nullptr, folder, PathStyle::Posix))
        return std::string();
    return ResolveNoCase("/", folder);
}

bool HoldsProgram(const GameStore& game, const std::string& folder)
{
    if (ExistsNoCase(folder.c_str(), game.program, nullptr))
        return true;
    std::string sub = game.programSubFolder[0] ? ResolveNoCase(folder, game.programSubFolder) : "";
    return !sub.empty() && ExistsNoCase(sub.c_str(), game.program, nullptr);
}

const char* GameRegistryKey(const std::string& game)
{
    return TableRow(game).registryKey;
}

const char* GameSuffix(const std::string& game)
{
    return TableRow(game).suffix;
}
