#include "runner/undo_fs.h"

#include "history/tree_path.h"

#include <cstring>

namespace {

// Units of a "\\?\" path: the longest the wide calls take.
constexpr std::size_t LongPathRoom = 32768;
// Bytes of one name as record text.
constexpr std::size_t NameRoom = MAX_PATH * RecordBytesPerUnit;
// The attributes a program may set on a file; FILE_ATTRIBUTE_NORMAL stands
// for none of them.
constexpr DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
constexpr DWORD KeptOut = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void* Allocate(std::size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void Release(void* memory)
{
    if (memory != nullptr)
        HeapFree(GetProcessHeap(), 0, memory);
}

FsStatus StatusOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FsStatus::NotFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return FsStatus::Exists;
    case ERROR_DIR_NOT_EMPTY:
        return FsStatus::NotEmpty;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return FsStatus::Held;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FsStatus::NoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return FsStatus::Denied;
    default:
        return FsStatus::Failed;
    }
}

FsStatus LastStatus()
{
    return StatusOf(GetLastError());
}

FsStatus Done(BOOL done)
{
    return done ? FsStatus::Ok : LastStatus();
}

// `root`'s full path, "\" and `path` decoded, into `out`. False for a path
// that is not record text or does not fit.
bool Compose(const WinTreeFs& fs, FsRoot root, std::string_view path, wchar_t* out)
{
    const wchar_t* base = root == FsRoot::Tree ? fs.tree : fs.store;
    std::size_t length = lstrlenW(base);
    CopyMemory(out, base, length * sizeof(wchar_t));
    if (!path.empty()) {
        out[length++] = L'\\';
        std::size_t units = DecodeTreeName(path, true, out + length, LongPathRoom - 1 - length);
        if (units == RecordTooLong)
            return false;
        length += units;
    }
    out[length] = L'\0';
    return true;
}

WinTreeFs& Of(void* context)
{
    return *static_cast<WinTreeFs*>(context);
}

// The first scratch path for `path`, or nullptr when it cannot be named.
const wchar_t* PathOf(void* context, FsRoot root, std::string_view path, int which = 0)
{
    WinTreeFs& fs = Of(context);
    return Compose(fs, root, path, fs.scratch[which]) ? fs.scratch[which] : nullptr;
}

// Clears the attributes that keep a program from replacing or removing
// a file; a file that is not there is left to the call that follows.
void LetReplace(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & KeptOut))
        SetFileAttributesW(path, (attributes & SettableAttributes & ~KeptOut) | FILE_ATTRIBUTE_NORMAL);
}

// After a call refused with access denied: clears what keeps the file
// out and says whether to try once more. Each try costs a look-up of the
// name, which Wine pays with a scan of the folder when the name is new,
// so the common case tries the call alone.
bool LetReplaceAfter(const wchar_t* path)
{
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    LetReplace(path);
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

struct ListBuffers {
    wchar_t path[LongPathRoom];
    char name[NameRoom];
    alignas(8) unsigned char entries[64 * 1024];
};

// One folder's entries with their file index, from the folder's handle:
// the listing gives what FindFirstFile gives and the identity too, with
// no file opened. The volume serial is asked for at the root only (a look
// lists the root first), and every entry below takes it: under Wine the
// question costs more than the listing of a folder of a hundred files. A
// volume mounted inside the tree is seen as the root's; its files keep
// their own index.
FsStatus List(void* context, FsRoot root, std::string_view folder, const FsListVisitor& visitor)
{
    // Kept from one folder to the next: a look lists every folder of the tree.
    void*& listing = Of(context).listing;
    if (listing == nullptr && (listing = Allocate(sizeof(ListBuffers))) == nullptr)
        return FsStatus::Failed;
    ListBuffers* buffers = static_cast<ListBuffers*>(listing);
    FsStatus status = FsStatus::BadName;
    if (Compose(Of(context), root, folder, buffers->path)) {
        HANDLE handle = CreateFileW(buffers->path, FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        DWORD& volume = Of(context).volume[root == FsRoot::Tree];
        BY_HANDLE_FILE_INFORMATION self;
        bool asked = true;
        if (handle != INVALID_HANDLE_VALUE && (folder.empty() || volume == 0) &&
            (asked = GetFileInformationByHandle(handle, &self)))
            volume = self.dwVolumeSerialNumber;
        if (handle == INVALID_HANDLE_VALUE || !asked) {
            status = LastStatus();
        } else {
            status = FsStatus::Ok;
            while (status == FsStatus::Ok &&
                   GetFileInformationByHandleEx(handle, FileIdBothDirectoryInfo, buffers->entries,
                                                sizeof buffers->entries)) {
                const unsigned char* at = buffers->entries;
                for (;;) {
                    const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
                    std::size_t units = info->FileNameLength / sizeof(wchar_t);
                    const wchar_t* name = info->FileName;
                    bool dots = (units == 1 && name[0] == L'.') ||
                                (units == 2 && name[0] == L'.' && name[1] == L'.');
                    if (!dots) {
                        std::size_t bytes = EncodeTreeName(name, units, false, buffers->name, NameRoom);
                        if (bytes == RecordTooLong) {
                            status = FsStatus::BadName;
                            break;
                        }
                        FsEntry entry;
                        entry.name = std::string_view(buffers->name, bytes);
                        entry.isFolder = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                        entry.size = entry.isFolder ? 0 : static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
                        entry.time = static_cast<std::uint64_t>(info->LastWriteTime.QuadPart);
                        entry.attributes = info->FileAttributes;
                        entry.sparse = !entry.isFolder && info->AllocationSize.QuadPart < info->EndOfFile.QuadPart;
                        entry.identity.volume = volume;
                        entry.identity.index = static_cast<std::uint64_t>(info->FileId.QuadPart);
                        if (!visitor.entry(entry, visitor.context)) {
                            status = FsStatus::Stopped;
                            break;
                        }
                    }
                    if (info->NextEntryOffset == 0)
                        break;
                    at += info->NextEntryOffset;
                }
            }
            if (status == FsStatus::Ok && GetLastError() != ERROR_NO_MORE_FILES)
                status = LastStatus();
        }
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    return status;
}

// Opens an existing file or folder sharing everything, so that the
// engine's reads and attribute changes keep no other program out.
FsStatus OpenShared(void* context, FsRoot root, std::string_view path, DWORD access, DWORD flags,
                    HANDLE& handle)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    handle = CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? LastStatus() : FsStatus::Ok;
}

FsStatus OpenRead(void* context, FsRoot root, std::string_view path, FsFile* file)
{
    HANDLE handle;
    FsStatus status = OpenShared(context, root, path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, handle);
    if (status == FsStatus::Ok)
        *file = handle;
    return status;
}

FsStatus Read(void*, FsFile file, char* to, std::size_t size, std::size_t* got)
{
    DWORD read = 0;
    DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(static_cast<HANDLE>(file), to, wanted, &read, nullptr))
        return LastStatus();
    *got = read;
    return FsStatus::Ok;
}

void CloseRead(void*, FsFile file)
{
    CloseHandle(static_cast<HANDLE>(file));
}

FsStatus Create(void* context, FsRoot root, std::string_view path, FsFile* file)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    // Tried first as it is: the engine writes only names beside their
    // final ones, which are seldom there and never read-only but by hand.
    HANDLE handle;
    for (int tries = 0;; ++tries) {
        handle = CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle != INVALID_HANDLE_VALUE || tries || !LetReplaceAfter(name))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return LastStatus();
    *file = handle;
    return FsStatus::Ok;
}

FsStatus WriteAll(HANDLE file, const char* from, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(file, from, chunk, &written, nullptr))
            return LastStatus();
        if (written == 0)
            return FsStatus::Failed;
        from += written;
        size -= written;
    }
    return FsStatus::Ok;
}

FsStatus Write(void*, FsFile file, const char* from, std::size_t size)
{
    return WriteAll(static_cast<HANDLE>(file), from, size);
}

// Wine sets the room aside with fallocate, which keeps ext4 from writing
// the whole file out when it is renamed over another.
FsStatus Reserve(void*, FsFile file, std::uint64_t size)
{
    FILE_ALLOCATION_INFO room;
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    return Done(SetFileInformationByHandle(static_cast<HANDLE>(file), FileAllocationInfo, &room, sizeof room));
}

FsStatus Flush(void*, FsFile file)
{
    return Done(FlushFileBuffers(static_cast<HANDLE>(file)));
}

FsStatus CloseWrite(void*, FsFile file, bool flush)
{
    HANDLE handle = static_cast<HANDLE>(file);
    FsStatus status = flush ? Done(FlushFileBuffers(handle)) : FsStatus::Ok;
    if (!CloseHandle(handle) && status == FsStatus::Ok)
        status = LastStatus();
    return status;
}

// One call for both: the time and the attributes of the file as it is put back.
FsStatus Stamp(void*, FsFile file, std::uint64_t time, std::uint32_t attributes)
{
    FILE_BASIC_INFO info{};
    info.LastWriteTime.QuadPart = static_cast<LONGLONG>(time);
    info.FileAttributes = attributes & SettableAttributes;
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return Done(SetFileInformationByHandle(static_cast<HANDLE>(file), FileBasicInfo, &info, sizeof info));
}

// The target as an NT path ("\??\" for "\\?\"), which the call takes
// as it is, in the listing's buffers, which are large enough for it.
FsStatus RenameOpen(void* context, FsFile file, FsRoot root, std::string_view to)
{
    WinTreeFs& fs = Of(context);
    if (fs.listing == nullptr && (fs.listing = Allocate(sizeof(ListBuffers))) == nullptr)
        return FsStatus::Failed;
    static_assert(sizeof(ListBuffers) >= sizeof(FILE_RENAME_INFO) + LongPathRoom * sizeof(wchar_t));
    auto* info = static_cast<FILE_RENAME_INFO*>(fs.listing);
    if (!Compose(fs, root, to, info->FileName))
        return FsStatus::BadName;
    info->FileName[1] = L'?';
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = lstrlenW(info->FileName) * sizeof(wchar_t);
    const DWORD size = sizeof(FILE_RENAME_INFO) + info->FileNameLength;
    for (int tries = 0;; ++tries) {
        if (SetFileInformationByHandle(static_cast<HANDLE>(file), FileRenameInfo, info, size))
            return FsStatus::Ok;
        if (tries || !LetReplaceAfter(PathOf(context, root, to)))
            return LastStatus();
    }
}

FsStatus WriteAt(void* context, FsRoot root, std::string_view path, std::uint64_t offset,
                 const char* from, std::size_t size, bool flush)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    HANDLE handle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastStatus();
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    FsStatus status = Done(SetFilePointerEx(handle, at, nullptr, FILE_BEGIN));
    if (status == FsStatus::Ok)
        status = WriteAll(handle, from, size);
    if (status == FsStatus::Ok && flush)
        status = Done(FlushFileBuffers(handle));
    CloseHandle(handle);
    return status;
}

FsStatus Rename(void* context, FsRoot root, std::string_view from, std::string_view to)
{
    const wchar_t* source = PathOf(context, root, from, 0);
    const wchar_t* target = PathOf(context, root, to, 1);
    if (source == nullptr || target == nullptr)
        return FsStatus::BadName;
    // Only the store's records and folders are renamed by name: a few a run.
    LetReplace(target);
    return Done(MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING));
}

bool SameText(const wchar_t* a, const wchar_t* b, std::size_t length)
{
    return std::memcmp(a, b, length * sizeof(wchar_t)) == 0;
}

// Whether `handle`, opened by `name`, is the entry of that name itself.
// Under Wine 8 a Unix link is no entry of its own: a handle opened by its
// name is what it leads to, FILE_FLAG_OPEN_REPARSE_POINT or not, and
// DeleteFileW, RemoveDirectoryW, a disposition or FILE_FLAG_DELETE_ON_CLOSE
// on it remove that (a folder as soon as it is empty, wherever it lies);
// a rename moves it. Nothing removes the link itself. What tells is the
// handle's final path, which Wine makes from the Unix path with every link
// resolved: it is then not the final path of the folder holding `name`
// and the name. (Windows opens a link itself, whose final path is its own.)
bool IsItself(WinTreeFs& fs, HANDLE handle, wchar_t* name)
{
    const DWORD normal = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    wchar_t* final = fs.scratch[1];
    DWORD length = GetFinalPathNameByHandleW(handle, final, LongPathRoom, normal);
    // Wine names every file, one outside its drives under "\\?\unix": only
    // Windows fails here, on file systems that keep no names to give.
    if (length == 0)
        return true;
    if (length >= LongPathRoom)
        return false;
    const std::size_t named = lstrlenW(name);
    if (length == named && SameText(final, name, length))
        return true;
    // Another spelling (a short name, a folder on the way that is a link):
    // the same name in the same folder is the entry itself.
    std::size_t cut = named, finalCut = length;
    while (cut > 0 && name[cut - 1] != L'\\')
        --cut;
    while (finalCut > 0 && final[finalCut - 1] != L'\\')
        --finalCut;
    if (cut == 0 || named - cut != length - finalCut || !SameText(final + finalCut, name + cut, named - cut))
        return false;
    name[cut - 1] = L'\0';
    HANDLE folder = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    name[cut - 1] = L'\\';
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    // Into the room past the final path's folder, compared with it.
    length = GetFinalPathNameByHandleW(folder, final + finalCut, LongPathRoom - finalCut, normal);
    CloseHandle(folder);
    return length == finalCut - 1 && SameText(final, final + finalCut, length);
}

// Removes a file or an empty folder (`flags` FILE_FLAG_BACKUP_SEMANTICS)
// through one handle, so that what is checked is what goes: Link, and
// nothing changed, when the name is a Unix link under Wine (IsItself).
FsStatus Remove(void* context, FsRoot root, std::string_view path, DWORD flags)
{
    WinTreeFs& fs = Of(context);
    wchar_t* name = fs.scratch[0];
    if (!Compose(fs, root, path, name))
        return FsStatus::BadName;
    HANDLE handle = CreateFileW(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastStatus();
    FsStatus status = FsStatus::Link;
    if (IsItself(fs, handle, name)) {
        FILE_DISPOSITION_INFO gone;
        gone.DeleteFile = TRUE;
        // A read-only file refuses deletion until its attribute is
        // cleared, as does a read-only folder on some file systems.
        for (int tries = 0;; ++tries) {
            status = Done(SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone));
            if (status == FsStatus::Ok || tries || !LetReplaceAfter(name))
                break;
        }
    }
    CloseHandle(handle);
    return status;
}

FsStatus RemoveFile(void* context, FsRoot root, std::string_view path)
{
    return Remove(context, root, path, 0);
}

FsStatus MakeOneFolder(const wchar_t* name)
{
    if (CreateDirectoryW(name, nullptr))
        return FsStatus::Ok;
    return LastStatus();
}

FsStatus MakeFolder(void* context, FsRoot root, std::string_view path)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    if (!path.empty())
        return MakeOneFolder(name);
    // The root, with every folder above it that is missing: each separator
    // past the "\\?\X:\" start ends one.
    wchar_t* path0 = Of(context).scratch[0];
    for (std::size_t i = 7; path0[i] != L'\0'; ++i) {
        if (path0[i] != L'\\')
            continue;
        path0[i] = L'\0';
        MakeOneFolder(path0);
        path0[i] = L'\\';
    }
    return MakeOneFolder(path0);
}

// A link to a folder goes as a link where Windows opens one (a junction, a
// symbolic link); a Unix link under Wine 8 stays, Link (IsItself).
FsStatus RemoveFolder(void* context, FsRoot root, std::string_view path)
{
    return Remove(context, root, path, FILE_FLAG_BACKUP_SEMANTICS);
}

FsStatus SetAttributes(void* context, FsRoot root, std::string_view path, std::uint32_t attributes)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    DWORD now = GetFileAttributesW(name);
    if (now == INVALID_FILE_ATTRIBUTES)
        return LastStatus();
    const DWORD restored = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    DWORD wanted = ((now & ~restored) | (attributes & restored)) & SettableAttributes;
    return Done(SetFileAttributesW(name, wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted));
}

FsStatus CanReplace(void* context, FsRoot root, std::string_view path)
{
    // Asking for the right to delete, sharing everything, fails only when
    // another program keeps deletion out: a running game's files do.
    HANDLE handle;
    FsStatus status = OpenShared(context, root, path, DELETE,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, handle);
    if (status == FsStatus::Ok) {
        // A Unix link under Wine cannot be removed or replaced as a name:
        // said before the undo begins, not in the middle of it.
        if (!IsItself(Of(context), handle, Of(context).scratch[0]))
            status = FsStatus::Link;
        CloseHandle(handle);
        return status;
    }
    // A read-only file refuses the right to delete; its attribute is
    // cleared before it is replaced.
    DWORD attributes = GetFileAttributesW(Of(context).scratch[0]);
    if (status == FsStatus::Denied && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY))
        return FsStatus::Ok;
    return status;
}

FsStatus FreeSpace(void* context, FsRoot root, std::uint64_t* bytes)
{
    // The root may not be there yet; its drive is, and tells the disk.
    wchar_t* path = Of(context).scratch[0];
    if (!Compose(Of(context), root, std::string_view(), path))
        return FsStatus::BadName;
    const wchar_t* asked = path;
    wchar_t drive[4] = { path[4], L':', L'\\', L'\0' };
    if (path[4] != L'\0' && path[5] == L':')
        asked = drive;
    ULARGE_INTEGER free;
    if (!GetDiskFreeSpaceExW(asked, &free, nullptr, nullptr))
        return LastStatus();
    *bytes = free.QuadPart;
    return FsStatus::Ok;
}

// A write handle, which FlushFileBuffers needs; a read-only file takes
// none, so its attribute is cleared for the flush and put back after.
FsStatus FlushFile(void* context, FsRoot root, std::string_view path)
{
    const wchar_t* name = PathOf(context, root, path);
    if (name == nullptr)
        return FsStatus::BadName;
    DWORD kept = 0;
    FsStatus status = FsStatus::Ok;
    HANDLE handle;
    for (;;) {
        handle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            break;
        status = LastStatus();
        if (kept != 0 || status != FsStatus::Denied)
            break;
        kept = GetFileAttributesW(name);
        if (kept == INVALID_FILE_ATTRIBUTES || !(kept & FILE_ATTRIBUTE_READONLY)) {
            kept = 0;
            break;
        }
        LetReplace(name);
    }
    if (handle != INVALID_HANDLE_VALUE) {
        status = Done(FlushFileBuffers(handle));
        CloseHandle(handle);
    }
    if (kept != 0 && !SetFileAttributesW(name, kept & SettableAttributes) && status == FsStatus::Ok)
        status = LastStatus();
    return status;
}

// A folder opened for writing takes FlushFileBuffers: NTFS writes its
// names, and Wine 8 calls fsync on the Unix folder (measured; opened for
// reading, or for listing, Wine refuses the flush with access denied).
// A file system that cannot flush a folder refuses: it keeps names as it
// keeps them, and nothing more can be done here.
FsStatus FlushFolder(void* context, FsRoot root, std::string_view folder)
{
    HANDLE handle;
    FsStatus status = OpenShared(context, root, folder, GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, handle);
    if (status != FsStatus::Ok)
        return status;
    if (!FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_PARAMETER &&
            error != ERROR_NOT_SUPPORTED && error != ERROR_ACCESS_DENIED)
            status = StatusOf(error);
    }
    CloseHandle(handle);
    return status;
}

// The store's lock: one byte past the holder's text, so that reading the
// text never meets the lock. Wine's server takes it with a Unix lock of
// its own, which keshbat's open-file-description lock meets both ways
// (measured under Wine 8: LockFileEx then fails with
// ERROR_LOCK_VIOLATION, keshbat's lock with EAGAIN), and lets it go when
// the process ends, killed or not.
OVERLAPPED LockedByte()
{
    static_assert(StoreLockOffset <= 0xFFFFFFFF, "the lock's offset takes one DWORD");
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(StoreLockOffset);
    return at;
}

FsStatus Lock(void* context, std::string_view path, FsFile* lock, char* holder, std::size_t room,
              std::size_t* got)
{
    *got = 0;
    const wchar_t* name = PathOf(context, FsRoot::Store, path);
    if (name == nullptr)
        return FsStatus::BadName;
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastStatus();
    OVERLAPPED at = LockedByte();
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        wchar_t wide[40];
        char text[40];
        const int length = wsprintfW(wide, L"KeshBat.exe, process %lu", GetCurrentProcessId());
        for (int i = 0; i < length; ++i)
            text[i] = static_cast<char>(wide[i]);
        // The text only tells the player who holds the lock: the lock
        // holds without it, so a full disk keeps no undo out.
        if (WriteAll(handle, text, length) == FsStatus::Ok)
            SetEndOfFile(handle);
        *lock = handle;
        return FsStatus::Ok;
    }
    // ERROR_LOCK_VIOLATION, which is Held.
    FsStatus status = LastStatus();
    DWORD read = 0;
    if (status == FsStatus::Held &&
        ReadFile(handle, holder, static_cast<DWORD>(room < StoreLockOffset ? room : StoreLockOffset), &read,
                 nullptr))
        *got = read;
    CloseHandle(handle);
    return status;
}

void Unlock(void*, FsFile lock)
{
    OVERLAPPED at = LockedByte();
    UnlockFileEx(static_cast<HANDLE>(lock), 0, 1, 0, &at);
    CloseHandle(static_cast<HANDLE>(lock));
}

// "\\?\" and the full path of `path`, with no separator at its end, in a
// new buffer; nullptr when it cannot be made. The prefix takes paths past
// MAX_PATH, and names exactly as given: no dots, no '/' are read in them,
// so GetFullPathName reads them first.
wchar_t* LongFullPath(const wchar_t* path)
{
    wchar_t* full = static_cast<wchar_t*>(Allocate(LongPathRoom * sizeof(wchar_t)));
    if (full == nullptr)
        return nullptr;
    const std::size_t front = 7;  // room for "\\?\UNC"
    DWORD length = GetFullPathNameW(path, LongPathRoom - front, full + front, nullptr);
    if (length == 0 || length >= LongPathRoom - front) {
        Release(full);
        return nullptr;
    }
    wchar_t* start = full + front;
    if (start[0] == L'\\' && start[1] == L'\\') {
        if (start[2] != L'?' && start[2] != L'.') {
            // "\\server\share" becomes "\\?\UNC\server\share".
            start -= 6;
            CopyMemory(start, L"\\\\?\\UNC", 7 * sizeof(wchar_t));
            length += 6;
        }
    } else {
        start -= 4;
        CopyMemory(start, L"\\\\?\\", 4 * sizeof(wchar_t));
        length += 4;
    }
    while (length > 4 && start[length - 1] == L'\\')
        --length;
    MoveMemory(full, start, length * sizeof(wchar_t));
    full[length] = L'\0';
    return full;
}

} // namespace

bool FindUndoRoot(wchar_t* root, std::size_t room)
{
    const wchar_t tail[] = L"\\KeshBat\\undo";
    const std::size_t tailLength = sizeof tail / sizeof tail[0] - 1;
    if (room <= tailLength)
        return false;
    DWORD length = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>((room - tailLength - 1) * sizeof(wchar_t));
        if (RegQueryValueExW(key, L"Local AppData", nullptr, &type, reinterpret_cast<BYTE*>(root),
                             &bytes) == ERROR_SUCCESS && type == REG_SZ &&
            bytes >= 2 * sizeof(wchar_t)) {
            length = bytes / sizeof(wchar_t);
            root[length] = L'\0';
            length = lstrlenW(root);
        }
        RegCloseKey(key);
    }
    if (length == 0) {
        length = GetEnvironmentVariableW(L"LOCALAPPDATA", root, static_cast<DWORD>(room - tailLength));
        if (length >= room - tailLength)
            length = 0;
    }
    if (length == 0)
        return false;
    while (length > 0 && (root[length - 1] == L'\\' || root[length - 1] == L'/'))
        --length;
    CopyMemory(root + length, tail, (tailLength + 1) * sizeof(wchar_t));
    return true;
}

bool OpenWinTreeFs(WinTreeFs& fs, const wchar_t* treePath, const wchar_t* storeRoot)
{
    fs = WinTreeFs{};
    fs.fs.context = &fs;
    fs.fs.volumeFromRecords = false;
    fs.fs.list = List;
    fs.fs.openRead = OpenRead;
    fs.fs.read = Read;
    fs.fs.closeRead = CloseRead;
    fs.fs.create = Create;
    fs.fs.write = Write;
    fs.fs.flush = Flush;
    fs.fs.closeWrite = CloseWrite;
    fs.fs.stamp = Stamp;
    fs.fs.renameOpen = RenameOpen;
    fs.fs.writeAt = WriteAt;
    fs.fs.rename = Rename;
    fs.fs.removeFile = RemoveFile;
    fs.fs.makeFolder = MakeFolder;
    fs.fs.removeFolder = RemoveFolder;
    fs.fs.setAttributes = SetAttributes;
    fs.fs.canReplace = CanReplace;
    fs.fs.freeSpace = FreeSpace;
    fs.fs.flushFile = FlushFile;
    fs.fs.reserve = Reserve;
    fs.fs.flushFolder = FlushFolder;
    fs.fs.lock = Lock;
    fs.fs.unlock = Unlock;
    fs.tree = LongFullPath(treePath);
    fs.store = LongFullPath(storeRoot);
    for (wchar_t*& scratch : fs.scratch)
        scratch = static_cast<wchar_t*>(Allocate(LongPathRoom * sizeof(wchar_t)));
    if (fs.tree && fs.store && fs.scratch[0] && fs.scratch[1])
        return true;
    CloseWinTreeFs(fs);
    return false;
}

void CloseWinTreeFs(WinTreeFs& fs)
{
    Release(fs.tree);
    Release(fs.store);
    Release(fs.listing);
    fs.listing = nullptr;
    for (wchar_t*& scratch : fs.scratch)
        Release(scratch);
    fs.tree = fs.store = fs.scratch[0] = fs.scratch[1] = nullptr;
}
