#include "runner/protected_folder.h"

#include <shellapi.h>

#include "patch/startup_folder.h"
#include "runner/file_identity.h"
#include "text_io/win_file.h"
#include "ui/message_box.h"

namespace {

// The folders asked about so far. Four buttons name at most four patch
// folders in a session unless the registry changes under it; past the
// table's size the oldest is forgotten and may be asked about again.
FileIdentity AskedFolders[8];
unsigned AskedCount;

// True the first time this folder is seen, which is then remembered. A
// folder that cannot be identified is always new.
bool FirstAskFor(const wchar_t* folder)
{
    FileIdentity identity;
    if (!IdentityOfPath(folder, identity))
        return true;
    const unsigned size = sizeof AskedFolders / sizeof AskedFolders[0];
    for (unsigned i = 0; i < AskedCount && i < size; ++i)
        if (SameFile(AskedFolders[i], identity))
            return false;
    AskedFolders[AskedCount++ % size] = identity;
    return true;
}

// Makes and removes a file of KeshBat's own. Only a refusal counts: any
// other failure (a full disk, the file held) is left for the run itself to
// meet. The exe's manifest asks for no elevation ("asInvoker"), so Windows
// does not virtualize the folder and the refusal is real. The name is
// always the same: in a folder that lets files be made but not removed,
// one probe is left, and reused, rather than one per Run.
bool CreationRefused()
{
    const wchar_t name[] = L"~keshbat-probe.tmp";
    HANDLE probe = CreateProbe(name);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(probe);
    RemoveFile(name);
    return false;
}

// True unless the token says the process runs with a limited token. A
// token that cannot be read counts as elevated: asking would not help.
bool Elevated()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return true;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return !read || elevation.TokenIsElevated != 0;
}

// A library of Windows' own, by its full path in the system folder: by its
// bare name it would be looked for in the exe's folder first, where anyone
// may put one. nullptr when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name)
{
    wchar_t path[PathBufferSize];
    UINT length = GetSystemDirectoryW(path, PathBufferSize);
    if (length == 0 || length >= PathBufferSize || !AppendToPath(path, L"\\") ||
        !AppendToPath(path, name))
        return nullptr;
    return LoadLibraryW(path);
}

// Starts this exe through the "runas" verb, which asks Windows for an
// administrator's token, in the start-up folder, where patch.ini is: a Run
// has made the patch folder the working directory. False when it did not
// start (the player declined, or no path for it). `dialog` owns Windows'
// question.
bool RestartAsAdministrator(HWND dialog)
{
    wchar_t exe[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    SHELLEXECUTEINFOW start = {};
    start.cbSize = sizeof start;
    // The call returns once the start is done: this process ends right after.
    start.fMask = SEE_MASK_NOASYNC;
    start.hwnd = dialog;
    start.lpVerb = L"runas";
    start.lpFile = exe;
    start.lpDirectory = StartupFolderPath();
    start.nShow = SW_SHOWNORMAL;
    // shell32 is loaded for this call only: imported, it would be loaded,
    // with the many libraries it needs, at every start of the program.
    // It stays loaded; this process ends right after.
    using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    if (shell == nullptr)
        return false;
    auto execute = reinterpret_cast<ShellExecuteExFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "ShellExecuteExW")));
    return execute != nullptr && execute(&start);
}

} // namespace

FolderChoice CheckPatchFolder(HWND dialog)
{
    // The token first: an elevated process leaves no probe file behind in
    // a folder that forbids removals.
    if (Elevated() || !CreationRefused() || !FirstAskFor(L"."))
        return FolderChoice::Run;
    switch (AskRestartAsAdministrator(dialog)) {
    case IDYES:
        return RestartAsAdministrator(dialog) ? FolderChoice::Exit : FolderChoice::Stop;
    case IDNO:
        return FolderChoice::Run;
    default:
        return FolderChoice::Stop;
    }
}
