// The Wine a Lutris game runs with, chosen by Lutris's own order over a
// fake home: the game's version, the wine runner's, then the first one
// installed (a guess, since Lutris's server default is not known here).
#include "fake_home.h"
#include "linux/listing.h"
#include "linux/lutris_wine.h"
#include "linux/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

const std::string Runners = ".local/share/lutris/runners/wine/";

TEST(ChooseLutrisWine, FollowsLutrisOrder)
{
    struct Case {
        std::string label;
        LutrisWineSetting game;
        std::function<void(FakeHome&)> lay;
        std::string wine; // relative to the home, "" for none
        bool guessed;
    };
    auto runner = [](FakeHome& h, const std::string& name) { h.Recorder(Runners + name + "/bin/wine"); };
    auto systemWine = [](FakeHome& h) { h.Recorder("bin/wine"); };
    auto proton = [](FakeHome& h) { h.Recorder("Steam/steamapps/common/Proton 8.0/files/bin/wine"); };
    const std::vector<Case> cases = {
        {"the game's own runner version", {"lutris-7.2", ""},
         [&](FakeHome& h) { runner(h, "lutris-7.2"); systemWine(h); },
         Runners + "lutris-7.2/bin/wine", false},
        {"the game's version names the system's Wine", {"system", ""},
         [&](FakeHome& h) { runner(h, "lutris-7.2"); systemWine(h); }, "bin/wine", false},
        {"the game's version names a Steam Proton", {"Proton 8.0", ""},
         [&](FakeHome& h) { proton(h); }, "Steam/steamapps/common/Proton 8.0/files/bin/wine", false},
        {"a custom Wine", {"custom", "~/mine/bin/wine"}, [&](FakeHome&) {}, "mine/bin/wine", false},
        {"no game version: the wine runner's settings, before the system's Wine", {},
         [&](FakeHome& h) {
             h.Write(".config/lutris/runners/wine.yml", "wine:\n  version: wine-ge-8-26\n");
             runner(h, "wine-ge-8-26");
             systemWine(h);
         },
         Runners + "wine-ge-8-26/bin/wine", false},
        {"no version anywhere: the system's Wine comes first", {},
         [&](FakeHome& h) { runner(h, "lutris-7.2"); systemWine(h); }, "bin/wine", true},
        {"no system Wine: Lutris's newest runner that holds a Wine", {},
         [&](FakeHome& h) {
             runner(h, "lutris-7.2-2-x86_64");
             runner(h, "wine-ge-8-4");
             runner(h, "lutris-GE-Proton8-26-x86_64");
             h.MakeDir(Runners + "lutris-10.0/bin");
             proton(h);
         },
         Runners + "lutris-GE-Proton8-26-x86_64/bin/wine", true},
        {"only Steam's Proton", {}, [&](FakeHome& h) { proton(h); },
         "Steam/steamapps/common/Proton 8.0/files/bin/wine", true},
        {"nothing installed", {}, [&](FakeHome&) {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHome h;
        c.lay(h);
        Home home = h.AsHome();
        home.path = h.Path("bin");
        LutrisWine chosen = ChooseLutrisWine(c.game, home, { h.Path("Steam") });
        EXPECT_EQ(chosen.wine, c.wine.empty() ? "" : h.Path(c.wine));
        EXPECT_EQ(chosen.guessed, c.guessed);
    }
}

TEST(NewestFirst, OrdersRunnersAsLutrisDoes)
{
    // By the first run of two or more digits and dots, then what follows
    // it, then what precedes it; a name without such a run is oldest.
    EXPECT_EQ(NewestFirst({ "wine-ge-8-4", "lutris-7.2-2-x86_64", "lutris-10.0", "lutris-7.2-x86_64",
                            "lutris-GE-Proton8-26-x86_64", "lutris-7.10" }),
              (std::vector<std::string>{ "lutris-GE-Proton8-26-x86_64", "lutris-10.0", "lutris-7.10",
                                         "lutris-7.2-x86_64", "lutris-7.2-2-x86_64", "wine-ge-8-4" }));
}

// A Lutris game that names no Wine: `list` runs it with the first Lutris
// would take, and says so.
TEST(BuildListing, SaysWhenTheLutrisWineIsGuessed)
{
    FakeHome h;
    h.Write(".local/share/lutris/games/xwa.yml", "game:\n  exe: ~/P/drive_c/XWA/XWingAlliance.exe\n  prefix: ~/P\n");
    h.Prefix("P", "");
    h.Game("P/drive_c/XWA", "XWingAlliance.exe");
    h.Recorder(Runners + "lutris-8.0/bin/wine");
    Home home = h.AsHome();
    home.path = h.Path("bin");
    Listing listing = BuildListing(home, "\\KeshPatch");
    ASSERT_EQ(listing.rows.size(), 1u);
    std::ostringstream table;
    PrintTable(listing.rows, table);
    EXPECT_NE(table.str().find("  " + h.Path(Runners + "lutris-8.0/bin/wine") + " (guessed)  "), std::string::npos)
        << table.str();
    std::ostringstream json;
    PrintJson(listing.rows, json);
    EXPECT_NE(json.str().find("\"wine_guessed\": true"), std::string::npos) << json.str();
}

} // namespace
