#include "linux/wine_registry.h"

#include "text_io/ascii_case.h"
#include "text_io/text_decode.h"

#include <cstring>

namespace {

constexpr std::string_view Header = "WINE REGISTRY Version 2";

struct Line {
    std::string_view text; // without its line feed and one CR before it
    bool terminated;       // a line feed ended it
};

// The line starting at `pos`; `pos` moves past it.
Line NextLine(std::string_view text, std::size_t& pos)
{
    const char* start = text.data() + pos;
    const std::size_t left = text.size() - pos;
    const void* feed = std::memchr(start, '\n', left);
    std::size_t length = feed ? static_cast<const char*>(feed) - start : left;
    pos += feed ? length + 1 : length;
    std::string_view line(start, length);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return { line, feed != nullptr };
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(char c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool IsBlank(std::string_view line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// The index of the quote or bracket that closes a raw name or string
// starting at `from`, skipping backslash escapes; npos when the line ends
// first.
std::size_t FindClosing(std::string_view line, std::size_t from, char closing)
{
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == closing)
            return i;
    }
    return std::string_view::npos;
}

// 1 to 8 hex digits from `pos`, ended by `end`; false when malformed.
bool ParseHexNumber(std::string_view text, std::size_t& pos, char end, unsigned long& value)
{
    std::size_t start = pos;
    value = 0;
    while (pos < text.size() && IsHexDigit(text[pos]) && pos - start < 8)
        value = value * 16 + HexValue(text[pos++]);
    return pos > start && pos < text.size() && text[pos] == end;
}

// Whether a line of hex: data holds only bytes, commas and blanks; sets
// `continues` when it ends in the backslash that carries it on.
bool IsHexText(std::string_view text, bool& continues)
{
    continues = !text.empty() && text.back() == '\\';
    if (continues)
        text.remove_suffix(1);
    for (char c : text)
        if (!IsHexDigit(c) && c != ',' && c != ' ' && c != '\t')
            return false;
    return true;
}

// Parses the data after "name"= into `value`; `continues` as for IsHexText.
bool ParseData(std::string_view data, WineRegistryValue& value, bool& continues)
{
    continues = false;
    std::size_t pos = 0;
    if (data.substr(0, 4) == "str(") {
        pos = 4;
        if (!ParseHexNumber(data, pos, ')', value.type) || data.substr(pos, 2) != "):")
            return false;
        pos += 2;
    } else {
        value.type = 1;
    }
    if (pos < data.size() && data[pos] == '"') {
        std::size_t close = FindClosing(data, pos + 1, '"');
        if (close != data.size() - 1)
            return false;
        value.kind = WineValueKind::String;
        value.data = data.substr(pos + 1, close - pos - 1);
        return true;
    }
    if (pos > 0)
        return false;
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        for (char c : digits)
            if (!IsHexDigit(c))
                return false;
        value.kind = WineValueKind::Dword;
        value.type = 4;
        value.data = data.substr(6);
        return true;
    }
    if (data.substr(0, 4) == "hex:") {
        value.type = 3;
        pos = 4;
    } else if (data.substr(0, 4) == "hex(") {
        pos = 4;
        if (!ParseHexNumber(data, pos, ')', value.type) || data.substr(pos, 2) != "):")
            return false;
        pos += 2;
    } else {
        return false;
    }
    value.kind = WineValueKind::Hex;
    value.data = data.substr(pos);
    return IsHexText(value.data, continues);
}

// Parses one value line; false when it is no well-formed value.
bool ParseValue(std::string_view line, WineRegistryValue& value, bool& continues)
{
    std::size_t equals;
    if (line[0] == '@') {
        value.isDefault = true;
        value.name = std::string_view();
        equals = 1;
    } else {
        std::size_t close = FindClosing(line, 1, '"');
        if (close == std::string_view::npos)
            return false;
        value.isDefault = false;
        value.name = line.substr(1, close - 1);
        equals = close + 1;
    }
    if (equals >= line.size() || line[equals] != '=')
        return false;
    return ParseData(line.substr(equals + 1), value, continues);
}

// Goes through the lines of one key's block (after its key line). With
// `visitor` null it only checks them; else it reports every value. False
// when a line is damaged.
bool WalkBlock(std::string_view block, std::string_view key, bool endsFile,
               const WineRegistryVisitor* visitor)
{
    std::size_t pos = 0;
    bool continuing = false;
    WineRegistryValue value{};
    value.key = key;
    const char* hexStart = nullptr;
    auto report = [&](const char* dataEnd) {
        if (visitor && visitor->value) {
            if (value.kind == WineValueKind::Hex)
                value.data = std::string_view(hexStart, dataEnd - hexStart);
            visitor->value(value, visitor->context);
        }
    };
    while (pos < block.size()) {
        Line line = NextLine(block, pos);
        if (std::memchr(line.text.data(), '\0', line.text.size()))
            return false;
        if (!line.terminated && endsFile)
            return false; // the file was cut in the middle of this line
        if (continuing) {
            if (!IsHexText(line.text, continuing))
                return false;
            if (!continuing)
                report(line.text.data() + line.text.size());
            continue;
        }
        if (line.text.empty() || IsBlank(line.text) || line.text[0] == ';' || line.text[0] == '#')
            continue;
        if (line.text[0] != '"' && line.text[0] != '@')
            return false;
        if (!ParseValue(line.text, value, continuing))
            return false;
        hexStart = value.data.data();
        if (!continuing)
            report(value.data.data() + value.data.size());
    }
    return !continuing;
}

// The offset of the next line that starts with '[' at or after `pos`
// (which starts a line), or the text's size.
std::size_t NextKeyLine(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && text[pos] != '[') {
        const void* feed = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (!feed)
            return text.size();
        pos = static_cast<const char*>(feed) - text.data() + 1;
    }
    return pos;
}

// Turns raw escapes into UTF-16 code units and literal bytes, and those
// into UTF-8, one byte at a time into `sink` (which returns false to stop).
template <typename Sink>
bool Decode(std::string_view raw, Sink& sink)
{
    Utf16ToUtf8 encoder;
    char bytes[6];
    auto put = [&](unsigned char byte) { return sink(static_cast<char>(byte)); };
    auto putBytes = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (!sink(bytes[i]))
                return false;
        return true;
    };
    auto flushHigh = [&]() { return putBytes(encoder.Flush(bytes)); };
    auto putUnit = [&](unsigned unit) { return putBytes(encoder.Put(unit, bytes)); };

    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c != '\\' || i + 1 == raw.size()) {
            if (!(c < 0x80 ? putUnit(c) : flushHigh() && put(c)))
                return false;
            continue;
        }
        char e = raw[++i];
        unsigned unit;
        switch (e) {
        case 'a': unit = 7; break;
        case 'b': unit = 8; break;
        case 't': unit = 9; break;
        case 'n': unit = 10; break;
        case 'v': unit = 11; break;
        case 'f': unit = 12; break;
        case 'r': unit = 13; break;
        case 'e': unit = 27; break;
        case 'x':
            unit = 0;
            if (i + 1 < raw.size() && IsHexDigit(raw[i + 1])) {
                for (int n = 0; n < 4 && i + 1 < raw.size() && IsHexDigit(raw[i + 1]); ++n)
                    unit = unit * 16 + HexValue(raw[++i]);
            } else {
                unit = 'x';
            }
            break;
        default:
            if (e >= '0' && e <= '7') {
                unit = e - '0';
                for (int n = 1; n < 3 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++n)
                    unit = unit * 8 + (raw[++i] - '0');
            } else if (static_cast<unsigned char>(e) >= 0x80) {
                if (!(flushHigh() && put(static_cast<unsigned char>(e))))
                    return false;
                continue;
            } else {
                unit = static_cast<unsigned char>(e);
            }
        }
        if (!putUnit(unit))
            return false;
    }
    return flushHigh();
}

} // namespace

WineRegistryResult ReadWineRegistry(std::string_view text, const WineRegistryVisitor& visitor)
{
    WineRegistryResult result{ false, WineArch::Unknown, 0, 0 };
    std::size_t pos = 0;
    Line first = NextLine(text, pos);
    if (first.text != Header || !first.terminated)
        return result;
    result.read = true;

    // Before the first key: comments, blanks and options such as #arch=.
    std::size_t firstKey = NextKeyLine(text, pos);
    while (pos < firstKey) {
        std::string_view line = NextLine(text, pos).text;
        if (line == "#arch=win32")
            result.arch = WineArch::Win32;
        else if (line == "#arch=win64")
            result.arch = WineArch::Win64;
    }

    while (pos < text.size()) {
        Line keyLine = NextLine(text, pos);
        std::size_t blockStart = pos;
        pos = NextKeyLine(text, pos);
        const bool endsFile = pos == text.size();
        ++result.keys;
        std::size_t close = FindClosing(keyLine.text, 1, ']');
        if (close == std::string_view::npos || (!keyLine.terminated && endsFile) ||
            std::memchr(keyLine.text.data(), '\0', keyLine.text.size())) {
            ++result.damagedKeys;
            continue;
        }
        std::string_view key = keyLine.text.substr(1, close - 1);
        if (visitor.wantKey && !visitor.wantKey(key, visitor.context))
            continue;
        std::string_view block = text.substr(blockStart, pos - blockStart);
        if (!WalkBlock(block, key, endsFile, nullptr)) {
            ++result.damagedKeys;
            continue;
        }
        WalkBlock(block, key, endsFile, &visitor);
    }
    return result;
}

std::size_t DecodeWineString(std::string_view raw, char* out, std::size_t size)
{
    std::size_t length = 0;
    auto sink = [&](char c) {
        if (length + 1 >= size)
            return false;
        out[length++] = c;
        return true;
    };
    if (!Decode(raw, sink)) {
        if (size > 0)
            out[0] = '\0';
        return static_cast<std::size_t>(-1);
    }
    if (size == 0)
        return static_cast<std::size_t>(-1);
    out[length] = '\0';
    return length;
}

bool WineKeyNameIs(std::string_view rawKey, std::string_view key)
{
    std::size_t matched = 0;
    bool same = true;
    auto sink = [&](char c) {
        if (matched == key.size() || LowerAscii(c) != LowerAscii(key[matched])) {
            same = false;
            return false;
        }
        ++matched;
        return true;
    };
    Decode(rawKey, sink);
    return same && matched == key.size();
}
