// Text bytes into UTF-16: the byte-order marks, UTF-8 and UTF-16 as text
// editors save them, and the ANSI code page through the system.
#ifndef KESHBAT_TEXT_DECODE_H
#define KESHBAT_TEXT_DECODE_H

#include <cstddef>

#include "text_io/path_char.h"

// The byte-order marks editors write at the start of a text.
inline constexpr char Utf8Mark[] = "\xEF\xBB\xBF";
inline constexpr char Utf16LeMark[] = "\xFF\xFE";
inline constexpr char Utf16BeMark[] = "\xFE\xFF";

enum class TextEncoding { Unmarked, Utf8, Utf16Le, Utf16Be };

struct ByteOrderMark {
    TextEncoding encoding;
    std::size_t length;  // the mark's bytes; 0 for Unmarked
};

// The mark `bytes` (the first `size` bytes of a text) begin with.
ByteOrderMark FindByteOrderMark(const char* bytes, std::size_t size);

// What a decoder returns for text whose characters do not fit its room.
inline constexpr std::size_t DoesNotFit = static_cast<std::size_t>(-1);

// Decodes `size` bytes into at most `capacity` UTF-16 units at `to`.
// Returns the number of units, or DoesNotFit. Every unit comes from at
// most three bytes. The ANSI code page is one of these, given by the Win32
// layer.
using TextDecoder = std::size_t (*)(const char* bytes, std::size_t size, PathChar* to,
                                    std::size_t capacity);

// UTF-8, with each byte that starts no valid sequence (a stray byte, an
// overlong form, a surrogate, beyond U+10FFFF) read as U+FFFD.
std::size_t DecodeUtf8(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity);

// UTF-16 code units into UTF-8, one unit at a time, as Linux names and
// Wine's registry files hold text: a surrogate pair becomes one character,
// and half a pair, which names none, U+FFFD.
class Utf16ToUtf8 {
public:
    // Puts the bytes that `unit` completes into `out`; returns how many.
    std::size_t Put(unsigned unit, char (&out)[6]);
    // The bytes of half a pair still waiting (U+FFFD), when the units end
    // or something else comes between.
    std::size_t Flush(char (&out)[6]);

private:
    unsigned pendingHigh_ = 0;
};

// True when `bytes` are valid UTF-8 holding at least one sequence of more
// than one byte: text that only UTF-8 explains. Plain ASCII is false.
bool IsMultiByteUtf8(const char* bytes, std::size_t size);

#endif
