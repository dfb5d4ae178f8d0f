// Bottles: one prefix per bottle, described by its bottle.yml.
#include "linux/found.h"

#include "linux/files.h"
#include "linux/launchers.h"
#include "linux/yaml_child.h"

#include <yaml-cpp/yaml.h>

namespace {

// Returns the child's text only when what YamlChild finds is a scalar; anything else gives an
// empty string.
std::string Scalar(const YAML::Node& node, const char* name)
{
    const YAML::Node value = YamlChild(node, name);
    return value.IsScalar() ? value.Scalar() : std::string();
}

void ReadBottle(const std::string& root, const std::string& name, const Home& home, Found& found)
{
    std::string bottles = JoinPath(root, BottlesBottles);
    std::string file = JoinPath(JoinPath(bottles, name), BottleFile);
    std::string text;
    // A bottle whose bottle.yml is missing, not a regular file, too large or unreadable is
    // skipped.
    if (!IsRegularFile(file) || !ReadSmallFile(file, MaxLauncherFileBytes, text))
        return;
    try {
        YAML::Node bottle = YAML::Load(text);
        if (!bottle.IsMap()) {
            WarnSkipped(file, "not a YAML mapping");
            return;
        }
        std::string path = Scalar(bottle, "Path");
        const YAML::Node customPath = YamlChild(bottle, "Custom_Path");
        // as<bool>(false) gives false instead of throwing when the scalar is not a boolean.
        bool custom = customPath.IsScalar() && customPath.as<bool>(false);
        Prefix prefix{ "", Source::Bottles, "Bottles", "" };
        // A custom Path is used as written, with ~ expanded. Otherwise Path is a folder under the
        // bottles folder, and an empty Path or one holding '/' falls back to the bottle's own
        // folder name.
        if (custom)
            prefix.path = ExpandHome(path, home.dir);
        else
            prefix.path = JoinPath(bottles, path.empty() || path.find('/') != std::string::npos ? name : path);
        std::string runner = Scalar(bottle, "Runner");
        // A system runner uses wine found on PATH. Any other runner must be a single name that
        // does not start with '.', and is looked for under the runners folder; otherwise
        // prefix.wine stays empty.
        if (runner.compare(0, sizeof BottlesSystemRunnerPrefix - 1, BottlesSystemRunnerPrefix) == 0)
            prefix.wine = FindOnPath(WineProgram, home.path);
        else if (!runner.empty() && runner.find('/') == std::string::npos && runner[0] != '.')
            prefix.wine = JoinPath(JoinPath(JoinPath(root, BottlesRunners), runner), RunnerWine);
        // Only a custom bottle with an empty Path ends up here with no path.
        if (!prefix.path.empty())
            found.prefixes.push_back(prefix);
    } catch (const YAML::Exception& error) {
        // A parse or conversion error skips only this bottle, with a warning.
        WarnSkipped(file, std::string("not well-formed YAML: ") + error.what());
    }
}

} // namespace

// Each bottles folder is added to found.looked even when it does not exist; ListFolder then yields
// nothing.
void FindBottles(const Home& home, Found& found)
{
    for (const char* rootName : BottlesRoots) {
        std::string root = JoinPath(home.dir, rootName);
        found.looked.push_back(JoinPath(root, BottlesBottles));
        for (const std::string& name : ListFolder(JoinPath(root, BottlesBottles)))
            ReadBottle(root, name, home, found);
    }
}
