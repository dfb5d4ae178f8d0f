/*
 * Chooses the Wine binary Lutris would run a game with. ChooseLutrisWine takes the game's own
 * version, then the wine runner's default, and resolves either through WineOf; failing both, it
 * guesses the first executable system build, then the newest runner folder with a wine binary,
 * then the first Steam Proton. Version names map to a custom path, a system build, a Proton folder
 * of the same name, or else a runner folder, in that order. KeyOf and NewestFirst order runner
 * names by the version numbers inside them.
 */
#include "linux/lutris_wine.h"

#include "linux/files.h"
#include "linux/launchers.h"
#include "linux/yaml_child.h"
#include "stores/steam_records.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>

namespace {

struct VersionKey {
    // Compared as vectors, element by element; padding to ten makes "7.2" and "7.2.0" equal here,
    // so the suffix then decides.
    std::vector<unsigned long> numbers; // at least ten, zeros added
    std::string suffix;
    std::string prefix;

    bool operator<(const VersionKey& other) const
    {
        if (numbers != other.numbers)
            return numbers < other.numbers;
        if (suffix != other.suffix)
            return suffix < other.suffix;
        return prefix < other.prefix;
    }
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first run of digits and dots that starts and ends with a digit and
// holds two characters or more, split at the dots.
VersionKey KeyOf(const std::string& name)
{
    VersionKey key;
    for (std::size_t start = 0; start < name.size(); ++start) {
        if (!IsDigit(name[start]))
            continue;
        std::size_t end = start;
        while (end < name.size() && (IsDigit(name[end]) || name[end] == '.'))
            ++end;
        while (end > start && name[end - 1] == '.')
            --end;
        // Single digits are passed over: in "lutris-GE-Proton8-26-x86_64" the "8" is skipped and
        // the key is [26], prefix "lutris-GE-Proton8-", suffix "-x86_64".
        if (end - start < 2)
            continue;
        key.prefix = name.substr(0, start);
        key.suffix = name.substr(end);
        unsigned long number = 0;
        // The loop runs to end inclusive so the last number is pushed; "7.2" gives [7, 2], and a
        // name with no such run keeps all zeros.
        for (std::size_t i = start; i <= end; ++i) {
            if (i == end || name[i] == '.') {
                key.numbers.push_back(number);
                number = 0;
            } else {
                number = number * 10 + static_cast<unsigned long>(name[i] - '0');
            }
        }
        break;
    }
    if (key.numbers.size() < 10)
        key.numbers.resize(10, 0);
    return key;
}

struct Installed {
    std::string version;
    std::string wine;
};

// Steam's Protons that Lutris lists, library by library, by name.
std::vector<Installed> Protons(const std::vector<std::string>& steamLibraries)
{
    std::vector<Installed> protons;
    for (const std::string& library : steamLibraries) {
        std::string common = JoinPath(library, SteamGamesFolder);
        for (const std::string& name : ListFolder(common)) {
            // The word is matched with its case; the first Wine of ProtonWines that exists stands
            // for each folder.
            if (name.find(LutrisProtonWord) == std::string::npos)
                continue;
            for (const char* wine : ProtonWines) {
                std::string path = JoinPath(JoinPath(common, name), wine);
                if (IsRegularFile(path)) {
                    protons.push_back({ name, path });
                    break;
                }
            }
        }
    }
    return protons;
}

std::string SystemBuildWine(const LutrisSystemBuild& build, const Home& home)
{
    // An absolute build path is used as it stands, whether or not it exists; a bare name is looked
    // up on PATH.
    return build.wine[0] == '/' ? std::string(build.wine) : FindOnPath(build.wine, home.path);
}

// The Wine binary a version name stands for; "" when it names none.
std::string WineOf(const LutrisWineSetting& setting, const Home& home,
                   const std::vector<std::string>& steamLibraries)
{
    const std::string& version = setting.version;
    if (version == "custom")
        return ExpandHome(setting.customPath, home.dir);
    for (const LutrisSystemBuild& build : LutrisSystemBuilds)
        if (version == build.version)
            return SystemBuildWine(build, home);
    // The name becomes a folder name: nothing that climbs out of the runners.
    if (version.empty() || version.find('/') != std::string::npos || version[0] == '.')
        return std::string();
    // A Proton name is preferred over a runner folder; the runner path is returned without
    // checking that it exists.
    for (const Installed& proton : Protons(steamLibraries))
        if (proton.version == version)
            return proton.wine;
    return JoinPath(JoinPath(JoinPath(home.dir, LutrisWineRunners), version), RunnerWine);
}

LutrisWineSetting RunnerSetting(const Home& home)
{
    std::string file = JoinPath(home.dir, LutrisWineRunnerConfig);
    std::string text;
    // No readable runner file means no default version.
    if (!IsRegularFile(file) || !ReadSmallFile(file, MaxLauncherFileBytes, text))
        return {};
    try {
        YAML::Node wine = YamlChild(YAML::Load(text), "wine");
        YAML::Node version = YamlChild(wine, "version");
        YAML::Node custom = YamlChild(wine, "custom_wine_path");
        return { version.IsScalar() ? version.Scalar() : "", custom.IsScalar() ? custom.Scalar() : "" };
    } catch (const YAML::Exception& error) {
        WarnSkipped(file, std::string("not well-formed YAML: ") + error.what());
        return {};
    }
}

} // namespace

std::vector<std::string> NewestFirst(std::vector<std::string> names)
{
    // Comparing b before a sorts newest first, and stable_sort keeps ListFolder's order among
    // equal keys; ["lutris-6.14", "lutris-7.2"] becomes ["lutris-7.2", "lutris-6.14"].
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return KeyOf(b) < KeyOf(a); });
    return names;
}

LutrisWine ChooseLutrisWine(const LutrisWineSetting& game, const Home& home,
                            const std::vector<std::string>& steamLibraries)
{
    // An explicit version is trusted without testing the binary, and is not marked guessed.
    if (!game.version.empty())
        return { WineOf(game, home, steamLibraries), false };
    LutrisWineSetting runner = RunnerSetting(home);
    if (!runner.version.empty())
        return { WineOf(runner, home, steamLibraries), false };
    for (const LutrisSystemBuild& build : LutrisSystemBuilds) {
        std::string wine = SystemBuildWine(build, home);
        if (!wine.empty() && IsExecutable(wine))
            return { wine, true };
    }
    std::string runners = JoinPath(home.dir, LutrisWineRunners);
    for (const std::string& name : NewestFirst(ListFolder(runners))) {
        std::string wine = JoinPath(JoinPath(runners, name), RunnerWine);
        if (IsRegularFile(wine))
            return { wine, true };
    }
    std::vector<Installed> protons = Protons(steamLibraries);
    if (!protons.empty())
        return { protons.front().wine, true };
    return {};
}
