// Times the undo engine as KeshBat.exe runs it (the same engine and the
// same Win32 file layer, linked in), against the plain Win32 work it
// stands beside. Prints "<figure> <side> <seconds>" lines like
// bench_timer, and leaves the medians and ratios to bench/run.
//
//   undo_timer track RUNS TREE STORE_ROOT
//       the look before a run and the look and record after it, around a
//       one-line change (a new 10-byte file), on TREE whose store is made
//       first, against two FindFirstFileW/FindNextFileW walks of TREE.
//   undo_timer make RUNS TREE STORE_ROOT COPY
//       making TREE's store under STORE_ROOT, against a CopyFileW copy of
//       TREE to COPY; both are removed between samples, untimed.
//   undo_timer undo RUNS TREE STORE_ROOT SPARE FILES
//       undoing a run that rewrote FILES files of TREE\changed (1 MB
//       each), against CopyFileW of the same FILES files from SPARE (a
//       copy of the originals) onto them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "bench/bench_clock.h"
#include "history/undo_store.h"
#include "runner/undo_fs.h"

namespace {

[[noreturn]] void Fail(const char* what, const StoreFault* fault = nullptr)
{
    std::fprintf(stderr, "undo_timer: %s (error %lu", what, GetLastError());
    if (fault != nullptr)
        std::fprintf(stderr, ", fault %d, fs %d, path %.*s", static_cast<int>(fault->kind),
                     static_cast<int>(fault->fs), static_cast<int>(fault->path.size()),
                     fault->path.data());
    std::fprintf(stderr, ")\n");
    std::exit(1);
}

struct Engine {
    WinTreeFs fs;
    UndoStore store;
};

void Open(Engine& engine, const std::wstring& tree, const std::wstring& root)
{
    if (!OpenWinTreeFs(engine.fs, tree.c_str(), root.c_str()) ||
        !OpenUndoStore(engine.store, engine.fs.fs, tree.c_str(), tree.size()))
        Fail("cannot open the store");
}

void Close(Engine& engine)
{
    CloseUndoStore(engine.store);
    CloseWinTreeFs(engine.fs);
}

void Make(Engine& engine)
{
    StoreFault fault;
    StoreState state;
    if (!CheckStore(engine.store, state, fault))
        Fail("cannot check the store", &fault);
    if (state == StoreState::Absent && !MakeStore(engine.store, nullptr, fault))
        Fail("cannot make the store", &fault);
}

// Every file under `folder`, as a bare program walks it; returns the count.
std::size_t Walk(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t files = 0;
    do {
        if (found.cFileName[0] == L'.' &&
            (found.cFileName[1] == 0 || (found.cFileName[1] == L'.' && found.cFileName[2] == 0)))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files += Walk(folder + L"\\" + found.cFileName);
        else
            ++files;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

void CopyTree(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        Fail("cannot list the tree");
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + L"\\" + name, to + L"\\" + name);
        else if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE))
            Fail("cannot copy a file");
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Untimed, between samples.
void RemoveTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void WriteBytes(const std::wstring& path, const char* bytes, std::size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written != size)
        Fail("cannot write a file");
    CloseHandle(file);
}

void TimeTrack(int runs, const std::wstring& tree, const std::wstring& root)
{
    Engine engine;
    Open(engine, tree, root);
    Make(engine);
    for (int run = 0; run <= runs; ++run) {
        double keshbat = 0, bare = 0;
        for (int turn = 0; turn < 2; ++turn) {
            double started = Now();
            if ((turn + run) % 2 == 0) {
                StoreFault fault;
                if (!LookBeforeRun(engine.store, fault))
                    Fail("the look before failed", &fault);
                double paused = Now();
                // The one-line script's effect, untimed.
                WriteBytes(tree + L"\\effect" + std::to_wstring(run) + L".txt", "ran\r\n", 5);
                started += Now() - paused;
                if (!RecordRun(engine.store, 0, L"effect.bat", 10, nullptr, fault))
                    Fail("the record failed", &fault);
                keshbat = Now() - started;
            } else {
                if (Walk(tree) == 0 || Walk(tree) == 0)
                    Fail("the walk found nothing");
                bare = Now() - started;
            }
        }
        if (run > 0) {
            Sample("track", "keshbat", keshbat);
            Sample("track", "bare", bare);
        }
    }
    Close(engine);
}

void TimeMake(int runs, const std::wstring& tree, const std::wstring& root,
              const std::wstring& copy)
{
    for (int run = 0; run <= runs; ++run) {
        double keshbat = 0, bare = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + run) % 2 == 0) {
                Engine engine;
                Open(engine, tree, root);
                double started = Now();
                Make(engine);
                keshbat = Now() - started;
                Close(engine);
                RemoveTree(root);
            } else {
                double started = Now();
                CopyTree(tree, copy);
                bare = Now() - started;
                RemoveTree(copy);
            }
        }
        if (run > 0) {
            Sample("make", "keshbat", keshbat);
            Sample("make", "bare", bare);
        }
    }
}

void TimeUndo(int runs, const std::wstring& tree, const std::wstring& root,
              const std::wstring& spare, int files)
{
    Engine engine;
    Open(engine, tree, root);
    Make(engine);
    std::string block(1024 * 1024, '\0');
    for (int run = 0; run <= runs; ++run) {
        double keshbat = 0, bare = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // The run: every file rewritten, between the two looks (untimed).
            StoreFault fault;
            if (!LookBeforeRun(engine.store, fault))
                Fail("the look before failed", &fault);
            for (int n = 0; n < files; ++n) {
                std::snprintf(&block[0], 64, "run %d turn %d file %d", run, turn, n);
                WriteBytes(tree + L"\\changed\\f" + std::to_wstring(n) + L".dat", block.data(),
                           block.size());
            }
            if (!RecordRun(engine.store, 0, L"patch.bat", 9, nullptr, fault))
                Fail("the record failed", &fault);
            double started = Now();
            if ((turn + run) % 2 == 0) {
                UndoPlan plan;
                if (!PrepareUndo(engine.store, UndoScope::Newest, plan, fault) ||
                    !CarryOutUndo(engine.store, nullptr, nullptr, fault))
                    Fail("the undo failed", &fault);
                keshbat = Now() - started;
            } else {
                for (int n = 0; n < files; ++n) {
                    std::wstring name = L"\\f" + std::to_wstring(n) + L".dat";
                    if (!CopyFileW((spare + name).c_str(), (tree + L"\\changed" + name).c_str(),
                                   FALSE))
                        Fail("cannot copy a file back");
                }
                bare = Now() - started;
            }
        }
        if (run > 0) {
            Sample("undo", "keshbat", keshbat);
            Sample("undo", "bare", bare);
        }
    }
    Close(engine);
}

std::wstring Wide(const char* text)
{
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, MAX_PATH) == 0)
        Fail("a path is too long");
    return wide;
}

} // namespace

int main(int argc, char** argv)
{
    std::string figure = argc > 2 ? argv[1] : "";
    int runs = argc > 2 ? std::atoi(argv[2]) : 0;
    if (figure == "track" && argc == 5 && runs > 0)
        TimeTrack(runs, Wide(argv[3]), Wide(argv[4]));
    else if (figure == "make" && argc == 6 && runs > 0)
        TimeMake(runs, Wide(argv[3]), Wide(argv[4]), Wide(argv[5]));
    else if (figure == "undo" && argc == 7 && runs > 0)
        TimeUndo(runs, Wide(argv[3]), Wide(argv[4]), Wide(argv[5]), std::atoi(argv[6]));
    else {
        std::fprintf(stderr, "usage: see the comment at the top of undo_timer.cpp\n");
        return 2;
    }
    return 0;
}
