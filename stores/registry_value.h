// The "Install Path" rule: how the raw bytes of a registry value, of any
// type, become a path that KeshBat.exe uses. Both programs read values by
// it: the exe from the registry, keshbat from a prefix's system.reg.
#ifndef KESHBAT_REGISTRY_VALUE_H
#define KESHBAT_REGISTRY_VALUE_H

#include <cstddef>

#include "text_io/path_compose.h"
#include "text_io/text_decode.h"

// Registry value types, as the registry numbers them.
inline constexpr unsigned long RegistryString = 1;       // REG_SZ
inline constexpr unsigned long RegistryExpandString = 2; // REG_EXPAND_SZ
inline constexpr unsigned long RegistryMultiString = 7;  // REG_MULTI_SZ

// Whose value it is, which decides the types that count and expansion.
enum class InstallValueUse {
    // A game's own key: the string types as UTF-16, never expanded (the
    // installers wrote plain paths, and the exe has always read them so);
    // any other type as its bytes in the ANSI code page, within 260 bytes.
    GameKey,
    // A store's record (Steam's uninstall record, GOG's key): REG_SZ, and
    // REG_EXPAND_SZ with its %NAME% variables expanded; no other type.
    StoreRecord,
};

enum class InstallValueStatus {
    Usable,
    Empty,       // no path: empty, a NUL first, or only a pair of quotes
    TooLong,     // no room for the path and its terminator in 260 characters
    NotAString,  // a store record of a type that is no string
    NotExpanded, // the expansion failed: a variable not there, or too long
};

// Expands the %NAME% variables of the terminated `value` into `out`;
// false when a variable cannot be expanded or the result does not fit
// PathBufferSize characters with its terminator.
using ExpandVariables = bool (*)(const PathChar* value, PathChar (&out)[PathBufferSize],
                                 void* context);

struct InstallValueReading {
    InstallValueUse use;
    TextDecoder ansi;       // the ANSI code page, for game keys' other types
    ExpandVariables expand; // for store records' REG_EXPAND_SZ
    void* context;          // handed to `expand`
};

// The value of `type` whose `size` bytes (as stored, the string types in
// UTF-16 little-endian) start at `bytes`, as KeshBat.exe takes it:
// terminated at its first NUL, expanded (store records only), one pair of
// quotes around it removed, and bounded by 260 characters. The exe queries
// into a buffer of PathBufferSize characters: a value larger than that is
// too long whatever it holds, and `bytes` is then not read. On Usable,
// `path` holds the terminated path; else it is empty.
InstallValueStatus ReadInstallValue(const InstallValueReading& how, unsigned long type,
                                    const unsigned char* bytes, std::size_t size,
                                    PathChar (&path)[PathBufferSize]);

// The steps of ReadInstallValue, on their own.
//
// `value` holds the `size` bytes that the registry query copied into a
// PathBufferSize buffer that was zeroed beforehand. The path is the text up
// to the first NUL. A value stored without a terminator is accepted when it
// left room for one (the zeroed character after it ends the text); a value
// that fills the whole buffer with no NUL is rejected, as is an empty path,
// which names no installation. On success the buffer holds a terminated,
// non-empty path. Strings count in UTF-16 units, other types in bytes.
bool TerminateInstallPath(PathChar (&value)[PathBufferSize], unsigned long size);
bool TerminateInstallPath(char (&value)[PathBufferSize], unsigned long size);

// Some installers store the path in double quotes. No Windows path can
// hold a quote, so one pair around the whole path is removed; anything
// else is left as it is. Returns false when nothing is left.
bool UnquoteInstallPath(PathChar (&path)[PathBufferSize]);

#endif
