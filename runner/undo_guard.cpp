/*
 * Guards a script run over the game tree with an undo store. GuardRun opens a session (the tree
 * and store file systems, then the store), checks the store's state and finishes an interrupted
 * undo. When no store exists, it offers to make a first copy; otherwise it takes a look before the
 * run. RecordGuardedRun then records the run with the current time. A first copy is made by
 * MakeStore on a worker thread behind a modal progress window, the two sharing one CopyJob. Faults
 * become one error text naming their kind and the path under the tree or store root.
 */
#include "runner/undo_guard.h"

#include <cstring>

#include "patch/select_game.h"
#include "ui/message_box.h"
#include "ui/messages.h"
#include "ui/resource.h"
#include "ui/text_builder.h"

namespace {

// The folders the player declined a copy of in this session, by their
// store's name. Past the table's size the oldest is forgotten and asked
// about again.
char Declined[16][HashHexLength];
// Counts every decline in the session without limit, so it can pass the table's size. Readers
// clamp it and writers take it modulo the size.
unsigned DeclinedCount;

bool WasDeclined(const UndoStore& store)
{
    const unsigned size = sizeof Declined / sizeof Declined[0];
    // The `i < size` test stops the scan at the table's end once DeclinedCount has grown past 16.
    for (unsigned i = 0; i < DeclinedCount && i < size; ++i)
        if (std::memcmp(Declined[i], store.name, HashHexLength) == 0)
            return true;
    return false;
}

void Decline(const UndoStore& store)
{
    // The count modulo 16 picks the slot, so the 17th decline (count 16) overwrites slot 0, the
    // oldest.
    CopyMemory(Declined[DeclinedCount++ % (sizeof Declined / sizeof Declined[0])], store.name,
               HashHexLength);
}

// A full path as the player reads it: without the "\\?\" the file calls use.
const wchar_t* Readable(const wchar_t* path)
{
    // A path starting "\\?\U", such as the "\\?\UNC\" form, keeps its whole prefix.
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\' &&
        path[4] != L'U')
        return path + 4;
    return path;
}

// Shared by the window's thread and the copy thread. The window writes `cancel` and the progress
// callback reads it. The worker writes `done` and `total` and the timer reads them. `made` and
// `fault` are read only after the thread has been waited for.
struct CopyJob {
    UndoStore* store;
    StoreFault fault;
    bool made;
    volatile LONG cancel;
    volatile std::uint64_t done;
    volatile std::uint64_t total;
    HWND window;
    HANDLE thread;
};

bool CopyProgress(std::uint64_t done, std::uint64_t total, void* context)
{
    CopyJob& job = *static_cast<CopyJob*>(context);
    job.done = done;
    job.total = total;
    // Returning false asks the engine to stop, so a Cancel takes effect at the next progress call.
    return job.cancel == 0;
}

DWORD WINAPI CopyThread(void* parameter)
{
    CopyJob& job = *static_cast<CopyJob*>(parameter);
    StoreProgress progress = { CopyProgress, &job };
    job.made = MakeStore(*job.store, &progress, job.fault);
    // The thread's last step, which tells the window the copy is over so it can wait for the
    // thread and close.
    PostMessageW(job.window, WM_APP, 0, 0);
    return 0;
}

void ShowCopied(HWND window, const CopyJob& job)
{
    // After Cancel the "cancelling" text stays, instead of being overwritten on the next tick.
    if (job.cancel != 0)
        return;
    wchar_t text[160];
    TextBuilder out = StartText(text, sizeof text / sizeof text[0]);
    Append(out, MsgCopying);
    AppendSize(out, job.done);
    Append(out, MsgCopyingOf);
    AppendSize(out, job.total);
    SetDlgItemTextW(window, IDC_COPY_PROGRESS, text);
}

// The copying window: the copy runs on a thread of its own, so that the
// window answers and Cancel is heard at once; the engine stops at its next
// progress call and removes what it copied.
INT_PTR CALLBACK CopyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Holds the job pointer stored at WM_INITDIALOG from the parameter DialogBoxParamW passed.
    CopyJob* job = reinterpret_cast<CopyJob*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        job = reinterpret_cast<CopyJob*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        job->window = window;
        ShowCopied(window, *job);
        // Started only after `job->window` is set, so the thread's WM_APP has a window to go to.
        job->thread = CreateThread(nullptr, 0, CopyThread, job, 0, nullptr);
        if (job->thread == nullptr) {
            // With no thread, `made` stays false and this fault is what the caller shows.
            job->fault.kind = StoreFaultKind::NoMemory;
            EndDialog(window, 0);
        }
        SetTimer(window, 1, 100, nullptr);
        return TRUE;
    case WM_TIMER:
        ShowCopied(window, *job);
        return TRUE;
    case WM_COMMAND:
        // Only the first Cancel counts, and the button is then disabled.
        if (LOWORD(wParam) == IDCANCEL && job->cancel == 0) {
            job->cancel = 1;
            EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
            SetDlgItemTextW(window, IDC_COPY_PROGRESS, MsgCopyCancelling);
        }
        return TRUE;
    case WM_APP:
        // Waiting here keeps the job, which lives on MakeStoreShowingProgress's stack, alive until
        // the thread has fully ended.
        WaitForSingleObject(job->thread, INFINITE);
        CloseHandle(job->thread);
        KillTimer(window, 1);
        EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Makes the store behind the copying window; false, with the player told,
// when it was cancelled or failed (then no part of it is kept).
bool MakeStoreShowingProgress(HWND dialog, UndoSession& session)
{
    // Zeroed, so `made` starts false and `cancel` starts at 0.
    CopyJob job = {};
    job.store = &session.store;
    DialogBoxParamW(GetModuleHandleW(nullptr), L"COPYING", dialog, CopyWindowProc,
                    reinterpret_cast<LPARAM>(&job));
    if (job.made)
        return true;
    if (job.fault.kind == StoreFaultKind::Cancelled)
        ShowNote(dialog, MsgCopyCancelled);
    else
        ShowStoreFault(dialog, MsgCopyFailed, job.fault, session);
    return false;
}

} // namespace

bool OpenUndoSession(UndoSession& session, const wchar_t* tree)
{
    // Cleared first, so CloseUndoSession after any failed open does nothing.
    session.open = false;
    if (!FindUndoRoot(session.root, MAX_PATH))
        return false;
    if (!OpenWinTreeFs(session.fs, tree, session.root))
        return false;
    // By its header, a failed OpenWinTreeFs has already closed itself. Only a store that fails to
    // open needs the file systems closed here.
    if (!OpenUndoStore(session.store, session.fs.fs, tree, lstrlenW(tree))) {
        CloseWinTreeFs(session.fs);
        return false;
    }
    session.open = true;
    return true;
}

void CloseUndoSession(UndoSession& session)
{
    if (!session.open)
        return;
    CloseUndoStore(session.store);
    CloseWinTreeFs(session.fs);
    session.open = false;
}

Guard GuardRun(HWND dialog, UndoSession& session)
{
    // Without a folder for the stores (no local application data folder),
    // nothing can be kept: the run goes ahead as it always did.
    if (GameTree[0] == L'\0' || !OpenUndoSession(session, GameTree))
        return Guard::Unprotected;
    StoreState state;
    StoreFault fault;
    if (!CheckStore(session.store, state, fault)) {
        ShowStoreFault(dialog, MsgLookFailed, fault, session);
        return Guard::Stop;
    }
    // An undo left part done is finished before anything else. The run then goes on to
    // LookBeforeRun, because the state is not Absent.
    if (state == StoreState::Interrupted && !FinishUndo(session.store, fault)) {
        ShowStoreFault(dialog, MsgUndoFailed, fault, session);
        return Guard::Stop;
    }
    if (state == StoreState::Absent) {
        // A folder declined earlier in this session is not asked about again and runs unprotected.
        if (WasDeclined(session.store))
            return Guard::Unprotected;
        TreeMeasure measure;
        if (!MeasureTree(session.store, measure, fault)) {
            ShowStoreFault(dialog, MsgLookFailed, fault, session);
            return Guard::Stop;
        }
        // The player weighs the tree's size and file count against the free space under the store
        // root before agreeing.
        if (!AskKeepCopy(dialog, GameTree, measure.bytes, measure.files, session.root,
                         measure.freeBytes, measure.sparseFiles)) {
            Decline(session.store);
            return Guard::Unprotected;
        }
        // The new store's snapshot is the look before this run.
        return MakeStoreShowingProgress(dialog, session) ? Guard::Protected : Guard::Stop;
    }
    const bool looked = LookBeforeRun(session.store, fault);
    // Shown whether or not the look succeeded, so a history repair is reported ahead of any fault
    // box.
    ShowHistoryMended(dialog, session);
    if (!looked) {
        ShowStoreFault(dialog, MsgLookFailed, fault, session);
        return Guard::Stop;
    }
    return Guard::Protected;
}

void RecordGuardedRun(HWND dialog, UndoSession& session, const wchar_t* script)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The FILETIME halves are joined into one 64-bit count of 100-nanosecond ticks since 1601.
    std::uint64_t time = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    StoreFault fault;
    if (!RecordRun(session.store, time, script, lstrlenW(script), nullptr, fault))
        ShowStoreFault(dialog, MsgRecordFailed, fault, session);
}

namespace {

// A full path under `root` as the player reads it: the root, then `path`
// (record text) when there is one and it decodes.
void AppendUnder(TextBuilder& out, const wchar_t* root, std::string_view path)
{
    Append(out, Readable(root));
    if (path.empty())
        return;
    Append(out, L"\\");
    // Static, so the function serves one call at a time. Decoding into 4095 units leaves room for
    // the terminator. A path too long to decode leaves only the root and a separator.
    static wchar_t name[4096];
    const std::size_t units = DecodeTreeName(path, true, name, 4095);
    if (units != RecordTooLong) {
        name[units] = L'\0';
        Append(out, name);
    }
}

} // namespace

void ShowHistoryMended(HWND owner, UndoSession& session)
{
    const HistoryRepair repair = LastHistoryRepair(session.store);
    if (!repair.repaired)
        return;
    // A static buffer, like the one in AppendUnder, so messages are built one at a time.
    static wchar_t message[4096];
    TextBuilder out = StartText(message, sizeof message / sizeof message[0]);
    Append(out, MsgHistoryMended);
    Append(out, L"\n");
    AppendUnder(out, session.fs.store, repair.keptAs);
    ShowNote(owner, message);
}

void ShowStoreFault(HWND owner, const wchar_t* text, const StoreFault& fault,
                    const UndoSession& session)
{
    static wchar_t message[8192];
    TextBuilder out = StartText(message, sizeof message / sizeof message[0]);
    Append(out, text);
    const wchar_t* what = nullptr;
    switch (fault.kind) {
    case StoreFaultKind::FileSystem:
        // File-system faults are split by status into full disk, denied, held, or a general file
        // fault.
        what = fault.fs == FsStatus::NoSpace ? MsgFaultDiskFull
               : fault.fs == FsStatus::Denied ? MsgFaultDenied
               : fault.fs == FsStatus::Held   ? MsgFaultHeld
                                              : MsgFaultFile;
        break;
    case StoreFaultKind::Damaged:
        what = MsgFaultDamaged;
        break;
    case StoreFaultKind::NoMemory:
        what = MsgFaultMemory;
        break;
    case StoreFaultKind::Busy:
        what = MsgFaultBusy;
        break;
    default:
        break;
    }
    if (what != nullptr) {
        Append(out, L"\n");
        Append(out, what);
    }
    // A busy store names its holder instead of a path.
    if (fault.kind == StoreFaultKind::Busy) {
        Append(out, L"\n");
        for (char c : fault.holder) {
            // Bytes below 0x20 show as '?', so a tab appears as '?'. Other bytes become the UTF-16
            // unit of the same value.
            const wchar_t unit = static_cast<unsigned char>(c) >= 0x20 ? static_cast<unsigned char>(c) : L'?';
            Append(out, &unit, 1);
        }
    } else if (what != nullptr && fault.kind != StoreFaultKind::NoMemory && session.open) {
        Append(out, L"\n");
        // `fault.root` picks whether `fault.path` is shown under the tree or under the store root.
        AppendUnder(out, fault.root == FsRoot::Tree ? session.fs.tree : session.fs.store, fault.path);
    }
    ShowErrorBox(owner, message);
}
