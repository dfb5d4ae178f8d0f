#include "stores/record_file.h"

#include <windows.h>

namespace {

// Reads until `size` bytes are in or the file ends; returns the count.
std::size_t ReadUpTo(HANDLE handle, char* to, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(handle, to + total, static_cast<DWORD>(size - total), &got, nullptr) ||
            got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

bool ReadRecordFile(const wchar_t* path, std::size_t cap, RecordFile& file)
{
    file = RecordFile{nullptr, 0};
    HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool read = false;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
        size.QuadPart >= 0 && static_cast<unsigned long long>(size.QuadPart) <= cap) {
        const std::size_t expected = static_cast<std::size_t>(size.QuadPart);
        // One byte more than the size is asked for: getting it means the
        // file grew while it was read.
        char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, expected + 1));
        if (bytes != nullptr) {
            read = ReadUpTo(handle, bytes, expected + 1) == expected;
            if (read)
                file = RecordFile{bytes, expected};
            else
                HeapFree(GetProcessHeap(), 0, bytes);
        }
    }
    CloseHandle(handle);
    return read;
}

void FreeRecordFile(RecordFile& file)
{
    if (file.bytes != nullptr)
        HeapFree(GetProcessHeap(), 0, file.bytes);
    file = RecordFile{nullptr, 0};
}
