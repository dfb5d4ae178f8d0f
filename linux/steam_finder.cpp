// Steam: its libraries, the app manifests of the games' apps, and the
// Proton prefix and version of each app.
#include "linux/found.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/launchers.h"
#include "stores/steam_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

void AddLibrary(const char* library, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(library);
}

// The libraries of one Steam folder, itself first; false when its library
// list is damaged, which takes this Steam out.
bool ReadLibraries(const std::string& steam, std::vector<std::string>& libraries)
{
    libraries.push_back(steam);
    for (const char* list : SteamLibraryLists) {
        std::string file = JoinPath(steam, list);
        if (!IsRegularFile(file))
            continue;
        std::string text;
        if (!ReadSmallFile(file, MaxLauncherFileBytes, text))
            return false;
        if (!ReadSteamLibraries(text, AddLibrary, &libraries)) {
            WarnSkipped(file, "not a well-formed library list");
            return false;
        }
        return true;
    }
    return true;
}

double ModifiedTime(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9;
}

// The Proton that last ran an app: the second line of config_info names
// a fonts folder inside it.
void ReadProton(const std::string& compatData, Prefix& prefix)
{
    std::string file = JoinPath(compatData, ProtonConfigInfo);
    std::string text;
    if (!IsRegularFile(file) || !ReadSmallFile(file, MaxLauncherFileBytes, text))
        return;
    std::size_t first = text.find('\n');
    std::string line = first == std::string::npos ? "" : text.substr(first + 1);
    line = line.substr(0, line.find('\n'));
    for (const char* fonts : ProtonFontFolders) {
        std::string suffix = fonts;
        if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::string proton = line.substr(0, line.size() - suffix.size());
            prefix.label = "Steam (" + BaseName(proton) + ")";
            for (const char* wine : ProtonWines) {
                if (IsExecutable(JoinPath(proton, wine))) {
                    prefix.wine = JoinPath(proton, wine);
                    break;
                }
            }
            if (prefix.wine.empty())
                prefix.wine = JoinPath(proton, ProtonWines[0]);
            return;
        }
    }
    WarnSkipped(file, "names no Proton folder on its second line");
}

// The app's prefix: where pfx.lock is newest, else the first that exists;
// an empty path when there is none yet.
Prefix AppPrefix(std::uint32_t appId, const std::vector<std::string>& libraries)
{
    std::string best;
    double bestTime = -2;
    for (const std::string& library : libraries) {
        std::string compat = JoinPath(JoinPath(library, SteamCompatData), std::to_string(appId));
        if (!IsDirectory(JoinPath(compat, ProtonPrefix)))
            continue;
        double time = ModifiedTime(JoinPath(compat, ProtonPrefixLock));
        if (time > bestTime) {
            best = compat;
            bestTime = time;
        }
    }
    Prefix prefix{ "", Source::Steam, "Steam", "" };
    if (!best.empty()) {
        prefix.path = JoinPath(best, ProtonPrefix);
        ReadProton(best, prefix);
    }
    return prefix;
}

} // namespace

void FindSteam(const Home& home, Found& found)
{
    std::set<std::string> seen;
    std::vector<std::string> libraries;
    for (const char* root : SteamRoots) {
        std::string steam = JoinPath(home.dir, root);
        found.looked.push_back(steam);
        std::string real = RealPath(steam);
        if (real.empty() || !IsDirectory(real) || !seen.insert(real).second)
            continue;
        std::vector<std::string> own;
        if (ReadLibraries(real, own))
            libraries.insert(libraries.end(), own.begin(), own.end());
    }
    // The same library may be listed by several Steam folders.
    std::vector<std::string> unique;
    std::set<std::string> known;
    for (const std::string& library : libraries) {
        std::string real = RealPath(library);
        if (!real.empty() && known.insert(real).second)
            unique.push_back(real);
    }

    // Every prefix of the games' apps counts, with or without a manifest.
    std::map<std::uint32_t, Prefix> prefixes;
    for (const GameStore& game : GameStores) {
        if (prefixes.count(game.steamAppId))
            continue;
        Prefix prefix = AppPrefix(game.steamAppId, unique);
        prefixes[game.steamAppId] = prefix;
        if (!prefix.path.empty())
            found.prefixes.push_back(prefix);
    }
    for (const std::string& library : unique) {
        for (const auto& [app, existing] : prefixes) {
            std::string manifestFile = JoinPath(JoinPath(library, SteamApps),
                                                "appmanifest_" + std::to_string(app) + ".acf");
            std::string text;
            if (!IsRegularFile(manifestFile) || !ReadSmallFile(manifestFile, MaxLauncherFileBytes, text))
                continue;
            SteamAppManifest manifest;
            if (!ReadSteamAppManifest(text, manifest) || manifest.appId != app) {
                WarnSkipped(manifestFile, "not a well-formed app manifest");
                continue;
            }
            if (manifest.uninstalled)
                continue;
            std::string folder = JoinPath(JoinPath(library, SteamCommon), manifest.installDir);
            // Not started yet: Proton will make the prefix beside the game.
            Prefix prefix = existing;
            if (prefix.path.empty())
                prefix.path = JoinPath(JoinPath(JoinPath(library, SteamCompatData), std::to_string(app)), ProtonPrefix);
            for (const GameStore& game : GameStores) {
                if (game.steamAppId != app)
                    continue;
                std::string gameFolder = PickLinuxGameFolder(game, StoreSource::SteamRecords, folder);
                if (!gameFolder.empty())
                    found.installs.push_back({ game.id, gameFolder, prefix });
            }
        }
    }
}
