/*
 * Bridges the portable store table to Linux folders: folder tests go through case-blind resolution
 * from the root, as Wine matches names, and the table's UTF-16 texts are turned into UTF-8 for
 * registry keys and names.
 */
#include "linux/games.h"

#include "linux/files.h"
#include "text_io/text_decode.h"

#include <string_view>

namespace {

// Test handed to PickGameFolder: true only when the folder resolves from the root and holds `name`
// as a regular file; the last argument is unused.
bool ExistsNoCase(const char* folder, const char* name, void*)
{
    std::string dir = ResolveNoCase("/", folder);
    return !dir.empty() && !FindNoCase(dir, name).empty() && IsRegularFile(ResolveNoCase(dir, name));
}

const GameStore& TableRow(const std::string& game)
{
    const GameStore* row = FindGameStore(game);
    // An unknown short name falls back to the table's first row, so it still yields that row's key
    // and sub-folder.
    return row != nullptr ? *row : GameStores[0];
}

} // namespace

std::string PickLinuxGameFolder(const GameStore& game, StoreSource source,
                                const std::string& candidate)
{
    // Only absolute paths are tried, since the result is resolved from the root.
    if (candidate.empty() || candidate[0] != '/')
        return std::string();
    char folder[Utf8PathSize];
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

std::string GameRegistryKey(const std::string& game)
{
    return Utf8Of(TableRow(game).installKey);
}

std::string GameSuffix(const std::string& game)
{
    const char* sub = TableRow(game).storeSubFolder;
    return sub[0] != '\0' ? std::string("\\") + sub : std::string();
}

std::string Utf8Of(const PathChar* text)
{
    std::string utf8;
    Utf16ToUtf8 encoder;
    char bytes[6];
    for (; *text != 0; ++text)
        utf8.append(bytes, encoder.Put(*text, bytes));
    utf8.append(bytes, encoder.Flush(bytes));
    return utf8;
}
