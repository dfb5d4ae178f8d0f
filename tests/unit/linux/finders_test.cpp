// The finders and the listing over fake homes: each case lays out one
// launcher's files, and the rows `keshbat list` would print are compared
// whole, paths relative to the home.
#include "fake_home.h"
#include "linux/games.h"
#include "linux/json_path.h"
#include "linux/listing.h"
#include "linux/prefix_registry.h"
#include "linux/report.h"
#include "linux/terminal_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds fake home folders laid out the way each launcher leaves its files, runs the listing over
// each one, and compares the printed rows and standard error whole. RunCases drives most suites:
// for each ListCase it makes a fresh FakeHome, lets the case's lay function write files, captures
// standard error around Rows, and checks both against the case. Rows flattens every listing row
// into one line with home-relative paths, so the expected rows stay short. Later suites check
// wineserver detection against fake and real processes, the patch word and script count, UTF-8
// conversion, patch.ini reading, and that hostile path names reach the table, the error stream and
// JSON escaped.
const std::string Xwa64 = "Software\\Wow6432Node\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0";
// Two of the three keys sit in the 32-bit view that a 64-bit prefix keeps under Wow6432Node, and
// Tie32 is a plain-view key, the one a win32 prefix uses.
const std::string Xvt64 = "Software\\Wow6432Node\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\1.0";
const std::string Tie32 = "Software\\LucasArts Entertainment Company LLC\\TIE95\\1.0";

// "game source label | prefix | wine | folder | registered | patch folder scripts"
std::vector<std::string> Rows(const FakeHome& home, const Home& where, const std::string& word = "\\KeshPatch")
{
    // A path under the home loses the home folder and its slash, an empty path shows as "-", and
    // any other path stays absolute, as /usr/bin/wine does; comparing size()+1 characters against
    // dir()+"/" keeps a sibling such as <home>x/y from matching.
    auto relative = [&](const std::string& path) {
        if (path.compare(0, home.dir().size() + 1, home.dir() + "/") == 0)
            return path.substr(home.dir().size() + 1);
        return path.empty() ? std::string("-") : path;
    };
    std::vector<std::string> rows;
    for (const Row& row : BuildListing(where, word).rows) {
        // The label follows the source name directly, so a Steam row with Proton begins "xwa steam
        // Steam (Proton 8.0) | ...", and the script count follows the patch folder after one
        // space.
        rows.push_back(row.game + " " + SourceName(row.prefix.source) + " " + row.prefix.label + " | " +
                       relative(row.prefix.path) + " | " + relative(row.prefix.wine) + " | " +
                       relative(row.folder) + " | " + (row.registered ? "yes" : "no") + " | " +
                       relative(row.patchFolder) + " " + std::to_string(row.scripts));
    }
    return rows;
}

void SetTime(const std::string& path, long seconds)
{
    // Both entries get the same value because utimes takes the access time first and the
    // modification time second, so the file's mtime becomes exactly `seconds`.
    timeval times[2] = { { seconds, 0 }, { seconds, 0 } };
    utimes(path.c_str(), times);
}

// One scenario for RunCases: lay writes the launcher files into an empty home, rows is the exact
// listing in order, and errors is the exact standard error.
struct ListCase {
    std::string label;
    std::function<void(FakeHome&)> lay;
    std::vector<std::string> rows;
    std::string errors; // standard error, with <home> for the home folder
};

void RunCases(const std::vector<ListCase>& cases)
{
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh home per case keeps one case's files out of the next.
        FakeHome home;
        c.lay(home);
        // Standard error is captured only around the listing, so anything written while laying
        // files out is not compared.
        testing::internal::CaptureStderr();
        std::vector<std::string> rows = Rows(home, home.AsHome());
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rows, c.rows);
        std::string expected = c.errors;
        // Each <home> is replaced in turn, six characters at a time, with the real temporary
        // folder, because skip messages name absolute paths.
        for (std::size_t at; (at = expected.find("<home>")) != std::string::npos;)
            expected.replace(at, 6, home.dir());
        EXPECT_EQ(errors, expected);
    }
}

// Lays out a compatdata folder: an empty prefix at compat/pfx, a pfx.lock, and a config_info whose
// second and third lines point into proton/layout; the expected rows name proton/layout/bin/wine
// for the "files" layout and the older "dist" one alike, so the wine follows the folders
// config_info lists.
void Proton(FakeHome& h, const std::string& compat, const std::string& proton, const std::string& layout)
{
    h.Prefix(compat + "/pfx", "");
    h.Write(compat + "/pfx.lock", "");
    h.Write(compat + "/config_info", "8.0-104\n" + h.Path(proton) + "/" + layout + "/share/fonts/\n" +
                                         h.Path(proton) + "/" + layout + "/lib/\n");
    h.Recorder(proton + "/" + layout + "/bin/wine");
}

TEST(FindSteam, ReadsLibrariesManifestsAndProton)
{
    // Two Steam roots: the native one and the Flatpak's data folder.
    const std::string native = ".local/share/Steam";
    const std::string flatpak = ".var/app/com.valvesoftware.Steam/data/Steam";
    RunCases({
        {"native, the game in a second library, the prefix in the first",
         [&](FakeHome& h) {
             h.Link(".steam/steam", h.Path(native)); // the same Steam twice
             // Library 0 is the Steam folder itself and library 1 a second folder; the game's
             // manifest exists only in the second.
             h.Write(native + "/steamapps/libraryfolders.vdf",
                     "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + h.Path(native) +
                         "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + h.Path("Games/Lib") + "\"\n\t}\n}\n");
             // StateFlags 4 keeps the app listed; the third case shows StateFlags 1 leaving it
             // out.
             h.Write("Games/Lib/steamapps/appmanifest_361670.acf",
                     "\"AppState\"\n{\n\t\"appid\"\t\t\"361670\"\n\t\"installdir\"\t\t\"XWA\"\n\t\"StateFlags\"\t\t\"4\"\n}\n");
             h.Game("Games/Lib/steamapps/common/XWA", "XWingAlliance.exe");
             // The prefix sits under the first library's compatdata while the game is in the
             // second, and the expected row still pairs them, labelled with the Proton folder's
             // name.
             Proton(h, native + "/steamapps/compatdata/361670", native + "/steamapps/common/Proton 8.0", "files");
         },
         {"xwa steam Steam (Proton 8.0) | .local/share/Steam/steamapps/compatdata/361670/pfx | "
          ".local/share/Steam/steamapps/common/Proton 8.0/files/bin/wine | Games/Lib/steamapps/common/XWA | no | "
          "Games/Lib/steamapps/common/XWA/KeshPatch 0"},
         ""},
        {"Flatpak, the old library form, X-Wing vs. TIE Fighter with Balance of Power, never started",
         [&](FakeHome& h) {
             // The old form keeps paths directly under numeric keys; TimeNextStatsReport is no
             // library, and only Lib2 shows up in the rows.
             h.Write(flatpak + "/config/libraryfolders.vdf",
                     "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"1\"\t\t\"" + h.Path("Lib2") + "\"\n}\n");
             // appID with a capital D is still read as the app id.
             h.Write("Lib2/steamapps/appmanifest_361690.acf",
                     "\"AppState\" { \"appID\" \"361690\" \"installdir\" \"XvT\" }");
             // No compatdata folder exists, so the rows name where the prefix would be and show
             // "-" for the wine.
             h.Game("Lib2/steamapps/common/XvT", "Z_XVT__.EXE");
             // A BalanceOfPower folder holding the program gives a second row, bop, with the same
             // prefix path as xvt.
             h.Game("Lib2/steamapps/common/XvT/BalanceOfPower", "Z_XVT__.EXE");
         },
         {"xvt steam Steam | Lib2/steamapps/compatdata/361690/pfx | - | Lib2/steamapps/common/XvT | no | "
          "Lib2/steamapps/common/XvT/KeshPatch 0",
          "bop steam Steam | Lib2/steamapps/compatdata/361690/pfx | - | Lib2/steamapps/common/XvT/BalanceOfPower | no | "
          "Lib2/steamapps/common/XvT/BalanceOfPower/KeshPatch 0"},
         ""},
        {"TIE Fighter in remastered; an uninstalled app and a damaged manifest left out",
         [&](FakeHome& h) {
             // A Steam root with no libraryfolders.vdf at all; its own steamapps is still scanned.
             const std::string steam = ".steam/debian-installation/steamapps";
             h.Write(steam + "/appmanifest_355250.acf", "\"AppState\" { \"appid\" \"355250\" \"installdir\" \"TIE\" }");
             // The program lies in the remastered subfolder, and the row's folder is that
             // subfolder.
             h.Game(steam + "/common/TIE/remastered", "TIE95.EXE");
             // StateFlags 1 marks this app as not installed, so XWA gives no row and no message
             // although its folder holds the program.
             h.Write(steam + "/appmanifest_361670.acf",
                     "\"AppState\" { \"appid\" \"361670\" \"installdir\" \"XWA\" \"StateFlags\" \"1\" }");
             h.Game(steam + "/common/XWA", "XWINGALLIANCE.EXE");
             // This manifest stops after the appid, so it is reported and skipped while the other
             // manifests are still read.
             h.Write(steam + "/appmanifest_361690.acf", "\"AppState\" { \"appid\" \"361690\"");
             h.Game(steam + "/common/XvT", "Z_XVT__.EXE");
         },
         {"tie steam Steam | .steam/debian-installation/steamapps/compatdata/355250/pfx | - | "
          ".steam/debian-installation/steamapps/common/TIE/remastered | no | "
          ".steam/debian-installation/steamapps/common/TIE/remastered/KeshPatch 0"},
         "keshbat: skipped <home>/.steam/debian-installation/steamapps/appmanifest_361690.acf: "
         "not a well-formed app manifest\n"},
        {"the prefix whose pfx.lock is newest, an older Proton's dist folder, a game folder without its program",
         [&](FakeHome& h) {
             // Both libraries hold a compatdata prefix for app 361670; the game exists only in A.
             h.Write(native + "/steamapps/libraryfolders.vdf",
                     "\"libraryfolders\" { \"0\" { \"path\" \"" + h.Path("A") + "\" } \"1\" { \"path\" \"" +
                         h.Path("B") + "\" } }");
             h.Write("A/steamapps/appmanifest_361670.acf", "\"AppState\" { \"appid\" \"361670\" \"installdir\" \"XWA\" }");
             h.Game("A/steamapps/common/XWA", "XWINGALLIANCE.EXE");
             h.Write("A/steamapps/appmanifest_355250.acf", "\"AppState\" { \"appid\" \"355250\" \"installdir\" \"TIE\" }");
             // The TIE folder holds no TIE95.EXE, so no tie row appears and nothing is written to
             // standard error.
             h.Game("A/steamapps/common/TIE", "README.TXT");
             Proton(h, "A/steamapps/compatdata/361670", "Old", "files");
             Proton(h, "B/steamapps/compatdata/361670", "Proton 5.0", "dist");
             // B's pfx.lock is 100000000 seconds newer than A's, so B's prefix and its dist-layout
             // Proton win even though the game is in A.
             SetTime(h.Path("A/steamapps/compatdata/361670/pfx.lock"), 1700000000);
             SetTime(h.Path("B/steamapps/compatdata/361670/pfx.lock"), 1800000000);
         },
         {"xwa steam Steam (Proton 5.0) | B/steamapps/compatdata/361670/pfx | Proton 5.0/dist/bin/wine | "
          "A/steamapps/common/XWA | no | A/steamapps/common/XWA/KeshPatch 0"},
         ""},
        {"a damaged libraryfolders.vdf hides no game of the Steam folder itself",
         [&](FakeHome& h) {
             // The list is cut off mid-entry: one skip line, yet the Steam folder's own manifest
             // still gives the xwa row.
             h.Write(native + "/steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" ");
             h.Write(native + "/steamapps/appmanifest_361670.acf", "\"AppState\" { \"appid\" \"361670\" \"installdir\" \"XWA\" }");
             h.Game(native + "/steamapps/common/XWA", "XWINGALLIANCE.EXE");
         },
         {"xwa steam Steam | .local/share/Steam/steamapps/compatdata/361670/pfx | - | "
          ".local/share/Steam/steamapps/common/XWA | no | .local/share/Steam/steamapps/common/XWA/KeshPatch 0"},
         "keshbat: skipped <home>/.local/share/Steam/steamapps/libraryfolders.vdf: not a well-formed library list\n"},
    });
}

// Where KeshBat.exe and keshbat once read Steam's records differently:
// each row failed before they shared one rule.
TEST(FindSteam, ReadsTheRecordsAsKeshBatExeDoes)
{
    const std::string native = ".local/share/Steam";
    // One short-form manifest for app 361670, reused by every case.
    const std::string manifest = "\"AppState\" { \"appid\" \"361670\" \"installdir\" \"XWA\" }";
    // 117 CJK characters, 351 bytes of UTF-8, in three folders (a name
    // holds at most 255 bytes).
    std::string cjk;
    // A slash goes before characters 39 and 78, so each of the three folders is 39 characters, 117
    // bytes, within a name's limit while the whole path passes 260 bytes.
    for (int i = 0; i < 117; ++i)
        cjk += (i > 0 && i % 39 == 0 ? "/" : "") + std::string("\xe6\x97\xa5");
    RunCases({
        {"a damaged list in steamapps: the older one in config counts",
         [&](FakeHome& h) {
             // The steamapps list is damaged, so the old-form list in config is read in its place;
             // the skip line names only the damaged file.
             h.Write(native + "/steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" ");
             h.Write(native + "/config/libraryfolders.vdf",
                     "\"LibraryFolders\" { \"1\" \"" + h.Path("Lib") + "\" }");
             h.Write("Lib/steamapps/appmanifest_361670.acf", manifest);
             h.Game("Lib/steamapps/common/XWA", "XWINGALLIANCE.EXE");
         },
         {"xwa steam Steam | Lib/steamapps/compatdata/361670/pfx | - | Lib/steamapps/common/XWA | no | "
          "Lib/steamapps/common/XWA/KeshPatch 0"},
         "keshbat: skipped <home>/.local/share/Steam/steamapps/libraryfolders.vdf: not a well-formed library list\n"},
        {"the same game in two libraries is two rows",
         [&](FakeHome& h) {
             // Library 1 also carries an apps block naming the app; both libraries then get a
             // manifest and a game folder, and the expected rows list Lib's copy first.
             h.Write(native + "/steamapps/libraryfolders.vdf",
                     "\"libraryfolders\" { \"0\" { \"path\" \"" + h.Path(native) + "\" } \"1\" { \"path\" \"" +
                         h.Path("Lib") + "\" \"apps\" { \"361670\" \"1\" } } }");
             for (const std::string& library : { native, std::string("Lib") }) {
                 h.Write(library + "/steamapps/appmanifest_361670.acf", manifest);
                 h.Game(library + "/steamapps/common/XWA", "XWINGALLIANCE.EXE");
             }
             // Proton keeps one prefix for the app, whichever copy runs.
             Proton(h, native + "/steamapps/compatdata/361670", "Proton", "files");
         },
         {"xwa steam Steam (Proton) | .local/share/Steam/steamapps/compatdata/361670/pfx | Proton/files/bin/wine | "
          "Lib/steamapps/common/XWA | no | Lib/steamapps/common/XWA/KeshPatch 0",
          "xwa steam Steam (Proton) | .local/share/Steam/steamapps/compatdata/361670/pfx | Proton/files/bin/wine | "
          ".local/share/Steam/steamapps/common/XWA | no | .local/share/Steam/steamapps/common/XWA/KeshPatch 0"},
         ""},
        {"a Steam folder whose path passes 260 bytes",
         [&](FakeHome& h) {
             // The Steam folder lives under the long path and is reached only through the
             // .local/share/Steam link; the expected rows show the long path itself, so the link
             // is resolved.
             h.Write(cjk + "/steamapps/appmanifest_361670.acf", manifest);
             h.Game(cjk + "/steamapps/common/XWA", "XWINGALLIANCE.EXE");
             // A link's parent folder must exist before the link can be made.
             h.MakeDir(".local/share");
             h.Link(native, h.Path(cjk));
         },
         {"xwa steam Steam | " + cjk + "/steamapps/compatdata/361670/pfx | - | " + cjk + "/steamapps/common/XWA | no | " +
          cjk + "/steamapps/common/XWA/KeshPatch 0"},
         ""},
        {"a library list larger than any Steam writes is skipped, the Steam folder still read",
         [&](FakeHome& h) {
             // 5 << 20 is 5,242,880 newline bytes after a valid list, taking the file past the 4
             // MB limit the skip line names: library Lib is lost while the Steam folder's own TIE
             // manifest is still read.
             h.Write(native + "/steamapps/libraryfolders.vdf",
                     "\"libraryfolders\" { \"1\" { \"path\" \"" + h.Path("Lib") + "\" } }\n" +
                         std::string(5 << 20, '\n'));
             h.Write("Lib/steamapps/appmanifest_361670.acf", manifest);
             h.Game("Lib/steamapps/common/XWA", "XWINGALLIANCE.EXE");
             h.Write(native + "/steamapps/appmanifest_355250.acf",
                     "\"AppState\" { \"appid\" \"355250\" \"installdir\" \"TIE\" }");
             h.Game(native + "/steamapps/common/TIE", "TIE95.EXE");
         },
         {"tie steam Steam | .local/share/Steam/steamapps/compatdata/355250/pfx | - | "
          ".local/share/Steam/steamapps/common/TIE | no | .local/share/Steam/steamapps/common/TIE/KeshPatch 0"},
         "keshbat: skipped <home>/.local/share/Steam/steamapps/libraryfolders.vdf: larger than 4 MB\n"},
    });
}

TEST(FindHeroicLutrisBottles, ReadTheirSettings)
{
    const std::string heroic = ".config/heroic";
    const std::string heroicFlatpak = ".var/app/com.heroicgameslauncher.hgl/config/heroic";
    RunCases({
        {"Heroic with Wine, and with Proton in its Flatpak; a damaged game config costs that game only",
         [&](FakeHome& h) {
             // installed.json lists two windows installs by appName; each appName picks
             // GamesConfig/<appName>.json, whose top-level key is that same appName.
             h.Write(heroic + "/gog_store/installed.json",
                     "{\"installed\": [{\"appName\": \"1\", \"install_path\": \"" + h.Path("Games/XWA") +
                         "\", \"platform\": \"windows\"}, {\"appName\": \"2\", \"install_path\": \"" +
                         h.Path("Games/TIE") + "\", \"platform\": \"windows\"}]}");
             // The ~ in winePrefix and bin stands for the home, as the home-relative Prefixes/XWA
             // and wine-ge/bin/wine of the expected row show.
             h.Write(heroic + "/GamesConfig/1.json",
                     "{\"1\": {\"winePrefix\": \"~/Prefixes/XWA\", \"wineVersion\": {\"bin\": \"~/wine-ge/bin/wine\", "
                     "\"name\": \"Wine-GE\", \"type\": \"wine\"}}}");
             // Config 2 is cut off, so only TIE drops out, with one skip line.
             h.Write(heroic + "/GamesConfig/2.json", "{\"2\": {\"winePrefix\": ");
             h.Game("Games/XWA", "XWINGALLIANCE.EXE");
             h.Game("Games/TIE", "TIE95.EXE");
             // The Flatpak's installed.json counts as well, its install_path also written with ~.
             h.Write(heroicFlatpak + "/gog_store/installed.json",
                     "{\"installed\": [{\"appName\": \"3\", \"install_path\": \"~/Games/XvT\", \"platform\": \"windows\"}]}");
             // With type proton the expected row adds /pfx to the prefix and takes files/bin/wine
             // beside the proton script as the wine.
             h.Write(heroicFlatpak + "/GamesConfig/3.json",
                     "{\"3\": {\"winePrefix\": \"~/Prefixes/XvT\", \"wineVersion\": {\"bin\": \"" +
                         h.Path("Proton 9.0/proton") + "\", \"name\": \"Proton 9.0\", \"type\": \"proton\"}}}");
             h.Game("Games/XvT", "Z_XVT__.EXE");
         },
         {"xwa heroic Heroic | Prefixes/XWA | wine-ge/bin/wine | Games/XWA | no | Games/XWA/KeshPatch 0",
          "xvt heroic Heroic | Prefixes/XvT/pfx | Proton 9.0/files/bin/wine | Games/XvT | no | Games/XvT/KeshPatch 0"},
         "keshbat: skipped <home>/.config/heroic/GamesConfig/2.json: not a JSON object\n"},
        {"a damaged installed.json takes Heroic out",
         [&](FakeHome& h) {
             // installed.json is not valid JSON, so no row comes from this config although a
             // GamesConfig exists.
             h.Write(heroic + "/gog_store/installed.json", "[1, 2");
             h.Write(heroic + "/GamesConfig/1.json", "{\"1\": {\"winePrefix\": \"/p\", \"wineVersion\": {}}}");
         },
         {},
         "keshbat: skipped <home>/.config/heroic/gog_store/installed.json: not a JSON object\n"},
        {"Lutris: its own Wine build and the system's; a damaged file costs that game only",
         [&](FakeHome& h) {
             // The game folder is taken from the exe's folder, and version lutris-7.2 names the
             // build at .local/share/lutris/runners/wine/lutris-7.2/bin/wine.
             h.Write(".local/share/lutris/games/xwa-1.yml",
                     "game:\n  exe: ~/Games/lx/drive_c/XWA/XWingAlliance.exe\n  prefix: ~/Games/lx\nwine:\n  version: lutris-7.2\n");
             h.Game("Games/lx/drive_c/XWA", "XWingAlliance.exe");
             // A second games folder, .config/lutris/games, is read too; version system maps to
             // /usr/bin/wine.
             h.Write(".config/lutris/games/tie-2.yml",
                     "game:\n  exe: " + h.Path("Games/lt/TIE/remastered/TIE95.EXE") + "\n  prefix: " +
                         h.Path("Games/lt") + "\nwine:\n  version: system\n");
             h.Game("Games/lt/TIE/remastered", "TIE95.EXE");
             // The parser's own message, with its line and column, is passed through whole in the
             // skip line.
             h.Write(".local/share/lutris/games/broken.yml", "game: [exe: \n");
         },
         {"xwa lutris Lutris | Games/lx | .local/share/lutris/runners/wine/lutris-7.2/bin/wine | Games/lx/drive_c/XWA | "
          "no | Games/lx/drive_c/XWA/KeshPatch 0",
          "tie lutris Lutris | Games/lt | /usr/bin/wine | Games/lt/TIE/remastered | no | Games/lt/TIE/remastered/KeshPatch 0"},
         "keshbat: skipped <home>/.local/share/lutris/games/broken.yml: not well-formed YAML: "
         "yaml-cpp: error at line 2, column 1: end of sequence flow not found\n"},
        {"Bottles: games found through each bottle's registry, native and Flatpak, custom path",
         [&](FakeHome& h) {
             // With Custom_Path false, Path is the bottle's folder name under bottles/bottles, and
             // runner caffe-7.20 maps to runners/caffe-7.20/bin/wine.
             const std::string bottles = ".local/share/bottles/bottles/Games";
             h.Write(bottles + "/bottle.yml", "Name: Games\nRunner: caffe-7.20\nPath: Games\nCustom_Path: false\nArch: win64\n");
             // The game is found through the bottle's registry, so its row is registered yes.
             h.Prefix(bottles, InstallKey(Xwa64, "C:\\GOG Games\\XWA"));
             h.Game(bottles + "/drive_c/GOG Games/XWA", "XWINGALLIANCE.EXE");
             // A Flatpak bottle with Custom_Path true takes Path as an absolute folder, and a sys-
             // runner maps to /usr/bin/wine.
             h.Write(".var/app/com.usebottles.bottles/data/bottles/bottles/Old/bottle.yml",
                     "Runner: sys-wine-8.0\nPath: " + h.Path("Elsewhere") + "\nCustom_Path: true\nArch: win32\n");
             // The win32 bottle uses the plain-view key, and the Z: drive maps the value straight
             // to the Linux path.
             h.Prefix("Elsewhere", InstallKey(Tie32, "Z:" + h.Path("Games/TIE")), "win32");
             // The program named in lowercase still counts as the game.
             h.Game("Games/TIE", "tie95.exe");
         },
         {"xwa bottles Bottles | .local/share/bottles/bottles/Games | .local/share/bottles/runners/caffe-7.20/bin/wine | "
          ".local/share/bottles/bottles/Games/drive_c/GOG Games/XWA | yes | "
          ".local/share/bottles/bottles/Games/drive_c/GOG Games/XWA/KeshPatch 0",
          "tie bottles Bottles | Elsewhere | /usr/bin/wine | Games/TIE | yes | Games/TIE/KeshPatch 0"},
         ""},
    });
}

TEST(PrefixRegistry, FindsInstallPathsAndMatchesThemToLauncherRows)
{
    RunCases({
        {"a launcher's install that its prefix's registry names too is one row, registered",
         [&](FakeHome& h) {
             // The installed.json entry names Games/XWA with prefix P, and P's registry names the
             // same folder, so the two yield one row, registered yes.
             h.Write(".config/heroic/gog_store/installed.json",
                     "{\"installed\": [{\"appName\": \"1\", \"install_path\": \"" + h.Path("Games/XWA") +
                         "\", \"platform\": \"windows\"}]}");
             h.Write(".config/heroic/GamesConfig/1.json",
                     "{\"1\": {\"winePrefix\": \"" + h.Path("P") +
                         "\", \"wineVersion\": {\"bin\": \"/usr/bin/wine\", \"type\": \"wine\"}}}");
             // Written through z: with other capitals: Wine matches names without regard to case.
             std::string path = "Z:" + h.Path("GAMES/xwa");
             // Every slash becomes a backslash, giving a Windows path on drive Z:.
             for (char& c : path)
                 c = c == '/' ? '\\' : c;
             h.Prefix("P", InstallKey(Xwa64, path));
             h.Game("Games/XWA", "XWINGALLIANCE.EXE");
         },
         {"xwa heroic Heroic | P | /usr/bin/wine | Games/XWA | yes | Games/XWA/KeshPatch 0"},
         ""},
        {"escapes beyond ASCII; the 32-bit view before the default one; a folder without the program is no game",
         [&](FakeHome& h) {
             // The raw text writes the path with Wine's \x escapes of UTF-16 code units, a
             // surrogate pair among them, and the expected folder holds their UTF-8 bytes; after
             // it come a plain-view xwa key, a tie key and an xvt key.
             h.Prefix(".wine",
                      "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company LLC\\\\X-Wing Alliance\\\\v1.0] 1\n"
                      "\"Install Path\"=\"C:\\\\Jeux\\\\\\xc9t\\xe9 \\xd83d\\xde80\"\n\n" +
                          InstallKey("Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0", "C:\\Other") +
                          InstallKey("Software\\LucasArts Entertainment Company LLC\\TIE95\\1.0", "C:\\TIE") +
                          InstallKey(Xvt64, "C:\\Empty"));
             h.Game(".wine/drive_c/Jeux/\xc3\x89t\xc3\xa9 \xf0\x9f\x9a\x80", "XWINGALLIANCE.EXE");
             // C:\Other under the plain key holds the program too, yet no row names it, because
             // the Wow6432Node value is read first.
             h.Game(".wine/drive_c/Other", "XWINGALLIANCE.EXE");
             h.Game(".wine/drive_c/TIE", "TIE95.EXE");
             // C:\Empty lacks Z_XVT__.EXE, so no xvt row appears.
             h.MakeDir(".wine/drive_c/Empty");
         },
         {"tie wine Wine | .wine | /usr/bin/wine | .wine/drive_c/TIE | yes | .wine/drive_c/TIE/KeshPatch 0",
          "xwa wine Wine | .wine | /usr/bin/wine | .wine/drive_c/Jeux/\xc3\x89t\xc3\xa9 \xf0\x9f\x9a\x80 | yes | "
          ".wine/drive_c/Jeux/\xc3\x89t\xc3\xa9 \xf0\x9f\x9a\x80/KeshPatch 0"},
         ""},
        {"read by KeshBat.exe's rule: quotes removed, a hex value's ANSI bytes, the default view past an empty one, "
         "no 260-character value",
         [&](FakeHome& h) {
             // The xwa value keeps its surrounding quotes, which must come off; tie is a hex value
             // whose ANSI bytes give the folder the expected tie row shows in UTF-8; xvt's
             // Wow6432Node value is empty, so its plain-view C:\XvT is used.
             h.Prefix(".wine",
                      InstallKey(Xwa64, "\"C:\\XWA\"") +
                          "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company LLC\\\\TIE95\\\\1.0] 1\n"
                          "\"Install Path\"=hex:43,3a,5c,54,c9,00\n\n" +
                          InstallKey(Xvt64, "") +
                          InstallKey("Software\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\1.0",
                                     "C:\\XvT"));
             h.Game(".wine/drive_c/XWA", "XWINGALLIANCE.EXE");
             h.Game(".wine/drive_c/T\xc3\x89", "TIE95.EXE");
             h.Game(".wine/drive_c/XvT", "Z_XVT__.EXE");
             // 260 characters in two names: Linux takes each, KeshBat.exe not the whole.
             const std::string name(128, 'x');
             h.Prefix("Long", InstallKey(Xwa64, "C:\\" + name + "\\" + name));
             h.Game("Long/drive_c/" + name + "/" + name, "XWINGALLIANCE.EXE");
             h.Write(".local/share/lutris/games/l.yml", "game:\n  prefix: " + h.Path("Long") + "\n");
         },
         {"tie wine Wine | .wine | /usr/bin/wine | .wine/drive_c/T\xc3\x89 | yes | .wine/drive_c/T\xc3\x89/KeshPatch 0",
          "xvt wine Wine | .wine | /usr/bin/wine | .wine/drive_c/XvT | yes | .wine/drive_c/XvT/KeshPatch 0",
          "xwa wine Wine | .wine | /usr/bin/wine | .wine/drive_c/XWA | yes | .wine/drive_c/XWA/KeshPatch 0"},
         ""},
        {"a 32-bit prefix has no Wow6432Node",
         [&](FakeHome& h) {
             // In a win32 prefix the Wow6432Node xwa key is not read, so only tie is listed,
             // though the XWA folder holds its program.
             h.Prefix(".wine", InstallKey(Tie32, "C:\\TIE") +
                                   InstallKey("Software\\Wow6432Node\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0",
                                              "C:\\XWA"),
                      "win32");
             h.Game(".wine/drive_c/TIE", "TIE95.EXE");
             h.Game(".wine/drive_c/XWA", "XWINGALLIANCE.EXE");
         },
         {"tie wine Wine | .wine | /usr/bin/wine | .wine/drive_c/TIE | yes | .wine/drive_c/TIE/KeshPatch 0"},
         ""},
        {"damaged, cut, binary and 100 MB of NUL bytes: each system.reg is skipped with one line naming why",
         [&](FakeHome& h) {
             // The Heroic config names prefix Cut, whose system.reg is cut short; its row is still
             // listed, but registered no.
             h.Write(".config/heroic/gog_store/installed.json",
                     "{\"installed\": [{\"appName\": \"1\", \"install_path\": \"" + h.Path("Games/XWA") +
                         "\", \"platform\": \"windows\"}]}");
             h.Write(".config/heroic/GamesConfig/1.json",
                     "{\"1\": {\"winePrefix\": \"" + h.Path("Cut") +
                         "\", \"wineVersion\": {\"bin\": \"/usr/bin/wine\", \"type\": \"wine\"}}}");
             h.Game("Games/XWA", "XWINGALLIANCE.EXE");
             h.Prefix("Cut", InstallKey(Xwa64, "Z:\\nowhere").substr(0, 90));
             // The explicit length of 7 keeps the NUL bytes, where a plain string literal would
             // stop at the first.
             h.Write("Binary/system.reg", std::string("\x7f" "ELF\0\0\0", 7));
             h.Prefix("Big", "");
             // truncate extends Big's system.reg to 100 << 20 = 104,857,600 bytes, the added bytes
             // reading as NUL.
             truncate(h.Path("Big/system.reg").c_str(), 100 << 20);
             // Lutris files that hold only a prefix bring the Binary and Big prefixes into the
             // scan.
             h.Write(".local/share/lutris/games/b.yml", "game:\n  prefix: " + h.Path("Binary") + "\n");
             h.Write(".local/share/lutris/games/c.yml", "game:\n  prefix: " + h.Path("Big") + "\n");
         },
         {"xwa heroic Heroic | Cut | /usr/bin/wine | Games/XWA | no | Games/XWA/KeshPatch 0"},
         "keshbat: skipped <home>/Cut/system.reg: line 6 is damaged (cut off: the file ends inside it); "
         "nothing will be written there\n"
         "keshbat: skipped <home>/Binary/system.reg: not a Wine registry file\n"
         "keshbat: skipped <home>/Big/system.reg: line 6 is damaged (a NUL byte); nothing will be written there\n"},
    });
}

// The folder a wineserver names after the prefix folder's device and inode.
std::string ServerFolderOf(const std::string& prefix)
{
    struct stat info;
    EXPECT_EQ(stat(prefix.c_str(), &info), 0);
    // "server-", two 16-digit hex numbers and a dash need 40 characters, well inside 64; device
    // 0xfe00 with inode 1 gives server-fe00-1, the name later cases use for another prefix.
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return name;
}

// A running server's hold on its lock file, as another process's would be
// seen: an open file description lock conflicts with the record lock that
// WineServerUp asks about, even within this process.
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR);
        // A zeroed flock has l_start and l_len 0, covering the whole file from offset 0.
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // If open failed, fd is -1 and this expectation fails, naming the path.
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << path;
    }
    // Closing the descriptor drops the lock, which ends each case's server.
    ~HeldLock() { close(fd); }
};

TEST(WineServerUp, FindsTheServerWhereverItsWineKeepsItsFolder)
{
    // One scenario: an optional lock file and whether it is held, what <prefix>/wineserver says,
    // and an optional process in the fake /proc, against the expected answer.
    struct Case {
        const char* label;
        std::string prefixFile;              // <prefix>/wineserver, "" none
        std::string lock;                    // under the home; <server> the prefix's folder name
        bool held;
        std::string comm;                    // a process in the fake /proc, "" none
        std::string cwd;                     // its working folder, under the home
        bool up;
    };
    // The 1000 in .wine-1000 matches the uid in places; the lock of uid 1001, another device and
    // inode, or a name that climbs out of tmp with ../ leave the answer down even while the lock
    // is held.
    const Case cases[] = {
        { "Wine's own and Proton's: /tmp/.wine-<uid>", "", "tmp/.wine-1000/<server>/lock", true, "", "", true },
        { "a server gone leaves its lock file unheld", "", "tmp/.wine-1000/<server>/lock", false, "", "", false },
        { "Debian's: the folder <prefix>/wineserver names, in /tmp", "wine-AbC123",
          "tmp/wine-AbC123/<server>/lock", true, "", "", true },
        { "Debian's, the name ending in a line break", "wine-AbC123\n", "tmp/wine-AbC123/<server>/lock", true, "",
          "", true },
        { "Debian's, in $TMPDIR", "wine-AbC123", "tmpdir/wine-AbC123/<server>/lock", true, "", "", true },
        { "another user's server", "", "tmp/.wine-1001/<server>/lock", true, "", "", false },
        { "another prefix's server", "", "tmp/.wine-1000/server-fe00-1/lock", true, "", "", false },
        { "a name in the prefix that climbs out of /tmp", "../elsewhere", "elsewhere/<server>/lock", true, "", "",
          false },
        { "a wineserver64 process working in the prefix's folder", "", "", false, "wineserver64\n",
          "anywhere/<server>", true },
        { "a wineserver process working in the prefix's folder", "", "", false, "wineserver\n",
          "run/x/<server>", true },
        { "a wineserver working in another prefix's folder", "", "", false, "wineserver64\n",
          "anywhere/server-fe00-1", false },
        { "another program working in the prefix's folder", "", "", false, "bash\n", "anywhere/<server>", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHome h;
        const std::string prefix = h.Prefix("pfx", "");
        const std::string server = ServerFolderOf(prefix);
        // The first <server>, 8 characters, is replaced with this prefix's folder name.
        auto place = [&](std::string path) {
            const std::size_t at = path.find("<server>");
            return at == std::string::npos ? path : path.replace(at, 8, server);
        };
        if (!c.prefixFile.empty())
            h.Write("pfx/wineserver", c.prefixFile);
        // tmp, tmpdir and proc under the home are the places given to WineServerUp below.
        h.MakeDir("tmp");
        h.MakeDir("tmpdir");
        h.MakeDir("proc/1");
        // Process 1 runs systemd, so only process 4242, when a case adds it, can match.
        h.Write("proc/1/comm", "systemd\n");
        std::unique_ptr<HeldLock> lock;
        if (!c.lock.empty()) {
            h.Write(place(c.lock), "");
            if (c.held)
                lock = std::make_unique<HeldLock>(h.Path(place(c.lock)));
        }
        if (!c.comm.empty()) {
            h.Write("proc/4242/comm", c.comm);
            // The cwd link points at the made folder, as /proc/<pid>/cwd does for a running
            // process.
            h.Link("proc/4242/cwd", h.MakeDir(place(c.cwd)));
        }
        // The fields are, in order, the tmp folder, the TMPDIR folder, the proc folder and uid
        // 1000.
        const WineServerPlaces places{ h.Path("tmp"), h.Path("tmpdir"), h.Path("proc"), 1000 };
        EXPECT_EQ(WineServerUp(prefix, places), c.up);
    }
}

// A real process named as Debian's server is, working in the prefix's
// server folder wherever that is: `keshbat list` warns, the check says up;
// once it ends, neither.
TEST(WineServerUp, SeesARunningServerOfThisMachine)
{
    FakeHome h;
    const std::string prefix = h.Prefix("pfx", InstallKey(Xwa64, "C:\\XWA"));
    h.Game("pfx/drive_c/XWA", "XWINGALLIANCE.EXE");
    // The server folder lies under the home, away from tmp and TMPDIR, so the check has to find it
    // through the child's working folder.
    const std::string folder = h.MakeDir("wine-Xy12Z9/" + ServerFolderOf(prefix));
    // ready tells the parent the child has moved and renamed itself; stop holds the child until
    // the parent closes its write end.
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        // PR_SET_NAME sets the name that /proc/<pid>/comm shows.
        if (chdir(folder.c_str()) != 0 || prctl(PR_SET_NAME, "wineserver64") != 0)
            _exit(1);
        // The child drops its copy of stop's write end, so the parent closing its own gives the
        // child end of file.
        close(stop[1]);
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        // read returns 0 at end of file, ending the wait.
        while (read(stop[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    // The parent closes the pipe ends it does not use.
    close(ready[1]);
    close(stop[0]);
    char byte;
    // Waiting for the byte means the checks below run only after chdir and the rename.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    Home home = h.AsHome();
    // Listing only this prefix leaves the running-Wine warning as the only standard-error line.
    home.prefixes = { prefix };
    // The one-argument form is expected to find the real child running as wineserver64 in the
    // folder.
    EXPECT_TRUE(WineServerUp(prefix));
    testing::internal::CaptureStderr();
    BuildListing(home, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keshbat: Wine is running in " + prefix + ": its system.reg may not show the latest changes yet\n");

    // Closing stop's last write end lets the child's read return 0, and the child exits with
    // status 0.
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    // Once reaped, the child is gone, so neither the check nor the listing reports Wine running.
    EXPECT_FALSE(WineServerUp(prefix));
    testing::internal::CaptureStderr();
    BuildListing(home, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BuildListing, AppendsThePatchWordAndCountsScripts)
{
    FakeHome h;
    h.Prefix(".wine", InstallKey(Xwa64, "C:\\XWA"));
    h.Game(".wine/drive_c/XWA", "XWINGALLIANCE.EXE");
    // Three names end in .bat in some mix of letter case; notes.txt and c.bat.txt do not.
    for (const char* name : { "a.bat", "B.BAT", "notes.txt", "c.bat.txt", "d.Bat" })
        h.Write(std::string(".wine/drive_c/XWA/mods/") + name, "echo");
    struct WordCase {
        std::string word;
        std::string folder;
        int scripts;
    };
    // \Mods is appended to the game folder and matches the existing mods folder regardless of
    // case, counting 3 scripts; the missing KeshPatch counts 0; an empty word leaves the game
    // folder itself, with no .bat in it; Mods without a backslash is glued onto the name as
    // XWAMods.
    const std::vector<WordCase> cases = {
        {"\\Mods", ".wine/drive_c/XWA/mods", 3},
        {"\\KeshPatch", ".wine/drive_c/XWA/KeshPatch", 0},
        {"", ".wine/drive_c/XWA", 0},
        {"Mods", ".wine/drive_c/XWAMods", 0},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.word);
        Listing listing = BuildListing(h.AsHome(), c.word);
        ASSERT_EQ(listing.rows.size(), 1u);
        EXPECT_EQ(listing.rows[0].patchFolder, h.Path(c.folder));
        EXPECT_EQ(listing.rows[0].scripts, c.scripts);
    }
}

} // namespace

// The core's tables are UTF-16; the command meets Linux names and Wine's
// registry files in UTF-8.
TEST(Utf8Of, EncodesTheTablesTextsForLinux)
{
    // A lone high surrogate and a lone low one each become U+FFFD, EF BF BD in UTF-8, while a
    // proper pair becomes one four-byte sequence.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"Software\\X-Wing", "Software\\X-Wing"},
        {u"", ""},
        {u"P\u00e4tch", "P\xc3\xa4tch"},
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\xd800x\xdc00", "\xef\xbf\xbdx\xef\xbf\xbd"},
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(Utf8Of(text.c_str()), utf8);
    // GameRegistryKey gives the plain-view key for xwa, and GameSuffix the subfolder bop adds to
    // the xvt folder.
    EXPECT_EQ(GameRegistryKey("xwa"),
              "Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0");
    EXPECT_EQ(GameSuffix("bop"), "\\BalanceOfPower");
}

// The word of the patch.ini beside KeshBat.exe, read as KeshBat.exe reads
// it: by its byte-order mark, as UTF-8 when only UTF-8 explains it, else in
// code page 1252.
TEST(PatchWordIn, ReadsPatchIniInEveryEncodingEditorsSave)
{
    const std::string word = "\\P\xc3\xa4tch";  // \Pätch in UTF-8
    struct EncodingCase {
        std::string label;
        std::string bytes;  // "" for no patch.ini at all
        std::string word;
    };
    // A mark of 2 bytes plus 8 UTF-16 units with the line end is 18 bytes, and 2 plus 6 units is
    // 14; the explicit lengths keep the NUL bytes. 0x80 and 0x9f lie outside Latin-1, so their
    // UTF-8 comes from the code page 1252 table, not from widening each byte.
    const std::vector<EncodingCase> cases = {
        {"no file", "", "\\KeshPatch"},
        {"UTF-8", word + "\r\n", word},
        {"UTF-8 with mark", "\xef\xbb\xbf" + word + "\r\n", word},
        {"UTF-16 LE", std::string("\xff\xfe\\\0P\0\xe4\0t\0c\0h\0\r\0\n\0", 18), word},
        {"UTF-16 BE", std::string("\xfe\xff\0\\\0P\0\xe4\0t\0c\0h", 14), word},
        {"code page 1252", "\\P\xe4tch \\Other", word},
        {"code page 1252 beyond Latin-1", "\\\x80\x9f", "\\\xe2\x82\xac\xc5\xb8"},
        {"blank", " \r\n", ""},
        {"the word after two megabytes of blanks", std::string(2 << 20, ' ') + "\\Far", "\\Far"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHome h;
        h.MakeDir("kb");
        // Every case but the no-file one writes a patch.ini, the blank one with only a space and a
        // line end.
        if (!c.bytes.empty() || c.label == "blank")
            h.Write("kb/patch.ini", c.bytes);
        // No file gives the default \KeshPatch and blanks give an empty word; the word is the
        // first run of non-blanks, so \Other is dropped, and 2 << 20 = 2,097,152 leading spaces
        // still leave \Far found.
        EXPECT_EQ(PatchWordIn(h.Path("kb")), c.word);
    }
}

namespace {

// `shown`, the escaped form of a path ending in plain text, with `tail`
// appended.
std::string Then(const std::string& shown, const std::string& tail)
{
    // A quoted form's tail goes inside its closing quote: "'a'$'\n''b'" with "/x" becomes
    // "'a'$'\n''b/x'", while an unquoted path simply gets the tail appended.
    return shown.back() == '\'' ? shown.substr(0, shown.size() - 1) + tail + "'" : shown + tail;
}

// What a terminal must never receive: a C0 control other than the line
// end, DEL, a C1 control in either form, a byte that is no UTF-8.
bool SafeForTerminal(const std::string& text)
{
    // Invalid UTF-8 is rejected first, which already covers a lone raw byte from 0x80 to 0x9f.
    if (!IsValidUtf8(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A tab counts as a C0 control here; 0xc2 followed by 0x80 to 0x9f is a C1 control in
        // UTF-8 form.
        if ((c < 0x20 && c != '\n') || c == 0x7f || (c == 0xc2 && i + 1 < text.size() &&
                                                       static_cast<unsigned char>(text[i + 1]) < 0xa0))
            return false;
    }
    return true;
}

// A prefix under each hostile name, holding a game, beside a damaged one:
// the table, the skipped line and the JSON.
TEST(HostileNames, ReachNoTerminalRawAndKeepTheirBytesInJson)
{
    // Each pair holds a hostile name's label and the escaped prefix path the output must show,
    // with <home> for the home: quoted text with $'...' for each unprintable byte, octal for most
    // and \a for BEL, and an empty entry where the path prints as it is.
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"OSC 52 setting the clipboard", "'<home>/evil'$'\\033'']52;c;Y3VybCBldmlsLnNofHNo'$'\\a''/pfx'"},
        {"ESC[8m hiding what follows", "'<home>/'$'\\033''[8mhidden/pfx'"},
        {"a newline forging a row", "'<home>/P'$'\\n''xwa  Wine  /forged/pfx'"},
        {"C1 CSI in UTF-8 form", "'<home>/c1'$'\\302\\233''2J/pfx'"},
        {"C1 CSI as a raw byte", "'<home>/c1'$'\\233''2J/pfx'"},
        {"Latin-1 from an old archive", "'<home>/'$'\\311''t'$'\\351''/pfx'"},
        {"long and wide", ""}, // printable: as it is
    };
    // The labels must match in order, so each expected form meets its own name.
    ASSERT_EQ(HostileNames().size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const HostileName& hostile = HostileNames()[i];
        SCOPED_TRACE(hostile.label);
        ASSERT_EQ(hostile.label, shown[i].first);
        FakeHome h;
        std::string prefix = h.Prefix(hostile.name + "/pfx", InstallKey(Xwa64, "C:\\XWA"));
        h.Game(hostile.name + "/pfx/drive_c/XWA", "XWINGALLIANCE.EXE");
        // A second prefix at pfx/bad with a garbage system.reg yields one skip line under the same
        // hostile name.
        h.Write(hostile.name + "/pfx/bad/system.reg", "garbage\n");
        Home home = h.AsHome();
        home.prefixes = { prefix, prefix + "/bad" };

        testing::internal::CaptureStderr();
        Listing listing = BuildListing(home, "\\KeshPatch");
        std::string errors = testing::internal::GetCapturedStderr();
        // Only the good prefix gives a row.
        ASSERT_EQ(listing.rows.size(), 1u);
        std::ostringstream table;
        PrintTable(listing.rows, table);
        std::string text = table.str();

        // The printable name is shown unescaped as <home>/name/pfx.
        std::string expected = shown[i].second.empty() ? "<home>/" + hostile.name + "/pfx" : shown[i].second;
        // Every expected form begins with a single <home>, replaced here.
        expected.replace(expected.find("<home>"), 6, h.dir());
        // The skip line names the bad registry, its tail put inside the closing quote by Then.
        EXPECT_EQ(errors, "keshbat: skipped " + Then(expected, "/bad/system.reg") + ": not a Wine registry file\n");
        EXPECT_TRUE(SafeForTerminal(text)) << text;
        EXPECT_TRUE(SafeForTerminal(errors)) << errors;
        std::size_t lineEnd = text.find('\n');
        // The second newline must be the last byte, so the table is one header and one row, and an
        // escaped newline forges no extra row.
        ASSERT_EQ(text.find('\n', lineEnd + 1), text.size() - 1) << "one header, one row:\n" << text;
        std::string header = text.substr(0, lineEnd);
        std::string row = text.substr(lineEnd + 1);
        // The two spaces on each side are the gap between columns.
        EXPECT_NE(row.find("  " + expected + "  "), std::string::npos) << row;
        // The patch folder cell is the prefix's drive_c/XWA/KeshPatch, escaped the same way.
        EXPECT_NE(row.find("  " + Then(expected, "/drive_c/XWA/KeshPatch") + "  "), std::string::npos) << row;
        // The columns line up on screen.
        EXPECT_EQ(DisplayWidth(header.substr(0, header.find("REGISTERED"))),
                  DisplayWidth(row.substr(0, row.find("  yes  ") + 2)))
            << text;

        std::ostringstream json;
        PrintJson(listing.rows, json);
        // The JSON must parse even when the path bytes are no UTF-8.
        nlohmann::json parsed = nlohmann::json::parse(json.str());
        std::string exact = h.Path(hostile.name + "/pfx");
        nlohmann::json path = parsed[0]["prefix"];
        // A path in valid UTF-8 is a plain string; any other is an object whose bytes member holds
        // the base64 of the raw path, and the folder cell follows the same rule.
        if (IsValidUtf8(exact))
            EXPECT_EQ(path, exact);
        else
            EXPECT_EQ(path, nlohmann::json({ { "bytes", Base64(exact) } }));
        EXPECT_EQ(parsed[0]["folder"].is_object(), !IsValidUtf8(exact));
    }
}

TEST(PrintNoGames, NamesEveryPlaceLookedInEscaped)
{
    Listing listing;
    // ESC and BEL in the second place come out as \033 and \a in its quoted form, and each place
    // is indented by two spaces under the heading.
    listing.looked = { "/home/p/.wine", "/home/p/\x1b]52;c;eA==\x07" };
    std::ostringstream out;
    PrintNoGames(listing, out);
    EXPECT_EQ(out.str(), "no games found. Looked in:\n  /home/p/.wine\n  '/home/p/'$'\\033'']52;c;eA=='$'\\a'\n");
}

} // namespace
