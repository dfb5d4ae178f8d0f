/*
 * Recognizes byte-order marks and converts between UTF-8 and UTF-16, with all UTF-8 reading going
 * through one strict sequence check. DecodeUtf8 turns each byte where that check fails into U+FFFD
 * and moves on by one byte, while IsMultiByteUtf8 rejects the whole text at the first failure.
 * Utf16ToUtf8 holds one high surrogate between calls, so units must reach Put in order and Flush
 * must follow the last one.
 */
#include "text_io/text_decode.h"

#include <cstring>

namespace {

const char32_t Replacement = 0xFFFD;

bool StartsWith(const char* bytes, std::size_t size, const char* mark)
{
    const std::size_t length = std::strlen(mark);
    // The length check keeps memcmp within the given bytes, so a text shorter than the mark never
    // matches.
    return size >= length && std::memcmp(bytes, mark, length) == 0;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The valid UTF-8 sequence at the start of [from, from + size): its length
// and code point, or 0 when none starts there.
std::size_t Utf8Sequence(const unsigned char* from, std::size_t size, char32_t& codePoint)
{
    const unsigned char lead = from[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    char32_t lowest;
    // Leads 0xC0 and 0xC1 are refused here because they can only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(from[i]))
            return 0;
        codePoint = (codePoint << 6) | (from[i] & 0x3F);
    }
    // This catches overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0,
    // which is below lowest 0x800.
    if (codePoint < lowest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

ByteOrderMark FindByteOrderMark(const char* bytes, std::size_t size)
{
    if (StartsWith(bytes, size, Utf8Mark))
        return { TextEncoding::Utf8, sizeof Utf8Mark - 1 };
    if (StartsWith(bytes, size, Utf16LeMark))
        return { TextEncoding::Utf16Le, sizeof Utf16LeMark - 1 };
    if (StartsWith(bytes, size, Utf16BeMark))
        return { TextEncoding::Utf16Be, sizeof Utf16BeMark - 1 };
    return { TextEncoding::Unmarked, 0 };
}

std::size_t DecodeUtf8(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity)
{
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t units = 0;
    for (std::size_t i = 0; i < size;) {
        char32_t codePoint;
        std::size_t length = Utf8Sequence(from + i, size - i, codePoint);
        // One invalid byte gives one U+FFFD and decoding resumes after it, so C3 41 gives U+FFFD
        // and then 'A'.
        if (length == 0) {
            codePoint = Replacement;
            length = 1;
        }
        i += length;
        const std::size_t needed = codePoint > 0xFFFF ? 2 : 1;
        // The room is checked before writing, so a surrogate pair is never split at the end of
        // `to`.
        if (needed > capacity - units)
            return DoesNotFit;
        if (needed == 2) {
            // U+1F600 less 0x10000 is 0xF600, which gives high D83D and low DE00.
            codePoint -= 0x10000;
            to[units++] = static_cast<PathChar>(0xD800 + (codePoint >> 10));
            to[units++] = static_cast<PathChar>(0xDC00 + (codePoint & 0x3FF));
        } else {
            to[units++] = static_cast<PathChar>(codePoint);
        }
    }
    return units;
}

namespace {

std::size_t EncodeUtf8(char32_t codePoint, char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    static const unsigned char Lead[] = { 0, 0xC0, 0xE0, 0xF0 };
    // U+00E9 has tail 1, so the lead is C0|03 = C3 and the next byte is 80|29 = A9.
    const int tail = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
    out[0] = static_cast<char>(Lead[tail] | (codePoint >> (6 * tail)));
    for (int i = 1; i <= tail; ++i)
        out[i] = static_cast<char>(0x80 | ((codePoint >> (6 * (tail - i))) & 0x3F));
    return static_cast<std::size_t>(tail) + 1;
}

} // namespace

std::size_t Utf16ToUtf8::Put(unsigned unit, char (&out)[6])
{
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low && pendingHigh_ != 0) {
        const char32_t codePoint = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00);
        pendingHigh_ = 0;
        return EncodeUtf8(codePoint, out);
    }
    // Any other unit first turns a waiting high surrogate into U+FFFD; those three bytes plus
    // three for one BMP unit are why out holds six.
    std::size_t count = Flush(out);
    if (high) {
        pendingHigh_ = unit;
        return count;
    }
    return count + EncodeUtf8(low ? Replacement : static_cast<char32_t>(unit), out + count);
}

std::size_t Utf16ToUtf8::Flush(char (&out)[6])
{
    // Zero means nothing is waiting, since no high surrogate is zero.
    if (pendingHigh_ == 0)
        return 0;
    pendingHigh_ = 0;
    return EncodeUtf8(Replacement, out);
}

bool IsMultiByteUtf8(const char* bytes, std::size_t size)
{
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    bool multiByte = false;
    for (std::size_t i = 0; i < size;) {
        char32_t codePoint;
        const std::size_t length = Utf8Sequence(from + i, size - i, codePoint);
        // Unlike DecodeUtf8, any invalid sequence makes the whole text count as not UTF-8.
        if (length == 0)
            return false;
        multiByte |= length > 1;
        i += length;
    }
    return multiByte;
}
