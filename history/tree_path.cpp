/*
 * Converts names between the UTF-16 units a file system gives (TreeChar) and record text. Record
 * text is UTF-8, with control characters, DEL and '%' written as %XX, and a surrogate with no
 * partner written as %uXXXX. Both directions feed each unit to PartCheck, which refuses an empty
 * part, a part of "." or "..", and any '/' or ':'. Walk reads record text back and checks it on
 * the way, for both IsTreeName and DecodeTreeName. TreeStoreName names a tree's store folder by
 * hashing the tree's path.
 */
#include "history/tree_path.h"

#include "history/content_hash.h"

namespace {

const char Capitals[] = "0123456789ABCDEF";

bool IsHigh(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLow(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool NeedsEscape(std::uint32_t unit)
{
    // These units are never written as themselves, and ParseEscape takes %XX only for them, so
    // each name has one spelling.
    return unit < 0x20 || unit == 0x7F || unit == '%';
}

// The rules on the parts of a path or a name, fed one character at a time.
struct PartCheck {
    bool isPath;
    std::size_t length = 0; // of the current part
    std::size_t dots = 0;   // how many of its characters are '.'
    bool broken = false;

    void Add(std::uint32_t unit)
    {
        // A back slash ends a part in a path and is refused in a single name; '/' and ':' are
        // refused in both.
        if (unit == '/' || unit == ':' || (unit == '\\' && !isPath)) {
            broken = true;
        } else if (unit == '\\') {
            End();
            length = dots = 0;
        } else {
            ++length;
            dots += unit == '.';
        }
    }

    void End()
    {
        // An empty part comes from a leading, trailing or doubled back slash; a part of dots alone
        // is refused only when it has one or two of them, so "..." passes.
        if (length == 0 || (dots == length && length <= 2))
            broken = true;
    }
};

int CapitalValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `count` capital hex digits at `text[at]`, or -1.
long ParseCapitals(std::string_view text, std::size_t at, std::size_t count)
{
    // Too few characters left is a refusal, as is any digit outside 0-9 and A-F: lowercase hex is
    // not taken.
    if (text.size() - at < count)
        return -1;
    long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int digit = CapitalValue(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The escape at `text[at]` ('%' there): its code unit and length, or -1.
long ParseEscape(std::string_view text, std::size_t at, std::size_t& length)
{
    if (at + 1 < text.size() && text[at + 1] == 'u') {
        length = 6;
        long unit = ParseCapitals(text, at + 2, 4);
        // %u is taken only for a surrogate, since any other unit has a UTF-8 form.
        return unit >= 0 && (IsHigh(unit) || IsLow(unit)) ? unit : -1;
    }
    length = 3;
    long unit = ParseCapitals(text, at + 1, 2);
    return unit >= 0 && NeedsEscape(static_cast<std::uint32_t>(unit)) ? unit : -1;
}

// One UTF-8 sequence at `text[at]` (its first byte 0x80 or above): the code
// point and length, or -1 for anything but the shortest form of a scalar.
long ParseUtf8(std::string_view text, std::size_t at, std::size_t& length)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    long point;
    long least;
    // Leads 0xC0 and 0xC1 could only start an overlong two-byte form, and leads above 0xF4 a point
    // past 0x10FFFF, so they are refused here; `least` catches the longer overlong forms below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (text.size() - at < length)
        return -1;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return -1;
        point = point << 6 | (next & 0x3F);
    }
    // Surrogate points are refused in UTF-8, so a lone surrogate reaches record text only through
    // %u.
    if (point < least || point > 0x10FFFF || IsHigh(point) || IsLow(point))
        return -1;
    return point;
}

// Reads record text into UTF-16 units (into `out` when it is not null) and
// checks it on the way. Returns the number of units or RecordTooLong.
std::size_t Walk(std::string_view text, bool isPath, TreeChar* out, std::size_t room)
{
    if (text.empty())
        return RecordTooLong;
    PartCheck parts{ isPath };
    std::size_t units = 0;
    bool afterHighEscape = false;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        long point = byte;
        bool escapedHigh = false;
        if (byte == '%') {
            point = ParseEscape(text, at, length);
            // An escaped high surrogate followed by an escaped low one is refused: EncodeTreeName
            // writes such a pair as one UTF-8 sequence, and this keeps that sequence the only
            // spelling.
            if (point < 0 || (afterHighEscape && IsLow(point)))
                return RecordTooLong;
            escapedHigh = IsHigh(point);
        } else if (byte >= 0x80) {
            point = ParseUtf8(text, at, length);
            if (point < 0)
                return RecordTooLong;
        } else if (NeedsEscape(byte)) {
            return RecordTooLong;
        }
        afterHighEscape = escapedHigh;
        parts.Add(static_cast<std::uint32_t>(point));
        // A point above 0xFFFF takes two units, split back into a high and a low surrogate:
        // U+1F600 gives 0xD83D then 0xDE00.
        const std::size_t need = point >= 0x10000 ? 2 : 1;
        if (out) {
            // With no output buffer this check is skipped, so IsTreeName only checks and counts.
            if (room - units < need)
                return RecordTooLong;
            if (need == 2) {
                out[units] = static_cast<TreeChar>(0xD800 + ((point - 0x10000) >> 10));
                out[units + 1] = static_cast<TreeChar>(0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                out[units] = static_cast<TreeChar>(point);
            }
        }
        units += need;
        at += length;
    }
    parts.End();
    return parts.broken ? RecordTooLong : units;
}

} // namespace

std::size_t EncodeTreeName(const TreeChar* name, std::size_t length, bool isPath, char* out,
                           std::size_t room)
{
    if (length == 0)
        return RecordTooLong;
    PartCheck parts{ isPath };
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t point = static_cast<std::uint16_t>(name[i]);
        char bytes[RecordBytesPerUnit];
        std::size_t count = 0;
        // A high surrogate with a low one after it is one point above 0xFFFF and becomes four
        // UTF-8 bytes; a surrogate on its own becomes %u and four capitals, so 0xD800 becomes
        // %uD800.
        if (IsHigh(point) && i + 1 < length && IsLow(static_cast<std::uint16_t>(name[i + 1]))) {
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<std::uint16_t>(name[++i]) - 0xDC00);
            bytes[count++] = static_cast<char>(0xF0 | point >> 18);
            bytes[count++] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (IsHigh(point) || IsLow(point)) {
            bytes[count++] = '%';
            bytes[count++] = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                bytes[count++] = Capitals[point >> shift & 15];
        } else if (NeedsEscape(point)) {
            bytes[count++] = '%';
            bytes[count++] = Capitals[point >> 4];
            bytes[count++] = Capitals[point & 15];
        } else if (point < 0x80) {
            bytes[count++] = static_cast<char>(point);
        } else if (point < 0x800) {
            bytes[count++] = static_cast<char>(0xC0 | point >> 6);
            bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            bytes[count++] = static_cast<char>(0xE0 | point >> 12);
            bytes[count++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        parts.Add(point);
        // Each unit's bytes are built in the small buffer first and copied only when all of them
        // fit, so `out` never gets part of a character.
        if (room - used < count)
            return RecordTooLong;
        for (std::size_t b = 0; b < count; ++b)
            out[used++] = bytes[b];
    }
    parts.End();
    return parts.broken ? RecordTooLong : used;
}

bool IsTreeName(std::string_view text, bool isPath)
{
    return Walk(text, isPath, nullptr, 0) != RecordTooLong;
}

std::size_t DecodeTreeName(std::string_view text, bool isPath, TreeChar* out, std::size_t room)
{
    return Walk(text, isPath, out, room);
}

void TreeStoreName(const TreeChar* treePath, std::size_t length, char* out)
{
    auto separator = [](TreeChar unit) { return unit == '\\' || unit == '/'; };
    // Trailing separators are dropped, '/' becomes a back slash and ASCII a-z become capitals, so
    // C:/Games/X/ and c:/games/x give one store name; letters beyond ASCII are not folded.
    while (length && separator(treePath[length - 1]))
        --length;
    ContentHasher hasher;
    StartHash(hasher);
    unsigned char bytes[256];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint16_t unit = static_cast<std::uint16_t>(treePath[i]);
        if (unit == '/')
            unit = '\\';
        else if (unit >= 'a' && unit <= 'z')
            unit = static_cast<std::uint16_t>(unit - 'a' + 'A');
        // Each unit is hashed as two bytes, low byte first; the buffer is handed to the hasher
        // whenever its 256 bytes fill, and once more at the end.
        bytes[used++] = static_cast<unsigned char>(unit & 0xFF);
        bytes[used++] = static_cast<unsigned char>(unit >> 8);
        if (used == sizeof bytes) {
            AddToHash(hasher, bytes, used);
            used = 0;
        }
    }
    AddToHash(hasher, bytes, used);
    HashToHex(FinishHash(hasher), out);
}
