/*
 * Tests the readers for Steam's library list and app manifests, the helpers that build paths in
 * Utf8PathSize buffers, and VisitSteamLibrariesFor, which reads the list files and visits
 * libraries in a fixed order. FakeRecords serves files from a map through a RecordReader of read,
 * release and malformed callbacks. Its held counter checks that every text read is released again.
 * Visitor callbacks return true to stop. Buffers are prefilled with filler bytes, so a missing
 * terminator or a write past the text fails a check.
 */
#include "stores/steam_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

void CollectLibrary(const char* library, void* context)
{
    // Only the text is kept; the pointer is not stored.
    static_cast<std::vector<std::string>*>(context)->push_back(library);
}

struct LibraryCase {
    std::string label;
    std::string vdf;
    bool wellFormed;
    std::vector<std::string> libraries;
};

TEST(ReadSteamLibraries, ListsTheLibrariesOfBothFormsFromWellFormedFilesOnly)
{
    // longPath fills Utf8PathSize with no room for a terminator and is passed over. One byte
    // shorter is the longest path kept.
    const std::string longPath(Utf8PathSize, 'x');
    const std::string newForm =
        "\"libraryfolders\"\n{\n"
        "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t\t\"label\"\t\t\"\"\n"
        "\t\t\"apps\"\n\t\t{\n\t\t\t\"361670\"\t\t\"123\"\n\t\t}\n\t}\n"
        "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Spiele \xC3\xBC\"\n\t}\n}\n";
    // The rows count only direct children with numeric keys. In the old form the child's value is
    // the path. In the new form it is the child's "path" key, matched without case. Keys such as
    // "x1" or "extra", and a "path" inside "apps", are ignored. Paths come out unescaped. A
    // malformed file lists nothing, not even libraries before the fault.
    const std::vector<LibraryCase> cases = {
        {"old form",
         "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\r\n"
         "\t\"ContentStatsID\"\t\t\"-42\"\r\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\r\n"
         "\t\"2\"\t\t\"E:\\\\More\"\r\n}\r\n",
         true, {"D:\\SteamLibrary", "E:\\More"}},
        {"new form", newForm, true, {"C:\\Program Files (x86)\\Steam", "D:\\Spiele \xC3\xBC"}},
        {"root in other case, Linux paths", "\"LIBRARYFOLDERS\" { \"0\" { \"PATH\" \"/home/u/.steam/steam\" } }",
         true, {"/home/u/.steam/steam"}},
        {"only numbered entries and their path",
         "\"libraryfolders\" { \"contentstatsid\" \"7\" \"x1\" \"C:\\\\No\" \"0\" { \"label\" \"C:\\\\No\" "
         "\"apps\" { \"path\" \"C:\\\\No\" } } \"extra\" { \"path\" \"C:\\\\No\" } }",
         true, {}},
        {"empty and overlong paths passed over, the rest kept",
         "\"libraryfolders\" { \"0\" { \"path\" \"\" } \"1\" { \"path\" \"" + longPath +
             "\" } \"2\" { \"path\" \"" + longPath.substr(1) + "\" } }",
         true, {longPath.substr(1)}},
        {"another file", "\"AppState\" { \"1\" \"C:\\\\No\" }", true, {}},
        {"empty old form", "\"LibraryFolders\" { }", true, {}},
        {"truncated after a library", newForm.substr(0, newForm.size() - 3), false, {}},
        {"binary after a library", "\"LibraryFolders\" { \"1\" \"D:\\\\Lib\" }\0\x01"s, false, {}},
        {"empty file", "", true, {}},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> libraries;
        EXPECT_EQ(ReadSteamLibraries(c.vdf, CollectLibrary, &libraries), c.wellFormed);
        EXPECT_EQ(libraries, c.libraries);
    }
}

// Stops at a library called "stop".
bool CollectNaming(const char* library, bool listsApp, void* context)
{
    // Appends " +" when the reader says the entry lists the app. Returning true for "stop" asks
    // the reader to end early.
    static_cast<std::vector<std::string>*>(context)->push_back(library + std::string(listsApp ? " +" : ""));
    return std::strcmp(library, "stop") == 0;
}

// " +" marks a library whose entry names app 361670: those come first.
TEST(ReadSteamLibrariesFor, TellsWhichLibrariesNameTheApp)
{
    // Builds one new-form entry with a path and an apps block whose contents are given raw.
    const auto entry = [](const std::string& key, const std::string& path, const std::string& apps) {
        return "\"" + key + "\" { \"path\" \"" + path + "\" \"apps\" { " + apps + " } } ";
    };
    std::string manyListings;
    for (int i = 0; i < 10; ++i)
        manyListings += entry(std::to_string(i), "L" + std::to_string(i), "\"361670\" \"1\"");
    // Libraries whose entry lists the app come first, then the rest, each group in file order.
    // Only a key equal to the decimal id directly inside "apps" counts, so 3616700, 36167 and keys
    // in other blocks do not. Only eight entries are told apart, so L8 and L9 lose the mark. With
    // a repeated path or entry, each path comes once, and only P, the first path of the listing
    // entry, is marked. After "stop" nothing more comes, though "d" already came first.
    const std::vector<LibraryCase> cases = {
        {"named in one entry",
         "\"libraryfolders\" { " + entry("0", "C:\\\\Steam", "\"228980\" \"1\"") +
             entry("1", "D:\\\\Lib", "\"361670\" \"9\" \"355250\" \"1\"") + "}",
         true, {"D:\\Lib +", "C:\\Steam"}},
        {"apps before path, key case and quotes",
         "\"LibraryFolders\" { \"1\" { \"APPS\" { 361670 \"1\" } \"path\" \"E:\\\\L\" } }",
         true, {"E:\\L +"}},
        {"only the app's own id, only in apps",
         "\"libraryfolders\" { " + entry("0", "A", "\"3616700\" \"1\" \"36167\" \"1\"") +
             "\"1\" { \"path\" \"B\" \"361670\" \"1\" \"other\" { \"361670\" \"1\" } } }",
         true, {"A", "B"}},
        {"old form names none",
         "\"LibraryFolders\" { \"361670\" \"D:\\\\Lib\" }", true, {"D:\\Lib"}},
        {"at most eight entries told apart", "\"libraryfolders\" { " + manyListings + "}", true,
         {"L0 +", "L1 +", "L2 +", "L3 +", "L4 +", "L5 +", "L6 +", "L7 +", "L8", "L9"}},
        {"an entry or a path written twice still handed on once each",
         "\"libraryfolders\" { \"0\" { \"apps\" { \"361670\" \"1\" } \"path\" \"P\" \"path\" \"Q\" } "
         "\"0\" { \"path\" \"R\" } \"1\" { \"path\" \"S\" \"apps\" { \"361670\" \"2\" } } }",
         true, {"P +", "S +", "Q", "R"}},
        {"stops when asked",
         "\"libraryfolders\" { " + entry("0", "a", "") + entry("1", "stop", "") + entry("2", "c", "") +
             entry("3", "d", "\"361670\" \"1\"") + "}",
         true, {"d +", "a", "stop"}},
        {"truncated", "\"libraryfolders\" { " + entry("0", "A", "\"361670\" \"1\""), false, {}},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> libraries;
        EXPECT_EQ(ReadSteamLibrariesFor(c.vdf, 361670, CollectNaming, &libraries), c.wellFormed);
        EXPECT_EQ(libraries, c.libraries);
    }
}

struct ManifestCase {
    std::string label;
    std::string acf;
    // read false expects appId 0, an empty installDir and uninstalled false, so a refused manifest
    // must be cleared.
    bool read;
    std::uint32_t appId;
    std::string installDir;
    bool uninstalled;
};

std::string Manifest(const std::string& pairs)
{
    // Wraps top-level pairs in an "AppState" root block.
    return "\"AppState\"\n{\n" + pairs + "}\n";
}

TEST(ReadSteamAppManifest, ReadsIdFolderAndStateOrCountsTheManifestAsAbsent)
{
    const std::string typical = Manifest(
        "\t\"appid\"\t\t\"361670\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Some Game\"\n"
        "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Star Wars X-Wing Alliance\"\n"
        "\t\"InstalledDepots\"\n\t{\n\t\t\"361671\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"1\"\n\t\t}\n\t}\n"
        "\t\"UserConfig\"\n\t{\n\t\t\"installdir\"\t\t\"Elsewhere\"\n\t\t\"appid\"\t\t\"1\"\n\t}\n");
    const std::string tooLong(Utf8PathSize, 'd');
    // Only top-level keys of an "AppState" root count, matched without case, and the first of a
    // repeated key wins. StateFlags 1 and 5 mark the app uninstalled, while 4, 1026 or no
    // StateFlags do not, which matches the lowest bit being set. appid must be a decimal within 32
    // bits: 4294967295 is read and 4294967296 is refused. installdir must be non-empty, unescaped
    // and shorter than Utf8PathSize.
    const std::vector<ManifestCase> cases = {
        {"typical", typical, true, 361670, "Star Wars X-Wing Alliance", false},
        {"appID spelling, no StateFlags",
         Manifest("\"appID\" \"355250\" \"installdir\" \"TIE Fighter\""), true, 355250, "TIE Fighter", false},
        {"APPID and StateFlags 1026",
         Manifest("\"APPID\" \"361690\" \"installdir\" \"XvT\" \"stateflags\" \"1026\""), true, 361690, "XvT",
         false},
        {"uninstalled, StateFlags 1", Manifest("\"appid\" \"1\" \"installdir\" \"A\" \"StateFlags\" \"1\""), true,
         1, "A", true},
        {"uninstalled, StateFlags 5", Manifest("\"appid\" \"1\" \"installdir\" \"A\" \"StateFlags\" \"5\""), true,
         1, "A", true},
        {"escapes in installdir", Manifest("\"appid\" \"1\" \"installdir\" \"A \\\"B\\\" \\\\ C\""), true, 1,
         "A \"B\" \\ C", false},
        {"first of repeated keys counts",
         Manifest("\"appid\" \"1\" \"installdir\" \"A\" \"appid\" \"2\" \"installdir\" \"B\""), true, 1, "A",
         false},
        {"largest app id", Manifest("\"appid\" \"4294967295\" \"installdir\" \"A\""), true, 4294967295u, "A",
         false},
        {"root in other case", "\"appstate\" { \"appid\" \"7\" \"installdir\" \"A\" }", true, 7, "A", false},
        {"installdir that just fits",
         Manifest("\"appid\" \"1\" \"installdir\" \"" + tooLong.substr(1) + "\""), true, 1, tooLong.substr(1),
         false},
        {"installdir too long", Manifest("\"appid\" \"1\" \"installdir\" \"" + tooLong + "\""), false, 0, "", false},
        {"no appid", Manifest("\"installdir\" \"A\""), false, 0, "", false},
        {"no installdir", Manifest("\"appid\" \"1\""), false, 0, "", false},
        {"empty installdir", Manifest("\"appid\" \"1\" \"installdir\" \"\""), false, 0, "", false},
        {"appid not a number", Manifest("\"appid\" \"12a\" \"installdir\" \"A\""), false, 0, "", false},
        {"appid empty", Manifest("\"appid\" \"\" \"installdir\" \"A\""), false, 0, "", false},
        {"appid negative", Manifest("\"appid\" \"-1\" \"installdir\" \"A\""), false, 0, "", false},
        {"appid beyond 32 bits", Manifest("\"appid\" \"4294967296\" \"installdir\" \"A\""), false, 0, "", false},
        {"StateFlags not a number",
         Manifest("\"appid\" \"1\" \"installdir\" \"A\" \"StateFlags\" \"x\""), false, 0, "", false},
        {"keys only inside nested blocks",
         "\"AppState\" { \"UserConfig\" { \"appid\" \"1\" \"installdir\" \"A\" } }", false, 0, "", false},
        {"another root", "\"LibraryFolders\" { \"appid\" \"1\" \"installdir\" \"A\" }", false, 0, "", false},
        {"truncated", typical.substr(0, typical.size() - 3), false, 0, "", false},
        {"binary tail", typical + "\0\0\0"s, false, 0, "", false},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.label);
        SteamAppManifest manifest;
        // 0x5A in every byte makes any field the reader leaves unset fail the checks, refusals
        // included.
        std::memset(&manifest, 0x5A, sizeof manifest);
        EXPECT_EQ(ReadSteamAppManifest(c.acf, manifest), c.read);
        EXPECT_EQ(manifest.appId, c.appId);
        EXPECT_EQ(std::string(manifest.installDir), c.installDir);
        EXPECT_EQ(manifest.uninstalled, c.uninstalled);
    }
}

// A path buffer with filler after its start, so that a missing terminator
// or a write past the text shows.
struct PathBuffer {
    // The same size the functions under test write into.
    char bytes[Utf8PathSize];

    explicit PathBuffer(const std::string& text)
    {
        std::memset(bytes, 'Q', sizeof bytes);
        // Filler first, then the text with its NUL. Callers pass texts shorter than Utf8PathSize,
        // so the copy stays inside the array.
        std::memcpy(bytes, text.c_str(), text.size() + 1);
    }
};

struct PathCase {
    std::string label;
    std::string input;
    bool fits;
    std::string result;
};

TEST(ToWindowsPath, TurnsSlashesIntoBackslashesAndKeepsCase)
{
    const std::string full(Utf8PathSize, 'p');
    // Only '/' changes to '\'; case and all other bytes stay. The result must fit with its
    // terminator, so full.substr(1) fits and full does not. Empty input and an embedded NUL are
    // refused, and a refusal leaves an empty string instead of "stale".
    const std::vector<PathCase> cases = {
        {"SteamPath as written", "c:/program files (x86)/steam", true, "c:\\program files (x86)\\steam"},
        {"already a Windows path", "D:\\Games\\XWA", true, "D:\\Games\\XWA"},
        {"mixed, trailing slash", "E:/Steam\\lib/", true, "E:\\Steam\\lib\\"},
        {"bytes beyond ASCII kept", "c:/spiele/\xC3\xBC", true, "c:\\spiele\\\xC3\xBC"},
        {"the longest that fits", full.substr(1), true, full.substr(1)},
        {"one byte more", full, false, ""},
        {"empty", "", false, ""},
        {"NUL inside", "c:/a\0b"s, false, ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        PathBuffer out("stale");
        EXPECT_EQ(ToWindowsPath(c.input, out.bytes), c.fits);
        EXPECT_EQ(std::string(out.bytes), c.result);
    }
}

struct JoinCase {
    std::string label;
    std::string path;
    std::string part;
    PathStyle style;
    bool fits;
    std::string result;
};

TEST(AppendPathPart, PutsOneSeparatorBetweenAndRefusesWhatDoesNotFit)
{
    const std::string base(Utf8PathSize - 10, 'b');
    // base is Utf8PathSize - 10 bytes. A separator and 8 bytes make Utf8PathSize - 1, filling the
    // buffer with its terminator, while 9 bytes overflow by one. A refusal leaves the path
    // unchanged. No separator is added to an empty path or after one the style knows: either slash
    // for Windows, only '/' for POSIX.
    const std::vector<JoinCase> cases = {
        {"windows", "C:\\Steam", "steamapps", PathStyle::Windows, true, "C:\\Steam\\steamapps"},
        {"windows, trailing backslash", "C:\\", "Games", PathStyle::Windows, true, "C:\\Games"},
        {"windows, trailing slash", "c:/steam/", "x", PathStyle::Windows, true, "c:/steam/x"},
        {"posix", "/home/u", "remastered", PathStyle::Posix, true, "/home/u/remastered"},
        {"posix root", "/", "x", PathStyle::Posix, true, "/x"},
        {"posix keeps a backslash as a byte", "/a\\", "x", PathStyle::Posix, true, "/a\\/x"},
        {"empty path takes the part", "", "C:\\A", PathStyle::Windows, true, "C:\\A"},
        {"empty part changes nothing", "C:\\A", "", PathStyle::Windows, true, "C:\\A"},
        {"exactly fills the buffer", base, "12345678", PathStyle::Windows, true, base + "\\12345678"},
        {"one byte over", base, "123456789", PathStyle::Windows, false, base},
        {"NUL in the part", "C:\\A", "b\0c"s, PathStyle::Windows, false, "C:\\A"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.label);
        PathBuffer path(c.path);
        EXPECT_EQ(AppendPathPart(path.bytes, c.part, c.style), c.fits);
        EXPECT_EQ(std::string(path.bytes), c.result);
    }
}

TEST(ComposeSteamPaths, BuildManifestAndGameFolderPathsInsideTheBuffer)
{
    PathBuffer out("stale");
    EXPECT_TRUE(ComposeSteamManifestPath(out.bytes, "C:\\Program Files (x86)\\Steam", 361670));
    EXPECT_EQ(std::string(out.bytes), "C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_361670.acf");
    EXPECT_TRUE(ComposeSteamManifestPath(out.bytes, "D:\\", 4294967295u));
    EXPECT_EQ(std::string(out.bytes), "D:\\steamapps\\appmanifest_4294967295.acf");
    EXPECT_TRUE(ComposeSteamGameFolder(out.bytes, "D:\\SteamLibrary", "Star Wars X-Wing Alliance"));
    EXPECT_EQ(std::string(out.bytes), "D:\\SteamLibrary\\steamapps\\common\\Star Wars X-Wing Alliance");

    // "\steamapps\appmanifest_" and ".acf" take 27 bytes, "\steamapps\common\" 18.
    const std::string library(Utf8PathSize - 1 - 27 - 6, 'l');
    // The library plus 27 fixed bytes plus the six digits of 355250 make Utf8PathSize - 1, exactly
    // full. One more 'l' fails and empties the buffer.
    EXPECT_TRUE(ComposeSteamManifestPath(out.bytes, library, 355250));
    EXPECT_EQ(std::strlen(out.bytes), Utf8PathSize - 1);
    EXPECT_FALSE(ComposeSteamManifestPath(out.bytes, library + "l", 355250));
    EXPECT_STREQ(out.bytes, "");
    // 18 + 15 = 33 = 27 + 6, so the game folder also fills the buffer, and 16 'g' go one byte
    // over.
    EXPECT_TRUE(ComposeSteamGameFolder(out.bytes, library, std::string(15, 'g')));
    EXPECT_EQ(std::strlen(out.bytes), Utf8PathSize - 1);
    EXPECT_FALSE(ComposeSteamGameFolder(out.bytes, library, std::string(16, 'g')));
    EXPECT_STREQ(out.bytes, "");
    // An empty library is refused, and the buffer is emptied.
    EXPECT_FALSE(ComposeSteamGameFolder(out.bytes, "", "A"));
    EXPECT_STREQ(out.bytes, "");
}

// Record files as a map from path to text, for VisitSteamLibrariesFor.
struct FakeRecords {
    // files maps a path to its text, malformed logs the paths reported as damaged, and held counts
    // texts handed out and not yet released.
    std::map<std::string, std::string> files;
    std::vector<std::string> malformed;
    int held = 0;

    static bool Read(void* context, const char* path, std::size_t cap, std::string_view& text)
    {
        FakeRecords& records = *static_cast<FakeRecords*>(context);
        auto file = records.files.find(path);
        // A missing file or one larger than cap is refused, so the caller's cap is enforced here.
        // A success gives a view into the map's string, which lives as long as records.
        if (file == records.files.end() || file->second.size() > cap)
            return false;
        ++records.held;
        text = file->second;
        return true;
    }
    static void Release(void* context, std::string_view) { --static_cast<FakeRecords*>(context)->held; }
    static void Malformed(void* context, const char* path)
    {
        static_cast<FakeRecords*>(context)->malformed.push_back(path);
    }
};

struct Visited {
    std::vector<std::string> libraries;  // "+" before one whose entry names the app
    // The count of visits at which Visit returns true.
    std::size_t stopAfter = 100;
};

bool Visit(const char* library, bool listsApp, void* context)
{
    Visited& visited = *static_cast<Visited*>(context);
    visited.libraries.push_back((listsApp ? "+" : "") + std::string(library));
    // True means stop, and it comes once stopAfter libraries are recorded.
    return visited.libraries.size() >= visited.stopAfter;
}

std::string NewList(const std::vector<std::pair<std::string, bool>>& libraries)
{
    std::string text = "\"libraryfolders\" {";
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        std::string path;
        for (char c : libraries[i].first)
            path += c == '\\' ? "\\\\" : std::string(1, c);
        text += " \"" + std::to_string(i) + "\" { \"path\" \"" + path + "\"" +
                (libraries[i].second ? " \"apps\" { \"361670\" \"1\" }" : "") + " }";
    }
    return text + " }";
}

// The order KeshBat.exe looks in Steam's libraries, which keshbat follows
// too; rows marked "was" are those keshbat read otherwise before.
TEST(VisitSteamLibrariesFor, LooksInTheLibrariesInOneOrderWithTheSteamFolderAlwaysAmongThem)
{
    const std::string vdf = "C:\\Steam\\steamapps\\libraryfolders.vdf";
    const std::string oldVdf = "C:\\Steam\\config\\libraryfolders.vdf";
    const std::string damaged = "\"libraryfolders\" { \"0\" { \"path\" ";
    // Expected order: libraries whose entry lists the app, then the Steam folder as spelled by the
    // caller, then the rest. The Steam folder comes once even when listed as c:/steam or C:\STEAM.
    // The steamapps list is used, and the config one only when the first is missing or malformed.
    // Each malformed list goes to Malformed. A list over LibraryListSizeCap is refused by Read and
    // counts as absent, not malformed.
    const struct {
        std::string label;
        std::map<std::string, std::string> files;
        std::size_t stopAfter;
        std::vector<std::string> libraries;
        std::vector<std::string> malformed;
    } cases[] = {
        {"the library naming the app, the Steam folder, then the others",
         {{vdf, NewList({{"c:/steam", false}, {"D:\\A", false}, {"E:\\B", true}})}}, 100,
         {"+E:\\B", "C:\\Steam", "D:\\A"}, {}},
        {"the old list, which never names the Steam folder",
         {{oldVdf, "\"LibraryFolders\" { \"1\" \"D:\\\\A\" }"}}, 100, {"C:\\Steam", "D:\\A"}, {}},
        {"was: a damaged list hid the Steam folder; the older list counts then",
         {{vdf, damaged}, {oldVdf, "\"LibraryFolders\" { \"1\" \"D:\\\\A\" }"}}, 100,
         {"C:\\Steam", "D:\\A"}, {vdf}},
        {"was: both lists damaged hid the Steam folder", {{vdf, damaged}, {oldVdf, damaged}}, 100,
         {"C:\\Steam"}, {vdf, oldVdf}},
        {"no list at all", {}, 100, {"C:\\Steam"}, {}},
        {"was: a list larger than Steam writes was read", 
         {{vdf, NewList({{"D:\\A", true}}) + std::string(LibraryListSizeCap, '\n')}}, 100, {"C:\\Steam"}, {}},
        {"the Steam folder listed last still comes after the app's libraries only",
         {{vdf, NewList({{"D:\\A", true}, {"C:\\STEAM", false}})}}, 100, {"+D:\\A", "C:\\Steam"}, {}},
        {"stops where the visitor says", {{vdf, NewList({{"D:\\A", true}, {"E:\\B", false}})}}, 1,
         {"+D:\\A"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRecords records{c.files, {}, 0};
        const RecordReader reader{FakeRecords::Read, FakeRecords::Release, FakeRecords::Malformed, &records};
        Visited visited{{}, c.stopAfter};
        // Returns true only when the visitor asked to stop, which these rows arrange when
        // stopAfter is at most the number of visits expected.
        EXPECT_EQ(VisitSteamLibrariesFor("C:\\Steam", 361670, PathStyle::Windows, reader, Visit, &visited),
                  c.stopAfter <= c.libraries.size());
        EXPECT_EQ(visited.libraries, c.libraries);
        EXPECT_EQ(records.malformed, c.malformed);
        // Every text read must be released by the time the call returns, on every path through it.
        EXPECT_EQ(records.held, 0);
    }

    SCOPED_TRACE("POSIX paths: compared exactly, joined with '/'");
    // POSIX compares paths exactly, so "/S" is not "/s". "/s" comes once as the Steam folder, with
    // "/S" after it, and the list path is joined with '/'. No Malformed callback is given, and
    // this list is well formed.
    FakeRecords records{{{"/s/steamapps/libraryfolders.vdf", NewList({{"/S", false}, {"/s", false}})}}, {}, 0};
    const RecordReader reader{FakeRecords::Read, FakeRecords::Release, nullptr, &records};
    Visited visited;
    EXPECT_FALSE(VisitSteamLibrariesFor("/s", 361670, PathStyle::Posix, reader, Visit, &visited));
    EXPECT_EQ(visited.libraries, (std::vector<std::string>{"/s", "/S"}));
}

TEST(FormatDecimal, WritesDigitsOnlyWhenTheyFit)
{
    const struct {
        std::uint32_t number;
        std::size_t size;
        std::size_t written;
        std::string text;
    } cases[] = {
        {0, 2, 1, "0"},
        {361670, 7, 6, "361670"},
        {361670, 6, 0, ""},
        {4294967295u, 11, 10, "4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        char out[12];
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(FormatDecimal(c.number, out, c.size), c.written);
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_EQ(out[c.size], 'Q');
    }
}

} // namespace
