// Names of a tracked tree's files as the undo store's records hold them:
// relative to the tree, one backslash between parts, in UTF-8 made from
// the UTF-16 names of the file system. Every UTF-16 name has exactly one
// spelling, so two names are the same file name exactly when their bytes
// are equal, and records sort by plain byte order:
//   %XX     (capital hex) for a control character (below U+0020), DEL and
//           '%' itself, so that a record's tabs and line feeds are its own;
//   %uXXXX  (capital hex) for a surrogate with no partner, which UTF-8
//           cannot carry and NTFS allows;
//   everything else as UTF-8.
// The same escaping carries a script's file name, which is a single name.
#ifndef KESHBAT_TREE_PATH_H
#define KESHBAT_TREE_PATH_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// A UTF-16 code unit: wchar_t in the exe, char16_t where wchar_t is wider.
#ifdef _WIN32
using TreeChar = wchar_t;
#else
using TreeChar = char16_t;
#endif
static_assert(sizeof(TreeChar) == 2, "names are UTF-16");

// Bytes of record text one UTF-16 unit may need at most ("%uD800").
constexpr std::size_t RecordBytesPerUnit = 6;

constexpr std::size_t RecordTooLong = static_cast<std::size_t>(-1);

// A relative path (`isPath`: no empty part, no "." or "..", no '/' or ':',
// so that a record can never reach outside its tree) or a single name
// (`isPath` false: also no '\'), written as record text into `out`.
// Returns its length, or RecordTooLong when it breaks those rules, is
// empty, or does not fit `room` bytes. Nothing is terminated.
std::size_t EncodeTreeName(const TreeChar* name, std::size_t length, bool isPath, char* out,
                           std::size_t room);

// Whether `text` is record text that EncodeTreeName could have written:
// valid UTF-8, escapes only where needed, capital hex.
bool IsTreeName(std::string_view text, bool isPath);

// Turns record text back into UTF-16 units in `out`. Returns how many, or
// RecordTooLong when IsTreeName refuses it or it does not fit `room`
// units. Nothing is terminated.
std::size_t DecodeTreeName(std::string_view text, bool isPath, TreeChar* out, std::size_t room);

// The name of a tree's folder in the store: the hash of its full path
// (as Windows names it, "C:\Games\X-Wing Alliance"), with '/' read as '\',
// ASCII letters in capitals and trailing separators dropped, so that the
// spellings a registry value or a store record commonly differ by find the
// same store. Other letters count as written: folding them as NTFS does
// would need its table on both sides. Hashed as UTF-16LE. Writes
// HashHexLength digits to `out`.
void TreeStoreName(const TreeChar* treePath, std::size_t length, char* out);

#endif
