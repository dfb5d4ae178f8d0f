#include "patch/registry_lookup.h"

#include <windows.h>

#include <cstring>

#include "patch/registry_value.h"

namespace {

// The games' installers are 32-bit programs, so on 64-bit Windows their
// keys live in the 32-bit view of the registry. That view is tried first;
// the default view second, for keys written by other means. For a 32-bit
// build on 32-bit Windows both are the same view.
const REGSAM RegistryViews[] = { KEY_WOW64_32KEY, 0 };

// Reads the game's "Install Path" from one view into the zeroed `folder`.
// True when it holds a usable path.
bool ReadInstallPath(const char* subKey, REGSAM view, char (&folder)[PathBufferSize])
{
    std::memset(folder, 0, sizeof folder);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof folder;
    LONG status = RegQueryValueExA(key, "Install Path", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && TerminateInstallPath(folder, size);
}

} // namespace

FolderLookup LookupInstallFolder(const GameEntry& game, char (&folder)[PathBufferSize])
{
    // A view whose key exists but holds no usable value is passed over
    // like one without the key: a stray key left in the 32-bit view must
    // not hide the game's value in the default view.
    bool found = false;
    for (REGSAM view : RegistryViews)
        if ((found = ReadInstallPath(game.registryKey, view, folder)))
            break;
    if (!found) {
        folder[0] = '\0';
        return FolderMissing;
    }
    if (!AppendToPath(folder, game.suffix)) {
        folder[0] = '\0';
        return FolderTooLong;
    }
    return FolderFound;
}
