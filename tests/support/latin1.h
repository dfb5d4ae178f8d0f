// Latin-1 for the unit tests and the fuzzers: every byte is the character
// of the same number. It widens ASCII test strings, and it stands in for
// the ANSI code page, which only Windows knows.
#ifndef KESHBAT_TESTS_LATIN1_H
#define KESHBAT_TESTS_LATIN1_H

#include <cstddef>
#include <string>
#include <string_view>

#include "text_io/text_decode.h"

inline std::u16string Latin1(std::string_view bytes)
{
    std::u16string text;
    for (char byte : bytes)
        text += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return text;
}

// A TextDecoder: the ANSI code page of the tests.
inline std::size_t DecodeLatin1(const char* bytes, std::size_t size, PathChar* to,
                                std::size_t capacity)
{
    if (size > capacity)
        return DoesNotFit;
    for (std::size_t i = 0; i < size; ++i)
        to[i] = static_cast<unsigned char>(bytes[i]);
    return size;
}

#endif
