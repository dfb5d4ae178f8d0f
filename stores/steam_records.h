// What Steam's own records say about its libraries and installed apps,
// read from the bytes of libraryfolders.vdf and appmanifest_<id>.acf, and
// the bounded path work that turns them into ordinary Windows paths.
// File reading stays with the caller.
#ifndef KESHBAT_STEAM_RECORDS_H
#define KESHBAT_STEAM_RECORDS_H

#include "text_io/path_compose.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where Steam keeps its records, relative to the Steam folder or a
// library, '/' between the parts (see AppendLayoutPath).
// libraryfolders.vdf moved from config to steamapps in later versions.
extern const char* const SteamLibraryFiles[2];
inline constexpr char SteamManifestPrefix[] = "steamapps/appmanifest_";
inline constexpr char SteamManifestSuffix[] = ".acf";
inline constexpr char SteamGamesFolder[] = "steamapps/common";

// Larger files are not records Steam writes: they are skipped unread.
inline constexpr std::size_t ManifestSizeCap = 1024 * 1024;
inline constexpr std::size_t LibraryListSizeCap = 4 * 1024 * 1024;

// Receives one library folder, NUL-terminated, bytes as in the file (UTF-8)
// once unescaped. The pointer is valid during the call only.
using SteamLibraryVisitor = void (*)(const char* library, void* context);

// Calls `visit` for every library listed in the text of libraryfolders.vdf,
// in file order, in either form Steam has written:
//   "LibraryFolders" { "1" "D:\\SteamLibrary" "TimeNextStatsReport" "..." }
//   "libraryfolders" { "0" { "path" "C:\\Steam" "apps" { ... } } "1" { ... } }
// (the root's name compared without regard to case; numbered entries only).
// An empty path or one that does not fit Utf8PathSize is passed over.
// Returns false, having called `visit` for nothing, when the text is not
// well formed (a text without that block is well formed and lists no
// library). The Steam folder itself is
// not added: the old form never lists it, and the caller knows it.
bool ReadSteamLibraries(std::string_view vdf, SteamLibraryVisitor visit, void* context);

// Receives one library as SteamLibraryVisitor does, and whether its entry
// names the app asked about; returns true to stop the listing.
using SteamAppLibraryVisitor = bool (*)(const char* library, bool listsApp, void* context);

// ReadSteamLibraries for one app, in two rounds: first the libraries whose
// entry in the newer form names `appId` among its "apps", then the others,
// each round in file order, until `visit` returns true. Steam keeps those
// lists, so the app's library usually comes first, and costs no second
// reading of the file; they may be stale, so the others still follow. The
// old form has no such lists: one round. At most SteamListingEntries
// entries naming the app come first; any more come in the second round.
inline constexpr std::size_t SteamListingEntries = 8;
bool ReadSteamLibrariesFor(std::string_view vdf, std::uint32_t appId,
                           SteamAppLibraryVisitor visit, void* context);

struct SteamAppManifest {
    std::uint32_t appId;
    bool uninstalled;                  // "StateFlags" has the bit of value 1 set
    char installDir[Utf8PathSize];   // "installdir", unescaped, never empty
};

// Reads the top-level pairs of the "AppState" block of an app manifest:
// the app id (key `appid` in any case), "installdir" and "StateFlags"
// (optional; missing means installed). Where a key repeats, the first
// counts. Returns false, with `manifest` zeroed, when the text is not well
// formed, the app id or install folder is missing, empty or does not fit,
// or a number is not a decimal that fits 32 bits: such a manifest counts
// as absent.
bool ReadSteamAppManifest(std::string_view acf, SteamAppManifest& manifest);

// Copies a path as Steam or its registry values write it (for example
// "c:/program files (x86)/steam") into `out` as an ordinary Windows path:
// each '/' becomes '\'; case is kept, since Windows compares paths without
// regard to it. Returns false, with `out` empty, for an empty path, a NUL
// inside it, or one that does not fit.
bool ToWindowsPath(std::string_view path, char (&out)[Utf8PathSize]);

// How a path separates its folders: Windows with '\\' (where '/' also
// counts as a separator), or POSIX with '/'.
enum class PathStyle : unsigned char { Windows, Posix };

// Appends `part` to the path in `path`, with one separator of `style`
// between them unless the path is empty or already ends in one; an empty
// part changes nothing. Returns false, leaving `path` as it was, when the
// result would not fit or `part` holds a NUL.
bool AppendPathPart(char (&path)[Utf8PathSize], std::string_view part, PathStyle style);

// AppendPathPart for each '/'-separated part of a relative path of
// Steam's layout, so that it takes the separators of `style`.
bool AppendLayoutPath(char (&path)[Utf8PathSize], std::string_view relative, PathStyle style);

// <library>/steamapps/appmanifest_<appId>.acf in `style`. False, with
// `out` empty, when it would not fit.
bool ComposeSteamManifestPath(char (&out)[Utf8PathSize], std::string_view library,
                              std::uint32_t appId, PathStyle style = PathStyle::Windows);

// <library>/steamapps/common/<installDir> in `style`. False, with `out`
// empty, when it would not fit.
bool ComposeSteamGameFolder(char (&out)[Utf8PathSize], std::string_view library,
                            std::string_view installDir, PathStyle style = PathStyle::Windows);

// How the Steam lookup reads record files, in the program or in a test.
struct RecordReader {
    // Sets `text` to the whole of the file at `path`, of at most `cap`
    // bytes; false when it cannot be read whole (missing, not a file,
    // larger, a read error), which counts as absent.
    bool (*read)(void* context, const char* path, std::size_t cap, std::string_view& text);
    // Gives back the text of a read that succeeded.
    void (*release)(void* context, std::string_view text);
    // Told of a library list that was read but is not well formed; may be
    // null.
    void (*malformed)(void* context, const char* path);
    void* context;
};

// Calls `visit` with the libraries of the Steam folder `steam` in the
// order they are looked in for `appId`, until it returns true (then true):
//   - the library list is the first of SteamLibraryFiles that reads whole
//     and well formed; a damaged one is passed over for the next;
//   - the libraries whose entry names the app come first, then the Steam
//     folder itself, which is always a library, then the others
//     (ReadSteamLibrariesFor's order); with no usable list, the Steam
//     folder alone;
//   - the Steam folder once, also where the list names it (Windows paths
//     compared without regard to ASCII case, POSIX ones exactly);
//   - Windows paths are handed on as ToWindowsPath makes them.
// `listsApp` tells a library whose entry names the app.
bool VisitSteamLibrariesFor(std::string_view steam, std::uint32_t appId, PathStyle style,
                            const RecordReader& reader, SteamAppLibraryVisitor visit,
                            void* context);

// Writes `number` in decimal, NUL-terminated, into `out` (at least 11
// bytes hold any 32-bit number). Returns the digits written, or 0 when
// they do not fit.
std::size_t FormatDecimal(std::uint32_t number, char* out, std::size_t size);

#endif
