/*
 * Reads UTF-8 strictly, one sequence at a time through Utf8SequenceAt, which the other public
 * functions build on. IsValidUtf8 walks the sequences to the end; Printable sorts them into runs
 * printed as they are and runs escaped in shell quoting; DisplayWidth counts terminal columns with
 * the two sorted range tables. A byte that starts no valid sequence is taken alone: Printable
 * escapes it in octal and DisplayWidth gives it one column.
 */
#include "linux/terminal_text.h"

#include <algorithm>
#include <iterator>

namespace {

// Inclusive on both ends; In needs each table in ascending order of `first`, with no two ranges
// overlapping.
struct Range {
    char32_t first;
    char32_t last;
};

// Characters a terminal draws in no column of their own: combining marks
// of the common scripts, Hangul's trailing jamo, zero-width spaces and
// joiners, direction marks, variation selectors and tags.
constexpr Range ZeroWidth[] = {
    { 0x0300, 0x036F }, { 0x0483, 0x0489 }, { 0x0591, 0x05BD }, { 0x05BF, 0x05BF },
    { 0x05C1, 0x05C2 }, { 0x05C4, 0x05C5 }, { 0x05C7, 0x05C7 }, { 0x0610, 0x061A },
    { 0x064B, 0x065F }, { 0x0670, 0x0670 }, { 0x06D6, 0x06DC }, { 0x06DF, 0x06E4 },
    { 0x06E7, 0x06E8 }, { 0x06EA, 0x06ED }, { 0x0711, 0x0711 }, { 0x0730, 0x074A },
    { 0x07A6, 0x07B0 }, { 0x07EB, 0x07F3 }, { 0x0816, 0x082D }, { 0x0859, 0x085B },
    { 0x08D3, 0x08FF }, { 0x0900, 0x0902 }, { 0x093A, 0x093A }, { 0x093C, 0x093C },
    { 0x0941, 0x0948 }, { 0x094D, 0x094D }, { 0x0951, 0x0957 }, { 0x0962, 0x0963 },
    { 0x0981, 0x0981 }, { 0x09BC, 0x09BC }, { 0x09C1, 0x09C4 }, { 0x09CD, 0x09CD },
    { 0x09E2, 0x09E3 }, { 0x0A01, 0x0A02 }, { 0x0A3C, 0x0A3C }, { 0x0A41, 0x0A51 },
    { 0x0A70, 0x0A71 }, { 0x0A75, 0x0A75 }, { 0x0A81, 0x0A82 }, { 0x0ABC, 0x0ABC },
    { 0x0AC1, 0x0AC8 }, { 0x0ACD, 0x0ACD }, { 0x0AE2, 0x0AE3 }, { 0x0B01, 0x0B01 },
    { 0x0B3C, 0x0B3C }, { 0x0B3F, 0x0B3F }, { 0x0B41, 0x0B44 }, { 0x0B4D, 0x0B4D },
    { 0x0B82, 0x0B82 }, { 0x0BC0, 0x0BC0 }, { 0x0BCD, 0x0BCD }, { 0x0C3E, 0x0C40 },
    { 0x0C46, 0x0C56 }, { 0x0CBC, 0x0CBC }, { 0x0CCC, 0x0CCD }, { 0x0D41, 0x0D44 },
    { 0x0D4D, 0x0D4D }, { 0x0DCA, 0x0DCA }, { 0x0DD2, 0x0DD6 }, { 0x0E31, 0x0E31 },
    { 0x0E34, 0x0E3A }, { 0x0E47, 0x0E4E }, { 0x0EB1, 0x0EB1 }, { 0x0EB4, 0x0EBC },
    { 0x0EC8, 0x0ECD }, { 0x0F18, 0x0F19 }, { 0x0F35, 0x0F35 }, { 0x0F37, 0x0F37 },
    { 0x0F39, 0x0F39 }, { 0x0F71, 0x0F7E }, { 0x0F80, 0x0F84 }, { 0x0F86, 0x0F87 },
    { 0x0F8D, 0x0FBC }, { 0x102D, 0x1030 }, { 0x1032, 0x1037 }, { 0x1039, 0x103A },
    { 0x1160, 0x11FF }, { 0x135D, 0x135F }, { 0x1712, 0x1714 }, { 0x17B4, 0x17B5 },
    { 0x17B7, 0x17BD }, { 0x17C6, 0x17C6 }, { 0x17C9, 0x17D3 }, { 0x180B, 0x180F },
    { 0x1AB0, 0x1AFF }, { 0x1DC0, 0x1DFF }, { 0x200B, 0x200F }, { 0x202A, 0x202E },
    { 0x2060, 0x2064 }, { 0x20D0, 0x20F0 }, { 0x2CEF, 0x2CF1 }, { 0x2DE0, 0x2DFF },
    { 0x302A, 0x302D }, { 0x3099, 0x309A }, { 0xA66F, 0xA672 }, { 0xA674, 0xA67D },
    { 0xA69E, 0xA69F }, { 0xA6F0, 0xA6F1 }, { 0xA8E0, 0xA8F1 }, { 0xD7B0, 0xD7FF },
    { 0xFB1E, 0xFB1E }, { 0xFE00, 0xFE0F }, { 0xFE20, 0xFE2F }, { 0xFEFF, 0xFEFF },
    { 0x1D167, 0x1D169 }, { 0x1D173, 0x1D182 }, { 0x1D185, 0x1D18B }, { 0x1D1AA, 0x1D1AD },
    { 0x1F3FB, 0x1F3FF }, { 0xE0001, 0xE0001 }, { 0xE0020, 0xE007F }, { 0xE0100, 0xE01EF },
};

// Characters a terminal draws two columns wide: East Asian Wide and
// Fullwidth (Hangul, CJK, kana, fullwidth forms) and the emoji shown as
// pictures by default.
constexpr Range Wide[] = {
    { 0x1100, 0x115F }, { 0x231A, 0x231B }, { 0x2329, 0x232A }, { 0x23E9, 0x23EC },
    { 0x23F0, 0x23F0 }, { 0x23F3, 0x23F3 }, { 0x25FD, 0x25FE }, { 0x2614, 0x2615 },
    { 0x2648, 0x2653 }, { 0x267F, 0x267F }, { 0x2693, 0x2693 }, { 0x26A1, 0x26A1 },
    { 0x26AA, 0x26AB }, { 0x26BD, 0x26BE }, { 0x26C4, 0x26C5 }, { 0x26CE, 0x26CE },
    { 0x26D4, 0x26D4 }, { 0x26EA, 0x26EA }, { 0x26F2, 0x26F3 }, { 0x26F5, 0x26F5 },
    { 0x26FA, 0x26FA }, { 0x26FD, 0x26FD }, { 0x2705, 0x2705 }, { 0x270A, 0x270B },
    { 0x2728, 0x2728 }, { 0x274C, 0x274C }, { 0x274E, 0x274E }, { 0x2753, 0x2755 },
    { 0x2757, 0x2757 }, { 0x2795, 0x2797 }, { 0x27B0, 0x27B0 }, { 0x27BF, 0x27BF },
    { 0x2B1B, 0x2B1C }, { 0x2B50, 0x2B50 }, { 0x2B55, 0x2B55 }, { 0x2E80, 0x303E },
    { 0x3041, 0x3247 }, { 0x3250, 0x4DBF }, { 0x4E00, 0xA4CF }, { 0xA960, 0xA97F },
    { 0xAC00, 0xD7A3 }, { 0xF900, 0xFAFF }, { 0xFE10, 0xFE19 }, { 0xFE30, 0xFE6F },
    { 0xFF00, 0xFF60 }, { 0xFFE0, 0xFFE6 }, { 0x16FE0, 0x16FE4 }, { 0x17000, 0x18CFF },
    { 0x1B000, 0x1B2FF }, { 0x1F004, 0x1F004 }, { 0x1F0CF, 0x1F0CF }, { 0x1F18E, 0x1F18E },
    { 0x1F191, 0x1F19A }, { 0x1F200, 0x1F202 }, { 0x1F210, 0x1F23B }, { 0x1F240, 0x1F248 },
    { 0x1F250, 0x1F251 }, { 0x1F260, 0x1F265 }, { 0x1F300, 0x1F320 }, { 0x1F32D, 0x1F335 },
    { 0x1F337, 0x1F37C }, { 0x1F37E, 0x1F393 }, { 0x1F3A0, 0x1F3CA }, { 0x1F3CF, 0x1F3D3 },
    { 0x1F3E0, 0x1F3F0 }, { 0x1F3F4, 0x1F3F4 }, { 0x1F3F8, 0x1F3FA }, { 0x1F400, 0x1F43E },
    { 0x1F440, 0x1F440 }, { 0x1F442, 0x1F4FC }, { 0x1F4FF, 0x1F53D }, { 0x1F54B, 0x1F54E },
    { 0x1F550, 0x1F567 }, { 0x1F57A, 0x1F57A }, { 0x1F595, 0x1F596 }, { 0x1F5A4, 0x1F5A4 },
    { 0x1F5FB, 0x1F64F }, { 0x1F680, 0x1F6C5 }, { 0x1F6CC, 0x1F6CC }, { 0x1F6D0, 0x1F6D2 },
    { 0x1F6D5, 0x1F6D7 }, { 0x1F6EB, 0x1F6EC }, { 0x1F6F4, 0x1F6FC }, { 0x1F7E0, 0x1F7EB },
    { 0x1F90C, 0x1F93A }, { 0x1F93C, 0x1F945 }, { 0x1F947, 0x1F9FF }, { 0x1FA70, 0x1FAFF },
    { 0x20000, 0x2FFFD }, { 0x30000, 0x3FFFD },
};

// upper_bound finds the first range starting after `c`, so only the range before it can hold `c`.
// For U+0301 in ZeroWidth that is the range starting at U+0300, and 0x0301 <= 0x036F gives true. A
// `c` below every start leaves `after` at the beginning and gives false.
template <std::size_t N>
bool In(const Range (&table)[N], char32_t c)
{
    const Range* after = std::upper_bound(std::begin(table), std::end(table), c,
                                          [](char32_t value, const Range& range) { return value < range.first; });
    return after != std::begin(table) && c <= after[-1].last;
}

// C0 controls, DEL and the C1 block.
bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// One escaped byte inside $'...'.
void AppendEscaped(std::string& out, unsigned char byte)
{
    // Pairs of a raw byte and the letter that follows the backslash; the loop ends at the
    // terminating NUL, so a NUL byte matches no pair and is written in octal.
    static const char Named[] = "\a" "a" "\b" "b" "\t" "t" "\n" "n" "\v" "v" "\f" "f" "\r" "r" "'" "'" "\\" "\\";
    for (const char* named = Named; *named; named += 2) {
        if (static_cast<unsigned char>(*named) == byte) {
            out += '\\';
            out += named[1];
            return;
        }
    }
    out += '\\';
    // Three octal digits from the top two bits, the middle three and the low three: ESC, 0x1B,
    // gives \033.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

} // namespace

// `at` must be below text.size(), since the lead byte is read before any bounds check.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 and above go past U+10FFFF, so they
    // give length 0, as does a continuation byte in lead position.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text is invalid as a whole.
    if (length == 0 || at + length > text.size())
        return 0;
    // 0x7F >> length keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // E2 82 AC: 0xE2 & 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    static const char32_t Least[] = { 0, 0, 0x80, 0x800, 0x10000 };
    // Least rejects overlong forms: E0 80 80 decodes to 0, below 0x800 for three bytes.
    if (value < Least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    c = value;
    return length;
}

// Empty text is valid.
bool IsValidUtf8(std::string_view text)
{
    char32_t c;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8SequenceAt(text, at, c);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string Printable(std::string_view text)
{
    // Split into runs of characters printed as they are and of bytes to
    // escape; a single quote goes with the escaped ones, where \' holds it.
    std::string out;
    // `escaping` is the kind of the open run; `any` records whether the text needs quoting at all.
    bool escaping = false;
    bool any = false;
    char32_t c;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8SequenceAt(text, at, c);
        bool escape = length == 0 || IsControl(c) || c == '\'';
        // A single quote alone does not force quoting, so a name such as it's is returned
        // unchanged; inside quoting it still joins the escaped run as \'.
        any = any || (escape && c != '\'') || length == 0;
        // An invalid byte is escaped alone, and the next byte starts a fresh decode.
        if (length == 0)
            length = 1;
        // The first run opens with $' or '; each change of kind closes the open quote and opens
        // the other kind. "a\nb" gives 'a'$'\n''b'.
        if (at == 0 || escape != escaping)
            out += at == 0 ? (escape ? "$'" : "'") : (escape ? "'$'" : "''");
        escaping = escape;
        if (escape)
            for (std::size_t i = 0; i < length; ++i)
                AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
        else
            out.append(text.substr(at, length));
        at += length;
    }
    // The quoted form was built in vain; empty text also ends up here and returns empty.
    if (!any)
        return std::string(text);
    return out + "'";
}

std::size_t DisplayWidth(std::string_view text)
{
    std::size_t width = 0;
    char32_t c;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8SequenceAt(text, at, c);
        // An invalid byte counts as one column.
        if (length == 0) {
            width += 1;
            at += 1;
            continue;
        }
        at += length;
        // Controls take no column here; Printable never lets one through raw.
        if (IsControl(c) || In(ZeroWidth, c))
            continue;
        width += In(Wide, c) ? 2 : 1;
    }
    return width;
}
