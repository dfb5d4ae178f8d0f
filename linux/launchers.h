// Where each launcher keeps its files, as data: a correction is one line.
// Paths are relative to the home folder unless they start with '/'.
#ifndef KESHBAT_LINUX_LAUNCHERS_H
#define KESHBAT_LINUX_LAUNCHERS_H

#include <cstddef>

// Steam, native, Flatpak and Snap installs.
inline constexpr const char* SteamRoots[] = {
    ".steam/steam",
    ".local/share/Steam",
    ".steam/debian-installation",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
    ".var/app/com.valvesoftware.Steam/data/Steam",
    "snap/steam/common/.local/share/Steam",
};
// Steam's library lists, app manifests and game folders are laid out in
// stores/steam_records.h, for KeshBat.exe and keshbat alike. Inside a
// library, Proton's prefixes:
inline constexpr char SteamCompatData[] = "steamapps/compatdata";
// Inside compatdata/<appid>: the prefix, its lock and the Proton record.
inline constexpr char ProtonPrefix[] = "pfx";
inline constexpr char ProtonPrefixLock[] = "pfx.lock";
inline constexpr char ProtonConfigInfo[] = "config_info";
// The second line of config_info names "<proton dir>/<one of these>".
inline constexpr const char* ProtonFontFolders[] = { "files/share/fonts/", "dist/share/fonts/" };
// A Proton folder's Wine, newer layout first.
inline constexpr const char* ProtonWines[] = { "files/bin/wine", "dist/bin/wine" };

// Heroic, native and Flatpak.
inline constexpr const char* HeroicRoots[] = {
    ".config/heroic",
    ".var/app/com.heroicgameslauncher.hgl/config/heroic",
};
inline constexpr char HeroicInstalled[] = "gog_store/installed.json";
inline constexpr char HeroicGamesConfig[] = "GamesConfig";

// Lutris: game files, and its own Wine builds by version.
inline constexpr const char* LutrisGameFolders[] = {
    ".local/share/lutris/games",
    ".config/lutris/games",
};
inline constexpr char LutrisWineRunners[] = ".local/share/lutris/runners/wine";
// The wine runner's own settings: its `wine: version` applies to every
// game that names none.
inline constexpr char LutrisWineRunnerConfig[] = ".config/lutris/runners/wine.yml";
// The Wine builds Lutris knows outside its runners, by the version name
// that picks them, in the order Lutris lists them (sorted by that name);
// a bare program name is looked up on PATH.
struct LutrisSystemBuild {
    const char* version;
    const char* wine;
};
inline constexpr LutrisSystemBuild LutrisSystemBuilds[] = {
    { "system", "wine" },
    { "wine-development", "/usr/lib/wine-development/wine" },
    { "winehq-devel", "/opt/wine-devel/bin/wine" },
    { "winehq-staging", "/opt/wine-staging/bin/wine" },
};
// Steam's Protons as Lutris lists them: folders of a library's
// steamapps/common whose name holds this word.
inline constexpr char LutrisProtonWord[] = "Proton";

// Bottles, native and Flatpak: <root>/bottles/<name>/bottle.yml and
// <root>/runners/<runner>/bin/wine.
inline constexpr const char* BottlesRoots[] = {
    ".local/share/bottles",
    ".var/app/com.usebottles.bottles/data/bottles",
};
inline constexpr char BottlesBottles[] = "bottles";
inline constexpr char BottlesRunners[] = "runners";
inline constexpr char BottleFile[] = "bottle.yml";
// A runner named sys-... is the system's Wine.
inline constexpr char BottlesSystemRunnerPrefix[] = "sys-";

// Plain Wine: the default prefix and the Wine looked up on PATH.
inline constexpr char DefaultWinePrefix[] = ".wine";
inline constexpr char WineProgram[] = "wine";
// Inside every prefix.
inline constexpr char PrefixRegistryFile[] = "system.reg";
inline constexpr char PrefixDrives[] = "dosdevices";
// A Wine runner's own binary, relative to the runner's folder.
inline constexpr char RunnerWine[] = "bin/wine";

// Launcher files larger than this are skipped as damaged: no real one
// comes close. (system.reg has no bound: it is read as it streams past.)
inline constexpr std::size_t MaxLauncherFileBytes = 16u << 20;

#endif
