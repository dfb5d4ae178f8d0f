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
    char steam[PathBufferSize];   // the Steam folder, a library of its own
    bool steamSearched;
    char folder[PathBufferSize];  // the game folder, once found
};

bool ProgramExists(const char* folder, const char* name, void*)
{
    char path[PathBufferSize] = "";
    wchar_t widePath[PathBufferSize];
    if (!JoinWindowsPath(path, folder) || !JoinWindowsPath(path, name) ||
        !Utf8ToWide(path, widePath))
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
    char utf8[PathBufferSize];
    return WideToUtf8(candidate, utf8) && Pick(search, source, utf8);
}

// The game in one Steam library, through its app manifest.
bool SearchLibrary(Search& search, const char* library)
{
    char path[PathBufferSize];
    wchar_t widePath[PathBufferSize];
    RecordFile file;
    if (!ComposeSteamManifestPath(path, library, search.game->steamAppId) ||
        !Utf8ToWide(path, widePath) || !ReadRecordFile(widePath, ManifestSizeCap, file))
        return false;
    SteamAppManifest manifest;
    const bool read = ReadSteamAppManifest(file.Text(), manifest);
    FreeRecordFile(file);
    char candidate[PathBufferSize];
    return read && manifest.appId == search.game->steamAppId && !manifest.uninstalled &&
           ComposeSteamGameFolder(candidate, library, manifest.installDir) &&
           Pick(search, StoreSource::SteamRecords, candidate);
}

// The libraries whose entry names the app come first, then the Steam
// folder, then the other libraries (see ReadSteamLibrariesFor).
bool SearchListedLibrary(const char* library, bool listsApp, void* context)
{
    Search& search = *static_cast<Search*>(context);
    if (!listsApp && !search.steamSearched) {
        search.steamSearched = true;
        if (SearchLibrary(search, search.steam))
            return true;
    }
    // The newer list names the Steam folder too.
    char windowsPath[PathBufferSize];
    if (!ToWindowsPath(library, windowsPath))
        return false;
    if (SameFileName(windowsPath, search.steam)) {
        if (search.steamSearched)
            return false;
        search.steamSearched = true;
    }
    return SearchLibrary(search, windowsPath);
}

bool ReadLibraryFile(const char* steam, const char* name, RecordFile& file)
{
    char path[PathBufferSize] = "";
    wchar_t widePath[PathBufferSize];
    return JoinWindowsPath(path, steam) && JoinWindowsPath(path, name) &&
           Utf8ToWide(path, widePath) && ReadRecordFile(widePath, LibraryListSizeCap, file);
}

bool FindSteamFolder(char (&steam)[PathBufferSize])
{
    for (const RegistryPlace& place : SteamFolderPlaces) {
        wchar_t value[PathBufferSize];
        char utf8[PathBufferSize];
        if (ReadPlacePath(place.root, place.view, place.key, place.value, value) &&
            WideToUtf8(value, utf8) && ToWindowsPath(utf8, steam))
            return true;
    }
    steam[0] = '\0';
    return false;
}

bool SearchSteamRecords(Search& search)
{
    if (!FindSteamFolder(search.steam))
        return false;
    // The first list that reads whole counts: a newer Steam left the one
    // in config behind when it moved it.
    for (const char* name : SteamLibraryFiles) {
        RecordFile list;
        if (!ReadLibraryFile(search.steam, name, list))
            continue;
        const bool listed = ReadSteamLibrariesFor(list.Text(), search.game->steamAppId,
                                                  SearchListedLibrary, &search);
        FreeRecordFile(list);
        if (listed)
            break;
    }
    if (search.folder[0] == '\0' && !search.steamSearched)
        SearchLibrary(search, search.steam);
    return search.folder[0] != '\0';
}

bool SearchSteamUninstall(Search& search)
{
    for (const RegistryPlace& place : SteamUninstallPlaces) {
        char key[PathBufferSize];
        wchar_t value[PathBufferSize];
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
    const bool found = VisitSubKeys(games, GogGamesPlace.view, SearchGogGame, &search);
    RegCloseKey(games);
    return found;
}

bool SearchOwnKey(Search& search)
{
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
    return false;
}

} // namespace

bool FindStoreFolder(const GameStore& game, wchar_t (&folder)[PathBufferSize])
{
    folder[0] = L'\0';
    Search search{};
    search.game = &game;
    for (StoreSource source : StoreLookupOrder)
        if (StoreSourceApplies(*search.game, source) && SearchSource(search, source))
            return Utf8ToWide(search.folder, folder);
    return false;
}
