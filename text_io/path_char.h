// The character of every file name and path the program handles: a UTF-16
// code unit, so that a name reaches Windows exactly as the file system
// holds it. The wide Win32 calls take wchar_t, which is 16 bits on Windows;
// elsewhere wchar_t is 32 bits, so the portable core is built and tested
// there on char16_t, the same 16-bit unit.
#ifndef KESHBAT_PATH_CHAR_H
#define KESHBAT_PATH_CHAR_H

#include <string_view>

#ifdef _WIN32
using PathChar = wchar_t;
#define PATH_TEXT(text) L##text
#else
using PathChar = char16_t;
#define PATH_TEXT(text) u##text
#endif

static_assert(sizeof(PathChar) == 2, "paths are UTF-16");

using PathView = std::basic_string_view<PathChar>;

#endif
