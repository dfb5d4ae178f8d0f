// Times KeshBat against a bare program doing the same work, side by side
// in one Wine (or Windows) session. Prints one sample a line,
// "<figure> <side> <seconds>", where side is "keshbat" or "bare", and
// leaves the medians and ratios to bench/run.
//
//   bench_timer startup RUNS KESHBAT.EXE BARE.EXE FOLDER
//       program start until its dialog is visible; both started in FOLDER.
//   bench_timer list RUNS KESHBAT.EXE FOLDER BIG_PATCH_FOLDER COUNT
//       the "TIE Fighter" press until the list holds COUNT names, against
//       a FindFirstFileA/FindNextFileA walk over BIG_PATCH_FOLDER\*.bat.
//       "X-wing Alliance" must list one script, to reset the list between
//       runs.
//   The first Run of "run" and "tail", untimed, answers the question about
//   a copy of the game's folder with Yes: the timed runs are protected.
//   bench_timer run RUNS KESHBAT.EXE FOLDER SMALL_PATCH_FOLDER SCRIPT EFFECT
//       Run on SCRIPT (the "X-wing Alliance" folder's only script) until the
//       file EFFECT appears in SMALL_PATCH_FOLDER, against "cmd /c SCRIPT"
//       started in that folder.
//   bench_timer tail RUNS KESHBAT.EXE FOLDER TAIL_PATCH_FOLDER SCRIPT ONE_LINE EFFECT
//       Run on the two-part SCRIPT (the "X-wing vs TIE Fighter" folder's
//       only script), from the disclaimer's Yes until KeshBat is back in its
//       message loop, against copying SCRIPT with ReadFile/WriteFile in
//       1 MB blocks, running "cmd /c ONE_LINE", the script of the tail's
//       first line, in the same folder, and removing the copy, as Run
//       removes "__a.bat". Both must leave EFFECT.
//   bench_timer store RUNS KESHBAT.EXE FOLDER KEY GAME_FOLDER
//       the "X-wing Alliance" press until the list holds its one script,
//       with the game's "Install Path" under HKEY_LOCAL_MACHINE\KEY (32-bit
//       view) deleted, so that KeshBat finds GAME_FOLDER through the
//       stores' records, against the same press with the value set to
//       GAME_FOLDER. A sample is the mean of 20 presses (list emptied
//       before each). The value is left set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_clock.h"

namespace {

const int ScriptListId = 1000;
const int RunId = 1001;
const int TieId = 1002;
const int XvtId = 1003;
const int XwaId = 1005;

// Generous: the machine is shared, and a wrong setup shows as an error box
// that would otherwise stall the run for ever.
const double Timeout = 60.0;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_timer: %s (error %lu)\n", what, GetLastError());
    std::exit(1);
}

// A visible window of `processId` other than `except`.
struct WindowSearch {
    DWORD processId;
    HWND except;
    HWND found;
};

BOOL CALLBACK MatchVisibleWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && window != search->except && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForWindow(DWORD processId, HWND except, const char* failure)
{
    WindowSearch search = { processId, except, nullptr };
    double started = Now();
    for (;;) {
        EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        if (Now() - started > Timeout)
            Fail(failure);
        Sleep(1);
    }
}

struct Program {
    PROCESS_INFORMATION process;
    HWND dialog;
};

// Starts `exe` with `folder` as its working directory and waits until it
// shows a window. Returns the seconds from the start to that moment.
double Start(const char* exe, const char* folder, Program& program)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = std::string("\"") + exe + "\"";

    double started = Now();
    if (!CreateProcessA(exe, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder,
                        &startup, &program.process))
        Fail("cannot start the program");
    program.dialog = WaitForWindow(program.process.dwProcessId, nullptr,
                                   "the program showed no window");
    return Now() - started;
}

void Close(Program& program)
{
    PostMessageA(program.dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(program.process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(program.process.hProcess, 1);
    CloseHandle(program.process.hThread);
    CloseHandle(program.process.hProcess);
}

// The list's count. A cross-process send waits until the dialog's thread
// is back in its message loop, so the count is never read half-way
// through a press.
LRESULT Count(HWND list)
{
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL,
                             static_cast<UINT>(Timeout * 1000), &count))
        Fail("the dialog does not answer");
    return static_cast<LRESULT>(count);
}

void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void WaitForCount(HWND list, LRESULT wanted)
{
    double started = Now();
    while (Count(list) != wanted)
        if (Now() - started > Timeout)
            Fail("the list never reached the expected count (an error box?)");
}

void WaitForFile(const std::string& path)
{
    double started = Now();
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (Now() - started > Timeout)
            Fail("the script's effect never appeared");
        Sleep(1);
    }
}

void TimeStartup(int runs, const char* keshbat, const char* bare, const char* folder)
{
    for (int run = 0; run <= runs; ++run) {
        // The first round warms the file cache and Wine's own DLLs. Which
        // side starts first alternates, so that neither always inherits
        // the other's leftovers.
        for (int turn = 0; turn < 2; ++turn) {
            bool isKeshBat = (turn + run) % 2 == 0;
            Program program;
            double seconds = Start(isKeshBat ? keshbat : bare, folder, program);
            Close(program);
            if (run > 0)
                Sample("startup", isKeshBat ? "keshbat" : "bare", seconds);
        }
    }
}

void TimeListing(int runs, const char* keshbat, const char* folder, const char* bigFolder,
                 LRESULT expected)
{
    Program program;
    Start(keshbat, folder, program);
    HWND list = GetDlgItem(program.dialog, ScriptListId);
    std::string pattern = std::string(bigFolder) + "\\*.bat";

    for (int run = 0; run <= runs; ++run) {
        Press(program.dialog, XwaId);
        WaitForCount(list, 1);
        double started = Now();
        Press(program.dialog, TieId);
        WaitForCount(list, expected);
        double keshbatSeconds = Now() - started;

        started = Now();
        WIN32_FIND_DATAA found;
        LRESULT names = 0;
        HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                ++names;
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        double bareSeconds = Now() - started;
        if (names != expected)
            Fail("the bare walk found another number of scripts");

        if (run > 0) {
            Sample("list", "keshbat", keshbatSeconds);
            Sample("list", "bare", bareSeconds);
        }
    }
    Close(program);
}

// Starts KeshBat and presses the game `gameId`, whose patch folder holds
// one script, and selects that script. Returns the list.
HWND StartWithScriptSelected(const char* keshbat, const char* folder, int gameId, Program& program)
{
    Start(keshbat, folder, program);
    HWND list = GetDlgItem(program.dialog, ScriptListId);
    Press(program.dialog, gameId);
    WaitForCount(list, 1);
    DWORD_PTR ignored;
    SendMessageTimeoutA(list, LB_SETCURSEL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    return list;
}

// Answers the question before the first protected Run of a game's folder
// with Yes, so that the timed runs are recorded as a player's are, and
// waits for the copy of the folder to be made.
void KeepCopy(Program& program)
{
    HWND box = WaitForWindow(program.process.dwProcessId, program.dialog,
                             "no question about a copy appeared");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
    // Then the copying window, until the copy is made.
    double started = Now();
    for (;;) {
        WindowSearch search = { program.process.dwProcessId, program.dialog, nullptr };
        EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr)
            break;
        if (Now() - started > 10 * Timeout)
            Fail("the copy was not made");
        Sleep(5);
    }
}

// Answers No to the question before a game's first Run: the runs that
// follow are not protected, and no copy is made.
void DeclineCopy(Program& program)
{
    HWND box = WaitForWindow(program.process.dwProcessId, program.dialog,
                             "no question about a copy appeared");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
}

void TimeRun(int runs, const char* keshbat, const char* folder, const char* patchFolder,
             const char* script, const char* effect)
{
    Program program;
    HWND list = StartWithScriptSelected(keshbat, folder, XwaId, program);

    std::string effectPath = std::string(patchFolder) + "\\" + effect;
    std::string commandLine = std::string("cmd /c ") + script;

    for (int run = 0; run <= runs; ++run) {
        DeleteFileA(effectPath.c_str());
        double started = Now();
        Press(program.dialog, RunId);
        if (run == 0)
            KeepCopy(program);
        WaitForFile(effectPath);
        double keshbatSeconds = Now() - started;
        Count(list);  // back in the message loop: the interpreter has exited

        DeleteFileA(effectPath.c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION interpreter;
        std::string line = commandLine;
        started = Now();
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, patchFolder,
                            &startup, &interpreter))
            Fail("cannot start cmd");
        WaitForFile(effectPath);
        double bareSeconds = Now() - started;
        WaitForSingleObject(interpreter.hProcess, INFINITE);
        CloseHandle(interpreter.hThread);
        CloseHandle(interpreter.hProcess);

        if (run > 0) {
            Sample("run", "keshbat", keshbatSeconds);
            Sample("run", "bare", bareSeconds);
        }
    }
    DeleteFileA(effectPath.c_str());
    Close(program);
}

// Copies `from` to `to` the plain way: 1 MB blocks through ReadFile and
// WriteFile, as KeshBat reads and writes its blocks.
void CopyWithReadWrite(const std::string& from, const std::string& to, std::string& block)
{
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
        Fail("cannot open the copy's files");
    DWORD got = 0;
    while (ReadFile(in, &block[0], static_cast<DWORD>(block.size()), &got, nullptr) && got > 0) {
        DWORD written = 0;
        if (!WriteFile(out, block.data(), got, &written, nullptr) || written != got)
            Fail("the copy could not be written");
    }
    CloseHandle(in);
    CloseHandle(out);
}

void RunInterpreter(const std::string& commandLine, const char* folder)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION interpreter;
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder, &startup, &interpreter))
        Fail("cannot start cmd");
    WaitForSingleObject(interpreter.hProcess, INFINITE);
    CloseHandle(interpreter.hThread);
    CloseHandle(interpreter.hProcess);
}

void TimeTail(int runs, const char* keshbat, const char* folder, const char* patchFolder,
              const char* script, const char* oneLine, const char* effect)
{
    Program program;
    HWND list = StartWithScriptSelected(keshbat, folder, XvtId, program);

    const std::string base = std::string(patchFolder) + "\\";
    const std::string effectPath = base + effect;
    const std::string copyPath = base + "copy.bat";
    const std::string tempPath = base + "__a.bat";
    const std::string commandLine = std::string("cmd /c ") + oneLine;
    std::string block(1024 * 1024, '\0');

    for (int run = 0; run <= runs; ++run) {
        // The first round fills the file cache; which side goes first
        // alternates, so that neither always finds the other's pages.
        double keshbatSeconds = 0, bareSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            DeleteFileA(effectPath.c_str());
            double started;
            if ((turn + run) % 2 == 0) {
                Press(program.dialog, RunId);
                HWND box = WaitForWindow(program.process.dwProcessId, program.dialog,
                                         "no disclaimer appeared");
                started = Now();
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
                while (IsWindow(box)) {
                    if (Now() - started > Timeout)
                        Fail("the disclaimer did not close");
                    Sleep(1);
                }
                // The warm-up round, untimed, answers the copy question
                // No: this figure is the tail's run itself; the looks
                // around a protected run are track-5k's. The dialog may
                // answer messages before that run ends, so its end is the
                // temporary script's removal.
                if (run == 0 && turn == 0) {
                    DeclineCopy(program);
                    while (GetFileAttributesA(tempPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
                        if (Now() - started > 10 * Timeout)
                            Fail("the first run did not end");
                        Sleep(5);
                    }
                }
                Count(list);  // back in the message loop: the run has ended
                keshbatSeconds = Now() - started;
                if (GetFileAttributesA(tempPath.c_str()) != INVALID_FILE_ATTRIBUTES)
                    Fail("__a.bat was left behind");
            } else {
                started = Now();
                CopyWithReadWrite(base + script, copyPath, block);
                RunInterpreter(commandLine, patchFolder);
                DeleteFileA(copyPath.c_str());
                bareSeconds = Now() - started;
            }
            if (GetFileAttributesA(effectPath.c_str()) == INVALID_FILE_ATTRIBUTES)
                Fail("the tail's first line did not run");
        }
        if (run > 0) {
            Sample("tail", "keshbat", keshbatSeconds);
            Sample("tail", "bare", bareSeconds);
        }
    }
    DeleteFileA(effectPath.c_str());
    Close(program);
}

// Sets the "Install Path" of `key` to `folder`, or deletes it when
// `folder` is null.
void SetInstallPath(const char* key, const char* folder)
{
    HKEY opened;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
        Fail("cannot open the game's key");
    LONG status = folder != nullptr
        ? RegSetValueExA(opened, "Install Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                         static_cast<DWORD>(std::strlen(folder) + 1))
        : RegDeleteValueA(opened, "Install Path");
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS && !(folder == nullptr && status == ERROR_FILE_NOT_FOUND))
        Fail("cannot change the game's Install Path");
}

const int PressesPerSample = 20;

void TimeStoreLookup(int runs, const char* keshbat, const char* folder, const char* key,
                     const char* gameFolder)
{
    Program program;
    Start(keshbat, folder, program);
    HWND list = GetDlgItem(program.dialog, ScriptListId);

    for (int run = 0; run <= runs; ++run) {
        // Which side goes first alternates, as in the other figures.
        double storeSeconds = 0, registrySeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool throughStores = (turn + run) % 2 == 0;
            SetInstallPath(key, throughStores ? nullptr : gameFolder);
            // A press takes about a millisecond: a sample is the mean of
            // several, so that one late wake-up does not make it.
            double spent = 0;
            for (int press = 0; press < PressesPerSample; ++press) {
                DWORD_PTR ignored;
                SendMessageTimeoutA(list, LB_RESETCONTENT, 0, 0, SMTO_NORMAL, 10000, &ignored);
                double started = Now();
                Press(program.dialog, XwaId);
                WaitForCount(list, 1);
                spent += Now() - started;
            }
            (throughStores ? storeSeconds : registrySeconds) = spent / PressesPerSample;
        }
        if (run > 0) {
            Sample("store", "keshbat", storeSeconds);
            Sample("store", "bare", registrySeconds);
        }
    }
    SetInstallPath(key, gameFolder);
    Close(program);
}

} // namespace

int main(int argc, char** argv)
{
    std::string figure = argc > 2 ? argv[1] : "";
    int runs = argc > 2 ? std::atoi(argv[2]) : 0;
    if (figure == "startup" && argc == 6 && runs > 0)
        TimeStartup(runs, argv[3], argv[4], argv[5]);
    else if (figure == "list" && argc == 7 && runs > 0)
        TimeListing(runs, argv[3], argv[4], argv[5], std::atol(argv[6]));
    else if (figure == "run" && argc == 8 && runs > 0)
        TimeRun(runs, argv[3], argv[4], argv[5], argv[6], argv[7]);
    else if (figure == "tail" && argc == 9 && runs > 0)
        TimeTail(runs, argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]);
    else if (figure == "store" && argc == 7 && runs > 0)
        TimeStoreLookup(runs, argv[3], argv[4], argv[5], argv[6]);
    else {
        std::fprintf(stderr, "usage: see the comment at the top of bench_timer.cpp\n");
        return 2;
    }
    return 0;
}
