#include "linux/ansi_text.h"

namespace {

// Code page 1252 is Latin-1 but for bytes 0x80 to 0x9F. The five bytes it
// leaves undefined come through as the control characters of the same
// number, as Windows converts them.
const char16_t Cp1252From80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::size_t DecodeCp1252(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity)
{
    if (size > capacity)
        return DoesNotFit;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        to[i] = byte >= 0x80 && byte < 0xA0 ? Cp1252From80[byte - 0x80] : byte;
    }
    return size;
}
