#include "patch/startup_folder.h"

#include <windows.h>

#include <cwchar>

namespace {

// Empty when the start-up folder could not be read: names then stay
// relative to the working directory.
wchar_t StartupFolder[PathBufferSize];

// The working directory into `folder`; false when it does not fit.
bool ReadWorkingDirectory(wchar_t (&folder)[PathBufferSize])
{
    DWORD length = GetCurrentDirectoryW(PathBufferSize, folder);
    return length > 0 && length < PathBufferSize;
}

} // namespace

void RememberStartupFolder()
{
    if (!ReadWorkingDirectory(StartupFolder))
        StartupFolder[0] = L'\0';
}

const wchar_t* StartupFolderPath()
{
    return StartupFolder[0] != L'\0' ? StartupFolder : nullptr;
}

bool InStartupFolder(const wchar_t* name, wchar_t (&path)[PathBufferSize])
{
    std::wmemcpy(path, StartupFolder, PathBufferSize);
    std::size_t length = std::wcslen(path);
    if (length > 0 && path[length - 1] != L'\\' && !AppendToPath(path, L"\\"))
        return false;
    return AppendToPath(path, name);
}

bool ResolveFromStartupFolder(wchar_t (&path)[PathBufferSize])
{
    if (IsAbsolutePath(path) || StartupFolder[0] == L'\0')
        return true;

    // Placed by name, not through the working directory: a Run has moved
    // it to a patch folder, and the start-up folder may be gone since.
    wchar_t placed[PathBufferSize];
    if (!PlaceInFolder(StartupFolder, path, placed))
        return false;
    wchar_t full[PathBufferSize];
    DWORD length = GetFullPathNameW(placed, PathBufferSize, full, nullptr);
    if (length == 0 || length >= PathBufferSize)
        return false;
    std::wmemcpy(path, full, length + 1);
    return true;
}
