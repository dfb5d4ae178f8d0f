// The rows of `keshbat list`: launcher installs and the installs the
// prefixes' registries name, one row per game and prefix.
#ifndef KESHBAT_LINUX_LISTING_H
#define KESHBAT_LINUX_LISTING_H

#include "linux/found.h"
#include "linux/prefix_registry.h"

#include <map>
#include <string>
#include <vector>

struct Row {
    std::string game;
    Prefix prefix;
    std::string folder;
    bool registered = false;   // the prefix's "Install Path" leads to `folder`
    std::string patchFolder;
    int scripts = 0;
};

struct Listing {
    std::vector<Row> rows;
    std::vector<std::string> looked;
    // By prefix path: what its system.reg says.
    std::map<std::string, PrefixRegistry> registries;
};

// `patchWord` is the first word of the patch.ini beside KeshBat.exe (or
// "\KeshPatch" when there is none), appended to each game folder.
Listing BuildListing(const Home& home, const std::string& patchWord);

// The patch word KeshBat.exe in `exeFolder` would use.
std::string PatchWordIn(const std::string& exeFolder);

// `folder` + `word` as KeshBat.exe composes them, as a Linux path with
// each part matched without regard to case where it exists.
std::string PatchFolderOf(const std::string& folder, const std::string& word);

// How many entries of `folder` match *.bat (0 when it is missing).
int CountScripts(const std::string& folder);

#endif
