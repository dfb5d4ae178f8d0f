// Reads Wine's text registry files (system.reg, user.reg) from bytes.
//
// The format, as Wine writes it:
//   WINE REGISTRY Version 2
//   ;; All keys relative to \\Machine
//   #arch=win64
//
//   [Software\\Wow6432Node\\Maker\\Game\\1.0] 1733900000
//   #time=1db4c2a5e8f0c12
//   "Install Path"="C:\\Games\\X\xe9"
//   @="default value"
//   "Flags"=dword:00000001
//   "Blob"=hex:01,02,03,\ (a backslash ends a line that goes on)
//     04,05
//   "Expand"=str(2):"%SystemRoot%"
// Key names use "\\" between their parts; names and strings escape
// backslash and quote with a backslash and write characters beyond ASCII
// as \x followed by one to four hex digits (a UTF-16 code unit).
//
// Keys, names and values are handed out as views, escapes unresolved;
// DecodeWineString and WineKeyNameIs resolve them on demand, so that keys
// nobody asked for cost one scan per line. Every line is checked, those of
// keys nobody asked for too: a file is well formed only when all are.
#ifndef KESHBAT_WINE_REGISTRY_H
#define KESHBAT_WINE_REGISTRY_H

#include <cstddef>
#include <string_view>

#include "text_io/byte_io.h"

enum class WineArch { Unknown, Win32, Win64 };

enum class WineValueKind {
    String, // "..." or str(N):"..."; `data` is the raw text between the quotes
    Dword,  // dword:XXXXXXXX; `data` is the hex digits
    Hex,    // hex: or hex(N):; `data` is the byte list, continuation lines included
};

struct WineRegistryValue {
    std::string_view key;  // raw key name, between '[' and ']'
    std::string_view name; // raw value name between the quotes; empty for '@'
    bool isDefault;        // written as @=
    WineValueKind kind;
    unsigned long type;    // registry type: 1 for a plain string, N of str(N) or
                           // hex(N), 3 for hex:, 4 for dword:
    std::string_view data;
    // False for a value whose line is longer than the streaming reader's
    // window, or whose hex lines hold more than WineHexKept bytes: `data`
    // then holds only its start. Always true when reading a whole text.
    bool whole;
};

// The bytes of a streamed file held at once: a line longer than this is
// checked piece by piece and its value handed out in part.
inline constexpr std::size_t WineRegistryWindow = 1u << 20;
// The text of a value's hex lines kept for the visitor.
inline constexpr std::size_t WineHexKept = 64u << 10;

struct WineRegistryVisitor {
    // Asked once per key line; only the values of keys it accepts are
    // checked and reported. Null: every key.
    bool (*wantKey)(std::string_view rawKey, void* context);
    void (*value)(const WineRegistryValue& value, void* context);
    void* context;
    // Called after the last line of each key that wantKey accepted, with
    // whether all its lines were well formed. Optional. A streamed file
    // reports values as it reads them: keep a key's only when it ends well.
    void (*keyEnd)(bool wellFormed, void* context) = nullptr;
};

struct WineRegistryResult {
    bool read;                // false: no "WINE REGISTRY Version 2" first line
    WineArch arch;            // from "#arch=" before the first key
    std::size_t keys;         // key lines, damaged ones included
    std::size_t damagedKeys;  // keys with a damaged line (their key line included)
    std::size_t damagedLine;  // the first damaged line, counted from 1; 0: none
    const char* damage;       // what is wrong with that line; "" when nothing
};

// Reads the whole text in one pass, so that time grows linearly with the
// size. A line that is not a value, comment, option, blank or key, a line
// with a NUL byte, a key line with no ']', a hex value whose continuation
// never comes, or a last line with no line feed (a truncated file) damages
// the file, and its key: a damaged key's values are never reported.
WineRegistryResult ReadWineRegistry(std::string_view text, const WineRegistryVisitor& visitor);

// The same over a file read as it comes, in memory that does not grow with
// it (one window of `window` bytes). Values are reported as their lines
// are read, so a damaged key's earlier values are reported too; keyEnd
// says which keys to keep. A line longer than the window is still checked
// whole; a key line of that length is damaged (no key name is), as is a
// value line whose name does not end within it.
WineRegistryResult ReadWineRegistry(const ByteSource& source, const WineRegistryVisitor& visitor,
                                    std::size_t window = WineRegistryWindow);

// Resolves the escapes of a raw name or string into UTF-8 (\x code units
// joined into surrogate pairs; a lone surrogate becomes U+FFFD) and
// terminates it. Returns the length without the NUL, or size_t(-1) when
// `size` is too small (out then holds an empty string if size > 0).
std::size_t DecodeWineString(std::string_view raw, char* out, std::size_t size);

// Whether the raw key name decodes to `key` ("Software\\Maker\\Game", one
// backslash between parts), ASCII letters compared without regard to case.
bool WineKeyNameIs(std::string_view rawKey, std::string_view key);

#endif
