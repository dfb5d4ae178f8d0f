/*
 * Reads Steam's library list and app manifests by running ReadKeyValues with a visitor that
 * filters entries through a small state struct passed as the context pointer, then builds Windows
 * paths to a manifest or game folder inside a library. ReadSteamLibraries validates the text
 * before visiting it; ReadSteamAppManifest fills a manifest only when every required key parsed.
 */
#include "patch/steam_records.h"

#include "patch/key_values.h"

#include <cstring>

const char* const SteamLibraryFiles[2] = {
    "steamapps\\libraryfolders.vdf",
    "config\\libraryfolders.vdf",
};

namespace {

// Non-empty and ASCII digits only: no sign, no spaces.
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
    // 64 bits hold value * 10 + 9 for any 32-bit value, so the check catches "4294967296" before
    // anything wraps; "007" gives 7.
    std::uint64_t value = 0;
    for (char c : raw) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

// Lets VisitLibrary, which receives a single context pointer, forward to the caller's visitor and
// its context.
struct LibraryVisit {
    SteamLibraryVisitor visit;
    void* context;
};

// The path of an entry, in whichever form the file uses; empty otherwise.
std::string_view LibraryPath(const KeyValuesEntry& entry)
{
    // Two layouts: a numbered key whose value is the path, or a "path" key inside a numbered
    // block.
    if (entry.depth == 1 && IsNumbered(entry.key))
        return entry.value;
    if (entry.depth == 2 && IsNumbered(entry.blocks[1]) && KeyValuesNameIs(entry.key, "path"))
        return entry.value;
    return {};
}

void VisitLibrary(const KeyValuesEntry& entry, void* context)
{
    LibraryVisit& state = *static_cast<LibraryVisit*>(context);
    // blocks[0] is read only at depth 1 or deeper.
    if (entry.depth == 0 || !KeyValuesNameIs(entry.blocks[0], "libraryfolders"))
        return;
    const std::string_view raw = LibraryPath(entry);
    char library[PathBufferSize];
    // A path that does not unescape into the buffer, or comes out empty, is skipped without
    // failing the read.
    if (!raw.empty() && UnescapeKeyValues(raw, library, sizeof library) && library[0] != '\0')
        state.visit(library, state.context);
}

// The have-flags keep only the first occurrence of each key; `bad` collects any parse failure.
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
    // Only direct children of AppState; keys in nested blocks are ignored.
    if (entry.depth != 1 || !KeyValuesNameIs(entry.blocks[0], "AppState"))
        return;
    SteamAppManifest& manifest = *state.manifest;
    if (KeyValuesNameIs(entry.key, "appid") && !state.haveAppId) {
        state.haveAppId = true;
        state.bad |= !ParseNumber(entry.value, manifest.appId);
    } else if (KeyValuesNameIs(entry.key, "installdir") && !state.haveInstallDir) {
        state.haveInstallDir = true;
        state.bad |= !UnescapeKeyValues(entry.value, manifest.installDir, sizeof manifest.installDir) ||
                     manifest.installDir[0] == '\0';
    } else if (KeyValuesNameIs(entry.key, "StateFlags") && !state.haveStateFlags) {
        state.haveStateFlags = true;
        std::uint32_t flags = 0;
        state.bad |= !ParseNumber(entry.value, flags);
        // Only the lowest bit is read; without StateFlags the field keeps its SteamAppManifest{}
        // value.
        manifest.uninstalled = (flags & 1u) != 0;
    }
}

} // namespace

bool ReadSteamLibraries(std::string_view vdf, SteamLibraryVisitor visit, void* context)
{
    // Checked whole first, so that nothing is taken from a half-read file.
    if (!ReadKeyValues(vdf, nullptr, nullptr))
        return false;
    LibraryVisit state{visit, context};
    // Its result is not needed: the first pass already accepted the same text.
    ReadKeyValues(vdf, VisitLibrary, &state);
    return true;
}

bool ReadSteamAppManifest(std::string_view acf, SteamAppManifest& manifest)
{
    // Reset so that no field of an earlier manifest survives; on failure it is reset again.
    // StateFlags is not required.
    manifest = SteamAppManifest{};
    ManifestVisit state{&manifest, false, false, false, false};
    const bool wellFormed = ReadKeyValues(acf, VisitManifest, &state);
    if (!wellFormed || state.bad || !state.haveAppId || !state.haveInstallDir) {
        manifest = SteamAppManifest{};
        return false;
    }
    return true;
}

bool ToWindowsPath(std::string_view path, char (&out)[PathBufferSize])
{
    out[0] = '\0';
    // An embedded NUL would cut the C string short, and the size must leave room for the
    // terminator.
    if (path.empty() || path.size() >= PathBufferSize || path.find('\0') != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        out[i] = path[i] == '/' ? '\\' : path[i];
    out[path.size()] = '\0';
    return true;
}

bool JoinPath(char (&path)[PathBufferSize], std::string_view part, PathStyle style)
{
    const std::size_t used = strnlen(path, PathBufferSize);
    // used == PathBufferSize means `path` has no terminator.
    if (used == PathBufferSize || part.find('\0') != std::string_view::npos)
        return false;
    if (part.empty())
        return true;
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    // A separator is added only after a non-empty path that does not already end in one; in
    // Windows style a trailing '/' also counts, so "D:/Lib/" + "x" gives "D:/Lib/x".
    const bool separate = used > 0 && path[used - 1] != separator &&
                          !(style == PathStyle::Windows && path[used - 1] == '/');
    const std::size_t start = used + (separate ? 1 : 0);
    if (part.size() >= PathBufferSize - start)
        return false;
    // Written only after the fit check, so a failure leaves `path` unchanged.
    if (separate)
        path[used] = separator;
    std::memcpy(path + start, part.data(), part.size());
    path[start + part.size()] = '\0';
    return true;
}

bool JoinWindowsPath(char (&path)[PathBufferSize], std::string_view part)
{
    return JoinPath(path, part, PathStyle::Windows);
}

namespace {

// `library` joined with `folder` into `out`, which is left empty on failure.
bool StartInLibrary(char (&out)[PathBufferSize], std::string_view library, std::string_view folder)
{
    out[0] = '\0';
    // Starting from an empty `out` means no separator is put before the library; an empty library
    // is rejected because JoinPath would accept it and leave only `folder`.
    if (library.empty() || !JoinWindowsPath(out, library) || !JoinWindowsPath(out, folder)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

bool ComposeSteamManifestPath(char (&out)[PathBufferSize], std::string_view library,
                              std::uint32_t appId)
{
    // Ten digits for the largest 32-bit value plus a terminator.
    char digits[11];
    FormatDecimal(appId, digits, sizeof digits);
    if (!StartInLibrary(out, library, SteamManifestPrefix) || !AppendToPath(out, digits) ||
        !AppendToPath(out, SteamManifestSuffix)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool ComposeSteamGameFolder(char (&out)[PathBufferSize], std::string_view library,
                            std::string_view installDir)
{
    if (!StartInLibrary(out, library, SteamGamesFolder) || !JoinWindowsPath(out, installDir)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

std::size_t FormatDecimal(std::uint32_t number, char* out, std::size_t size)
{
    char reversed[10];
    std::size_t count = 0;
    // do-while, so zero still gives "0".
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    // A success always returns at least 1, so 0 signals that count + 1 bytes did not fit.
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
