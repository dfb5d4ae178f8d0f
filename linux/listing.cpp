#include "linux/listing.h"

#include "linux/files.h"
#include "linux/ansi_text.h"
#include "linux/games.h"
#include "text_io/patch_ini_word.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string_view>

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

std::string PatchWordIn(const std::string& exeFolder)
{
    std::string text;
    std::string file = JoinPath(exeFolder, "patch.ini");
    if (!IsRegularFile(file) || !ReadSmallFile(file, 1u << 20, text))
        return Utf8Of(DefaultPatchFolderName);
    // The file is read whole already: hand it to the reader in one piece.
    struct Whole {
        std::string_view text;
        static std::size_t Read(void* context, char* to, std::size_t size)
        {
            auto* self = static_cast<Whole*>(context);
            std::size_t n = std::min(size, self->text.size());
            std::memcpy(to, self->text.data(), n);
            self->text.remove_prefix(n);
            return n;
        }
    } whole{ text };
    // Decoded as KeshBat.exe decodes it, so that a patch.ini saved as UTF-16
    // or in the ANSI code page names the same folder here.
    ByteSource source{ Whole::Read, &whole };
    PathChar word[PathBufferSize];
    if (ReadPatchFolderWord(&source, DecodeCp1252, word))
        return Utf8Of(word);
    // Too long for any path: KeshBat refuses it; the raw word names no
    // folder here either.
    whole.text = text;
    std::string raw(text.size(), '\0');
    raw.resize(ReadFirstWord(source, &raw[0], raw.size()));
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
    for (const std::string& name : ListFolder(folder)) {
        if (name.size() >= 4) {
            std::string extension = name.substr(name.size() - 4);
            for (char& c : extension)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            count += extension == ".bat";
        }
    }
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
    auto registryOf = [&](const std::string& prefix) -> const PrefixRegistry& {
        auto known = listing.registries.find(prefix);
        if (known == listing.registries.end()) {
            known = listing.registries.emplace(prefix, ReadPrefixRegistry(prefix)).first;
            if (known->second.exists && WineServerUp(prefix))
                std::cerr << "keshbat: Wine is running in " << prefix
                          << ": its system.reg may not show the latest changes yet\n";
        }
        return known->second;
    };

    std::set<std::pair<std::string, std::string>> rowKeys; // (game, real prefix)
    auto add = [&](Row row) {
        std::string real = RealPath(row.prefix.path);
        if (!rowKeys.insert({ row.game, real.empty() ? row.prefix.path : real }).second)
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
