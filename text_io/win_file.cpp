/*
 * Wraps the Win32 calls that open, create, test and delete files by wide path, and adapts an open
 * handle to the core's ByteSource and ByteSink by passing the HANDLE itself as the context. The
 * reader returns 0 on any ReadFile failure, which the core takes as the end of the bytes. The
 * writer loops until every byte has gone or a write fails.
 */
#include "text_io/win_file.h"

namespace {

// Blocks are at most a few megabytes, so a single call's DWORD count
// always holds them; the loops only guard against short transfers.
std::size_t ReadFromFile(void* context, char* to, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(context), to, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return got;
}

bool WriteToFile(void* context, const char* from, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        // A write that moves no bytes counts as a failure, so the loop cannot spin without
        // progress.
        if (!WriteFile(static_cast<HANDLE>(context), from, static_cast<DWORD>(size), &written,
                       nullptr) || written == 0)
            return false;
        from += written;
        size -= written;
    }
    return true;
}

} // namespace

HANDLE OpenToRead(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateToWrite(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenToHold(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateProbe(const wchar_t* path)
{
    // With share mode 0 the open fails while any other handle to the file exists, and while this
    // handle is open nobody else can open it.
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

HANDLE OpenToIdentify(const wchar_t* path)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open a folder too.
    return CreateFileW(path, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsReadOnly(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    // A path whose attributes cannot be read, a missing one included, counts as not read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void RemoveFile(const wchar_t* path)
{
    DeleteFileW(path);
}

ByteSource FileSource(HANDLE file)
{
    return ByteSource{ ReadFromFile, file };
}

ByteSink FileSink(HANDLE file)
{
    return ByteSink{ WriteToFile, file };
}
