/*
 * Tests the helpers that turn a raw registry value into an install path held in a buffer of
 * PathBufferSize characters. TerminateInstallPath is checked on narrow bytes and on UTF-16 units,
 * with the reported size always in bytes. UnquoteInstallPath removes one enclosing pair of quotes
 * in place. ReadInstallValue takes a value type and its raw bytes, with decoding and expansion
 * supplied as callbacks through InstallValueReading. The test supplies DecodeLatin1 and
 * ExpandForTest, so the results do not depend on the machine's code page or environment.
 */
#include "stores/registry_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "latin1.h"

namespace {

using namespace std::string_literals;

// When accepted is false, path is not compared, so a refused value's buffer contents are left
// unchecked.
struct ValueCase {
    std::string label;
    std::string bytes;  // what the query copied into the zeroed buffer
    unsigned long size; // what the query reported
    bool accepted;
    std::string path;
};

// Values of types other than strings, taken as bytes in the ANSI code page.
TEST(TerminateInstallPath, AcceptsOnlyANonEmptyPathThatEndsInTheBuffer)
{
    // PathBufferSize bytes of 'a' leave no room for a terminator. full.substr(1) is the longest
    // text the buffer can hold with one.
    const std::string full(PathBufferSize, 'a');
    const std::vector<ValueCase> cases = {
        {"string with its NUL", "C:\\XWA\0"s, 7, true, "C:\\XWA"},
        {"no NUL, room left", "C:\\XWA", 6, true, "C:\\XWA"},
        {"no NUL, 259 bytes", full.substr(1), 259, true, full.substr(1)},
        {"259 bytes and the NUL", full.substr(1) + '\0', 260, true, full.substr(1)},
        {"260 bytes, no NUL", full, 260, false, ""},
        {"NUL in the middle", "C:\\A\0junk"s, 9, true, "C:\\A"},
        {"NUL first", "\0C:\\A"s, 5, false, ""},
        {"empty string", "\0"s, 1, false, ""},
        {"nothing at all", "", 0, false, ""},
        {"size beyond the buffer", "C:\\XWA\0"s, 261, false, ""},
        {"size far beyond the buffer", "C:\\XWA\0"s, 100000, false, ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Zeroed first, so every byte past the copied ones reads as NUL.
        char value[PathBufferSize] = {};
        std::memcpy(value, c.bytes.data(), c.bytes.size());
        // The rows expect the size to stay within the buffer, the first byte to be non-NUL, and a
        // NUL to lie inside the size or at the next index in the buffer. 259 bytes without a NUL
        // pass because value[259] is the zeroed byte. 260 bytes without a NUL fail because there
        // is no index 260.
        EXPECT_EQ(TerminateInstallPath(value, c.size), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(value), c.path);
        }
    }
}

struct WideValueCase {
    std::string label;
    std::u16string units;  // what the query copied into the zeroed buffer
    unsigned long size;    // what the query reported, in bytes
    bool accepted;
    std::u16string path;
};

// String values, which come as UTF-16: the same rules, in characters.
TEST(TerminateInstallPath, CountsStringValuesInCharacters)
{
    const std::u16string full = Latin1(std::string(PathBufferSize, 'a'));
    const std::u16string omega = u"C:\\\u03a9";
    // Sizes are in bytes. omega is four units, so it takes 8 bytes without the terminator and 10
    // with it. A size of 7 is taken as four characters, the last one completed by the zero after
    // it. The buffer is 520 bytes, so 521 is beyond it.
    const std::vector<WideValueCase> cases = {
        {"string with its NUL", omega + u'\0', 10, true, omega},
        {"no NUL, room left", omega, 8, true, omega},
        {"odd size: the last byte with the zeroed one", u"C:\\A", 7, true, u"C:\\A"},
        {"no NUL, 259 characters", full.substr(1), 518, true, full.substr(1)},
        {"259 characters and the NUL", full.substr(1) + u'\0', 520, true, full.substr(1)},
        {"260 characters, no NUL", full, 520, false, u""},
        {"NUL in the middle", u"C:\\A\0junk"s, 18, true, u"C:\\A"},
        {"NUL first", u"\0C:\\A"s, 10, false, u""},
        {"nothing at all", u"", 0, false, u""},
        {"size beyond the buffer", omega + u'\0', 521, false, u""},
    };
    for (const WideValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Building a std::u16string from value below needs PathChar to be char16_t.
        PathChar value[PathBufferSize] = {};
        std::copy(c.units.begin(), c.units.end(), value);
        EXPECT_EQ(TerminateInstallPath(value, c.size), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::u16string(value), c.path);
        }
    }
}

struct QuoteCase {
    std::u16string value;
    bool usable;
    std::u16string path;
};

TEST(UnquoteInstallPath, RemovesOnePairOfQuotesAroundTheWholePath)
{
    const std::u16string long257 = Latin1(std::string(257, 'q'));
    // The rows expect quotes to come off only when both the first and last characters are quotes
    // and the text has at least two. Only one pair is removed, inner quotes stay and a lone quote
    // is kept. A pair of quotes alone unquotes to an empty buffer and is refused. 257 characters
    // inside quotes fit, since 259 plus the terminator is 260.
    const std::vector<QuoteCase> cases = {
        {u"\"C:\\Games\\XWA\"", true, u"C:\\Games\\XWA"},
        {u"C:\\Games\\XWA", true, u"C:\\Games\\XWA"},
        {u"\"\"C:\\XWA\"\"", true, u"\"C:\\XWA\""},
        {u"\"C:\\XWA", true, u"\"C:\\XWA"},
        {u"C:\\XWA\"", true, u"C:\\XWA\""},
        {u"C:\\\"XWA\"", true, u"C:\\\"XWA\""},
        {u"\"C:\\a\"b\"", true, u"C:\\a\"b"},
        {u"\"\u65e5\u672c\"", true, u"\u65e5\u672c"},
        {u"\"", true, u"\""},
        {u"\"\"", false, u""},
        {u"\"" + long257 + u"\"", true, long257},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        PathChar path[PathBufferSize] = {};
        std::copy(c.value.begin(), c.value.end(), path);
        EXPECT_EQ(UnquoteInstallPath(path), c.usable);
        // The buffer is compared even for refused values, so refusal leaves the text shown in
        // path.
        EXPECT_EQ(std::u16string(path), c.path);
    }

    // Every unit is a quote and there is no NUL, so the function must find the missing terminator
    // within PathBufferSize characters and refuse.
    SCOPED_TRACE("no terminator in the buffer");
    PathChar unterminated[PathBufferSize];
    std::fill(unterminated, unterminated + PathBufferSize, u'"');
    EXPECT_FALSE(UnquoteInstallPath(unterminated));
}

// UTF-16 little-endian bytes of `text`, as a string value is stored, with
// the terminator the registry keeps after it.
std::string StoredString(const std::u16string& text)
{
    std::string bytes;
    // Encodes text plus one NUL unit, low byte first, so the result has 2 * (length + 1) bytes.
    // For example, u"A" gives 'A', 0, 0, 0.
    for (char16_t unit : text + u'\0') {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Widens each byte to the unit of the same value. The cast through unsigned char keeps bytes above
// 0x7F from turning negative. It returns DoesNotFit when there are more bytes than capacity,
// otherwise the number of units written, and writes no terminator.
std::size_t DecodeLatin1(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity)
{
    if (size > capacity)
        return DoesNotFit;
    for (std::size_t i = 0; i < size; ++i)
        to[i] = static_cast<unsigned char>(bytes[i]);
    return size;
}

// %DRIVE% is C:, %LONG% 250 characters; any other variable is not there.
bool ExpandForTest(const PathChar* value, PathChar (&out)[PathBufferSize], void*)
{
    std::u16string in(value), expanded;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A '%' with no later '%' is copied as plain text. Otherwise the name between the two is
        // looked up, and an unknown name fails the whole expansion.
        std::size_t close = in[i] == u'%' ? in.find(u'%', i + 1) : std::u16string::npos;
        if (close == std::u16string::npos) {
            expanded += in[i];
            continue;
        }
        const std::u16string name = in.substr(i + 1, close - i - 1);
        if (name == u"DRIVE")
            expanded += u"C:";
        else if (name == u"LONG")
            expanded += std::u16string(250, u'l');
        else
            return false;
        // Jumps to the closing '%', and the loop increment then moves past it.
        i = close;
    }
    if (expanded.size() >= PathBufferSize)
        return false;
    std::copy(expanded.begin(), expanded.end(), out);
    out[expanded.size()] = 0;
    return true;
}

struct InstallValueCase {
    std::string label;
    InstallValueUse use;
    unsigned long type;
    std::string bytes;
    InstallValueStatus status;
    std::u16string path;
};

// One row per way the programs used to read the same value differently:
// quotes, types other than strings, expansion and the 260-character bound.
TEST(ReadInstallValue, ReadsAValueAsTheExeDoesForEachUse)
{
    using S = InstallValueStatus;
    const auto game = InstallValueUse::GameKey;
    const auto store = InstallValueUse::StoreRecord;
    const std::u16string long259(259, u'a');
    // GameKey rows decode binary and dword bytes as text and never expand. StoreRecord rows refuse
    // any type but string or expandable string and expand the latter before unquoting. For both
    // uses, 259 units plus the terminator fit and one more unit is TooLong.
    const std::vector<InstallValueCase> cases = {
        {"plain string", game, 1, StoredString(u"C:\\XWA"), S::Usable, u"C:\\XWA"},
        {"quoted string: one pair of quotes removed", game, 1, StoredString(u"\"C:\\TIE95\""), S::Usable,
         u"C:\\TIE95"},
        {"quoted store record", store, 1, StoredString(u"\"D:\\GOG\\XWA\""), S::Usable, u"D:\\GOG\\XWA"},
        {"only quotes", game, 1, StoredString(u"\"\""), S::Empty, u""},
        {"empty string", game, 1, StoredString(u""), S::Empty, u""},
        {"multi-string: its first string", game, 7, StoredString(u"C:\\A"s + u'\0' + u"C:\\B"), S::Usable,
         u"C:\\A"},
        {"binary game key: its bytes in the ANSI code page", game, 3, "C:\\Jeux\\\xe9t\xe9\0"s, S::Usable,
         u"C:\\Jeux\\\u00e9t\u00e9"},
        {"binary game key without a terminator", game, 3, "C:\\XWA", S::Usable, u"C:\\XWA"},
        {"dword game key: its four bytes", game, 4, "CA\0\0"s, S::Usable, u"CA"},
        {"binary game key of 260 bytes", game, 3, std::string(260, 'b'), S::TooLong, u""},
        {"binary game key of 261 bytes", game, 3, std::string(261, 'b'), S::TooLong, u""},
        {"binary store record", store, 3, "C:\\XWA\0"s, S::NotAString, u""},
        {"dword store record", store, 4, "CA\0\0"s, S::NotAString, u""},
        {"multi-string store record", store, 7, StoredString(u"C:\\A"), S::NotAString, u""},
        {"expandable game key is not expanded", game, 2, StoredString(u"%DRIVE%\\XWA"), S::Usable,
         u"%DRIVE%\\XWA"},
        {"expandable store record is expanded", store, 2, StoredString(u"%DRIVE%\\XWA"), S::Usable, u"C:\\XWA"},
        {"expanded, then unquoted", store, 2, StoredString(u"\"%DRIVE%\\XWA\""), S::Usable, u"C:\\XWA"},
        {"a variable not there", store, 2, StoredString(u"%GAMES%\\XWA"), S::NotExpanded, u""},
        {"expanded beyond 259 characters", store, 2, StoredString(u"%LONG%\\" + std::u16string(9, u'x')),
         S::NotExpanded, u""},
        {"259 characters and the terminator", game, 1, StoredString(long259), S::Usable, long259},
        {"260 characters and the terminator", game, 1, StoredString(long259 + u'a'), S::TooLong, u""},
        {"a string far beyond the buffer", game, 1, StoredString(std::u16string(5000, u'a')), S::TooLong, u""},
        {"a store record far beyond the buffer", store, 1, StoredString(std::u16string(5000, u'a')),
         S::TooLong, u""},
    };
    for (const InstallValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The last member is the context handed to the callbacks, which ExpandForTest ignores.
        const InstallValueReading how{ c.use, DecodeLatin1, ExpandForTest, nullptr };
        PathChar path[PathBufferSize];
        // Filling with '#' makes the last check show that every status terminates path, leaving it
        // empty unless the value is Usable.
        std::fill(path, path + PathBufferSize, u'#');
        EXPECT_EQ(ReadInstallValue(how, c.type, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size(), path),
                  c.status);
        EXPECT_EQ(std::u16string(path), c.path);
    }
}

} // namespace
