/*
 * Looks for a game's folder through each store source in StoreLookupOrder that applies to the
 * game, and stops at the first candidate that PickGameFolder accepts. A Search carries the game
 * and the UTF-8 folder picked. Every source feeds its candidates through Pick, or through
 * PickWide, which first turns wide registry values into UTF-8; only FindStoreFolder turns the
 * result back to wide. Steam's records are read from disk through a RecordReader built on
 * ReadRecordFile, and each library's app manifest yields the candidate folder.
 */
#include "stores/store_lookup.h"

#include <windows.h>

#include "stores/game_stores.h"
#include "stores/record_file.h"
#include "stores/steam_records.h"
#include "stores/store_registry.h"
#include "text_io/utf8_path.h"

namespace {

// The search for one game; the portable core works in UTF-8, so the folder
// found is kept in UTF-8 until the end.
struct Search {
    const GameStore* game;
    char folder[Utf8PathSize];  // the game folder, once found
};

// The existence test handed to PickGameFolder: true only when folder\name exists and is not a
// directory.
bool ProgramExists(const char* folder, const char* name, void*)
{
    char path[Utf8PathSize] = "";
    wchar_t widePath[PathBufferSize];
    // A path that does not fit the buffer, or does not convert to wide, counts as missing.
    if (!AppendPathPart(path, folder, PathStyle::Windows) ||
        !AppendPathPart(path, name, PathStyle::Windows) || !Utf8ToWide(path, widePath))
        return false;
    // Win32 compares names without regard to case, and so does Wine.
    const DWORD attributes = GetFileAttributesW(widePath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Pick(Search& search, StoreSource source, const char* candidate)
{
    return PickGameFolder(*search.game, source, candidate, ProgramExists, nullptr, search.folder);
}

bool PickWide(Search& search, StoreSource source, const wchar_t* candidate)
{
    char utf8[Utf8PathSize];
    return WideToUtf8(candidate, utf8) && Pick(search, source, utf8);
}

// A record file read whole through the Win32 layer; a path that does not
// fit a Windows path is no file.
bool ReadRecord(void*, const char* path, std::size_t cap, std::string_view& text)
{
    wchar_t widePath[PathBufferSize];
    RecordFile file;
    if (!Utf8ToWide(path, widePath) || !ReadRecordFile(widePath, cap, file))
        return false;
    text = file.Text();
    return true;
}

void ReleaseRecord(void*, std::string_view text)
{
    // Rebuilds the RecordFile from the view that ReadRecord handed out, so it may only take texts
    // that came from ReadRecord.
    RecordFile file{const_cast<char*>(text.data()), text.size()};
    FreeRecordFile(file);
}

// Has no hook for malformed lists and no context.
const RecordReader RecordFiles{ReadRecord, ReleaseRecord, nullptr, nullptr};

// The game in one Steam library, through its app manifest.
bool SearchLibrary(const char* library, bool, void* context)
{
    Search& search = *static_cast<Search*>(context);
    char path[Utf8PathSize];
    std::string_view text;
    // The manifest is read directly, with the smaller ManifestSizeCap.
    if (!ComposeSteamManifestPath(path, library, search.game->steamAppId) ||
        !ReadRecord(nullptr, path, ManifestSizeCap, text))
        return false;
    SteamAppManifest manifest;
    const bool read = ReadSteamAppManifest(text, manifest);
    ReleaseRecord(nullptr, text);
    char candidate[Utf8PathSize];
    // The manifest must name the same app and not be marked uninstalled; a true result stops
    // VisitSteamLibrariesFor.
    return read && manifest.appId == search.game->steamAppId && !manifest.uninstalled &&
           ComposeSteamGameFolder(candidate, library, manifest.installDir) &&
           Pick(search, StoreSource::SteamRecords, candidate);
}

bool FindSteamFolder(char (&steam)[Utf8PathSize])
{
    // The first place whose value reads, converts and fits as a Windows path gives the Steam
    // folder.
    for (const RegistryPlace& place : SteamFolderPlaces) {
        wchar_t value[PathBufferSize];
        char utf8[Utf8PathSize];
        if (ReadPlacePath(place.root, place.view, place.key, place.value, value) &&
            WideToUtf8(value, utf8) && ToWindowsPath(utf8, steam))
            return true;
    }
    steam[0] = '\0';
    return false;
}

bool SearchSteamRecords(Search& search)
{
    char steam[Utf8PathSize];
    return FindSteamFolder(steam) &&
           VisitSteamLibrariesFor(steam, search.game->steamAppId, PathStyle::Windows, RecordFiles,
                                  SearchLibrary, &search);
}

bool SearchSteamUninstall(Search& search)
{
    for (const RegistryPlace& place : SteamUninstallPlaces) {
        char key[Utf8PathSize];
        wchar_t value[PathBufferSize];
        // Each place is tried until one yields a folder that PickWide accepts.
        if (ComposeUninstallKey(key, place, search.game->steamAppId) &&
            ReadPlacePath(place.root, place.view, key, place.value, value) &&
            PickWide(search, StoreSource::SteamUninstall, value))
            return true;
    }
    return false;
}

bool SearchGogGame(HKEY game, void* context)
{
    Search& search = *static_cast<Search*>(context);
    wchar_t name[PathBufferSize];
    wchar_t value[PathBufferSize];
    // A true result stops VisitSubKeys at this game's key.
    return Utf8ToWide(GogGamesPlace.value, name) && ReadPathValue(game, name, value) &&
           PickWide(search, StoreSource::GogGames, value);
}

bool SearchGogGames(Search& search)
{
    wchar_t key[PathBufferSize];
    if (!Utf8ToWide(GogGamesPlace.key, key))
        return false;
    HKEY games = OpenStoreKey(GogGamesPlace.root, GogGamesPlace.view, key);
    if (games == nullptr)
        return false;
    // The key opened here is closed whatever the walk finds.
    const bool found = VisitSubKeys(games, GogGamesPlace.view, SearchGogGame, &search);
    RegCloseKey(games);
    return found;
}

bool SearchOwnKey(Search& search)
{
    // Each view is tried in turn until one value is accepted.
    for (RegistryView view : OwnKeyViews) {
        wchar_t value[PathBufferSize];
        if (ReadPlacePath(RegistryRoot::LocalMachine, view, search.game->ownKey, OwnKeyValue,
                          value) &&
            PickWide(search, StoreSource::OwnKey, value))
            return true;
    }
    return false;
}

bool SearchSource(Search& search, StoreSource source)
{
    switch (source) {
    case StoreSource::SteamRecords:
        return SearchSteamRecords(search);
    case StoreSource::SteamUninstall:
        return SearchSteamUninstall(search);
    case StoreSource::GogGames:
        return SearchGogGames(search);
    case StoreSource::OwnKey:
        return SearchOwnKey(search);
    }
    // A source not handled above finds nothing.
    return false;
}

} // namespace

bool FindStoreFolder(const GameStore& game, wchar_t (&folder)[PathBufferSize])
{
    folder[0] = L'\0';
    // Zeroed, so search.folder starts empty.
    Search search{};
    search.game = &game;
    for (StoreSource source : StoreLookupOrder)
        if (StoreSourceApplies(*search.game, source) && SearchSource(search, source))
            return Utf8ToWide(search.folder, folder);
    return false;
}
