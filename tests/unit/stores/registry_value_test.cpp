#include "stores/registry_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "latin1.h"

namespace {

using namespace std::string_literals;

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
        char value[PathBufferSize] = {};
        std::memcpy(value, c.bytes.data(), c.bytes.size());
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
        EXPECT_EQ(std::u16string(path), c.path);
    }

    SCOPED_TRACE("no terminator in the buffer");
    PathChar unterminated[PathBufferSize];
    std::fill(unterminated, unterminated + PathBufferSize, u'"');
    EXPECT_FALSE(UnquoteInstallPath(unterminated));
}

} // namespace
