/*
 * Checks the name codec for paths inside a tree. EncodeTreeName turns UTF-16 units into record
 * text, DecodeTreeName turns that text back, and IsTreeName accepts exactly the spellings the
 * encoder writes. The helpers call each function with a buffer of fixed room and turn the
 * RecordTooLong result into the marker "(refused)", so one comparison covers both success and
 * refusal. The last test checks that TreeStoreName gives one hex store name for spellings of a
 * folder that differ only in ASCII case, slash kind and trailing separators.
 */
#include "history/tree_path.h"
#include "history/content_hash.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The record text of a name, or "(refused)".
std::string Encoded(const TreeString& name, bool isPath, std::size_t room = 4096)
{
    // The buffer holds exactly room bytes, so a result longer than room must come back as
    // RecordTooLong instead of overrunning; substr keeps only the length written.
    std::string out(room, '\0');
    std::size_t length = EncodeTreeName(name.data(), name.size(), isPath, out.data(), room);
    return length == RecordTooLong ? "(refused)" : out.substr(0, length);
}

// Mirrors Encoded, but room counts UTF-16 units, not bytes. A refusal comes back as the units of
// "(refused)", which no decoded case below equals.
TreeString Decoded(std::string_view text, bool isPath, std::size_t room = 4096)
{
    TreeString out(room, u'\0');
    std::size_t length = DecodeTreeName(text, isPath, out.data(), room);
    return length == RecordTooLong ? Units(u"(refused)") : out.substr(0, length);
}

TEST(EncodeTreeName, WritesOneSpellingThatDecodesBack)
{
    struct Case {
        const char* label;
        TreeString name;
        std::string text;
    };
    // Each case checks three things: the exact text, that IsTreeName accepts it, and that decoding
    // gives the same units back. Percent and control characters become %XX with uppercase hex,
    // unpaired surrogates become %uXXXX, and valid pairs are written as four-byte UTF-8. In "high
    // before a pair" only the first unit is unpaired.
    const std::vector<Case> cases = {
        {"plain path", Units(u"DATA\\Missions\\b1m1.tie"), "DATA\\Missions\\b1m1.tie"},
        {"accents, CJK and an emoji", Units(u"Sp\u00e9cial\\\u6587\\\U0001F600.txt"),
         "Sp\xc3\xa9" "cial\\\xe6\x96\x87\\\xf0\x9f\x98\x80.txt"},
        {"percent, tab, line feed, DEL", Units(u"100%\t\n\x7f"), "100%25%09%0A%7F"},
        {"lone high surrogate at the end", TreeString{ u'a', TreeChar(0xD83D) }, "a%uD83D"},
        {"lone low surrogate", TreeString{ TreeChar(0xDE00), u'b' }, "%uDE00b"},
        {"high before a pair", TreeString{ TreeChar(0xD800), TreeChar(0xD83D), TreeChar(0xDE00) },
         "%uD800\xf0\x9f\x98\x80"},
        {"dots inside names", Units(u"...\\a.b\\.x"), "...\\a.b\\.x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encoded(c.name, true), c.text) << c.label;
        EXPECT_TRUE(IsTreeName(c.text, true)) << c.label;
        EXPECT_TRUE(Decoded(c.text, true) == c.name) << c.label;
    }
}

TEST(EncodeTreeName, RefusesWhatCouldReachOutsideTheTree)
{
    // With isPath true, these are refused both when encoded and when checked as text: an empty
    // name, a leading or trailing separator, an empty, "." or ".." part, a forward slash, or any
    // colon.
    for (std::u16string_view path : { u"", u"\\a", u"a\\", u"a\\\\b", u".", u"..", u"a\\..\\..\\b",
                                      u"a\\.\\b", u"a/b", u"C:\\x", u"x:stream" }) {
        const TreeString name = Units(path);
        EXPECT_EQ(Encoded(name, true), "(refused)") << std::string(path.begin(), path.end());
        const std::string asText(path.begin(), path.end());
        EXPECT_FALSE(IsTreeName(asText, true)) << asText;
    }
    // With isPath false only a single name is allowed, so any backslash is refused.
    EXPECT_EQ(Encoded(Units(u"patch.bat"), false), "patch.bat");
    EXPECT_EQ(Encoded(Units(u"sub\\patch.bat"), false), "(refused)");
    EXPECT_FALSE(IsTreeName("sub\\patch.bat", false));
}

TEST(EncodeTreeName, RefusesToWritePastItsRoom)
{
    // Encoding room counts output bytes. "ab" plus e-acute needs 2 + 2 = 4, so room 4 fits and
    // room 3 refuses; a lone low surrogate needs six bytes for %uDC00.
    const TreeString name = Units(u"ab\u00e9");
    EXPECT_EQ(Encoded(name, true, 4), "ab\xc3\xa9");
    EXPECT_EQ(Encoded(name, true, 3), "(refused)");
    EXPECT_EQ(Encoded(TreeString{ TreeChar(0xDC00) }, true, 6), "%uDC00");
    EXPECT_EQ(Encoded(TreeString{ TreeChar(0xDC00) }, true, 5), "(refused)");
    // Decoding room counts UTF-16 units. The emoji after "ab" becomes a surrogate pair, 2 + 2 = 4
    // units, so room 3 refuses.
    EXPECT_TRUE(Decoded("ab\xf0\x9f\x98\x80", true, 4) == (TreeString{ u'a', u'b', TreeChar(0xD83D), TreeChar(0xDE00) }));
    EXPECT_TRUE(Decoded("ab\xf0\x9f\x98\x80", true, 3) == Units(u"(refused)"));
}

TEST(IsTreeName, RefusesEverySecondSpellingAndBrokenUtf8)
{
    // Each text is either a second spelling of something the encoder writes another way, or broken
    // UTF-8; both the checker and the decoder must refuse it.
    for (const char* text : {
             "a%41",           // an escape of what needs none
             "a%0a",           // small hex
             "a%uD83D%uDE00",  // a pair escaped instead of written as UTF-8
             "a%uE000",        // an escape of no surrogate
             "a%u12",          // cut escape
             "a%",             //
             "a\tb",           // raw tab
             "a\x7f",          // raw DEL
             "\xc0\xaf",       // overlong '/'
             "\xed\xa0\x80",   // a surrogate in UTF-8
             "\xf4\x90\x80\x80", // past U+10FFFF
             "\xe6\x96",       // cut sequence
             "\x80",           // lone continuation
         }) {
        EXPECT_FALSE(IsTreeName(text, true)) << text;
        EXPECT_TRUE(Decoded(text, true) == Units(u"(refused)")) << text;
    }
}

TEST(TreeStoreName, OneStoreForTheSpellingsOfOneFolder)
{
    auto name = [](std::u16string_view path) {
        const TreeString units = Units(path);
        // TreeStoreName fills exactly HashHexLength characters with no terminator, so the string
        // is built from the whole array.
        char hex[HashHexLength];
        TreeStoreName(units.data(), units.size(), hex);
        return std::string(hex, sizeof hex);
    };
    // XXH3-128 of "C:\GAMES\XWA" in UTF-16LE.
    const std::string xwa = "1d8cc1f2fa3248834450e78632b7f274";
    // Lowercase letters, forward slashes and trailing separators all fold to the same hash as the
    // uppercase backslash form.
    for (std::u16string_view spelling : { u"C:\\Games\\XWA", u"c:\\games\\xwa\\", u"C:/Games/XWA//" })
        EXPECT_EQ(name(spelling), xwa);
    EXPECT_NE(name(u"C:\\Games\\XWA2"), xwa);
    // Folding touches only ASCII letters, so upper- and lowercase E-acute name different stores.
    EXPECT_NE(name(u"C:\\Games\\\u00c9"), name(u"C:\\Games\\\u00e9")); // only ASCII is folded
}

} // namespace
