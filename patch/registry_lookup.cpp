#include "patch/registry_lookup.h"

#include <windows.h>

#include "stores/registry_value.h"
#include "stores/store_lookup.h"
#include "text_io/ansi_text.h"

namespace {

// The games' installers are 32-bit programs, so on 64-bit Windows their
// keys live in the 32-bit view of the registry. That view is tried first;
// the default view second, for keys written by other means. For a 32-bit
// build on 32-bit Windows both are the same view.
const REGSAM RegistryViews[] = { KEY_WOW64_32KEY, 0 };

// Reads the game's "Install Path" from one view into `folder`. True when
// it holds a usable path. A value too large for the buffer is queried for
// its size only, and counts as too long whatever it holds.
bool ReadInstallPath(const wchar_t* subKey, REGSAM view, wchar_t (&folder)[PathBufferSize])
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    BYTE value[PathBufferSize * sizeof(wchar_t)];
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    LONG status = RegQueryValueExW(key, L"Install Path", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return false;
    const InstallValueReading gameKey{ InstallValueUse::GameKey, DecodeAnsi, nullptr, nullptr };
    return ReadInstallValue(gameKey, type, value, size, folder) == InstallValueStatus::Usable;
}

} // namespace

FolderLookup LookupInstallFolder(const GameEntry& game, wchar_t (&folder)[PathBufferSize])
{
    // A view whose key exists but holds no usable value is passed over
    // like one without the key: a stray key left in the 32-bit view must
    // not hide the game's value in the default view.
    bool found = false;
    for (REGSAM view : RegistryViews)
        if ((found = ReadInstallPath(game.store->installKey, view, folder)))
            break;
    if (!found) {
        // Only then the stores' records, whose folder already holds the
        // row's sub-folder: it is not added again.
        return FindStoreFolder(*game.store, folder) ? FolderFound : FolderMissing;
    }
    if (!AppendStoreSubFolder(folder, *game.store)) {
        folder[0] = L'\0';
        return FolderTooLong;
    }
    return FolderFound;
}
