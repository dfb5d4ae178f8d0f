// Lutris: one YAML file per game, naming its prefix, program and Wine.
#include "linux/found.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/launchers.h"
#include "linux/lutris_wine.h"
#include "linux/yaml_child.h"

#include <yaml-cpp/yaml.h>

namespace {

std::string Scalar(const YAML::Node& node, const char* section, const char* name)
{
    // The value under section, then name, or "" when it is not a scalar.
    const YAML::Node value = YamlChild(YamlChild(node, section), name);
    return value.IsScalar() ? value.Scalar() : std::string();
}

void ReadLutrisGame(const std::string& file, const Home& home, Found& found)
{
    std::string text;
    if (!ReadSmallFile(file, MaxLauncherFileBytes, text))
        return;
    YAML::Node root;
    // Everything that touches the parsed nodes stays inside the try, so yaml-cpp's exceptions end
    // in a warning for this file alone.
    try {
        root = YAML::Load(text);
        if (!root.IsMap()) {
            WarnSkipped(file, "not a YAML mapping");
            return;
        }
        Prefix prefix{ ExpandHome(Scalar(root, "game", "prefix"), home.dir), Source::Lutris, "Lutris", "" };
        if (prefix.path.empty())
            return; // not a Wine game
        // The game's own wine section goes first; found.steamLibraries supplies the Protons, so
        // only libraries added before this finder runs are seen.
        LutrisWine wine = ChooseLutrisWine({ Scalar(root, "wine", "version"), Scalar(root, "wine", "custom_wine_path") },
                                           home, found.steamLibraries);
        prefix.wine = wine.wine;
        prefix.wineGuessed = wine.guessed;
        // The prefix is recorded before the program is looked at, so a game with no exe still
        // offers its prefix.
        found.prefixes.push_back(prefix);
        std::string exe = ExpandHome(Scalar(root, "game", "exe"), home.dir);
        if (exe.empty())
            return;
        // A relative exe is taken as lying under the prefix folder.
        if (exe[0] != '/')
            exe = JoinPath(prefix.path, exe);
        // The program's folder, or the one above it (TIE Fighter keeps
        // its program in a sub-folder).
        for (const GameStore& game : GameStores) {
            for (const std::string& folder : { ParentOf(exe), ParentOf(ParentOf(exe)) }) {
                std::string gameFolder = PickLinuxGameFolder(game, StoreSource::GogGames, folder);
                if (!gameFolder.empty()) {
                    found.installs.push_back({ game.id, gameFolder, prefix });
                    // The first of the two folders that holds the game wins, so one file adds each
                    // game at most once.
                    break;
                }
            }
        }
    } catch (const YAML::Exception& error) {
        WarnSkipped(file, std::string("not well-formed YAML: ") + error.what());
    }
}

} // namespace

void FindLutris(const Home& home, Found& found)
{
    for (const char* folderName : LutrisGameFolders) {
        std::string folder = JoinPath(home.dir, folderName);
        found.looked.push_back(folder);
        for (const std::string& name : ListFolder(folder)) {
            // Only names longer than ".yml" and ending in it, with that exact case, are read.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".yml") == 0)
                ReadLutrisGame(JoinPath(folder, name), home, found);
        }
    }
}
