// Heroic: its GOG installs and each game's Wine or Proton settings.
#include "linux/found.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/launchers.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The file parsed as JSON, or a discarded value after one line on standard
// error when it cannot be read or is no JSON object.
json ReadJsonObject(const std::string& file)
{
    std::string text;
    // ReadSmallFile already prints its own line on a read failure, so only a parse failure warns
    // here.
    if (!ReadSmallFile(file, MaxLauncherFileBytes, text))
        return json(json::value_t::discarded);
    // Parsing with exceptions off turns a syntax error into a discarded value instead of a throw.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        WarnSkipped(file, "not a JSON object");
        return json(json::value_t::discarded);
    }
    return value;
}

std::string StringMember(const json& object, const char* name)
{
    auto member = object.find(name);
    // A missing member and one of another type both give "", which the callers treat as absent.
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// GamesConfig/<appName>.json: the prefix and the Wine of one game.
bool ReadGameConfig(const std::string& root, const std::string& appName, const Home& home,
                    Prefix& prefix)
{
    std::string file = JoinPath(JoinPath(root, HeroicGamesConfig), appName + ".json");
    // A game with no settings file is skipped without a warning.
    if (!IsRegularFile(file))
        return false;
    json config = ReadJsonObject(file);
    if (config.is_discarded())
        return false;
    // The settings sit under a key equal to the app name inside the file.
    auto game = config.find(appName);
    if (game == config.end() || !game->is_object()) {
        WarnSkipped(file, "holds no settings for " + appName);
        return false;
    }
    prefix.path = ExpandHome(StringMember(*game, "winePrefix"), home.dir);
    auto version = game->find("wineVersion");
    if (prefix.path.empty() || version == game->end() || !version->is_object()) {
        WarnSkipped(file, "names no Wine prefix or version");
        return false;
    }
    std::string bin = ExpandHome(StringMember(*version, "bin"), home.dir);
    // For Proton the Wine is found beside the bin script: with bin ".../Proton 8.0/proton" the
    // result is ".../Proton 8.0/files/bin/wine", the newer layout only.
    if (StringMember(*version, "type") == "proton") {
        // Proton keeps its prefix in pfx and is started through its script.
        prefix.path = JoinPath(prefix.path, ProtonPrefix);
        prefix.wine = bin.empty() ? "" : JoinPath(ParentOf(bin), ProtonWines[0]);
    } else {
        prefix.wine = bin;
    }
    return true;
}

} // namespace

void FindHeroic(const Home& home, Found& found)
{
    // Each root is recorded as looked at, whether or not it exists.
    for (const char* rootName : HeroicRoots) {
        std::string root = JoinPath(home.dir, rootName);
        found.looked.push_back(root);
        std::string installedFile = JoinPath(root, HeroicInstalled);
        if (!IsRegularFile(installedFile))
            continue;
        json installed = ReadJsonObject(installedFile);
        if (installed.is_discarded())
            continue;
        auto list = installed.find("installed");
        if (list == installed.end() || !list->is_array()) {
            WarnSkipped(installedFile, "holds no \"installed\" list");
            continue;
        }
        for (const json& entry : *list) {
            if (!entry.is_object())
                continue;
            std::string appName = StringMember(entry, "appName");
            std::string folder = ExpandHome(StringMember(entry, "install_path"), home.dir);
            // The name becomes a file name: nothing that climbs out of GamesConfig.
            if (appName.empty() || appName.find('/') != std::string::npos || appName[0] == '.' ||
                StringMember(entry, "platform") != "windows")
                continue;
            // The prefix path and Wine are filled in by ReadGameConfig; a failed read drops the
            // entry.
            Prefix prefix{ "", Source::Heroic, "Heroic", "" };
            if (!ReadGameConfig(root, appName, home, prefix))
                continue;
            // The prefix is kept even when no game matches its folder, so it is still offered as a
            // prefix worth reading.
            found.prefixes.push_back(prefix);
            for (const GameStore& game : GameStores) {
                // Every game is tried against the same folder, so one entry can give several
                // installs; an empty install_path gives none.
                std::string gameFolder = PickLinuxGameFolder(game, StoreSource::GogGames, folder);
                if (!gameFolder.empty())
                    found.installs.push_back({ game.id, gameFolder, prefix });
            }
        }
    }
}
