/*
 * Wraps the Win32 registry calls that the store lookup uses: opening a key under the current user
 * or the local machine in a chosen 32- or 64-bit view, reading one path value through
 * ReadInstallValue with environment variables expanded, and walking subkeys until a visitor
 * reports success. Each function closes the keys it opens, except the one OpenStoreKey returns,
 * which its caller must close.
 */
#include "stores/store_registry.h"

#include "stores/registry_value.h"
#include "text_io/utf8_path.h"

namespace {

REGSAM ViewFlag(RegistryView view)
{
    switch (view) {
    case RegistryView::Bits32:
        return KEY_WOW64_32KEY;
    case RegistryView::Bits64:
        return KEY_WOW64_64KEY;
    case RegistryView::Default:
        break;
    }
    // Default adds no flag, so the process's own view is used.
    return 0;
}

// The longest key name the registry allows, with its terminator.
constexpr DWORD KeyNameSize = 256;

} // namespace

HKEY OpenStoreKey(RegistryRoot root, RegistryView view, const wchar_t* key)
{
    HKEY opened;
    HKEY parent = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (RegOpenKeyExW(parent, key, 0, KEY_READ | ViewFlag(view), &opened) != ERROR_SUCCESS)
        return nullptr;
    return opened;
}

namespace {

bool ExpandEnvironment(const PathChar* value, PathChar (&out)[PathBufferSize], void*)
{
    // The count includes the terminator; a larger one means it did not fit.
    const DWORD needed = ExpandEnvironmentStringsW(value, out, PathBufferSize);
    // A result larger than PathBufferSize gives the size that expansion would need, so it counts
    // as failure.
    return needed != 0 && needed <= PathBufferSize;
}

} // namespace

bool ReadPathValue(HKEY key, const wchar_t* name, wchar_t (&out)[PathBufferSize])
{
    BYTE value[PathBufferSize * sizeof(wchar_t)];
    out[0] = L'\0';
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, value, &size);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return false;
    // Uses ExpandEnvironment as the expansion callback for the StoreRecord reading.
    const InstallValueReading record{ InstallValueUse::StoreRecord, nullptr, ExpandEnvironment,
                                      nullptr };
    return ReadInstallValue(record, type, value, size, out) == InstallValueStatus::Usable;
}

bool ReadPlacePath(RegistryRoot root, RegistryView view, const char* key, const char* name,
                   wchar_t (&out)[PathBufferSize])
{
    wchar_t wideKey[PathBufferSize];
    wchar_t wideName[PathBufferSize];
    out[0] = L'\0';
    if (!Utf8ToWide(key, wideKey) || !Utf8ToWide(name, wideName))
        return false;
    HKEY opened = OpenStoreKey(root, view, wideKey);
    if (opened == nullptr)
        return false;
    const bool read = ReadPathValue(opened, wideName, out);
    RegCloseKey(opened);
    return read;
}

bool VisitSubKeys(HKEY key, RegistryView view, SubKeyVisitor visit, void* context)
{
    for (DWORD index = 0;; ++index) {
        wchar_t name[KeyNameSize];
        DWORD length = KeyNameSize;
        const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr,
                                          nullptr);
        // A subkey name too long for the buffer is skipped, and the walk moves on to the next
        // index.
        if (status == ERROR_MORE_DATA)
            continue;
        // The end of the list, or any other error, ends the walk with false.
        if (status != ERROR_SUCCESS)
            return false;
        HKEY subKey;
        // A subkey that cannot be opened is skipped.
        if (RegOpenKeyExW(key, name, 0, KEY_READ | ViewFlag(view), &subKey) != ERROR_SUCCESS)
            continue;
        const bool done = visit(subKey, context);
        RegCloseKey(subKey);
        if (done)
            return true;
    }
}
