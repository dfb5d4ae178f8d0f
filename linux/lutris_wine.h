// The Wine Lutris runs a game with, found as Lutris finds it, so that
// KeshBat runs in the prefix with the Wine that made it.
#ifndef KESHBAT_LINUX_LUTRIS_WINE_H
#define KESHBAT_LINUX_LUTRIS_WINE_H

#include "linux/found.h"

#include <string>
#include <vector>

struct LutrisWine {
    std::string wine;     // the Wine binary; "" when none is known
    bool guessed = false; // picked as the first installed version (below)
};

// What a game's own `wine:` section names: `version`, and the
// `custom_wine_path` that the version "custom" stands for.
struct LutrisWineSetting {
    std::string version;
    std::string customPath;
};

// Lutris's rule: the game's own version; else the version of the wine
// runner's settings (~/.config/lutris/runners/wine.yml); else the default
// that Lutris's server names, when installed, which cannot be known here,
// so this step is passed over; else the first installed version: the
// system's Wine builds, then Lutris's runners newest first, then Steam's
// Protons in `steamLibraries`. Only that last step is a guess.
LutrisWine ChooseLutrisWine(const LutrisWineSetting& game, const Home& home,
                            const std::vector<std::string>& steamLibraries);

// Runner folder names newest first, as Lutris orders them: by the first
// run of digits and dots in the name, then by what follows it, then by
// what precedes it.
std::vector<std::string> NewestFirst(std::vector<std::string> names);

#endif
