// The exe's own file layer (runner/undo_fs.cpp) called directly, for the
// calls the harness cannot reach through the dialog: the store's lock held
// and asked for while keshbat's lock (taken by the harness) holds or not,
// removals of Unix links, flushes. Each command opens the layer over one
// folder, which serves as both roots, and closes it again.
#include "driver.h"

#include <map>

#include "protocol.h"
#include "runner/undo_fs.h"

namespace {

const wchar_t* const StatusNames[] = { L"Ok",   L"NotFound", L"Exists", L"NotEmpty",
                                       L"Held", L"NoSpace",  L"Denied", L"BadName",
                                       L"Stopped", L"Link",     L"Failed" };

std::map<long long, FsFile> Locks;
long long LastLock = 0;

// The record path: the argument as UTF-8 (the tests name ASCII files, for
// which record text is the name itself).
std::string RecordPath(const Args& args, std::size_t index)
{
    if (index >= args.size())
        return std::string();
    const std::wstring& wide = args[index];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], bytes,
                            nullptr, nullptr);
    return text;
}

bool OpenLayer(const Args& args, WinTreeFs& fs)
{
    if (args.size() > 1 && OpenWinTreeFs(fs, args[1].c_str(), args[1].c_str()))
        return true;
    SendError(L"cannot open the file layer over " + (args.size() > 1 ? args[1] : L""));
    return false;
}

} // namespace

// fs_lock folder path: takes the lock of `path` in `folder` as the exe
// does; "lock" numbers a lock taken, for fs_unlock, and "holder" is what
// the holder wrote when another holds it.
void CmdFsLock(const Args& args)
{
    WinTreeFs fs;
    if (!OpenLayer(args, fs))
        return;
    FsFile lock = nullptr;
    char holder[128];
    std::size_t got = 0;
    const FsStatus status =
        fs.fs.lock(fs.fs.context, RecordPath(args, 2), &lock, holder, sizeof holder, &got);
    CloseWinTreeFs(fs);
    long long number = 0;
    if (status == FsStatus::Ok)
        Locks[number = ++LastLock] = lock;
    Reply()
        .Bool("ok", true)
        .Str("status", StatusNames[static_cast<int>(status)])
        .Str("holder", Utf8ToWide(std::string(holder, got)))
        .Int("lock", number)
        .Send();
}

// fs_unlock number: lets go of a lock fs_lock took.
void CmdFsUnlock(const Args& args)
{
    auto lock = Locks.find(IntArg(args, 1, 0));
    if (lock == Locks.end()) {
        SendError(L"no such lock");
        return;
    }
    WinTreeFs fs;
    if (!OpenLayer(Args{ L"", L"C:\\" }, fs))
        return;
    fs.fs.unlock(fs.fs.context, lock->second);
    CloseWinTreeFs(fs);
    Locks.erase(lock);
    Reply().Bool("ok", true).Send();
}

// fs_call folder path what: one call on `path` in `folder`, `what` being
// remove_file, remove_folder, flush_file or flush_folder; replies its status.
void CmdFsCall(const Args& args)
{
    WinTreeFs fs;
    if (!OpenLayer(args, fs))
        return;
    const std::string path = RecordPath(args, 2);
    const std::wstring what = args.size() > 3 ? args[3] : L"";
    FsStatus (*call)(void*, FsRoot, std::string_view) = what == L"remove_file"     ? fs.fs.removeFile
                                                        : what == L"remove_folder" ? fs.fs.removeFolder
                                                        : what == L"flush_file"    ? fs.fs.flushFile
                                                        : what == L"flush_folder"  ? fs.fs.flushFolder
                                                        : what == L"can_replace"   ? fs.fs.canReplace
                                                                                   : nullptr;
    if (call == nullptr) {
        CloseWinTreeFs(fs);
        SendError(L"unknown call " + what);
        return;
    }
    const FsStatus status = call(fs.fs.context, FsRoot::Tree, path);
    CloseWinTreeFs(fs);
    Reply().Bool("ok", true).Str("status", StatusNames[static_cast<int>(status)]).Send();
}
