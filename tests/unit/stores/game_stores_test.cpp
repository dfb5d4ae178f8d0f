/*
 * Tests the store lookups. PickGameFolder is fed a candidate folder and an existence callback over
 * a fake list of files. It must choose the folder that holds the game's program: the candidate
 * itself before its remastered sub-folder, and Balance of Power only inside a folder that also
 * holds X-Wing vs. TIE Fighter. It writes that folder, or an empty string, and reports whether it
 * chose one. Further tests check lookup of GameStores rows by short id, appending a row's
 * sub-folder to a UTF-16 path, and building the Steam uninstall key, each at its length limit.
 */
#include "stores/game_stores.h"
#include "text_io/ascii_case.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "latin1.h"

namespace {

// A folder tree given as the full paths of the files in it; folders and
// names compared as Windows does, without regard to case.
struct FakeDisk {
    // Full file paths, each compared as one whole string without regard to ASCII case. The
    // separator is what FakeExists uses to join a folder and a name.
    std::vector<std::string> files;
    char separator;
};

// Takes the shape of PickGameFolder's existence callback, with context carrying the FakeDisk. A
// separator is added only when the folder lacks one at its end, so "D:\XWA\" and "D:\XWA" both
// give "D:\XWA\XWingAlliance.exe". An empty folder gives the name alone.
bool FakeExists(const char* folder, const char* name, void* context)
{
    const FakeDisk& disk = *static_cast<const FakeDisk*>(context);
    std::string path = folder;
    if (!path.empty() && path.back() != disk.separator)
        path += disk.separator;
    path += name;
    for (const std::string& file : disk.files)
        if (SameAsciiNoCase(file, path))
            return true;
    return false;
}

struct PickCase {
    std::string label;
    std::string game;
    StoreSource source;
    std::string candidate;
    std::vector<std::string> files;
    std::string folder;  // "" when the candidate does not hold the game
};

// Each case looks up its row by id and starts the output as "stale", so a refused pick must
// overwrite it with an empty string. The fake disk's separator follows the style.
void CheckPicks(const std::vector<PickCase>& cases, PathStyle style)
{
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.label);
        const GameStore* game = FindGameStore(c.game);
        ASSERT_NE(game, nullptr);
        FakeDisk disk{c.files, style == PathStyle::Windows ? '\\' : '/'};
        char folder[Utf8PathSize] = "stale";
        EXPECT_EQ(PickGameFolder(*game, c.source, c.candidate, FakeExists, &disk, folder, style),
                  !c.folder.empty());
        EXPECT_EQ(std::string(folder), c.folder);
    }
}

TEST(PickGameFolder, TakesTheFolderThatHoldsTheGamesProgram)
{
    // Sized so that longFolder, "\remastered" and the terminator fill Utf8PathSize exactly. One
    // more 'f' leaves no room, and the remastered pick must then be refused rather than cut short.
    const std::string longFolder(Utf8PathSize - 1 - std::string("\\remastered").size(), 'f');
    // Under the Windows style, a forward-slash candidate is matched against backslash files and
    // comes back with backslashes, while a trailing backslash is kept as given. An empty or
    // overlong candidate is refused even where a matching file exists.
    CheckPicks({
        {"TIE Fighter in the folder", "tie", StoreSource::SteamRecords, "C:\\G\\TIE",
         {"C:\\G\\TIE\\tie95.exe"}, "C:\\G\\TIE"},
        {"TIE Fighter in remastered", "tie", StoreSource::SteamRecords, "C:\\G\\TIE",
         {"C:\\G\\TIE\\TIE.EXE", "C:\\G\\TIE\\Remastered\\TIE95.EXE"}, "C:\\G\\TIE\\remastered"},
        {"TIE Fighter in both: the folder wins", "tie", StoreSource::GogGames, "C:\\G\\TIE",
         {"C:\\G\\TIE\\TIE95.EXE", "C:\\G\\TIE\\remastered\\TIE95.EXE"}, "C:\\G\\TIE"},
        {"TIE Fighter nowhere", "tie", StoreSource::SteamUninstall, "C:\\G\\TIE",
         {"C:\\G\\TIE\\TIE.EXE", "C:\\G\\TIE\\remastered\\readme.txt"}, ""},
        {"remastered would not fit", "tie", StoreSource::SteamRecords, longFolder + "f",
         {longFolder + "f\\remastered\\TIE95.EXE"}, ""},
        {"remastered just fits", "tie", StoreSource::SteamRecords, longFolder,
         {longFolder + "\\remastered\\TIE95.EXE"}, longFolder + "\\remastered"},
        {"forward slashes from the registry", "xvt", StoreSource::SteamUninstall, "c:/games/xvt",
         {"C:\\Games\\XvT\\Z_XVT__.EXE"}, "c:\\games\\xvt"},
        {"trailing backslash", "xwa", StoreSource::GogGames, "D:\\XWA\\",
         {"D:\\XWA\\XWingAlliance.exe"}, "D:\\XWA\\"},
        {"another game's folder", "xwa", StoreSource::GogGames, "D:\\XvT", {"D:\\XvT\\Z_XVT__.EXE"}, ""},
        {"Balance of Power inside X-Wing vs. TIE Fighter", "bop", StoreSource::SteamRecords, "E:\\XvT",
         {"E:\\XvT\\Z_XVT__.EXE", "E:\\XvT\\BalanceOfPower\\z_xvt__.exe"}, "E:\\XvT\\BalanceOfPower"},
        {"Balance of Power folder without its program", "bop", StoreSource::GogGames, "E:\\XvT",
         {"E:\\XvT\\Z_XVT__.EXE", "E:\\XvT\\BalanceOfPower\\readme.txt"}, ""},
        {"Balance of Power in a folder that lacks X-Wing vs. TIE Fighter", "bop", StoreSource::SteamRecords,
         "E:\\XvT", {"E:\\XvT\\BalanceOfPower\\Z_XVT__.EXE"}, ""},
        {"Balance of Power's own key names its folder", "bop", StoreSource::OwnKey, "E:\\XvT\\BalanceOfPower",
         {"E:\\XvT\\BalanceOfPower\\Z_XVT__.EXE"}, "E:\\XvT\\BalanceOfPower"},
        {"a game with no key of its own", "xvt", StoreSource::OwnKey, "E:\\XvT", {"E:\\XvT\\Z_XVT__.EXE"}, ""},
        {"empty candidate", "xwa", StoreSource::GogGames, "", {"\\XWINGALLIANCE.EXE"}, ""},
        {"candidate too long", "xwa", StoreSource::GogGames, std::string(Utf8PathSize, 'c'), {}, ""},
    }, PathStyle::Windows);
}

TEST(PickGameFolder, TakesPosixPathsAsTheyAre)
{
    // Under the Posix style, '/' joins the parts and a backslash is an ordinary byte of a name,
    // left as it is.
    CheckPicks({
        {"TIE Fighter in remastered", "tie", StoreSource::SteamRecords, "/home/u/lib/steamapps/common/TIE",
         {"/home/u/lib/steamapps/common/TIE/remastered/TIE95.EXE"},
         "/home/u/lib/steamapps/common/TIE/remastered"},
        {"Balance of Power", "bop", StoreSource::SteamRecords, "/g/XvT/",
         {"/g/XvT/Z_XVT__.EXE", "/g/XvT/BalanceOfPower/Z_XVT__.EXE"}, "/g/XvT/BalanceOfPower"},
        {"a backslash is a byte of a name", "xwa", StoreSource::GogGames, "/g/a\\b",
         {"/g/a\\b/XWINGALLIANCE.EXE"}, "/g/a\\b"},
    }, PathStyle::Posix);
}

TEST(GameStores, FoundByShortName)
{
    // The rows are expected in this order, so the id at index i must find GameStores[i]. Ids match
    // case-sensitively, and an empty id finds nothing.
    const char* const ids[] = {"tie", "xvt", "bop", "xwa"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FindGameStore(ids[i]), &GameStores[i]) << ids[i];
    EXPECT_EQ(FindGameStore("XWA"), nullptr);
    EXPECT_EQ(FindGameStore(""), nullptr);
}

// The installer's key names the folder Balance of Power is installed in:
// its own sub-folder is added, as to the folders store records name.
TEST(AppendStoreSubFolder, AddsTheSubFolderOfTheRowOnly)
{
    const struct {
        const char* id;
        std::string folder;
        std::string expected;  // "" for refused
    } cases[] = {
        {"xvt", "C:\\XvT", "C:\\XvT"},
        {"bop", "C:\\XvT", "C:\\XvT\\BalanceOfPower"},
        {"tie", "C:\\TIE", "C:\\TIE"},
        {"bop", std::string(PathBufferSize - 16, 'a'), std::string(PathBufferSize - 16, 'a') + "\\BalanceOfPower"},
        {"bop", std::string(PathBufferSize - 15, 'a'), ""},
    };
    // PathBufferSize - 16 characters plus the 15 of "\BalanceOfPower" and the terminator fill the
    // buffer exactly. One character more is refused, and the folder must read back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.folder.substr(0, 12));
        PathChar folder[PathBufferSize];
        const std::u16string wide = Latin1(c.folder);
        // The widened text is copied into the PathChar buffer and terminated by hand, because
        // AppendStoreSubFolder works in place on such a buffer.
        std::copy(wide.begin(), wide.end(), folder);
        folder[wide.size()] = 0;
        EXPECT_EQ(AppendStoreSubFolder(folder, *FindGameStore(c.id)), !c.expected.empty());
        EXPECT_EQ(std::u16string(folder), Latin1(c.expected.empty() ? c.folder : c.expected));
    }
}

TEST(ComposeUninstallKey, AppendsTheAppIdToTheRecordsKey)
{
    char key[Utf8PathSize];
    // The app id's decimal digits end the key of the first SteamUninstallPlaces row.
    ASSERT_TRUE(ComposeUninstallKey(key, SteamUninstallPlaces[0], 361670));
    EXPECT_STREQ(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 361670");
    // Only the id's digits are appended to the place's key. Utf8PathSize - 3 bytes of key plus
    // "12" and the terminator fill the buffer exactly, while "123" needs one byte more: that call
    // fails and leaves the key empty.
    const std::string tooLong(Utf8PathSize - 3, 'k');
    const RegistryPlace place{RegistryRoot::LocalMachine, RegistryView::Bits64, tooLong.c_str(), "v"};
    EXPECT_TRUE(ComposeUninstallKey(key, place, 12));
    EXPECT_FALSE(ComposeUninstallKey(key, place, 123));
    EXPECT_STREQ(key, "");
}

} // namespace
