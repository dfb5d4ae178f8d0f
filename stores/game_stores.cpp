#include "stores/game_stores.h"

#include "stores/steam_records.h"
#include "text_io/ascii_case.h"

#include <cstring>

const StoreSource StoreLookupOrder[4] = {
    StoreSource::SteamRecords,
    StoreSource::SteamUninstall,
    StoreSource::GogGames,
    StoreSource::OwnKey,
};

// The installers' keys keep their differences: X-Wing vs. TIE Fighter's
// has no "LLC", X-Wing Alliance's ends in "v1.0", and Balance of Power, an
// add-on installed inside X-Wing vs. TIE Fighter, shares its key. The Steam
// edition of TIE Fighter keeps the Windows program in "remastered". Balance
// of Power is in X-Wing vs. TIE Fighter's Steam app too; its own "2.0" key
// names its folder.
const GameStore GameStores[4] = {
    { "tie", PATH_TEXT("Software\\LucasArts Entertainment Company LLC\\TIE95\\1.0"),
      355250, "TIE95.EXE", "remastered", "", nullptr },
    { "xvt", PATH_TEXT("Software\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\1.0"),
      361690, "Z_XVT__.EXE", "", "", nullptr },
    { "bop", PATH_TEXT("Software\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\1.0"),
      361690, "Z_XVT__.EXE", "", "BalanceOfPower",
      "Software\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\2.0" },
    { "xwa", PATH_TEXT("Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0"),
      361670, "XWINGALLIANCE.EXE", "", "", nullptr },
};

const RegistryPlace SteamFolderPlaces[2] = {
    { RegistryRoot::CurrentUser, RegistryView::Default, "Software\\Valve\\Steam", "SteamPath" },
    { RegistryRoot::LocalMachine, RegistryView::Bits32, "SOFTWARE\\Valve\\Steam", "InstallPath" },
};

const RegistryPlace SteamUninstallPlaces[2] = {
    { RegistryRoot::LocalMachine, RegistryView::Bits64,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App ", "InstallLocation" },
    { RegistryRoot::LocalMachine, RegistryView::Bits32,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App ", "InstallLocation" },
};

const RegistryPlace GogGamesPlace = {
    RegistryRoot::LocalMachine, RegistryView::Bits32, "SOFTWARE\\GOG.com\\Games", "path",
};

const RegistryView OwnKeyViews[2] = { RegistryView::Bits32, RegistryView::Default };

const GameStore* FindGameStore(std::string_view id)
{
    for (const GameStore& game : GameStores)
        if (id == game.id)
            return &game;
    return nullptr;
}

bool AppendStoreSubFolder(PathChar (&folder)[PathBufferSize], const GameStore& game)
{
    if (game.storeSubFolder[0] == '\0')
        return true;
    // The sub-folder names are ASCII: each byte is its own UTF-16 unit.
    PathChar tail[PathBufferSize] = { '\\' };
    std::size_t length = 1;
    for (const char* c = game.storeSubFolder; *c != '\0' && length + 1 < PathBufferSize; ++c)
        tail[length++] = static_cast<PathChar>(static_cast<unsigned char>(*c));
    tail[length] = 0;
    return AppendToPath(folder, tail);
}

bool ComposeUninstallKey(char (&out)[Utf8PathSize], const RegistryPlace& place,
                         std::uint32_t appId)
{
    char digits[11];
    FormatDecimal(appId, digits, sizeof digits);
    out[0] = '\0';
    if (!AppendToPath(out, place.key) || !AppendToPath(out, digits)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool StoreSourceApplies(const GameStore& game, StoreSource source)
{
    switch (source) {
    case StoreSource::SteamRecords:
    case StoreSource::SteamUninstall:
        return game.steamAppId != 0;
    case StoreSource::GogGames:
        return true;
    case StoreSource::OwnKey:
        return game.ownKey != nullptr;
    }
    return false;
}

namespace {

// `folder` when it holds the program, else its programSubFolder when that
// does; `folder` is left empty otherwise.
bool SettleOnProgram(const GameStore& game, FileExists exists, void* context,
                     char (&folder)[Utf8PathSize], PathStyle style)
{
    if (exists(folder, game.program, context))
        return true;
    if (game.programSubFolder[0] != '\0' && AppendPathPart(folder, game.programSubFolder, style) &&
        exists(folder, game.program, context))
        return true;
    folder[0] = '\0';
    return false;
}

} // namespace

bool PickGameFolder(const GameStore& game, StoreSource source, std::string_view candidate,
                    FileExists exists, void* context, char (&folder)[Utf8PathSize],
                    PathStyle style)
{
    folder[0] = '\0';
    if (!StoreSourceApplies(game, source))
        return false;
    if (style == PathStyle::Windows ? !ToWindowsPath(candidate, folder)
                                    : (candidate.empty() || !AppendPathPart(folder, candidate, style)))
        return false;
    // The own key names the game folder itself; store records name the
    // parent that the add-on lives in.
    if (source != StoreSource::OwnKey && game.storeSubFolder[0] != '\0') {
        if (!exists(folder, game.program, context) || !AppendPathPart(folder, game.storeSubFolder, style)) {
            folder[0] = '\0';
            return false;
        }
    }
    return SettleOnProgram(game, exists, context, folder, style);
}
