// keshbat: finds the games' Wine and Proton prefixes on Linux and opens
// KeshBat.exe in the right one.
#include "linux/files.h"
#include "linux/found.h"
#include "linux/listing.h"
#include "linux/report.h"
#include "linux/start.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string SelfFolder()
{
    return ParentOf(RealPath("/proc/self/exe"));
}

int List(const Home& home, const std::string& exe, bool json)
{
    std::string found = exe.empty() ? DefaultExe(SelfFolder()) : exe;
    Listing listing = BuildListing(home, PatchWordIn(found.empty() ? "" : ParentOf(found)));
    if (json)
        PrintJson(listing.rows, std::cout);
    if (listing.rows.empty())
        PrintNoGames(listing, json ? std::cerr : std::cout);
    else if (!json)
        PrintTable(listing.rows, std::cout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{ "Finds TIE Fighter, X-Wing vs. TIE Fighter, Balance of Power and X-Wing Alliance\n"
                  "in Steam (Proton), Heroic, Lutris, Bottles and Wine prefixes, and starts\n"
                  "KeshBat.exe in the right prefix with that prefix's own Wine.",
                  "keshbat" };
    app.require_subcommand(1);
    app.footer("Examples:\n"
               "  keshbat list                       every game found, one row per game and prefix\n"
               "  keshbat list --json                the same as a JSON array\n"
               "  keshbat start xwa                  KeshBat in X-Wing Alliance's prefix\n"
               "  keshbat start xwa --register       first write missing \"Install Path\" values\n"
               "  keshbat start --prefix ~/.wine     KeshBat in a prefix of your choice\n"
               "Exit codes: 0 done (start: KeshBat's own), 1 failed, 2 misuse or a choice to make.");

    Home home{ Env("HOME"), Env("WINEPREFIX"), Env("PATH"), {} };
    bool json = false;
    std::string listExe;
    CLI::App* list = app.add_subcommand("list", "List the games found, with prefix, Wine and patch folder");
    list->add_flag("--json", json, "Print a JSON array instead of a table");
    list->add_option("--prefix", home.prefixes, "Also look in this Wine prefix")->type_name("DIR");
    list->add_option("--exe", listExe, "KeshBat.exe whose patch.ini names the patch folder")->type_name("FILE");

    StartOptions options;
    CLI::App* start = app.add_subcommand("start", "Start KeshBat.exe in a game's prefix");
    start->add_option("GAME", options.game, "tie, xvt, bop or xwa");
    start->add_option("--prefix", options.prefix, "Use this Wine prefix")->type_name("DIR");
    start->add_option("--wine", options.wine, "Use this Wine binary")->type_name("FILE");
    start->add_option("--exe", options.exe, "Start this KeshBat.exe (its folder holds patch.ini)")
        ->type_name("FILE");
    start->add_flag("--register", options.registerPaths,
                    "Write missing \"Install Path\" values into the prefix first");
    start->add_flag("--yes", options.yes, "Do not ask before writing");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    if (home.dir.empty()) {
        std::cerr << "keshbat: HOME is not set\n";
        return 1;
    }
    try {
        if (*list)
            return List(home, listExe, json);
        return Start(home, options, SelfFolder());
    } catch (const std::exception& e) {
        std::cerr << "keshbat: " << e.what() << "\n";
        return 1;
    }
}
