// Plain Wine: $WINEPREFIX, ~/.wine and the prefixes given with --prefix,
// all run by the Wine on PATH.
#include "linux/found.h"

#include "linux/files.h"
#include "linux/launchers.h"

#include <algorithm>

void FindPlainWine(const Home& home, Found& found)
{
    // Candidates in order: the --prefix ones, then $WINEPREFIX, then the default prefix under the
    // home directory; a path given twice is looked at once, at its first place.
    std::vector<std::string> candidates = home.prefixes;
    if (!home.winePrefix.empty())
        candidates.push_back(home.winePrefix);
    candidates.push_back(JoinPath(home.dir, DefaultWinePrefix));
    // Every prefix found here shares this one Wine, looked up once on the given PATH.
    std::string wine = FindOnPath(WineProgram, home.path);
    std::vector<std::string> seen;
    for (const std::string& path : candidates) {
        if (std::find(seen.begin(), seen.end(), path) != seen.end())
            continue;
        seen.push_back(path);
        // Each distinct path goes into the looked list, even when no directory is there.
        found.looked.push_back(path);
        if (IsDirectory(path))
            found.prefixes.push_back({ path, Source::Wine, "Wine", wine });
    }
}

const char* SourceName(Source source)
{
    static const char* const names[] = { "steam", "heroic", "lutris", "bottles", "wine" };
    // Indexed by the enumerator's value, so this list must keep Source's order.
    return names[static_cast<int>(source)];
}

Found FindAll(const Home& home)
{
    Found found;
    FindSteam(home, found);
    FindHeroic(home, found);
    FindLutris(home, found);
    FindBottles(home, found);
    FindPlainWine(home, found);
    return found;
}
