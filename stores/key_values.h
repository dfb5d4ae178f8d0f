// A reader for the text KeyValues format in which Steam writes
// libraryfolders.vdf and appmanifest_<id>.acf. It works over the bytes in
// place: every key and value it reports is a view into `text`, raw as
// written (escapes kept), so it needs no allocation.
//
// The format, as read here:
// - tokens are separated by spaces, tabs, CR and LF; `//` where a token
//   could start begins a comment that runs to the end of the line;
// - a token is `{`, `}`, a quoted string, or an unquoted run of bytes up to
//   the next separator or any of `"{}[]`; inside quotes a backslash and the
//   byte after it form a pair, so `\"` does not end the string, and a line
//   break (CR or LF) is not allowed;
// - an item is a key followed by a value, or by `{`, items and `}`;
//   a conditional `[...]` (one line) may follow a value or a block's key and
//   is skipped;
// - any number of items may stand at the top; empty text is well formed;
// - a UTF-8 byte order mark at the very start is skipped;
// - a control byte other than tab, CR and LF (NUL included), or DEL,
//   anywhere, makes the text malformed, as do an unterminated string or
//   conditional, a key with no value, unbalanced braces, and blocks nested
//   deeper than KeyValuesMaxDepth.
#ifndef KESHBAT_KEY_VALUES_H
#define KESHBAT_KEY_VALUES_H

#include <cstddef>
#include <string_view>

inline constexpr int KeyValuesMaxDepth = 8;

struct KeyValuesEntry {
    int depth;                                   // number of enclosing blocks
    std::string_view blocks[KeyValuesMaxDepth];  // their keys, outermost first, raw as written (escapes kept)
    std::string_view key;                        // raw
    std::string_view value;                      // raw
};

using KeyValuesVisitor = void (*)(const KeyValuesEntry& entry, void* context);

// Calls `visit` (which may be null, to check the text only) for every
// "key" "value" pair, in order, as soon as the pair has been read. Returns
// true only when the whole text is well formed; callers that must not act
// on a half-read file collect first and use the result only on true.
// Runs in time linear in the size of `text` and never reads outside it.
bool ReadKeyValues(std::string_view text, KeyValuesVisitor visit, void* context);

// Unescapes a raw string (\\ \" \n \t; any other backslash pair, and a
// lone backslash at the end, kept as written) into `out` (`size` bytes
// incl. the NUL). Returns false, with `out` empty (when `size` > 0), when
// it does not fit or when `raw` holds a NUL byte, which no path or name
// may contain.
bool UnescapeKeyValues(std::string_view raw, char* out, std::size_t size);

// ASCII case-insensitive comparison of a raw key with a name.
bool KeyValuesNameIs(std::string_view raw, std::string_view name);

#endif
