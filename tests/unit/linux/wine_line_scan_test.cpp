#include "linux/wine_line_scan.h"
#include "linux/wine_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The byte-by-byte rule the scans must agree with: a backslash escapes the
// byte after it.
std::size_t ClosingOneByOne(std::string_view text, std::size_t from, char closing)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == closing)
            return i;
    }
    return std::string_view::npos;
}

// The sought byte at each place of two blocks and a tail, with lengths
// that end mid-block; a copy just past the end is never found.
TEST(FindByte, FindsTheFirstAtEveryPlaceAndNothingPastTheEnd)
{
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string buffer(length + 16, 'a');
        buffer[length] = '\n'; // past the end
        const char* begin = buffer.data();
        const char* end = begin + length;
        EXPECT_EQ(FindByte(begin, end, '\n'), end) << "length " << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = buffer;
            text[at] = '\n';
            if (at + 5 < length)
                text[at + 5] = '\n'; // a later one in the same or the next block
            EXPECT_EQ(FindByte(text.data(), text.data() + length, '\n') - text.data(), static_cast<long>(at))
                << "length " << length << ", at " << at;
        }
    }
}

// Every text of up to 8 bytes of 'a', backslash and quote, placed after 0,
// 9 or 15 bytes of filler so that its runs of backslashes straddle the
// 16-byte blocks, from each starting place.
TEST(FindUnescaped, AgreesWithTheByteByByteRuleOnEveryShortText)
{
    const char alphabet[] = { 'a', '\\', '"' };
    for (std::size_t filler : { 0, 9, 15 }) {
        for (std::size_t length = 0; length <= 8; ++length) {
            std::size_t count = 1;
            for (std::size_t i = 0; i < length; ++i)
                count *= 3;
            for (std::size_t n = 0; n < count; ++n) {
                std::string text(filler, '\\');
                for (std::size_t i = 0, rest = n; i < length; ++i, rest /= 3)
                    text += alphabet[rest % 3];
                for (std::size_t from = filler; from <= text.size(); ++from)
                    ASSERT_EQ(FindUnescaped(text, from, '"'), ClosingOneByOne(text, from, '"'))
                        << "text " << text << ", from " << from;
            }
        }
    }
}

TEST(FindUnescaped, SkipsEscapesAcrossLongRuns)
{
    const struct {
        std::string text;
        std::size_t expected;
    } cases[] = {
        {std::string(31, '\\') + "\"x\"", 33},          // odd run: its quote is escaped
        {std::string(32, '\\') + "\"x\"", 32},          // even run: its quote closes
        {"Software\\\\Maker\\\\Game] 1733900000", 21}, // a key line's bracket
        {"C:\\\\Games\\\\X\\\"", std::string_view::npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindUnescaped(c.text, 0, c.text.find(']') != std::string::npos ? ']' : '"'), c.expected)
            << c.text;
}

// Each byte value at each place of two blocks and a tail: only hex digits,
// commas, spaces and tabs pass.
TEST(IsHexListText, RefusesAnyOtherByteAtEveryPlace)
{
    const std::string good = "0123456789abcdefABCDEF, \t,01,ff,";
    ASSERT_TRUE(IsHexListText(good + good));
    for (std::size_t length : { 1, 15, 16, 17, 31, 32, 33, 40 }) {
        const std::string text = (good + good).substr(0, length);
        EXPECT_TRUE(IsHexListText(text)) << "length " << length;
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                const char c = static_cast<char>(byte);
                const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                                 c == ',' || c == ' ' || c == '\t';
                std::string changed = text;
                changed[at] = c;
                ASSERT_EQ(IsHexListText(changed), hex) << "byte " << byte << " at " << at << " of " << length;
            }
        }
    }
}

// Lines with quotes, escapes and hex lists whose ends fall at every place
// of the 16-byte blocks and of a small window: read as a stream, in every
// window from the longest line's length on, they give what the whole text
// gives.
TEST(ReadWineRegistry, ReadsTheSameWhereverLinesCrossBlocksAndWindows)
{
    std::string text = "WINE REGISTRY Version 2\n#arch=win64\n";
    for (std::size_t n = 0; n < 20; ++n) {
        const std::string pad(n, 'p');
        text += "[Software\\\\K" + pad + "\\\\\\]x] 1\n";
        text += "\"n" + pad + "\\\"q\"=\"v\\\\" + pad + "\\\"\"\r\n";
        text += "\"h" + pad + "\"=hex:" + std::string(n % 3, ' ') + "01,02,\\\n  0" + std::to_string(n % 10) + "\n";
        text += "@=str(2):\"" + pad + "\"\n";
    }
    struct Seen {
        std::vector<std::string> values;
        std::size_t ends = 0;
    };
    WineRegistryVisitor visitor{
        nullptr,
        [](const WineRegistryValue& v, void* context) {
            static_cast<Seen*>(context)->values.push_back(std::string(v.key) + "|" + std::string(v.name) + "|" +
                                                          std::string(v.data));
        },
        nullptr,
        [](bool wellFormed, void* context) { static_cast<Seen*>(context)->ends += wellFormed ? 1 : 0; },
    };
    for (const std::string& sample : { text, text + "\"bad\"=\"x\"y\"\n" }) {
        Seen whole;
        visitor.context = &whole;
        const WineRegistryResult expected = ReadWineRegistry(sample, visitor);
        EXPECT_EQ(whole.ends, sample == text ? 20u : 19u);
        for (std::size_t window = 56; window <= 120; ++window) {
            struct Source {
                std::string_view text;
                std::size_t at;
            } source{ sample, 0 };
            Seen streamed;
            visitor.context = &streamed;
            const WineRegistryResult result = ReadWineRegistry(
                ByteSource{ [](void* context, char* to, std::size_t size) {
                               Source& source = *static_cast<Source*>(context);
                               const std::size_t n = std::min(size, source.text.size() - source.at);
                               std::copy_n(source.text.data() + source.at, n, to);
                               source.at += n;
                               return n;
                           },
                            &source },
                visitor, window);
            SCOPED_TRACE("window " + std::to_string(window));
            EXPECT_EQ(result.damagedLine, expected.damagedLine);
            EXPECT_EQ(result.keys, expected.keys);
            EXPECT_EQ(streamed.ends, whole.ends);
            if (sample == text) {
                EXPECT_EQ(streamed.values, whole.values);
            }
        }
    }
}

} // namespace
