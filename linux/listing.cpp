#include "linux/listing.h"

#include "linux/files.h"
#include "linux/ansi_text.h"
#include "linux/games.h"
#include "linux/terminal_text.h"
#include "text_io/ascii_case.h"
#include "text_io/patch_ini_word.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string_view>
#include <tuple>

namespace {

// The game folder that the prefix's registry names for `game`, or "".
std::string RegisteredFolder(const std::string& prefix, const PrefixRegistry& registry,
                             const std::string& game)
{
    auto value = registry.installPaths.find(GameRegistryKey(game));
    if (value == registry.installPaths.end())
        return std::string();
    std::string folder = LinuxPathOf(prefix, value->second);
    if (folder.empty())
        return std::string();
    return ResolveNoCase(folder, GameSuffix(game));
}

bool SameFolder(const std::string& a, const std::string& b)
{
    std::string realA = RealPath(a);
    return !realA.empty() && realA == RealPath(b);
}

} // namespace

namespace {

// A file's bytes for the portable core, read as they are asked for: like
// KeshBat.exe, the word is found however much the file holds.
std::size_t ReadStream(void* context, char* to, std::size_t size)
{
    std::ifstream& in = *static_cast<std::ifstream*>(context);
    in.read(to, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
}

} // namespace

std::string PatchWordIn(const std::string& exeFolder)
{
    std::string file = JoinPath(exeFolder, "patch.ini");
    if (!IsRegularFile(file))
        return Utf8Of(DefaultPatchFolderName);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        WarnSkipped(file, "cannot be read");
        return Utf8Of(DefaultPatchFolderName);
    }
    // Decoded as KeshBat.exe decodes it, so that a patch.ini saved as UTF-16
    // or in the ANSI code page names the same folder here.
    ByteSource source{ ReadStream, &in };
    PathChar word[PathBufferSize];
    if (ReadPatchFolderWord(&source, DecodeCp1252, word))
        return Utf8Of(word);
    // Too long for any path: KeshBat refuses it; the raw word (its start)
    // names no folder here either.
    in.clear();
    in.seekg(0);
    std::string raw(Utf8PathSize, '\0');
    raw.resize(std::min(raw.size(), ReadFirstWord(source, &raw[0], raw.size())));
    return raw;
}

std::string PatchFolderOf(const std::string& folder, const std::string& word)
{
    std::string tail = word;
    for (char& c : tail)
        if (c == '\\')
            c = '/';
    // The word is appended as it stands: "\KeshPatch" adds a folder, a
    // word without a backslash lengthens the game folder's own name.
    std::string joined = folder + tail;
    std::string resolved = ResolveNoCase("/", joined);
    return resolved.empty() ? joined : resolved;
}

int CountScripts(const std::string& folder)
{
    int count = 0;
    for (const std::string& name : ListFolder(folder))
        count += EndsWithAsciiNoCase(name, ".bat");
    return count;
}

Listing BuildListing(const Home& home, const std::string& patchWord)
{
    Found found = FindAll(home);
    Listing listing;
    listing.looked = found.looked;

    // Each prefix once, named after the first launcher that knows it.
    std::vector<Prefix> prefixes;
    std::set<std::string> seen;
    for (const Prefix& prefix : found.prefixes) {
        std::string real = RealPath(prefix.path);
        if (!real.empty() && seen.insert(real).second)
            prefixes.push_back(prefix);
    }
    // The running servers read once for every prefix.
    std::optional<std::vector<std::string>> running;
    WineServerPlaces servers = SystemWineServerPlaces();
    servers.servers = &running;
    auto registryOf = [&](const std::string& prefix) -> const PrefixRegistry& {
        auto known = listing.registries.find(prefix);
        if (known == listing.registries.end()) {
            known = listing.registries.emplace(prefix, ReadPrefixRegistry(prefix)).first;
            if (known->second.exists && WineServerUp(prefix, servers))
                std::cerr << "keshbat: Wine is running in " << Printable(prefix)
                          << ": its system.reg may not show the latest changes yet\n";
        }
        return known->second;
    };

    // One row per game, prefix and folder: the same game in two Steam
    // libraries is two installs, though Proton gives the app one prefix.
    std::set<std::tuple<std::string, std::string, std::string>> rowKeys;
    auto add = [&](Row row) {
        std::string realPrefix = RealPath(row.prefix.path);
        std::string realFolder = RealPath(row.folder);
        if (!rowKeys.insert({ row.game, realPrefix.empty() ? row.prefix.path : realPrefix,
                              realFolder.empty() ? row.folder : realFolder }).second)
            return;
        row.patchFolder = PatchFolderOf(row.folder, patchWord);
        row.scripts = CountScripts(row.patchFolder);
        listing.rows.push_back(row);
    };
    for (const Install& install : found.installs) {
        Row row;
        row.game = install.game;
        row.prefix = install.prefix;
        row.folder = install.folder;
        if (IsDirectory(install.prefix.path)) {
            std::string registered = RegisteredFolder(install.prefix.path, registryOf(install.prefix.path),
                                                      install.game);
            row.registered = !registered.empty() && SameFolder(registered, install.folder);
        }
        add(row);
    }
    for (const Prefix& prefix : prefixes) {
        const PrefixRegistry& registry = registryOf(prefix.path);
        for (const GameStore& game : GameStores) {
            std::string folder = RegisteredFolder(prefix.path, registry, game.id);
            if (folder.empty())
                continue;
            // Only a folder that holds the game's program is the game.
            if (!HoldsProgram(game, folder))
                continue;
            Row row;
            row.game = game.id;
            row.prefix = prefix;
            row.folder = folder;
            row.registered = true;
            add(row);
        }
    }
    return listing;
}
