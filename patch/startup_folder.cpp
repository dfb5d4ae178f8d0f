#include "patch/startup_folder.h"

#include <windows.h>

#include <cstring>

namespace {

// Empty when the start-up folder could not be read: names then stay
// relative to the working directory.
char StartupFolder[PathBufferSize];

} // namespace

void RememberStartupFolder()
{
    DWORD length = GetCurrentDirectoryA(sizeof StartupFolder, StartupFolder);
    if (length == 0 || length >= sizeof StartupFolder)
        StartupFolder[0] = '\0';
}

const wchar_t* StartupFolderPath()
{
    // The folder's name as the wide calls spell it.
    static wchar_t folder[PathBufferSize];
    if (StartupFolder[0] == '\0' ||
        !MultiByteToWideChar(CP_ACP, 0, StartupFolder, -1, folder, PathBufferSize))
        return nullptr;
    return folder;
}

bool InStartupFolder(const char* name, char (&path)[PathBufferSize])
{
    std::memcpy(path, StartupFolder, sizeof path);
    std::size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] != '\\' && !AppendToPath(path, "\\"))
        return false;
    return AppendToPath(path, name);
}

bool ResolveFromStartupFolder(char (&path)[PathBufferSize])
{
    if (IsAbsolutePath(path) || StartupFolder[0] == '\0')
        return true;

    // GetFullPathNameA resolves against the working directory, which a Run
    // may have moved: stand in the start-up folder for the call. There is
    // one thread, so nothing else sees the brief change.
    char current[PathBufferSize];
    DWORD currentLength = GetCurrentDirectoryA(sizeof current, current);
    bool moved = currentLength > 0 && currentLength < sizeof current &&
                 SetCurrentDirectoryA(StartupFolder);

    char full[PathBufferSize];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (moved)
        SetCurrentDirectoryA(current);

    if (length == 0 || length >= sizeof full)
        return false;
    std::memcpy(path, full, length + 1);
    return true;
}
