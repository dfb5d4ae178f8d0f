#include "app/history_window.h"

#include <cwchar>

#include "app/main_dialog.h"
#include "history/tree_path.h"
#include "history/tree_record.h"
#include "patch/select_game.h"
#include "runner/undo_guard.h"
#include "text_io/path_compose.h"
#include "text_io/win_file.h"
#include "ui/message_box.h"
#include "ui/messages.h"
#include "ui/resource.h"
#include "ui/text_builder.h"

namespace {

struct HistoryState {
    UndoSession session;
    RunList runs;
    bool listed;
};

// Record text (a path, or a script's name) as the player reads it; a name
// that does not decode is shown as it is stored.
void AppendRecordText(TextBuilder& out, std::string_view text, bool isPath)
{
    static wchar_t name[4096];
    std::size_t units = DecodeTreeName(text, isPath, name, 4095);
    if (units == RecordTooLong) {
        for (char c : text) {
            wchar_t unit = static_cast<unsigned char>(c);
            Append(out, &unit, 1);
        }
        return;
    }
    Append(out, name, units);
}

// "2026-12-12 14:37:05", in local time.
void AppendTime(TextBuilder& out, std::uint64_t time)
{
    FILETIME utc = { static_cast<DWORD>(time), static_cast<DWORD>(time >> 32) };
    FILETIME local;
    SYSTEMTIME parts;
    wchar_t text[32] = L"?";
    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &parts))
        wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    Append(out, text);
}

// "hard.bat of 2026-12-12 14:37:05"
void AppendRunName(TextBuilder& out, const StoredRun& run)
{
    AppendRecordText(out, run.record.script, false);
    Append(out, L" of ");
    AppendTime(out, run.record.time);
}

void AppendCount(TextBuilder& out, std::size_t count, const wchar_t* kind)
{
    AppendNumber(out, count);
    Append(out, L" ");
    Append(out, kind);
}

void AddLine(HWND list, const wchar_t* text)
{
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

const wchar_t* ChangeName(ChangeKind change)
{
    return change == ChangeKind::Added ? MsgAdded
           : change == ChangeKind::Changed ? MsgChanged : MsgDeleted;
}

void ShowFiles(HWND window, const HistoryState& state)
{
    HWND files = GetDlgItem(window, IDC_HISTORY_FILES);
    SendMessageW(files, LB_RESETCONTENT, 0, 0);
    LRESULT index = SendDlgItemMessageW(window, IDC_HISTORY_RUNS, LB_GETCURSEL, 0, 0);
    if (!state.listed || index < 0 || static_cast<std::size_t>(index) >= state.runs.count)
        return;
    const StoredRun& run = state.runs.runs[index];
    SendMessageW(files, WM_SETREDRAW, FALSE, 0);
    for (std::size_t i = 0; i < run.fileCount; ++i) {
        wchar_t line[4200];
        TextBuilder out = StartText(line, sizeof line / sizeof line[0]);
        Append(out, ChangeName(run.files[i].change));
        Append(out, L"   ");
        AppendRecordText(out, run.files[i].path, true);
        if (run.files[i].isFolder)
            Append(out, L"\\");
        AddLine(files, line);
    }
    SendMessageW(files, WM_SETREDRAW, TRUE, 0);
}

void Note(HWND window, const wchar_t* text, const wchar_t* second = nullptr)
{
    wchar_t note[MAX_PATH + 256];
    TextBuilder out = StartText(note, sizeof note / sizeof note[0]);
    Append(out, text);
    if (second != nullptr) {
        Append(out, L"\n");
        Append(out, second);
    }
    SetDlgItemTextW(window, IDC_HISTORY_NOTE, note);
}

// Fills the window from the store: the runs newest first, the newest
// selected, the undo buttons only when something is left to undo.
void Refresh(HWND window, HistoryState& state)
{
    HWND runs = GetDlgItem(window, IDC_HISTORY_RUNS);
    SendMessageW(runs, LB_RESETCONTENT, 0, 0);
    state.listed = false;
    bool undoable = false;
    StoreFault fault;
    if (PressedGame == nullptr || GameTree[0] == L'\0') {
        Note(window, MsgNoGamePressed);
    } else if (!state.session.open) {
        Note(window, MsgNoHistory, GameTree);
    } else if (!ListRuns(state.session.store, state.runs, fault)) {
        ShowStoreFault(window, MsgNoHistory, fault, state.session);
        Note(window, MsgNoHistory, GameTree);
    } else if (state.runs.count == 0) {
        Note(window, MsgNoHistory, GameTree);
    } else {
        state.listed = true;
        Note(window, state.runs.damaged ? MsgHistoryDamaged : MsgHistoryOf, GameTree);
        for (std::size_t i = 0; i < state.runs.count; ++i) {
            const StoredRun& run = state.runs.runs[i];
            std::size_t counts[3] = {};
            for (std::size_t f = 0; f < run.fileCount; ++f)
                ++counts[static_cast<int>(run.files[f].change)];
            wchar_t line[600];
            TextBuilder out = StartText(line, sizeof line / sizeof line[0]);
            AppendTime(out, run.record.time);
            Append(out, L"   ");
            AppendRecordText(out, run.record.script, false);
            Append(out, L"   ");
            AppendCount(out, counts[0], MsgAdded);
            Append(out, L", ");
            AppendCount(out, counts[1], MsgChanged);
            Append(out, L", ");
            AppendCount(out, counts[2], MsgDeleted);
            if (run.record.undone)
                Append(out, MsgUndone);
            else
                undoable = true;
            AddLine(runs, line);
        }
        SendMessageW(runs, LB_SETCURSEL, 0, 0);
    }
    EnableWindow(GetDlgItem(window, IDC_UNDO_LAST), undoable);
    EnableWindow(GetDlgItem(window, IDC_RESTORE_ALL), undoable);
    ShowFiles(window, state);
}

// How many lines of a list a box shows.
constexpr std::size_t ListedAtMost = 15;

// "and more: N" after a list of `count` that a box shows in part.
void AppendRest(TextBuilder& out, std::size_t count)
{
    if (count <= ListedAtMost)
        return;
    Append(out, L"\n");
    Append(out, MsgUndoMore);
    AppendNumber(out, count - ListedAtMost);
}

// The paths of `files`, one a line, as many as a box shows.
void AppendPaths(TextBuilder& out, const RunFile* const* files, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < ListedAtMost; ++i) {
        Append(out, L"\n  ");
        AppendRecordText(out, files[i]->path, true);
    }
    AppendRest(out, count);
}

// The one question before an undo: the run or runs, how many files, and
// the files someone changed since. With such files Yes loses their
// changes, so the question warns and No is its default.
bool AskUndo(HWND window, const UndoPlan& plan)
{
    static wchar_t text[8192];
    TextBuilder out = StartText(text, sizeof text / sizeof text[0]);
    if (plan.runCount == 1) {
        Append(out, MsgUndoRun);
        AppendRunName(out, plan.runs[0]);
    } else {
        Append(out, MsgUndoAll);
        AppendNumber(out, plan.runCount);
        Append(out, MsgUndoAllRuns);
        AppendRunName(out, plan.runs[plan.runCount - 1]);
    }
    Append(out, L"?\n\n");
    Append(out, MsgUndoPutsBack);
    AppendNumber(out, plan.files);
    Append(out, MsgUndoFiles);
    if (plan.conflictCount > 0) {
        Append(out, L"\n\n");
        Append(out, MsgUndoConflicts);
        for (std::size_t i = 0; i < plan.conflictCount && i < ListedAtMost; ++i) {
            Append(out, L"\n  ");
            AppendRecordText(out, plan.conflicts[i].file->path, true);
        }
        AppendRest(out, plan.conflictCount);
    }
    // Overwriting what the player changed is never one Enter away.
    return plan.conflictCount > 0 ? AskYesNoWarning(window, text) : AskYesNo(window, text);
}

// The steps an undo cannot do, each with the folder that stops it.
void ShowBlocked(HWND window, const UndoPlan& plan)
{
    static wchar_t message[8192];
    TextBuilder out = StartText(message, sizeof message / sizeof message[0]);
    Append(out, MsgUndoBlocked);
    for (std::size_t i = 0; i < plan.blockedCount && i < ListedAtMost; ++i) {
        Append(out, L"\n  ");
        AppendRecordText(out, plan.blocked[i].file->path, true);
        if (plan.blocked[i].where != plan.blocked[i].file->path) {
            Append(out, L"  (");
            AppendRecordText(out, plan.blocked[i].where, true);
            Append(out, L")");
        }
    }
    AppendRest(out, plan.blockedCount);
    ShowErrorBox(window, message);
}

void ShowList(HWND window, const wchar_t* text, const RunFile* const* files, std::size_t count)
{
    static wchar_t message[8192];
    TextBuilder out = StartText(message, sizeof message / sizeof message[0]);
    Append(out, text);
    AppendPaths(out, files, count);
    ShowErrorBox(window, message);
}

void Undo(HWND window, HistoryState& state, UndoScope scope)
{
    UndoPlan plan;
    StoreFault fault;
    if (!PrepareUndo(state.session.store, scope, plan, fault)) {
        if (fault.kind == StoreFaultKind::NothingToUndo)
            ShowNote(window, MsgNothingToUndo);
        else if (fault.kind == StoreFaultKind::DamagedVersions)
            ShowList(window, MsgUndoDamaged, plan.damaged, plan.damagedCount);
        else if (fault.kind == StoreFaultKind::Held && plan.heldCount > 0)
            ShowList(window, MsgUndoHeld, plan.held, plan.heldCount);
        else if (fault.kind == StoreFaultKind::Blocked)
            ShowBlocked(window, plan);
        else
            ShowStoreFault(window, MsgUndoNotStarted, fault, state.session);
    } else if (AskUndo(window, plan)) {
        if (!CarryOutUndo(state.session.store, nullptr, nullptr, fault)) {
            const DamagedVersionList damaged = DamagedVersionsFound(state.session.store);
            if (fault.kind == StoreFaultKind::DamagedVersions && damaged.count > 0)
                ShowList(window, MsgUndoDamaged, damaged.files, damaged.count);
            else
                ShowStoreFault(window, MsgUndoFailed, fault, state.session);
        }
    } else {
        ReleaseStore(state.session.store); // the plan's lock, kept for the answer
    }
    Refresh(window, state);
}

void Open(HWND window, HistoryState& state)
{
    if (GameTree[0] == L'\0' || !OpenUndoSession(state.session, GameTree))
        return;
    StoreState store = StoreState::Ready;
    StoreFault fault;
    const wchar_t* failed = nullptr;
    if (!CheckStore(state.session.store, store, fault))
        failed = MsgNoHistory;
    else if (store == StoreState::Interrupted && !FinishUndo(state.session.store, fault))
        failed = MsgUndoFailed;
    else if (store == StoreState::Ready && !RepairHistory(state.session.store, fault))
        failed = MsgNoHistory;
    if (failed != nullptr)
        ShowStoreFault(window, fault.kind == StoreFaultKind::Busy ? MsgStoreBusyNow : failed, fault,
                       state.session);
    ShowHistoryMended(window, state.session);
    if (store == StoreState::Absent)
        CloseUndoSession(state.session);
}

INT_PTR CALLBACK HistoryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HistoryState* state = reinterpret_cast<HistoryState*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<HistoryState*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        Open(window, *state);
        Refresh(window, *state);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_HISTORY_RUNS:
            if (HIWORD(wParam) == LBN_SELCHANGE)
                ShowFiles(window, *state);
            return TRUE;
        case IDC_UNDO_LAST:
            Undo(window, *state, UndoScope::Newest);
            return TRUE;
        case IDC_RESTORE_ALL:
            Undo(window, *state, UndoScope::All);
            return TRUE;
        case IDCANCEL:
            EndDialog(window, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Whether `name` is a store's folder name as TreeStoreName writes it:
// HashHexLength lowercase hex digits. No other folder of the store root is
// looked into; its name may be as long as any, too long for a path below.
bool IsStoreName(const wchar_t* name)
{
    std::size_t length = 0;
    for (; name[length] != L'\0'; ++length) {
        const wchar_t c = name[length];
        if (length == HashHexLength || !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    }
    return length == HashHexLength;
}

// "<root>\<name>\<leaf>" in `path`; false when it does not fit.
bool StoreFilePath(wchar_t (&path)[MAX_PATH], const wchar_t* root, const wchar_t* name,
                   const wchar_t* leaf)
{
    TextBuilder out = StartText(path, MAX_PATH);
    return Append(out, root) && Append(out, L"\\") && Append(out, name) && Append(out, L"\\") &&
           Append(out, leaf);
}

// The tree a store folder tracks, from its "tree" record. False when it
// cannot be read or is not a whole record of a tree.
bool ReadStoreTree(const wchar_t* file, wchar_t (&tree)[PathBufferSize])
{
    HANDLE handle = OpenToRead(file);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The record of the longest path a tree may have, and room to spare: a
    // file that fills it is not a record of one.
    static char bytes[PathBufferSize * RecordBytesPerUnit + 64];
    DWORD got = 0;
    const bool read = ReadFile(handle, bytes, sizeof bytes, &got, nullptr) != 0;
    CloseHandle(handle);
    std::size_t length = 0;
    if (!read || got >= sizeof bytes ||
        !ReadTreeRecord(std::string_view(bytes, got), tree, PathBufferSize - 1, length))
        return false;
    tree[length] = L'\0';
    return true;
}

// Finishes the undo cut short in the store folder `name` of `root`, when
// `name` is a store's and its tree is the one whose store it is.
void FinishStoreUndo(const wchar_t* root, const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    wchar_t tree[PathBufferSize];
    if (!IsStoreName(name) || !StoreFilePath(path, root, name, L"journal") ||
        GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ||
        !StoreFilePath(path, root, name, L"tree") || !ReadStoreTree(path, tree))
        return;
    UndoSession session = {};
    if (!OpenUndoSession(session, tree))
        return;
    bool same = true;
    for (std::size_t i = 0; i < HashHexLength; ++i)
        same = same && session.store.name[i] == static_cast<char>(name[i]);
    StoreFault fault;
    // One another program holds is its own to finish.
    if (same && !FinishUndo(session.store, fault) && fault.kind != StoreFaultKind::Busy)
        ShowStoreFault(nullptr, MsgUndoFailed, fault, session);
    CloseUndoSession(session);
}

// What a copy cut short left ("<tree>.part"), removed by the engine,
// which never follows a link out of it.
void RemoveHalfMadeStoreNamed(const wchar_t* root, const wchar_t* name)
{
    char record[MAX_PATH * RecordBytesPerUnit];
    const std::size_t length = EncodeTreeName(name, std::wcslen(name), false, record, sizeof record);
    WinTreeFs fs;
    if (length == RecordTooLong || !OpenWinTreeFs(fs, root, root))
        return;
    RemoveHalfMadeStore(fs.fs, std::string_view(record, length));
    CloseWinTreeFs(fs);
}

} // namespace

void FinishInterruptedUndos()
{
    wchar_t root[MAX_PATH];
    wchar_t pattern[MAX_PATH];
    if (!FindUndoRoot(root, MAX_PATH - HashHexLength - 16))
        return;
    TextBuilder out = StartText(pattern, MAX_PATH);
    if (!Append(out, root) || !Append(out, L"\\*"))
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchLimitToDirectories,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == L'.')
            continue;
        std::size_t length = std::wcslen(found.cFileName);
        if (length > 5 && std::wcscmp(found.cFileName + length - 5, L".part") == 0) {
            RemoveHalfMadeStoreNamed(root, found.cFileName);
        } else {
            FinishStoreUndo(root, found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void ShowHistoryWindow(HWND dialog)
{
    HistoryState state = {};
    DialogBoxParamW(Instance, L"HISTORY", dialog, HistoryProc, reinterpret_cast<LPARAM>(&state));
    CloseUndoSession(state.session);
}
