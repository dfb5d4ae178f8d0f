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

// Steam's record files, each read once however many apps look at it, with
// one line on standard error for a file that cannot be used.
struct SteamFiles {
    std::map<std::string, std::string> read;  // by path; "" never stands for a file that failed
    std::set<std::string> failed;
    std::set<std::string> warned;

    static bool Read(void* context, const char* path, std::size_t cap, std::string_view& text)
    {
        SteamFiles& files = *static_cast<SteamFiles*>(context);
        auto known = files.read.find(path);
        if (known == files.read.end()) {
            std::string bytes;
            if (files.failed.count(path) || !IsRegularFile(path) || !ReadSmallFile(path, cap, bytes)) {
                files.failed.insert(path);
                return false;
            }
            known = files.read.emplace(path, std::move(bytes)).first;
        }
        text = known->second;
        return true;
    }

    static void Release(void*, std::string_view) {}

    static void Malformed(void* context, const char* path)
    {
        SteamFiles& files = *static_cast<SteamFiles*>(context);
        if (files.warned.insert(path).second)
            WarnSkipped(path, "not a well-formed library list");
    }

    RecordReader Reader() { return RecordReader{Read, Release, Malformed, this}; }
};

bool AddLibrary(const char* library, bool, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(library);
    return false;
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
    std::vector<std::string> steams;
    for (const char* root : SteamRoots) {
        std::string steam = JoinPath(home.dir, root);
        found.looked.push_back(steam);
        std::string real = RealPath(steam);
        if (!real.empty() && IsDirectory(real) && seen.insert(real).second)
            steams.push_back(real);
    }

    // Each app's libraries in the order KeshBat.exe looks in them; the same
    // library may be listed by several Steam folders.
    SteamFiles files;
    const RecordReader reader = files.Reader();
    std::map<std::uint32_t, std::vector<std::string>> libraries;
    for (const GameStore& game : GameStores) {
        if (libraries.count(game.steamAppId))
            continue;
        std::vector<std::string> listed;
        for (const std::string& steam : steams)
            VisitSteamLibrariesFor(steam, game.steamAppId, PathStyle::Posix, reader, AddLibrary, &listed);
        std::vector<std::string>& unique = libraries[game.steamAppId];
        std::set<std::string> known;
        for (const std::string& library : listed) {
            std::string real = RealPath(library);
            if (!real.empty() && known.insert(real).second)
                unique.push_back(real);
        }
    }
    std::set<std::string> listedOnce;
    for (const auto& [app, appLibraries] : libraries)
        for (const std::string& library : appLibraries)
            if (listedOnce.insert(library).second)
                found.steamLibraries.push_back(library);

    // Every prefix of the games' apps counts, with or without a manifest.
    std::map<std::uint32_t, Prefix> prefixes;
    for (const auto& [app, appLibraries] : libraries) {
        Prefix prefix = AppPrefix(app, appLibraries);
        prefixes[app] = prefix;
        if (!prefix.path.empty())
            found.prefixes.push_back(prefix);
    }
    for (const auto& [app, appLibraries] : libraries) {
        for (const std::string& library : appLibraries) {
            char manifestFile[Utf8PathSize];
            std::string_view text;
            if (!ComposeSteamManifestPath(manifestFile, library, app, PathStyle::Posix) ||
                !SteamFiles::Read(&files, manifestFile, ManifestSizeCap, text))
                continue;
            SteamAppManifest manifest;
            if (!ReadSteamAppManifest(text, manifest) || manifest.appId != app) {
                WarnSkipped(manifestFile, "not a well-formed app manifest");
                continue;
            }
            char folder[Utf8PathSize];
            if (manifest.uninstalled ||
                !ComposeSteamGameFolder(folder, library, manifest.installDir, PathStyle::Posix))
                continue;
            // Not started yet: Proton will make the prefix beside the game.
            Prefix prefix = prefixes[app];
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
