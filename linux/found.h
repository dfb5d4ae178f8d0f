// What the finders collect: game installs named by a launcher's files,
// and the Wine prefixes worth reading the registry of.
#ifndef KESHBAT_LINUX_FOUND_H
#define KESHBAT_LINUX_FOUND_H

#include <string>
#include <vector>

// Where a row was found; the order is the order of preference when the
// same prefix is known to several.
enum class Source { Steam, Heroic, Lutris, Bottles, Wine };

// The JSON name: "steam", "heroic", "lutris", "bottles", "wine".
const char* SourceName(Source source);

struct Prefix {
    std::string path;  // the prefix folder (it may not exist yet)
    Source source;
    std::string label; // "Steam (Proton 8.0)", "Heroic", ...
    std::string wine;  // the Wine binary that runs it; "" when unknown
    bool wineGuessed = false; // `wine` is the launcher's likely choice, not its record
};

// A game that a launcher's own files place in a folder and a prefix.
struct Install {
    std::string game;   // "tie", "xvt", "bop", "xwa"
    std::string folder; // Linux path of the game folder
    Prefix prefix;
};

// The home and environment the finders look in; tests build their own.
struct Home {
    std::string dir;                   // $HOME
    std::string winePrefix;            // $WINEPREFIX, or ""
    std::string path;                  // $PATH
    std::vector<std::string> prefixes; // --prefix folders
};

struct Found {
    std::vector<Install> installs;
    std::vector<Prefix> prefixes;
    std::vector<std::string> looked; // every launcher folder looked at
    std::vector<std::string> steamLibraries; // Steam's libraries, where Protons are
};

// Each launcher's finder adds what it finds.
void FindSteam(const Home& home, Found& found);
void FindHeroic(const Home& home, Found& found);
void FindLutris(const Home& home, Found& found);
void FindBottles(const Home& home, Found& found);
void FindPlainWine(const Home& home, Found& found);

// All of them, in the order of Source.
Found FindAll(const Home& home);

#endif
