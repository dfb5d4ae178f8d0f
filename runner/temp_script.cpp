#include "runner/temp_script.h"

#include "text_io/win_file.h"
#include "runner/file_identity.h"

namespace {

// Another KeshBat's tail in the same folder, in any step from its writing
// to its removal, keeps this one out: a mutex named after the folder's
// identity, so that every spelling of the folder meets the same one. The
// file's sharing keeps other programs out; the mutex also covers the
// moments of the handover below, when the sharing alone would not.
HANDLE LockThisFolder()
{
    FileIdentity folder;
    if (!IdentityOfPath(L".", folder))
        return nullptr;
    wchar_t name[64];
    wsprintfW(name, L"Local\\KeshBat-temp-script-%08lx-%08lx%08lx", folder.volume,
              folder.indexHigh, folder.indexLow);
    HANDLE lock = CreateMutexW(nullptr, FALSE, name);
    if (lock == nullptr)
        return nullptr;
    // Abandoned: a KeshBat ended while it held it; its file is a leftover.
    DWORD waited = WaitForSingleObject(lock, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return lock;
    CloseHandle(lock);
    return nullptr;
}

void Unlock(HANDLE lock)
{
    ReleaseMutex(lock);
    CloseHandle(lock);
}

// Trades the writing handle for a read-only hold on the same file. A hold
// sharing reading only cannot be opened beside a writer, so a bridge comes
// between: it reads, shares reading and writing (as a writer's neighbour
// must) but not deleting, so the name keeps the same file throughout.
// Between the writer's close and the hold's open only a writer sharing
// reading could get in; one still open then makes the hold fail, and one
// that changed the length is caught by the size. INVALID_HANDLE_VALUE when
// the hold cannot be had. `writer` is closed either way.
HANDLE HoldInsteadOf(HANDLE writer)
{
    LARGE_INTEGER written, held;
    HANDLE bridge = GetFileSizeEx(writer, &written) ? OpenToRead(TempScriptName)
                                                    : INVALID_HANDLE_VALUE;
    CloseHandle(writer);
    if (bridge == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    HANDLE hold = OpenToHold(TempScriptName);
    CloseHandle(bridge);
    if (hold != INVALID_HANDLE_VALUE &&
        !(GetFileSizeEx(hold, &held) && held.QuadPart == written.QuadPart)) {
        CloseHandle(hold);
        hold = INVALID_HANDLE_VALUE;
    }
    return hold;
}

} // namespace

bool IsTempScript(HANDLE script)
{
    FileIdentity selected, temp;
    return IdentityOfHandle(script, selected) && IdentityOfPath(TempScriptName, temp) &&
           SameFile(selected, temp);
}

bool WriteTempScript(ScriptReader& script, TempScript& temp)
{
    temp.lock = LockThisFolder();
    if (temp.lock == nullptr)
        return false;
    // A leftover marked read-only is refused as Windows refuses to write
    // it, also where the file system would let this process overwrite it
    // and then leave it behind, undeletable.
    HANDLE writer = IsReadOnly(TempScriptName) ? INVALID_HANDLE_VALUE
                                               : CreateToWrite(TempScriptName);
    if (writer == INVALID_HANDLE_VALUE) {
        Unlock(temp.lock);
        return false;
    }
    bool written = WriteTailScript(script, FileSink(writer));
    temp.hold = written ? HoldInsteadOf(writer) : INVALID_HANDLE_VALUE;
    if (!written)
        CloseHandle(writer);
    if (temp.hold != INVALID_HANDLE_VALUE)
        return true;
    // A half-written tail must never run later: the file is ours, remove it.
    RemoveFile(TempScriptName);
    Unlock(temp.lock);
    return false;
}

void RemoveTempScript(TempScript& temp)
{
    // Removed before the lock is let go: no other KeshBat can have made the
    // file anew in between.
    CloseHandle(temp.hold);
    RemoveFile(TempScriptName);
    Unlock(temp.lock);
}
