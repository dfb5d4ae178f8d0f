// keshbat history and undo on prefixes laid out in a fake home, with a
// store made and runs recorded through the engine as KeshBat.exe makes
// and records them.
#include "fake_home.h"

#include "history/undo_store.h"
#include "linux/games.h"
#include "linux/posix_tree_fs.h"
#include "linux/undo_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The header user.reg starts with in a Wine prefix. Backslashes are doubled in the file and
// doubled again in the C++ literal, so each "\\\\" here becomes one backslash in a key name.
const std::string UserReg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n";

// Builds one section under the Explorer key named by `key`, with `value` as its lines. The blank
// line at the end closes the section, so several results can be joined, as the LocalAppData cases
// do to put "User Shell Folders" ahead of "Shell Folders".
std::string ShellFoldersKey(const std::string& key, const std::string& value)
{
    return "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\" + key + "] 1700000000\n" + value +
           "\n\n";
}

// A prefix "pfx" whose registry names X-Wing Alliance in C:\Games\XWA and
// whose user.reg names its Local AppData.
struct PrefixWithGame {
    FakeHome home;
    std::string prefix;
    std::string game;
    PosixRoots roots;

    PrefixWithGame()
    {
        // The second argument holds registry text naming xwa's install folder, so the commands can
        // find the game in this prefix.
        prefix = home.Prefix("pfx", InstallKey(GameRegistryKey("xwa"), "C:\\Games\\XWA"));
        game = home.Game("pfx/drive_c/Games/XWA", "XWINGALLIANCE.EXE");
        // "xwing\n" is the content that every test expects back once an undo has gone through.
        home.Write("pfx/drive_c/Games/XWA/DATA/ships.lst", "xwing\n");
        home.Write("pfx/user.reg", UserReg + ShellFoldersKey("Shell Folders",
                                                             "\"Local AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Local\""));
        // The store root is put under the Local AppData folder that user.reg names, mapped into
        // drive_c. A store made here is therefore in the same prefix the commands are given.
        roots = PosixRoots{ game, prefix + "/drive_c/users/me/AppData/Local/KeshBat/undo" };
    }

    // What KeshBat.exe does around a run of `script`.
    void Run(const std::function<void()>& script, const std::u16string& name, bool makeStore)
    {
        // A fresh TreeFs and store on each call, closed again at the end, so no state carries over
        // between runs.
        const TreeFs fs = PosixTreeFs(roots);
        const std::u16string tree = u"C:\\Games\\XWA";
        UndoStore store;
        // The Windows path is passed as UTF-16 code units, with its length counted in code units
        // rather than bytes.
        ASSERT_TRUE(OpenUndoStore(store, fs, reinterpret_cast<const TreeChar*>(tree.data()), tree.size()));
        StoreFault fault{};
        if (makeStore) {
            // Only the first run makes the store; later runs append to the same store, and a
            // second MakeStore is never asked for.
            ASSERT_TRUE(MakeStore(store, nullptr, fault));
        }
        // The look must come before the script, because RecordRun records what changed against
        // this look.
        ASSERT_TRUE(LookBeforeRun(store, fault));
        script();
        // 2024-01-02T03:04:05Z
        ASSERT_TRUE(RecordRun(store, 133486382450000000ULL, reinterpret_cast<const TreeChar*>(name.data()),
                              name.size(), nullptr, fault));
        // Closed before returning, so the History or Undo call that follows opens the store
        // itself.
        CloseUndoStore(store);
    }

    // A `keshbat undo` of the newest run killed after its first step: its
    // journal left in the store, the run not yet marked undone.
    void CutShortUndo()
    {
        const TreeFs fs = PosixTreeFs(roots);
        const std::u16string tree = u"C:\\Games\\XWA";
        UndoStore store;
        ASSERT_TRUE(OpenUndoStore(store, fs, reinterpret_cast<const TreeChar*>(tree.data()), tree.size()));
        StoreFault fault{};
        UndoPlan plan{};
        ASSERT_TRUE(PrepareUndo(store, UndoScope::Newest, plan, fault));
        // Needs more than one step, so that stopping after the first leaves work for the command
        // to finish.
        ASSERT_GT(plan.steps, 1u);
        // The progress call returns false at its first report, which stops CarryOutUndo there with
        // the journal written.
        UndoProgress kill{ [](std::size_t, std::size_t, void*) { return false; }, nullptr };
        ASSERT_FALSE(CarryOutUndo(store, &kill, nullptr, fault));
        ASSERT_EQ(fault.kind, StoreFaultKind::Stopped);
        CloseUndoStore(store);
    }

    Home AsHome() const
    {
        Home h = home.AsHome();
        // Limits the search to this one prefix, so the commands can be called with an empty prefix
        // option and still find it.
        h.prefixes = { prefix };
        return h;
    }
};

TEST(LocalAppData, ComesFromTheShellFoldersOfUserReg)
{
    struct Case {
        const char* label;
        std::string userReg;
        std::string systemReg;
        std::string expected;
    };
    // A ProfileList entry for the same user SID as UserReg's header; it is the only source for
    // %USERPROFILE% in the expand cases.
    const std::string profiles = "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\S-1-5-21-0-0-0-1000] 1\n"
                                 "\"ProfileImagePath\"=\"C:\\\\users\\\\steamuser\"\n\n";
    // str(2) marks an expandable string in Wine's format. The cases show that "Shell Folders" is
    // taken over "User Shell Folders", that an unexpandable value gives an empty result, and that
    // a missing user.reg does too.
    const Case cases[] = {
        { "Shell Folders", UserReg + ShellFoldersKey("Shell Folders", "\"Local AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Local\""),
          "", "C:\\users\\me\\AppData\\Local" },
        { "Shell Folders before User Shell Folders",
          UserReg + ShellFoldersKey("User Shell Folders", "\"Local AppData\"=str(2):\"%USERPROFILE%\\\\Other\"") +
              ShellFoldersKey("Shell Folders", "\"Local AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Local\""),
          profiles, "C:\\users\\me\\AppData\\Local" },
        { "User Shell Folders with the profile from system.reg",
          UserReg + ShellFoldersKey("User Shell Folders", "\"Local AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\""),
          profiles, "C:\\users\\steamuser\\AppData\\Local" },
        { "User Shell Folders with no profile to expand it",
          UserReg + ShellFoldersKey("User Shell Folders", "\"Local AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\""),
          "", "" },
        { "no shell folders", UserReg, "", "" },
        { "no user.reg", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHome home;
        // Prefix's second argument is the system.reg text, which is empty in most cases.
        const std::string prefix = home.Prefix("pfx", c.systemReg);
        // An empty userReg leaves no user.reg at all, rather than an empty one.
        if (!c.userReg.empty())
            home.Write("pfx/user.reg", c.userReg);
        EXPECT_EQ(LocalAppDataOf(prefix), c.expected);
    }
}

TEST(HistoryCommand, ListsTheRunsTheExeRecordedNewestFirst)
{
    PrefixWithGame p;
    const std::string data = p.game + "/DATA";
    p.Run([&] { p.home.Write("pfx/drive_c/Games/XWA/DATA/ships.lst", "tie\n"); }, u"first.bat", true);
    p.Run([&] {
        // A rename appears in the history as a deletion of the old name plus an addition of the
        // new one.
        std::filesystem::rename(data + "/ships.lst", data + "/ships.old");
        // The new folder NEW is recorded as an added entry of its own, as well as the file in it.
        p.home.Write("pfx/drive_c/Games/XWA/NEW/Ünï.txt", "n");
    },
          u"second €.bat", false);

    std::ostringstream out;
    // With the third option true the output is parsed as JSON; with false it is the text form
    // below.
    ASSERT_EQ(History(p.AsHome(), HistoryOptions{ "xwa", p.prefix, true }, out), 0);
    const nlohmann::json expected = nlohmann::json::parse(R"([
      {"time": "2024-01-02T03:04:05Z", "script": "second €.bat", "undone": false, "files": [
        {"path": "DATA/ships.lst", "change": "deleted"},
        {"path": "DATA/ships.old", "change": "added"},
        {"path": "NEW", "change": "added"},
        {"path": "NEW/Ünï.txt", "change": "added"}]},
      {"time": "2024-01-02T03:04:05Z", "script": "first.bat", "undone": false, "files": [
        {"path": "DATA/ships.lst", "change": "changed"}]}
    ])");
    EXPECT_EQ(nlohmann::json::parse(out.str()), expected);

    std::ostringstream text;
    // An empty prefix here still finds pfx, through AsHome's prefix list.
    ASSERT_EQ(History(p.AsHome(), HistoryOptions{ "xwa", "", false }, text), 0);
    // Worked counts for second.bat: ships.old, NEW and NEW/Ünï.txt make 3 added, ships.lst makes 1
    // deleted. A folder is written with a trailing slash in text but not in JSON.
    EXPECT_EQ(text.str(), "2024-01-02T03:04:05Z  second €.bat  3 added, 0 changed, 1 deleted\n"
                          "    deleted  DATA/ships.lst\n"
                          "    added    DATA/ships.old\n"
                          "    added    NEW/\n"
                          "    added    NEW/Ünï.txt\n"
                          "2024-01-02T03:04:05Z  first.bat  0 added, 1 changed, 0 deleted\n"
                          "    changed  DATA/ships.lst\n");
}

TEST(HistoryCommand, AGameWithNoHistoryIsAnEmptyList)
{
    PrefixWithGame p;
    std::ostringstream out;
    testing::internal::CaptureStderr();
    // No runs still exits 0 and prints an empty JSON list; the explanation goes to stderr only.
    EXPECT_EQ(History(p.AsHome(), HistoryOptions{ "xwa", p.prefix, true }, out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "keshbat: KeshBat has recorded no runs of xwa in " + p.prefix + " yet\n");
    EXPECT_EQ(out.str(), "[]\n");
    testing::internal::CaptureStderr();
    // An unknown game exits 2. The same `out` stream is reused, and its contents are not checked
    // after this call.
    EXPECT_EQ(History(p.AsHome(), HistoryOptions{ "xxx", "", true }, out), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "keshbat: unknown game \"xxx\" (tie, xvt, bop or xwa)\n");
}

TEST(UndoCommand, AsksOnATerminalAndRefusesWithoutOneUnlessYes)
{
    PrefixWithGame p;
    const std::string ships = "pfx/drive_c/Games/XWA/DATA/ships.lst";
    p.Run([&] { p.home.Write(ships, "first"); }, u"first.bat", true);
    p.Run([&] { p.home.Write(ships, "second"); }, u"second.bat", false);
    struct Case {
        const char* label;
        UndoOptions options;
        bool terminal;
        const char* answer;
        int code;
        const char* ships; // afterwards
    };
    // The cases share one prefix, so their order matters. The first three change nothing,
    // "answered yes" undoes second.bat to leave "first", "--yes" undoes first.bat, and the last
    // finds no run left and exits 1. The exit codes are 2 for refused with no terminal, 1 for
    // declined or nothing to do, and 0 for undone.
    const Case cases[] = {
        { "no terminal, no --yes", { "xwa", "", false, false }, false, "", 2, "second" },
        { "answered no", { "xwa", "", false, false }, true, "n\n", 1, "second" },
        { "answered nothing", { "xwa", "", false, false }, true, "", 1, "second" },
        { "answered yes", { "xwa", "", false, false }, true, "y\n", 0, "first" },
        { "--yes with no terminal", { "xwa", p.prefix, false, true }, false, "", 0, "xwing\n" },
        { "nothing left", { "xwa", "", false, true }, false, "", 1, "xwing\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::istringstream answer(c.answer);
        std::ostringstream question;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Undo(p.AsHome(), c.options, c.terminal, answer, question), c.code);
        // The stderr is captured only so that it does not show in the test output.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.home.ReadFile(ships), c.ships);
    }
}

TEST(UndoCommand, ShowsTheRunsAndTheConflictsBeforeAsking)
{
    PrefixWithGame p;
    const std::string ships = "pfx/drive_c/Games/XWA/DATA/ships.lst";
    p.Run([&] { p.home.Write(ships, "patched"); }, u"patch.bat", true);
    // The edit after the run turns ships.lst into a conflict of kind changed, which adds the
    // Warning lines to the question.
    p.home.Write(ships, "edited since");
    std::istringstream answer("y\n");
    std::ostringstream question;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", true, false }, true, answer, question), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "keshbat: 1 run(s) undone\n");
    EXPECT_EQ(question.str(), "Undo in " + p.game + ":\n"
                              "2024-01-02T03:04:05Z  patch.bat  0 added, 1 changed, 0 deleted\n"
                              "    changed  DATA/ships.lst\n"
                              "Warning: the undo overwrites these files, changed since the run:\n"
                              "    DATA/ships.lst  (changed)\n"
                              "1 file(s) will be put back.\n"
                              "Undo and overwrite them? [y/N] ");
    EXPECT_EQ(p.home.ReadFile(ships), "xwing\n");
}

// Files changed since the run are overwritten only on a plain yes: Enter
// and anything else keep them.
TEST(UndoCommand, OverwritesFilesChangedSinceOnlyWhenAnsweredYes)
{
    struct Case {
        const char* answer;
        int code;
        const char* message;
        const char* ships; // afterwards
    };
    // Only "y", "Y" and "yes" count as yes. Enter, end of input and any other word leave the
    // edited file in place with exit code 1.
    const Case cases[] = {
        { "\n", 1, "keshbat: nothing was changed\n", "edited since" },
        { "", 1, "keshbat: nothing was changed\n", "edited since" },
        { "n\n", 1, "keshbat: nothing was changed\n", "edited since" },
        { "no\n", 1, "keshbat: nothing was changed\n", "edited since" },
        { "y\n", 0, "keshbat: 1 run(s) undone\n", "xwing\n" },
        { "Y\n", 0, "keshbat: 1 run(s) undone\n", "xwing\n" },
        { "yes\n", 0, "keshbat: 1 run(s) undone\n", "xwing\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answered \"") + c.answer + "\"");
        // A new prefix for each case, since a yes puts ships.lst back and the next case needs the
        // conflict again.
        PrefixWithGame p;
        const std::string ships = "pfx/drive_c/Games/XWA/DATA/ships.lst";
        p.Run([&] { p.home.Write(ships, "patched"); }, u"patch.bat", true);
        p.home.Write(ships, "edited since");
        std::istringstream answer(c.answer);
        std::ostringstream question;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", false, false }, true, answer, question), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(question.str(), "Undo in " + p.game + ":\n"
                                  "2024-01-02T03:04:05Z  patch.bat  0 added, 1 changed, 0 deleted\n"
                                  "    changed  DATA/ships.lst\n"
                                  "Warning: the undo overwrites these files, changed since the run:\n"
                                  "    DATA/ships.lst  (changed)\n"
                                  "1 file(s) will be put back.\n"
                                  "Undo and overwrite them? [y/N] ");
        EXPECT_EQ(p.home.ReadFile(ships), c.ships);
    }
}

// A killed `keshbat undo` asked again finishes the undo it was doing, and
// that is all: the run before it stays as it is, asked or not.
TEST(UndoCommand, AnUndoCutShortIsFinishedAndNothingMoreIsUndone)
{
    struct Case {
        const char* label;
        UndoOptions options;
        bool terminal;
        const char* answer;
    };
    const Case cases[] = {
        { "--yes with no terminal", { "xwa", "", false, true }, false, "" },
        { "on a terminal", { "xwa", "", false, false }, true, "y\n" },
        { "no terminal, no --yes", { "xwa", "", false, false }, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrefixWithGame p;
        const std::string ships = "pfx/drive_c/Games/XWA/DATA/ships.lst";
        p.Run([&] { p.home.Write(ships, "first"); }, u"first.bat", true);
        p.Run([&] {
            p.home.Write(ships, "second");
            p.home.Write("pfx/drive_c/Games/XWA/DATA/added.txt", "added");
        },
              u"second.bat", false);
        // The undo cut short is the one of second.bat, the newest run.
        p.CutShortUndo();

        std::istringstream answer(c.answer);
        std::ostringstream question;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Undo(p.AsHome(), c.options, c.terminal, answer, question), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "keshbat: finished the undo that was cut short; nothing more was undone\n");
        // Nothing is printed to the question stream, because finishing is not asked.
        EXPECT_EQ(question.str(), "");
        // "first" shows that second.bat was undone, including the removal of added.txt, while
        // first.bat was not.
        EXPECT_EQ(p.home.ReadFile(ships), "first");
        EXPECT_FALSE(std::filesystem::exists(p.game + "/DATA/added.txt"));

        std::ostringstream history;
        testing::internal::CaptureStderr();
        ASSERT_EQ(History(p.AsHome(), HistoryOptions{ "xwa", "", true }, history), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const nlohmann::json runs = nlohmann::json::parse(history.str());
        ASSERT_EQ(runs.size(), 2u);
        // runs[0] is second.bat, the newest run, now marked undone by the finish; runs[1] is
        // first.bat.
        EXPECT_EQ(runs[0]["undone"], true);
        EXPECT_EQ(runs[1]["undone"], false);
    }
}

TEST(UndoCommand, ADamagedVersionIsNamedAndNothingChanges)
{
    PrefixWithGame p;
    const std::string ships = "pfx/drive_c/Games/XWA/DATA/ships.lst";
    p.Run([&] { p.home.Write(ships, "patched"); }, u"patch.bat", true);
    // Finds each stored file whose bytes match the original ships.lst and changes one letter in
    // it. The paths are cut to be relative to the home, as ReadFile and Write take them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(p.roots.store))
        if (entry.is_regular_file() && p.home.ReadFile(entry.path().string().substr(p.home.dir().size() + 1)) == "xwing\n")
            p.home.Write(entry.path().string().substr(p.home.dir().size() + 1), "xwinG\n");
    std::istringstream answer;
    std::ostringstream question;
    testing::internal::CaptureStderr();
    // Exit code 1 with --yes: the damaged version is found before anything is written, so
    // ships.lst keeps the run's "patched".
    EXPECT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", false, true }, false, answer, question), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "keshbat: stored versions are damaged\n"
                                                      "  DATA/ships.lst\n"
                                                      "keshbat: nothing was changed\n");
    EXPECT_EQ(p.home.ReadFile(ships), "patched");
}

// What the undo passes over or mends is said on stderr, once: a name no
// record can hold, a history cut short. Neither stops the undo.
TEST(UndoCommand, SaysWhatItLeftOutAndWhatItMended)
{
    PrefixWithGame p;
    // The name holds a byte that is not UTF-8, so the look leaves it out; it shows up in the
    // expected message in shell quoting.
    p.home.Write("pfx/drive_c/Games/XWA/DATA/caf\xe9.txt", "latin-1");
    p.Run([&] { p.home.Write("pfx/drive_c/Games/XWA/DATA/ships.lst", "one"); }, u"one.bat", true);
    std::string store;
    // The store root holds one folder, the store of this game, and its path is kept relative to
    // the home.
    for (const auto& entry : std::filesystem::directory_iterator(p.roots.store))
        if (entry.is_directory())
            store = entry.path().string().substr(p.home.dir().size() + 1);
    const std::string whole = p.home.ReadFile(store + "/history");
    // An unfinished run line appended without a newline damages the history after its one whole
    // run.
    p.home.Write(store + "/history", whole + "run\t0\t1334");
    std::istringstream answer;
    std::ostringstream question;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", false, true }, false, answer, question), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("keshbat: the history was damaged at line "), std::string::npos) << said;
    EXPECT_NE(said.find("the 1 run(s) before it are kept, the rest in "), std::string::npos) << said;
    EXPECT_NE(said.find("history.damaged\n"), std::string::npos) << said;
    EXPECT_NE(said.find("keshbat: left out, as no record can hold its name (it is never undone): "
                        "'DATA/caf'$'\\351''.txt'\n"),
              std::string::npos)
        << said;
    // The mended history does not stop the undo: one.bat is still undone.
    EXPECT_EQ(p.home.ReadFile("pfx/drive_c/Games/XWA/DATA/ships.lst"), "xwing\n");
    // The damaged tail is moved out to history.damaged exactly as it was written.
    EXPECT_EQ(p.home.ReadFile(store + "/history.damaged"), "run\t0\t1334");
}

// Two programs at once: while another process holds the store (an undo
// waiting on its question, here), `keshbat undo` changes nothing and says
// who holds it; once that one is gone, the undo goes through.
TEST(UndoCommand, ASecondProgramWaitsForTheStore)
{
    PrefixWithGame p;
    p.Run([&] { p.home.Write("pfx/drive_c/Games/XWA/DATA/ships.lst", "one"); }, u"one.bat", true);
    // `ready` tells the parent that the child holds the store; `release` keeps the child holding
    // it until the parent writes.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const TreeFs fs = PosixTreeFs(p.roots);
        const std::u16string tree = u"C:\\Games\\XWA";
        UndoStore store;
        UndoPlan plan{};
        StoreFault fault{};
        // PrepareUndo leaves the store held by this process, as in OneWriterAtATime; the child
        // reports success as byte 1 or failure as byte 0.
        const bool held = OpenUndoStore(store, fs, reinterpret_cast<const TreeChar*>(tree.data()), tree.size()) &&
                          PrepareUndo(store, UndoScope::Newest, plan, fault);
        char byte = held ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        // _exit ends the child without running the parent's atexit handlers or flushing its copied
        // stdio buffers.
        _exit(0);
    }
    char byte = 0;
    // The read blocks until the child has taken the store, so the Undo call below always meets the
    // store held.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    std::istringstream answer;
    std::ostringstream question;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", false, true }, false, answer, question), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keshbat: another program is changing this game's undo store now (keshbat, process " +
                  std::to_string(holder) + "); try again when it is done\n");
    EXPECT_EQ(p.home.ReadFile("pfx/drive_c/Games/XWA/DATA/ships.lst"), "one");
    (void)!write(release[1], &byte, 1);
    int status = 0;
    // The parent waits for the child to exit, so its hold is gone before the second attempt.
    waitpid(holder, &status, 0);
    testing::internal::CaptureStderr();
    // With the holder gone, the same call now undoes one.bat and exits 0.
    EXPECT_EQ(Undo(p.AsHome(), UndoOptions{ "xwa", "", false, true }, false, answer, question), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.home.ReadFile("pfx/drive_c/Games/XWA/DATA/ships.lst"), "xwing\n");
}

} // namespace
