#include "linux/wine_line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsHexListByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ',' ||
           c == ' ' || c == '\t';
}

#if defined(__SSE2__)
// Whether all 16 bytes at `p` are hex list bytes. SSE2 compares signed
// bytes: those from 0x80 up are negative and so fall outside every range.
bool IsHexListBlock(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    // Setting bit 0x20 lowers 'A'-'F' to 'a'-'f' and moves no other byte
    // into that range ('@' becomes '`', 'G' becomes 'g': both outside).
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    const __m128i separator = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    const __m128i good = _mm_or_si128(_mm_or_si128(digit, letter), separator);
    return _mm_movemask_epi8(good) == 0xFFFF;
}
#endif

} // namespace

std::size_t FindUnescaped(std::string_view text, std::size_t from, char closing)
{
    const char* const data = text.data();
    std::size_t at = from;
    while (at < text.size()) {
        const std::size_t index = FindByte(data + at, data + text.size(), closing) - data;
        if (index == text.size())
            return std::string_view::npos;
        std::size_t run = 0;
        while (index - run > from && data[index - run - 1] == '\\')
            ++run;
        if (run % 2 == 0)
            return index;
        at = index + 1;
    }
    return std::string_view::npos;
}

bool IsHexListText(std::string_view text)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if (text.size() >= 16) {
        for (; i + 16 <= text.size(); i += 16)
            if (!IsHexListBlock(text.data() + i))
                return false;
        // The rest as the last 16 bytes, some of them looked at twice.
        return i == text.size() || IsHexListBlock(text.data() + text.size() - 16);
    }
#endif
    for (; i < text.size(); ++i)
        if (!IsHexListByte(text[i]))
            return false;
    return true;
}
