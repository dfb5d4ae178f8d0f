// Fuzzes the Wine registry reader against a plain reading of the format:
// the text split into lines first, each key's lines checked and decoded
// into code points on their own.
#include "linux/wine_registry.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_fail.h"

extern const char FuzzTarget[] = "wine registry";

namespace {

struct Line {
    std::string text;
    bool terminated;
};

// Cuts the text at each LF and drops one CR right before it; a last piece with no LF is kept only
// if non-empty, with a trailing CR dropped too, so "a\n" gives one terminated line and "a\r" one
// unterminated line "a". Unlike the script reader, Ctrl-Z has no meaning here.
std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            if (!current.empty() && current.back() == '\r')
                current.pop_back();
            lines.push_back({current, true});
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        if (current.back() == '\r')
            current.pop_back();
        lines.push_back({current, false});
    }
    return lines;
}

bool Hex(char c)
{
    return std::string("0123456789abcdefABCDEF").find(c) != std::string::npos;
}

// Precondition: Hex(c) holds. OR-ing 0x20 lowers 'A'..'F' to 'a'..'f' and leaves '0'..'9'
// unchanged, so both cases index the one table.
int HexOf(char c)
{
    return static_cast<int>(std::string("0123456789abcdef").find(static_cast<char>(c | 0x20)));
}

// Code points, with literal bytes >= 0x80 kept apart as negative numbers.
std::vector<long> Units(const std::string& raw)
{
    std::vector<long> units;
    // Each simple escape maps to the value at the same index: \a 7, \b 8, \t 9, \n 10, \v 11, \f
    // 12, \r 13, \e 27.
    const std::string simple = "abtnvfre";
    const long simpleValue[] = { 7, 8, 9, 10, 11, 12, 13, 27 };
    std::size_t i = 0;
    while (i < raw.size()) {
        unsigned char c = raw[i];
        // A backslash that ends the string stands for itself.
        if (c != '\\' || i + 1 == raw.size()) {
            // Negative so that Decode copies the byte through as it is instead of encoding it as a
            // code point.
            units.push_back(c < 0x80 ? c : -static_cast<long>(c));
            ++i;
            continue;
        }
        char e = raw[i + 1];
        i += 2;
        if (simple.find(e) != std::string::npos) {
            units.push_back(simpleValue[simple.find(e)]);
        } else if (e == 'x') {
            // \x takes at most four hex digits, so "\x00414" is 0x41 then '4'; with no digit at
            // all, "\x" yields a plain 'x'.
            std::size_t n = 0;
            long unit = 0;
            while (n < 4 && i < raw.size() && Hex(raw[i])) {
                unit = unit * 16 + HexOf(raw[i++]);
                ++n;
            }
            units.push_back(n ? unit : 'x');
        } else if (e >= '0' && e <= '7') {
            // Octal takes at most three digits in all: "\1018" is 65 then '8', and the largest,
            // "\777", is 511.
            long unit = e - '0';
            for (int n = 1; n < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++n)
                unit = unit * 8 + (raw[i++] - '0');
            units.push_back(unit);
        } else {
            unsigned char byte = e;
            units.push_back(byte < 0x80 ? byte : -static_cast<long>(byte));
        }
    }
    return units;
}

std::string Utf8(long cp)
{
    std::string out;
    // Only sees values up to 0x10FFFF: \x gives at most 0xFFFF and a surrogate pair at most
    // 0x10FFFF.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string Decode(const std::string& raw)
{
    std::vector<long> units = Units(raw);
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        long u = units[i];
        // A high surrogate joins only a low one right after it: \xd83d\xde00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, four UTF-8 bytes.
        bool high = u >= 0xD800 && u <= 0xDBFF;
        bool nextLow = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (u < 0)
            out += static_cast<char>(-u);
        else if (high && nextLow)
            out += Utf8(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        else if (u >= 0xD800 && u <= 0xDFFF)
            out += Utf8(0xFFFD);
        else
            out += Utf8(u);
    }
    return out;
}

// The end of a quoted part starting after its opening character: the
// index of `closing`, escapes skipped; npos if none.
std::size_t Closing(const std::string& s, std::size_t from, char closing)
{
    bool escaped = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (escaped)
            escaped = false;
        else if (s[i] == '\\')
            escaped = true;
        else if (s[i] == closing)
            return i;
    }
    return std::string::npos;
}

bool HexList(std::string s, bool& continues)
{
    // A trailing backslash means the list goes on to the next line. The rest may hold only hex
    // digits, commas, spaces and tabs, in any order; an empty list passes.
    continues = !s.empty() && s.back() == '\\';
    if (continues)
        s.pop_back();
    for (char c : s)
        if (!Hex(c) && c != ',' && c != ' ' && c != '\t')
            return false;
    return true;
}

// "str(N):" / "hex(N):" numbers: 1 to 8 hex digits.
bool TypeNumber(const std::string& s, std::size_t& pos, unsigned long& type)
{
    std::size_t close = s.find(')', pos);
    // The ':' must follow ')' at once. For "hex(7):00" with pos 4, close is 5, type becomes 7 and
    // pos moves to 7.
    if (close == std::string::npos || close == pos || close - pos > 8 || s.compare(close, 2, "):") != 0)
        return false;
    type = 0;
    for (std::size_t i = pos; i < close; ++i) {
        if (!Hex(s[i]))
            return false;
        type = type * 16 + HexOf(s[i]);
    }
    pos = close + 2;
    return true;
}

// "key|name|kind type|data" for one value line, or "" when malformed;
// `continues` when a hex list goes on. Hex data is filled in by the caller.
std::string Value(const std::string& key, const std::string& line, bool& continues)
{
    continues = false;
    std::string name;
    std::size_t pos;
    // The caller only passes lines that start with '"' or '@'.
    if (line[0] == '@') {
        name = "@";
        pos = 1;
    } else {
        std::size_t close = Closing(line, 1, '"');
        if (close == std::string::npos)
            return "";
        name = Decode(line.substr(1, close - 1));
        pos = close + 1;
    }
    // The '=' must follow the name at once; a space before it makes the line malformed.
    if (pos >= line.size() || line[pos] != '=')
        return "";
    std::string data = line.substr(pos + 1);
    std::string head = key + "|" + name + "|";
    // A bare quoted string counts as type 1; str(N): sets another.
    unsigned long type = 1;
    std::size_t at = 0;
    if (data.rfind("str(", 0) == 0) {
        at = 4;
        if (!TypeNumber(data, at, type))
            return "";
    }
    if (at < data.size() && data[at] == '"') {
        // The unescaped closing quote must be the last byte of the line; anything after it is
        // malformed.
        if (Closing(data, at + 1, '"') != data.size() - 1)
            return "";
        return head + "str " + std::to_string(type) + "|" + Decode(data.substr(at + 1, data.size() - at - 2));
    }
    // A str(N): prefix not followed by a quoted string is malformed.
    if (at)
        return "";
    if (data.rfind("dword:", 0) == 0) {
        std::string digits = data.substr(6);
        if (digits.empty() || digits.size() > 8)
            return "";
        for (char c : digits)
            if (!Hex(c))
                return "";
        // The digits are kept as written, with case and leading zeros, and the type is always 4.
        return head + "dword 4|" + digits;
    }
    if (data.rfind("hex:", 0) == 0) {
        type = 3;
        at = 4;
    } else if (data.rfind("hex(", 0) == 0) {
        at = 4;
        if (!TypeNumber(data, at, type))
            return "";
    } else {
        return "";
    }
    if (!HexList(data.substr(at), continues))
        return "";
    // The data keeps the trailing backslash of a continued list; continuation lines are joined
    // onto it by Reference.
    return head + "hex " + std::to_string(type) + "|" + data.substr(at);
}

// The result of the plain reading: read when the header holds, counts of keys and of damaged keys,
// the first damaged line (0 for none), and the values of undamaged keys only.
struct Reading {
    bool read = false;
    WineArch arch = WineArch::Unknown;
    std::size_t keys = 0;
    std::size_t damaged = 0;
    std::size_t firstDamaged = 0; // line number, from 1
    std::vector<std::string> values;
};

// endsWithFeed tells whether the last line is unterminated in the raw text, which SplitLines alone
// cannot show once it has dropped a trailing CR.
Reading Reference(const std::string& text, bool endsWithFeed)
{
    Reading r;
    std::vector<Line> lines = SplitLines(text);
    if (lines.empty() || lines[0].text != "WINE REGISTRY Version 2" || !lines[0].terminated)
        return r;
    r.read = true;
    // Only the first damaged line is kept; later damage leaves it as it is.
    auto damage = [&](std::size_t index) {
        if (r.firstDamaged == 0)
            r.firstDamaged = index + 1;
    };
    std::size_t i = 1;
    for (; i < lines.size() && (lines[i].text.empty() || lines[i].text[0] != '['); ++i) {
        const std::string& t = lines[i].text;
        // Both tests run on every line, so the last arch line before the first key wins.
        if (t == "#arch=win32")
            r.arch = WineArch::Win32;
        if (t == "#arch=win64")
            r.arch = WineArch::Win64;
        // Before the first key: comments, options and blanks only.
        if (t.find('\0') != std::string::npos || !lines[i].terminated ||
            (!t.empty() && t[0] != ';' && t[0] != '#' && t.find_first_not_of(" \t") != std::string::npos))
            damage(i);
    }
    // A key runs from its '[' line up to the next line that starts with '['; every '[' line counts
    // as a key, damaged or not.
    while (i < lines.size()) {
        const Line& keyLine = lines[i];
        std::size_t end = i + 1;
        while (end < lines.size() && (lines[end].text.empty() || lines[end].text[0] != '['))
            ++end;
        ++r.keys;
        bool last = end == lines.size();
        std::size_t close = Closing(keyLine.text, 1, ']');
        // The key line is damaged when it has no unescaped ']', holds a NUL, or is the text's
        // unterminated last line. Nothing after the ']' is checked.
        bool damaged = close == std::string::npos || keyLine.text.find('\0') != std::string::npos ||
                       (last && !endsWithFeed && end == i + 1);
        if (damaged)
            damage(i);
        std::size_t continuedAt = 0;
        std::vector<std::string> found;
        std::string key = damaged ? "" : Decode(keyLine.text.substr(1, close - 1));
        bool continuing = false;
        // Reading stops at the key's first damaged line.
        for (std::size_t j = i + 1; j < end && !damaged; ++j) {
            const std::string& t = lines[j].text;
            if (t.find('\0') != std::string::npos || (last && !endsWithFeed && j == end - 1)) {
                damaged = true;
            } else if (continuing) {
                damaged = !HexList(t, continuing);
                found.back() += "\n" + t;
                continuedAt = j;
            } else if (t.find_first_not_of(" \t") == std::string::npos || t[0] == ';' || t[0] == '#') {
                continue;
            } else if (t[0] != '"' && t[0] != '@') {
                damaged = true;
            } else {
                found.push_back(Value(key, t, continuing));
                damaged = found.back().empty();
                continuedAt = j;
            }
            if (damaged)
                damage(j);
        }
        // A key that ends with a list still expecting a line is damaged at the line that asked for
        // the continuation.
        if (!damaged && continuing)
            damage(continuedAt);
        // All or nothing per key: a damaged key contributes no values, not even those read before
        // the damage.
        if (damaged || continuing) {
            ++r.damaged;
        } else {
            r.values.insert(r.values.end(), found.begin(), found.end());
        }
        i = end;
    }
    return r;
}

// The buffer allows three bytes out for each byte in: "\xffff" is six bytes in and three out, and
// a raw byte is one out. A result of size_t(-1) reports that it did not fit.
std::string Decoded(std::string_view raw)
{
    std::vector<char> out(raw.size() * 3 + 1);
    std::size_t length = DecodeWineString(raw, out.data(), out.size());
    if (length == static_cast<std::size_t>(-1))
        Fail("a decoded string did not fit three bytes a byte");
    return std::string(out.data(), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Reading got;
    // Returning true from the key callback asks for that key's values; the `none` visitor below
    // returns false to ask for none.
    WineRegistryVisitor visitor{
        [](std::string_view key, void*) {
            // The decoded name must match itself, in capitals too.
            std::string name = Decoded(key);
            if (!WineKeyNameIs(key, name))
                Fail("a key name does not match its own decoding");
            for (char& c : name)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 32);
            if (!WineKeyNameIs(key, name))
                Fail("a key name does not match its decoding in capitals");
            return true;
        },
        [](const WineRegistryValue& v, void* context) {
            // Indexed by the kind's underlying value, so the order must match WineValueKind's.
            static const char* const kinds[] = { "str", "dword", "hex" };
            std::string data = v.kind == WineValueKind::String ? Decoded(v.data) : std::string(v.data);
            // Dropping the CR of each CR LF makes continuations written with CR LF compare equal
            // to the reference's LF joins.
            if (v.kind == WineValueKind::Hex) {
                // Continuation lines come as written; the reference joins them with LF.
                std::string joined;
                for (std::size_t i = 0; i < data.size(); ++i) {
                    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                        continue;
                    joined += data[i];
                }
                data = joined;
            }
            // The same "key|name|kind type|data" form that Value builds.
            static_cast<Reading*>(context)->values.push_back(
                Decoded(v.key) + "|" + (v.isDefault ? "@" : Decoded(v.name)) + "|" +
                kinds[static_cast<int>(v.kind)] + " " + std::to_string(v.type) + "|" + data);
        },
        &got,
    };
    WineRegistryResult result = ReadWineRegistry(text, visitor);
    Reading want = Reference(text, !text.empty() && text.back() == '\n');
    if (result.read != want.read || result.arch != want.arch)
        Fail("header or arch differ from the reference");
    if (result.keys != want.keys || result.damagedKeys != want.damaged)
        Fail("key counts differ from the reference");
    // The damaged line is compared only when the header was read.
    if (result.read && result.damagedLine != want.firstDamaged)
        Fail("the first damaged line differs from the reference");
    if (got.values != want.values)
        Fail("values differ from the reference");
    // Keys nobody asks for are checked all the same.
    WineRegistryVisitor none{ [](std::string_view, void*) { return false; }, nullptr, nullptr };
    WineRegistryResult unasked = ReadWineRegistry(text, none);
    if (unasked.keys != result.keys || unasked.damagedKeys != result.damagedKeys ||
        unasked.damagedLine != result.damagedLine)
        Fail("keys nobody asked for are checked otherwise");

    // Streamed, in a window just wider than the longest line and in small
    // reads, the reader must see the same file. In a window of 32 bytes,
    // room for the header's line, most lines are longer and checked in pieces: that
    // may refuse more (key lines and value names too long for it), never
    // accept a file the whole text's reading refuses.
    std::size_t longest = 0;
    // Two more bytes per line leave room for its CR LF.
    for (const Line& line : SplitLines(text))
        longest = std::max(longest, line.text.size() + 2);
    // at is how far the text has been handed out, and chunk the most bytes per read. pending holds
    // the current key's values until its end callback says whether the key was well formed.
    struct Streamed {
        const std::string& text;
        std::size_t at = 0;
        std::size_t chunk;
        Reading kept;
        std::vector<std::string> pending;
    };
    for (std::size_t window : { std::max<std::size_t>(longest, 32), std::size_t(32) }) {
        // Reads hand out 1 to 13 bytes each, taken from the input size, so reads end at varied
        // points within lines.
        Streamed streamed{ text, 0, 1 + size % 13, {}, {} };
        WineRegistryVisitor streaming{
            nullptr,
            [](const WineRegistryValue& v, void* context) {
                Streamed& s = *static_cast<Streamed*>(context);
                static const char* const kinds[] = { "str", "dword", "hex" };
                std::string data = v.kind == WineValueKind::String ? Decoded(v.data) : std::string(v.data);
                // Values split by a small window are marked "(part)"; they are compared only in
                // the wide window, where each value should arrive whole.
                s.pending.push_back(Decoded(v.key) + "|" + (v.isDefault ? "@" : Decoded(v.name)) + "|" +
                                    kinds[static_cast<int>(v.kind)] + " " + std::to_string(v.type) + "|" +
                                    (v.whole ? data : "(part)"));
            },
            &streamed,
            [](bool wellFormed, void* context) {
                Streamed& s = *static_cast<Streamed*>(context);
                // Keeps values only from well-formed keys, as Reference does.
                if (wellFormed)
                    s.kept.values.insert(s.kept.values.end(), s.pending.begin(), s.pending.end());
                s.pending.clear();
            },
        };
        ByteSource source{ [](void* context, char* to, std::size_t room) {
                              Streamed& s = *static_cast<Streamed*>(context);
                              // Returns 0 once the whole text has been handed out.
                              std::size_t n = std::min({ room, s.chunk, s.text.size() - s.at });
                              std::copy_n(s.text.data() + s.at, n, to);
                              s.at += n;
                              return n;
                          },
                           &streamed };
        WineRegistryResult r = ReadWineRegistry(source, streaming, window);
        if (window >= longest) {
            if (r.read != result.read || r.arch != result.arch || r.keys != result.keys ||
                r.damagedKeys != result.damagedKeys || r.damagedLine != result.damagedLine)
                Fail("a streamed read differs from the whole text's");
            if (streamed.kept.values != got.values)
                Fail("a streamed read reports other values");
        } else if (r.read != result.read || (r.damagedLine == 0 && result.damagedLine != 0)) {
            Fail("a read in a small window accepts what the whole text's refuses");
        }
    }
    return 0;
}
