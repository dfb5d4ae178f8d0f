// The registry reads of the store lookup: a place of the store table
// (root, view, key) opened for reading, path values of the string types
// only, and the sub-keys of a key.
#ifndef KESHBAT_STORE_REGISTRY_H
#define KESHBAT_STORE_REGISTRY_H

#include <windows.h>

#include "stores/game_stores.h"
#include "text_io/path_compose.h"

// The key under `root` in `view`, opened for reading; nullptr when it
// cannot be. Close it with RegCloseKey.
HKEY OpenStoreKey(RegistryRoot root, RegistryView view, const wchar_t* key);

// Reads the value `name` of `key` as a path into `out`. Only REG_SZ and
// REG_EXPAND_SZ (expanded) count: a value of any other type, an empty one,
// or one that does not fit in PathBufferSize characters is skipped as if
// absent (false, `out` empty).
bool ReadPathValue(HKEY key, const wchar_t* name, wchar_t (&out)[PathBufferSize]);

// OpenStoreKey and ReadPathValue in one, for a place of ASCII names.
bool ReadPlacePath(RegistryRoot root, RegistryView view, const char* key, const char* name,
                   wchar_t (&out)[PathBufferSize]);

// Calls `visit` with every sub-key of `key` that opens, in the registry's
// order, until it returns true; returns whether one did. A sub-key whose
// name is too long for a registry name is passed over.
using SubKeyVisitor = bool (*)(HKEY subKey, void* context);
bool VisitSubKeys(HKEY key, RegistryView view, SubKeyVisitor visit, void* context);

#endif
