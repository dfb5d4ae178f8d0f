// The byte scans the Wine registry reader checks every line with. A
// system.reg holds hundreds of thousands of short lines, nearly all plain,
// so these look at 16 bytes at once (SSE2, which every x86-64 has; other
// machines take the C library's memchr or one byte per step).
#ifndef KESHBAT_WINE_LINE_SCAN_H
#define KESHBAT_WINE_LINE_SCAN_H

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cstring>
#endif

// The first `byte` in [from, end), or `end` when there is none, looked
// for 16 bytes at a time. Inline: most lines end within a block or two,
// where a call to memchr would cost more than the search.
inline const char* FindByte(const char* from, const char* end, char byte)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted));
        if (mask != 0)
            return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; from < end; ++from)
        if (*from == byte)
            return from;
    return end;
#else
    const void* found = std::memchr(from, byte, end - from);
    return found ? static_cast<const char*>(found) : end;
#endif
}

// The index of the first `closing` at or after `from` that no backslash
// escapes; npos when there is none. A backslash escapes the byte after it,
// so a `closing` byte is escaped exactly when an odd run of backslashes
// stands before it (counted back no further than `from`): only the
// closing bytes are searched for, and backslashes are counted only behind
// them.
std::size_t FindUnescaped(std::string_view text, std::size_t from, char closing);

// Whether every byte is a hex digit, a comma, a space or a tab: the text
// of a hex: list.
bool IsHexListText(std::string_view text);

#endif
