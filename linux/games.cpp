#include "linux/games.h"

#include "linux/files.h"

#include <cstring>
#include <string_view>

namespace {

bool ExistsNoCase(const char* folder, const char* name, void*)
{
    std::string dir = ResolveNoCase("/", folder);
    return !dir.empty() && !FindNoCase(dir, name).empty() && IsRegularFile(ResolveNoCase(dir, name));
}

const GameStore& TableRow(const std::string& game)
{
    const GameStore* row = FindGameStore(game);
    return row != nullptr ? *row : GameStores[0];
}

} // namespace

std::string PickLinuxGameFolder(const GameStore& game, StoreSource source,
                                const std::string& candidate)
{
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
    for (; *text != 0; ++text) {
        char32_t c = *text;
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;  // half a pair names no character
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
            continue;
        }
        static const unsigned char Lead[] = { 0, 0xC0, 0xE0, 0xF0 };
        const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        utf8 += static_cast<char>(Lead[tail] | (c >> (6 * tail)));
        for (int i = tail - 1; i >= 0; --i)
            utf8 += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    return utf8;
}
