// The four games: the keys their own installers write, and where players
// have them today besides: the public facts about each game's store
// copies, the order in which they are looked at, and the registry places
// involved. Plain data, so that a correction is one line; the buttons'
// table points at these rows.
#ifndef KESHBAT_GAME_STORES_H
#define KESHBAT_GAME_STORES_H

#include "stores/steam_records.h"
#include "text_io/path_char.h"
#include "text_io/path_compose.h"

#include <cstdint>
#include <string_view>

// The records looked at, in StoreLookupOrder, when a game's own
// "Install Path" gives no usable folder.
enum class StoreSource : unsigned char {
    SteamRecords,    // libraryfolders.vdf and appmanifest_<id>.acf
    SteamUninstall,  // Windows' uninstall record of the Steam app
    GogGames,        // every sub-key of GOG's games key
    OwnKey,          // a key of the game's own besides its installer's (installKey)
};

extern const StoreSource StoreLookupOrder[4];

struct GameStore {
    const char* id;                // short name: "tie", "xvt", "bop", "xwa"
    const PathChar* installKey;    // the installer's key under HKEY_LOCAL_MACHINE, value
                                   // OwnKeyValue; it names the folder that store records
                                   // name, so storeSubFolder is added to it too
    std::uint32_t steamAppId;      // the Steam app that holds the game
    const char* program;           // the file that marks the game folder
    const char* programSubFolder;  // tried when the folder lacks the program; it then
                                   // is the game folder; "" for none
    const char* storeSubFolder;    // store records name its parent folder, which must hold
                                   // the program too; the game folder is this sub-folder
                                   // of it; "" when they name the game folder itself
    const char* ownKey;            // under HKEY_LOCAL_MACHINE, value OwnKeyValue, naming
                                   // the game folder itself; nullptr for none
};

extern const GameStore GameStores[4];

// The row with this short name, or nullptr.
const GameStore* FindGameStore(std::string_view id);

// Appends "\" and the row's storeSubFolder, when it has one, to a folder
// that installKey names, making it the game folder. False, leaving
// `folder` as it was, when the result would not fit.
bool AppendStoreSubFolder(PathChar (&folder)[PathBufferSize], const GameStore& game);

enum class RegistryRoot : unsigned char { CurrentUser, LocalMachine };
enum class RegistryView : unsigned char { Default, Bits32, Bits64 };

struct RegistryPlace {
    RegistryRoot root;
    RegistryView view;
    const char* key;
    const char* value;
};

// The Steam folder, first place that answers wins. SteamPath is written
// with forward slashes (see ToWindowsPath).
extern const RegistryPlace SteamFolderPlaces[2];
// The uninstall record of a Steam app: the key is ComposeUninstallKey's.
extern const RegistryPlace SteamUninstallPlaces[2];
// Every sub-key of this key is a GOG game; the value is read in each.
extern const RegistryPlace GogGamesPlace;
// The views in which a game's own key is read, in order, and its value.
extern const RegistryView OwnKeyViews[2];
inline constexpr char OwnKeyValue[] = "Install Path";

// `key` of SteamUninstallPlaces followed by the app id in decimal.
// False, with `out` empty, when it would not fit.
bool ComposeUninstallKey(char (&out)[Utf8PathSize], const RegistryPlace& place,
                         std::uint32_t appId);

// Whether records of `source` can name `game` at all: the Steam records
// need its app id, the own key a key. Callers skip the others unread.
bool StoreSourceApplies(const GameStore& game, StoreSource source);

// Answers whether `folder` holds a file called `name`, names compared
// without regard to case.
using FileExists = bool (*)(const char* folder, const char* name, void* context);

// Decides whether `candidate`, a folder that a record of `source` names,
// holds `game`. A Windows path may use forward slashes (they become
// backslashes); a POSIX path is taken as it is. On true, `folder` holds the game
// folder: the one the patch folder name is appended to, so the row's
// storeSubFolder is already in it where it applies. On false `folder` is empty: the
// program is missing, the source does not apply to the game, or the path
// does not fit.
bool PickGameFolder(const GameStore& game, StoreSource source, std::string_view candidate,
                    FileExists exists, void* context, char (&folder)[Utf8PathSize],
                    PathStyle style = PathStyle::Windows);

#endif
