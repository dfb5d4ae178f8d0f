// `keshbat start` over fake homes, with shell scripts standing in for
// Wine: each records how it was called, so the test sees which prefix,
// folder and arguments KeshBat.exe and `wine reg` got.
#include "fake_home.h"
#include "linux/register_question.h"
#include "linux/start.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>

namespace {

// The key as it sits in the prefix's registry file: 32-bit view keys live under Wow6432Node.
// Start's messages and `reg add` name the same key without it and pass /reg:32.
const std::string Xwa64 = "Software\\Wow6432Node\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0";

// A Steam with X-Wing Alliance in a non-ASCII folder, its prefix and a
// fake Proton whose wine exits with 7; KeshBat.exe and patch.ini in kb/.
void LaySteam(FakeHome& h, const std::string& keys, const std::string& installDir = "X\xc3\xa9")
{
    const std::string steam = ".local/share/Steam/steamapps";
    // The manifest ties appid 361670 to installdir, and the compatdata/361670 prefix below uses
    // the same number.
    h.Write(steam + "/appmanifest_361670.acf",
            "\"AppState\" { \"appid\" \"361670\" \"installdir\" \"" + installDir + "\" }");
    h.Game(steam + "/common/" + installDir, "XWINGALLIANCE.EXE");
    h.Prefix(steam + "/compatdata/361670/pfx", keys);
    // The second line points into the Proton 8.0 folder, beside the recorder wine that the log is
    // read from.
    h.Write(steam + "/compatdata/361670/config_info",
            "8.0\n" + h.Path(steam + "/common/Proton 8.0/files/share/fonts/") + "\n");
    // The recorder logs each call and exits with 7, so a case that reaches KeshBat.exe expects
    // exit code 7.
    h.Recorder(steam + "/common/Proton 8.0/files/bin/wine", 7);
    // KeshBat.exe only has to exist; the fake wine never runs it.
    h.Write("kb/KeshBat.exe", "MZ");
    h.Write("kb/patch.ini", "\\KeshPatch\n");
}

struct StartCase {
    std::string label;
    std::function<void(FakeHome&, StartOptions&)> lay;
    int exitCode;
    std::string errors; // <home> for the home folder
    std::string wineLog; // what the fake Proton wine recorded
};

const std::string Xwa32 = "Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0";
const std::string Tie32 = "Software\\LucasArts Entertainment Company LLC\\TIE95\\1.0";

TEST(Start, PicksThePrefixRegistersAndRunsKeshBat)
{
    // <home> and <homebs> stay as placeholders until each case's home exists; fill() swaps them
    // in.
    const std::string pfx = "<home>/.local/share/Steam/steamapps/compatdata/361670/pfx";
    const std::string WroteXwa = "keshbat: wrote HKLM\\" + Xwa32 + " \"Install Path\" = "
                                 "Z:<homebs>\\.local\\share\\Steam\\steamapps\\common\\X\xc3\xa9\n";
    // Each log line is prefix|working folder|arguments. `reg add` runs in the prefix, and
    // KeshBat.exe runs in kb/.
    const std::string RegAddXwa = pfx + "|" + pfx + "|reg add HKLM\\" + Xwa32 + " /v Install Path "
                                  "/d Z:<homebs>\\.local\\share\\Steam\\steamapps\\common\\X\xc3\xa9 /reg:32 /f\n";
    const std::string log = ".local/share/Steam/steamapps/common/Proton 8.0/files/bin/wine.log";
    const std::vector<StartCase> cases = {
        {"registers the game through z: and runs KeshBat in its folder with the Proton wine",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             o.game = "xwa";
             // Both flags are set, so no question is asked and stdin is never read.
             o.registerPaths = o.yes = true;
         },
         7,
         "keshbat: wrote HKLM\\Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0 \"Install Path\" = "
         "Z:<homebs>\\.local\\share\\Steam\\steamapps\\common\\X\xc3\xa9\n",
         pfx + "|" + pfx + "|reg add HKLM\\Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0 /v Install Path "
               "/d Z:<homebs>\\.local\\share\\Steam\\steamapps\\common\\X\xc3\xa9 /reg:32 /f\n" +
             pfx + "|<home>/kb|<home>/kb/KeshBat.exe\n"},
        {"a value that already leads there is not written again",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             // Builds the Z: value exactly as Start would write it, with slashes turned to
             // backslashes. Finding it already in place, Start writes nothing.
             std::string value = "Z:" + h.Path(".local/share/Steam/steamapps/common/X\xc3\xa9");
             for (char& c : value)
                 c = c == '/' ? '\\' : c;
             h.Prefix(".local/share/Steam/steamapps/compatdata/361670/pfx", InstallKey(Xwa64, value));
             o.registerPaths = o.yes = true;
         },
         7, "", pfx + "|<home>/kb|<home>/kb/KeshBat.exe\n"},
        {"no write, and no start, into a prefix whose system.reg is damaged",
         [](FakeHome& h, StartOptions& o) {
             // A key header cut off at the end of system.reg. Since the file cannot be read whole,
             // neither `reg add` nor KeshBat.exe runs, and the log stays empty.
             LaySteam(h, "[Software\\\\Cut");
             o.registerPaths = o.yes = true;
         },
         1,
         "keshbat: skipped " + pfx + "/system.reg: line 6 is damaged (cut off: the file ends inside it); "
         "nothing will be written there\n"
         "keshbat: " + pfx + "/system.reg could not be read whole; nothing written\n",
         ""},
        {"with a GAME named, only its value is written: a working quoted value of another game is left alone",
         [](FakeHome& h, StartOptions& o) {
             // The quoted C:\TIE value leads to a folder that holds TIE95.EXE, so KeshBat.exe can
             // use it and it is kept.
             LaySteam(h, InstallKey(Tie32, "\"C:\\TIE\""));
             h.Game(".local/share/Steam/steamapps/compatdata/361670/pfx/drive_c/TIE", "TIE95.EXE");
             // A second prefix with TIE under another folder. This one is not touched either.
             h.Prefix(".wine", InstallKey(Tie32, "C:\\Elsewhere"));
             h.Game(".wine/drive_c/Elsewhere", "TIE95.EXE");
             o.game = "xwa";
             o.registerPaths = o.yes = true;
         },
         7, WroteXwa, RegAddXwa + pfx + "|<home>/kb|<home>/kb/KeshBat.exe\n"},
        {"with no GAME, a working quoted value is still left alone, judged as KeshBat.exe reads it",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, InstallKey(Tie32, "\"C:\\TIE\""));
             h.Game(".local/share/Steam/steamapps/compatdata/361670/pfx/drive_c/TIE", "TIE95.EXE");
             h.Prefix(".wine", InstallKey(Tie32, "C:\\Elsewhere"));
             h.Game(".wine/drive_c/Elsewhere", "TIE95.EXE");
             // --prefix picks the Steam prefix without naming a game, so every game's value there
             // is judged.
             o.prefix = h.Path(".local/share/Steam/steamapps/compatdata/361670/pfx");
             o.registerPaths = o.yes = true;
         },
         7, WroteXwa, RegAddXwa + pfx + "|<home>/kb|<home>/kb/KeshBat.exe\n"},
        {"a value KeshBat.exe cannot use (empty) is replaced",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, InstallKey(Xwa64, ""));
             o.registerPaths = o.yes = true;
         },
         7, WroteXwa, RegAddXwa + pfx + "|<home>/kb|<home>/kb/KeshBat.exe\n"},
        {"a folder no drive of the prefix reaches (no z: link) is refused, and nothing is written",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             // Without the z: link, no drive of the prefix reaches the home, so the Windows path
             // cannot be formed.
             unlink(h.Path(".local/share/Steam/steamapps/compatdata/361670/pfx/dosdevices/z:").c_str());
             o.registerPaths = o.yes = true;
         },
         1,
         "keshbat: not writing HKLM\\" + Xwa32 + " \"Install Path\": no drive of the prefix leads to "
         "<home>/.local/share/Steam/steamapps/common/X\xc3\xa9\nkeshbat: nothing written\n",
         ""},
        {"a path longer than KeshBat.exe reads is refused",
         [](FakeHome& h, StartOptions& o) {
             // 250 x's push the Z: path past the 259 characters named in the message.
             LaySteam(h, "", std::string(250, 'x'));
             o.registerPaths = o.yes = true;
         },
         1,
         "keshbat: not writing HKLM\\" + Xwa32 + " \"Install Path\": Z:<homebs>\\.local\\share\\Steam\\steamapps"
         "\\common\\" + std::string(250, 'x') + ": it is longer than 259 characters\nkeshbat: nothing written\n",
         ""},
        {"no terminal to ask and no --yes",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             // Without --yes and with stdin on /dev/null, Start refuses rather than writing
             // unasked.
             o.registerPaths = true;
         },
         1, "keshbat: no terminal to ask before writing the registry; add --yes\n", ""},
        {"unknown game",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             o.game = "xwing";
         },
         2, "keshbat: unknown game \"xwing\" (tie, xvt, bop or xwa)\n", ""},
        {"KeshBat.exe missing",
         [](FakeHome& h, StartOptions& o) {
             LaySteam(h, "");
             o.exe = h.Path("kb/Missing.exe");
         },
         1, "keshbat: KeshBat.exe not found: <home>/kb/Missing.exe\n", ""},
        {"a prefix never created",
         [](FakeHome& h, StartOptions&) {
             // This Steam library has a manifest and a game, but no compatdata prefix.
             h.Write(".steam/debian-installation/steamapps/appmanifest_361690.acf",
                     "\"AppState\" { \"appid\" \"361690\" \"installdir\" \"XvT\" }");
             h.Game(".steam/debian-installation/steamapps/common/XvT", "Z_XVT__.EXE");
             h.Write("kb/KeshBat.exe", "MZ");
         },
         1,
         "keshbat: the prefix <home>/.steam/debian-installation/steamapps/compatdata/361690/pfx was never created: "
         "start the game once first\n",
         ""},
        {"the prefix's Wine missing",
         [](FakeHome& h, StartOptions&) {
             // The Lutris game's wine version names a runner that is not installed.
             h.Write(".local/share/lutris/games/x.yml",
                     "game:\n  prefix: " + h.Path("P") + "\nwine:\n  version: gone-1.0\n");
             h.Prefix("P", InstallKey(Xwa64, "C:\\XWA"));
             h.Game("P/drive_c/XWA", "XWINGALLIANCE.EXE");
             h.Write("kb/KeshBat.exe", "MZ");
         },
         1, "keshbat: the prefix's Wine is missing: <home>/.local/share/lutris/runners/wine/gone-1.0/bin/wine\n", ""},
        {"several prefixes and no game named: the choices are listed",
         [](FakeHome& h, StartOptions&) {
             LaySteam(h, "");
             h.Prefix(".wine", InstallKey(Xwa64, "C:\\XWA"));
             h.Game(".wine/drive_c/XWA", "XWINGALLIANCE.EXE");
         },
         2, "<choices>", ""},
    };
    // Start finds no terminal on stdin. The redirect lasts for the rest of the test process.
    std::freopen("/dev/null", "r", stdin); // no terminal to ask
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHome home;
        StartOptions options;
        c.lay(home, options);
        if (options.exe.empty())
            options.exe = home.Path("kb/KeshBat.exe");
        testing::internal::CaptureStderr();
        int code = Start(home.AsHome(), options, home.Path("nowhere"));
        std::string errors = testing::internal::GetCapturedStderr();
        // Swaps in the home folder, in backslashed form for the Windows side. For a home of
        // /tmp/h, "Z:<homebs>" becomes "Z:\tmp\h".
        auto fill = [&](std::string text) {
            std::string backslashed = home.dir();
            for (char& ch : backslashed)
                ch = ch == '/' ? '\\' : ch;
            // 8 and 6 are the lengths of "<homebs>" and "<home>".
            for (std::size_t at; (at = text.find("<homebs>")) != std::string::npos;)
                text.replace(at, 8, backslashed);
            for (std::size_t at; (at = text.find("<home>")) != std::string::npos;)
                text.replace(at, 6, home.dir());
            return text;
        };
        EXPECT_EQ(code, c.exitCode);
        // The test does not fix the order of the listed prefixes. It checks the first line and
        // that each prefix appears followed by two spaces.
        if (c.errors == "<choices>") {
            EXPECT_EQ(errors.substr(0, errors.find('\n')),
                      "keshbat: more than one prefix to choose from; name a GAME or give --prefix:");
            EXPECT_NE(errors.find(fill(pfx + "  ")), std::string::npos) << errors;
            EXPECT_NE(errors.find(fill("<home>/.wine  ")), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, fill(c.errors));
        }
        // An empty log means wine was never called, neither for `reg add` nor for KeshBat.exe.
        EXPECT_EQ(home.ReadFile(log), fill(c.wineLog));
    }
}

// A folder name Windows cannot hold is refused, the character named.
TEST(Start, RefusesANameWindowsCannotHold)
{
    std::freopen("/dev/null", "r", stdin);
    struct NameCase {
        std::string dir;
        std::string why;
    };
    const std::vector<NameCase> cases = {
        {"X\"A", "a name holds '\"', which Windows cannot hold"},
        {"X:A", "a name holds ':', which Windows cannot hold"},
        {"X*A", "a name holds '*', which Windows cannot hold"},
        {"X?A", "a name holds '?', which Windows cannot hold"},
        {"X<A", "a name holds '<', which Windows cannot hold"},
        {"X>A", "a name holds '>', which Windows cannot hold"},
        {"X|A", "a name holds '|', which Windows cannot hold"},
        {"X\x01" "A", "a name holds a control character, which Windows cannot hold"},
        {"X\xff" "A", "a name holds bytes that are no UTF-8, which Windows cannot hold"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.dir);
        FakeHome home;
        // Steam's folder is a link to the game's, whose real name it is.
        LaySteam(home, "", "XWA");
        const std::string common = ".local/share/Steam/steamapps/common/";
        home.MakeDir("Games");
        // The game's real folder takes the bad name, and Steam's folder becomes a link to it, so
        // Start meets the name only by following the link.
        ASSERT_EQ(rename(home.Path(common + "XWA").c_str(), home.Path("Games/" + c.dir).c_str()), 0);
        home.Link(common + "XWA", home.Path("Games/" + c.dir));
        StartOptions options;
        options.exe = home.Path("kb/KeshBat.exe");
        options.registerPaths = options.yes = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Start(home.AsHome(), options, home.Path("nowhere")), 1);
        std::string errors = testing::internal::GetCapturedStderr();
        const std::string refused = "keshbat: not writing HKLM\\" + Xwa32 + " \"Install Path\": ";
        EXPECT_EQ(errors.substr(0, refused.size()), refused);
        EXPECT_NE(errors.find(c.why + "\nkeshbat: nothing written\n"), std::string::npos) << errors;
        // Refused before any write or start: the recorder was never called.
        EXPECT_EQ(home.ReadFile(".local/share/Steam/steamapps/common/Proton 8.0/files/bin/wine.log"), "");
    }
}

} // namespace

// The one question before --register writes: each value as it is and as it
// would be, every outside text escaped so that none can hide or fake it.
TEST(RegisterQuestion, ShowsEachOldAndNewValueEscaped)
{
    // Each write is key, new value, current value, and whether a current value exists. With false,
    // the question shows "(no value)".
    const std::vector<RegistryWrite> writes = {
        { "Software\\A", "Z:\\g\\x\ny", "C:\\old\x1b[8m", true },
        { "Software\\B", "C:\\B", "", false },
    };
    // Shell-quoting is applied only to text that holds control or stray bytes. Plain values such
    // as C:\B and /p are shown as they are.
    EXPECT_EQ(RegisterQuestion("/h/p\x1b]0;t\x07", writes),
              "keshbat: in the prefix '/h/p'$'\\033'']0;t'$'\\a', the value \"Install Path\" (32-bit view) "
              "would change:\n"
              "  HKLM\\Software\\A\n"
              "    now: 'C:\\old'$'\\033''[8m'\n"
              "    new: 'Z:\\g\\x'$'\\n''y'\n"
              "  HKLM\\Software\\B\n"
              "    now: (no value)\n"
              "    new: C:\\B\n"
              "Write these 2 values? [y/N] ");
    // With a single write, the question is worded in the singular.
    EXPECT_EQ(RegisterQuestion("/p", { writes[1] }),
              "keshbat: in the prefix /p, the value \"Install Path\" (32-bit view) would change:\n"
              "  HKLM\\Software\\B\n    now: (no value)\n    new: C:\\B\nWrite this value? [y/N] ");
    for (const auto& [answer, yes] : std::vector<std::pair<std::string, bool>>{
             { "y\n", true }, { "Yes\n", true }, { "\n", false }, { "n\n", false }, { "", false } }) {
        std::istringstream in(answer);
        std::ostringstream out;
        EXPECT_EQ(AskRegister("/p", writes, in, out), yes) << answer;
        // AskRegister prints exactly the text RegisterQuestion builds, whatever the answer.
        EXPECT_EQ(out.str(), RegisterQuestion("/p", writes));
    }
}
