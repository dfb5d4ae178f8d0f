/*
 * Reads Steam's library list and app manifests through ReadKeyValues callbacks, and builds the
 * paths that lead from a library to a manifest or a game folder. A library list is read in two
 * passes over the same text: CollectNaming notes in LibraryVisit the numbered entries whose "apps"
 * block names the app, together with their paths, and those are handed on first; VisitLibrary then
 * hands on every other library. VisitSteamLibrariesFor wraps this for a Steam folder: it reads
 * each candidate list through a RecordReader, turns paths into Windows form and puts the Steam
 * folder itself after the app's own libraries. Path building works in fixed Utf8PathSize buffers
 * and leaves the output empty or unchanged on failure.
 */
#include "stores/steam_records.h"

#include "stores/key_values.h"
#include "text_io/ascii_case.h"

#include <cstring>

// Tried in this order by VisitSteamLibrariesFor; the first one that reads whole and well formed
// ends the search.
const char* const SteamLibraryFiles[2] = {
    "steamapps/libraryfolders.vdf",
    "config/libraryfolders.vdf",
};

namespace {

// True only for a non-empty run of ASCII digits: "007" counts as numbered, while a sign, a space
// or "" does not.
bool IsNumbered(std::string_view raw)
{
    if (raw.empty())
        return false;
    for (char c : raw)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal of at most 32 bits, digits only.
bool ParseNumber(std::string_view raw, std::uint32_t& number)
{
    if (!IsNumbered(raw))
        return false;
    std::uint64_t value = 0;
    for (char c : raw) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value stays below 10 * 0xFFFFFFFF + 10 and
        // cannot wrap: "4294967295" passes, and "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

// An entry of the newer form whose "apps" block names the app, and its
// path (raw, empty until read: "path" may come after "apps").
struct Naming {
    std::string_view entry;
    std::string_view path;
};

// Shared by both passes and by Hand; a single state lets the second pass skip what the first one
// handed on.
struct LibraryVisit {
    SteamAppLibraryVisitor visit;
    void* context;
    std::string_view appDigits;  // the app id in decimal; empty: list in file order
    // Filled in order of first mention by CollectNaming; only the first `named` slots are valid.
    Naming naming[SteamListingEntries];
    std::size_t named;
    std::string_view entry;      // the entry being read in the first pass
    std::string_view entryPath;  // its first path so far
    // Set once the visitor returns true; after that Hand drops every later path, in both passes.
    bool stopped;
};

// Entries and paths are told apart by where they stand in the text, so
// that an entry or a path written twice is still handed on once each.
Naming* FindNaming(LibraryVisit& state, std::string_view entry)
{
    // Compares where the views start, not their bytes.
    for (std::size_t i = 0; i < state.named; ++i)
        if (state.naming[i].entry.data() == entry.data())
            return &state.naming[i];
    return nullptr;
}

bool HandedFirst(const LibraryVisit& state, std::string_view path)
{
    // An empty path never matches, and LibraryPath returns empty for every pair that is not a
    // library path.
    for (std::size_t i = 0; i < state.named; ++i)
        if (!path.empty() && state.naming[i].path.data() == path.data())
            return true;
    return false;
}

// The first pass: notes the entries whose "apps" block names the app, with
// their paths, so that those libraries need no second pass. It sees every
// pair of the file, so the cheap tests come first.
void CollectNaming(const KeyValuesEntry& entry, void* context)
{
    LibraryVisit& state = *static_cast<LibraryVisit*>(context);
    // For "libraryfolders" { "1" { "path" "D:\\L" "apps" { "440" "9" } } } with appDigits "440",
    // the path pair has depth 2 and blocks {libraryfolders, 1}, and the app pair has depth 3 with
    // blocks[2] "apps".
    const bool isPath = entry.depth == 2 && KeyValuesNameIs(entry.key, "path");
    const bool namesApp = entry.depth == 3 && entry.key == state.appDigits &&
                          KeyValuesNameIs(entry.blocks[2], "apps");
    if ((!isPath && !namesApp) || !KeyValuesNameIs(entry.blocks[0], "libraryfolders") ||
        !IsNumbered(entry.blocks[1]))
        return;
    // A new entry begins, so its first path is reset; a path seen in entry "0" is never credited
    // to entry "1".
    if (entry.blocks[1].data() != state.entry.data()) {
        state.entry = entry.blocks[1];
        state.entryPath = {};
    }
    Naming* naming = FindNaming(state, entry.blocks[1]);
    // Only the first path of an entry counts. When "apps" came before "path", the Naming was
    // stored with an empty path and is filled in here.
    if (isPath && state.entryPath.empty()) {
        state.entryPath = entry.value;
        if (naming != nullptr && naming->path.empty())
            naming->path = entry.value;
    } else if (namesApp && naming == nullptr && state.named < SteamListingEntries) {
        state.naming[state.named++] = {entry.blocks[1], state.entryPath};
    }
}

// Unescapes a raw path and hands it on; false when it is passed over.
void Hand(LibraryVisit& state, std::string_view raw, bool listsApp)
{
    char library[Utf8PathSize];
    // A path that fails to unescape into Utf8PathSize bytes, or that unescapes to nothing, is
    // dropped without a word.
    if (!state.stopped && !raw.empty() && UnescapeKeyValues(raw, library, sizeof library) &&
        library[0] != '\0')
        state.stopped = state.visit(library, listsApp, state.context);
}

// The path of an entry, in whichever form the file uses; empty otherwise.
std::string_view LibraryPath(const KeyValuesEntry& entry)
{
    // Old form, "LibraryFolders" { "1" "D:\\Lib" }: the path sits at depth 1 under a numbered key.
    // The newer form puts it at depth 2 under the key "path" inside a numbered block.
    if (entry.depth == 1 && IsNumbered(entry.key))
        return entry.value;
    if (entry.depth == 2 && IsNumbered(entry.blocks[1]) && KeyValuesNameIs(entry.key, "path"))
        return entry.value;
    return {};
}

// The second pass: every library not handed on in the first round.
void VisitLibrary(const KeyValuesEntry& entry, void* context)
{
    LibraryVisit& state = *static_cast<LibraryVisit*>(context);
    // Depth 0 pairs have no enclosing block to check, so they are skipped before blocks[0] is
    // read.
    if (entry.depth == 0 || !KeyValuesNameIs(entry.blocks[0], "libraryfolders"))
        return;
    const std::string_view path = LibraryPath(entry);
    // A match is by position, so only the very pair handed in the first round is skipped; another
    // entry with the same path text is handed again.
    if (!HandedFirst(state, path))
        Hand(state, path, false);
}

struct PlainVisit {
    SteamLibraryVisitor visit;
    void* context;
};

// Adapts the plain visitor; it always returns false, so a plain listing never stops early.
bool VisitPlainLibrary(const char* library, bool, void* context)
{
    const PlainVisit& plain = *static_cast<const PlainVisit*>(context);
    plain.visit(library, plain.context);
    return false;
}

bool ReadLibraries(std::string_view vdf, std::string_view appDigits,
                   SteamAppLibraryVisitor visit, void* context)
{
    LibraryVisit state{visit, context, appDigits, {}, 0, {}, {}, false};
    // Checked whole first, so that nothing is taken from a half-read file;
    // the entries naming the app are gathered on the way.
    if (!ReadKeyValues(vdf, appDigits.empty() ? nullptr : CollectNaming, &state))
        return false;
    for (std::size_t i = 0; i < state.named; ++i)
        Hand(state, state.naming[i].path, true);
    // The second reading's result is not checked, since the same text has just read as well
    // formed.
    if (!state.stopped)
        ReadKeyValues(vdf, VisitLibrary, &state);
    // True means the text was well formed, whether or not the visitor stopped.
    return true;
}

// The have flags let the first occurrence of a key win; `bad` gathers any value that fails to
// parse.
struct ManifestVisit {
    SteamAppManifest* manifest;
    bool haveAppId;
    bool haveInstallDir;
    bool haveStateFlags;
    bool bad;
};

void VisitManifest(const KeyValuesEntry& entry, void* context)
{
    ManifestVisit& state = *static_cast<ManifestVisit*>(context);
    // Only direct children of "AppState" are read; pairs in nested blocks are ignored.
    if (entry.depth != 1 || !KeyValuesNameIs(entry.blocks[0], "AppState"))
        return;
    SteamAppManifest& manifest = *state.manifest;
    if (KeyValuesNameIs(entry.key, "appid") && !state.haveAppId) {
        state.haveAppId = true;
        state.bad |= !ParseNumber(entry.value, manifest.appId);
    } else if (KeyValuesNameIs(entry.key, "installdir") && !state.haveInstallDir) {
        state.haveInstallDir = true;
        // An empty install folder counts as bad, just as one that does not unescape into the
        // buffer.
        state.bad |= !UnescapeKeyValues(entry.value, manifest.installDir, sizeof manifest.installDir) ||
                     manifest.installDir[0] == '\0';
    } else if (KeyValuesNameIs(entry.key, "StateFlags") && !state.haveStateFlags) {
        state.haveStateFlags = true;
        std::uint32_t flags = 0;
        state.bad |= !ParseNumber(entry.value, flags);
        // Only the lowest bit is read: "4" means installed and "5" uninstalled.
        manifest.uninstalled = (flags & 1u) != 0;
    }
}

} // namespace

bool ReadSteamLibrariesFor(std::string_view vdf, std::uint32_t appId,
                           SteamAppLibraryVisitor visit, void* context)
{
    // Eleven bytes hold the ten digits of 4294967295 and the NUL.
    char digits[11];
    const std::size_t length = FormatDecimal(appId, digits, sizeof digits);
    return ReadLibraries(vdf, {digits, length}, visit, context);
}

bool ReadSteamLibraries(std::string_view vdf, SteamLibraryVisitor visit, void* context)
{
    PlainVisit plain{visit, context};
    return ReadLibraries(vdf, {}, VisitPlainLibrary, &plain);
}

bool ReadSteamAppManifest(std::string_view acf, SteamAppManifest& manifest)
{
    // Cleared first, so a missing "StateFlags" leaves `uninstalled` false.
    manifest = SteamAppManifest{};
    ManifestVisit state{&manifest, false, false, false, false};
    const bool wellFormed = ReadKeyValues(acf, VisitManifest, &state);
    // "StateFlags" is not required, unlike the app id and the install folder.
    if (!wellFormed || state.bad || !state.haveAppId || !state.haveInstallDir) {
        manifest = SteamAppManifest{};
        return false;
    }
    return true;
}

bool ToWindowsPath(std::string_view path, char (&out)[Utf8PathSize])
{
    out[0] = '\0';
    // A path of Utf8PathSize bytes or more leaves no room for the NUL, and an embedded NUL would
    // cut the path short.
    if (path.empty() || path.size() >= Utf8PathSize || path.find('\0') != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        out[i] = path[i] == '/' ? '\\' : path[i];
    out[path.size()] = '\0';
    return true;
}

bool AppendPathPart(char (&path)[Utf8PathSize], std::string_view part, PathStyle style)
{
    const void* end = std::memchr(path, '\0', Utf8PathSize);
    // A buffer with no NUL counts as full and fails, rather than being read past its end.
    const std::size_t used = end ? static_cast<std::size_t>(static_cast<const char*>(end) - path) : Utf8PathSize;
    if (used == Utf8PathSize || part.find('\0') != std::string_view::npos)
        return false;
    if (part.empty())
        return true;
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    // Windows: "C:\Steam" plus "steamapps" gives "C:\Steam\steamapps", and "C:/Steam/" gets no
    // extra separator because '/' counts too. POSIX counts only '/'.
    const bool separate = used > 0 && path[used - 1] != separator &&
                          !(style == PathStyle::Windows && path[used - 1] == '/');
    const std::size_t start = used + (separate ? 1 : 0);
    // start + part + NUL must fit: with used 5 and a separator, start is 6, and a part of
    // Utf8PathSize - 6 bytes is refused.
    if (part.size() >= Utf8PathSize - start)
        return false;
    if (separate)
        path[used] = separator;
    std::memcpy(path + start, part.data(), part.size());
    path[start + part.size()] = '\0';
    return true;
}

bool AppendLayoutPath(char (&path)[Utf8PathSize], std::string_view relative, PathStyle style)
{
    char joined[Utf8PathSize];
    // Works on a copy, so a part that fails halfway leaves `path` as it was.
    std::memcpy(joined, path, sizeof joined);
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        // Sliced by hand: substr may throw, and would bring the C++
        // library's exception machinery (150 KB) into the exe.
        const bool last = slash == std::string_view::npos;
        // The empty parts of "a//b" or of a trailing slash change nothing in AppendPathPart.
        const std::string_view part(relative.data(), last ? relative.size() : slash);
        if (!AppendPathPart(joined, part, style))
            return false;
        if (last)
            relative = std::string_view();
        else
            relative.remove_prefix(slash + 1);
    }
    std::memcpy(path, joined, sizeof joined);
    return true;
}

namespace {

// `library` joined with the layout path `folder` into `out`, which is left
// empty on failure.
bool StartInLibrary(char (&out)[Utf8PathSize], std::string_view library, std::string_view folder,
                    PathStyle style)
{
    out[0] = '\0';
    // An empty library is refused, so the layout folder never becomes a path on its own.
    if (library.empty() || !AppendPathPart(out, library, style) ||
        !AppendLayoutPath(out, folder, style)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

bool ComposeSteamManifestPath(char (&out)[Utf8PathSize], std::string_view library,
                              std::uint32_t appId, PathStyle style)
{
    char digits[11];
    // Eleven bytes always hold the digits, so the count is not checked.
    FormatDecimal(appId, digits, sizeof digits);
    if (!StartInLibrary(out, library, SteamManifestPrefix, style) || !AppendToPath(out, digits) ||
        !AppendToPath(out, SteamManifestSuffix)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool ComposeSteamGameFolder(char (&out)[Utf8PathSize], std::string_view library,
                            std::string_view installDir, PathStyle style)
{
    if (!StartInLibrary(out, library, SteamGamesFolder, style) ||
        !AppendPathPart(out, installDir, style)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

namespace {

// steamVisited makes the Steam folder come once, and stopped keeps the visitor's true.
struct SteamVisit {
    std::string_view steam;
    PathStyle style;
    SteamAppLibraryVisitor visit;
    void* context;
    bool steamVisited;
    bool stopped;
};

bool IsSteamFolder(const SteamVisit& state, std::string_view library)
{
    // Apart from ASCII case on Windows, the text must match exactly.
    return state.style == PathStyle::Windows ? SameAsciiNoCase(library, state.steam)
                                             : library == state.steam;
}

bool VisitSteamFolder(SteamVisit& state)
{
    // Marked as visited before the copy, so a Steam folder that does not fit is not tried again.
    state.steamVisited = true;
    char steam[Utf8PathSize];
    steam[0] = '\0';
    if (!AppendPathPart(steam, state.steam, state.style))
        return false;
    return state.visit(steam, false, state.context);
}

bool VisitListed(const char* library, bool listsApp, void* context)
{
    SteamVisit& state = *static_cast<SteamVisit*>(context);
    // The Steam folder comes after the libraries that name the app.
    if (!listsApp && !state.steamVisited && VisitSteamFolder(state))
        return state.stopped = true;
    char windowsPath[Utf8PathSize];
    if (state.style == PathStyle::Windows) {
        // A library that does not fit is skipped, and the listing goes on.
        if (!ToWindowsPath(library, windowsPath))
            return false;
        library = windowsPath;
    }
    // The newer list names the Steam folder too.
    if (IsSteamFolder(state, library)) {
        // A Steam folder already handed on is skipped when the list names it as well.
        if (state.steamVisited)
            return false;
        state.steamVisited = true;
    }
    return state.stopped = state.visit(library, listsApp, state.context);
}

} // namespace

bool VisitSteamLibrariesFor(std::string_view steam, std::uint32_t appId, PathStyle style,
                            const RecordReader& reader, SteamAppLibraryVisitor visit,
                            void* context)
{
    SteamVisit state{steam, style, visit, context, false, false};
    for (const char* name : SteamLibraryFiles) {
        char path[Utf8PathSize];
        std::string_view text;
        // A list that cannot be built or read whole is passed over for the next file.
        if (!StartInLibrary(path, steam, name, style) ||
            !reader.read(reader.context, path, LibraryListSizeCap, text))
            continue;
        const bool listed = ReadSteamLibrariesFor(text, appId, VisitListed, &state);
        reader.release(reader.context, text);
        // A well-formed list ends the loop even when it lists nothing; a malformed one was handed
        // nothing and leaves `state` untouched.
        if (listed)
            break;
        if (reader.malformed != nullptr)
            reader.malformed(reader.context, path);
    }
    // With no usable list, or when every listed library named the app, the Steam folder comes
    // here, last.
    if (!state.stopped && !state.steamVisited)
        state.stopped = VisitSteamFolder(state);
    return state.stopped;
}

std::size_t FormatDecimal(std::uint32_t number, char* out, std::size_t size)
{
    // Ten bytes hold the longest 32-bit number, 4294967295.
    char reversed[10];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    // The digits and the NUL need count + 1 bytes: 440 fails in 3 bytes and gives "440" in 4.
    if (count >= size) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    out[count] = '\0';
    return count;
}
