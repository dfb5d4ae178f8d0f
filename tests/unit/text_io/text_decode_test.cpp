/*
 * Tests byte-order mark detection, UTF-8 checking and decoding, and the Utf16ToUtf8 encoder.
 * FindByteOrderMark reports the encoding and how many mark bytes to skip. IsMultiByteUtf8 and
 * DecodeUtf8 run on the same byte table, and DecodeUtf8 is also checked to report DoesNotFit when
 * its room is one unit short. Each encoder case feeds units one at a time through Put, then calls
 * Flush.
 */
#include "text_io/text_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct MarkCase {
    std::string bytes;
    TextEncoding encoding;
    std::size_t length;
};

TEST(FindByteOrderMark, KnowsTheMarksEditorsWrite)
{
    // A mark counts only when it is whole and at the very start. A cut or misplaced mark gives
    // Unmarked with length 0.
    const std::vector<MarkCase> cases = {
        {"\xef\xbb\xbf\\A", TextEncoding::Utf8, 3},
        {"\xef\xbb\xbf", TextEncoding::Utf8, 3},
        {"\xff\xfe\\\0"s, TextEncoding::Utf16Le, 2},
        {"\xfe\xff\0\\"s, TextEncoding::Utf16Be, 2},
        {"\xff\xfe", TextEncoding::Utf16Le, 2},
        {"\xef\xbb", TextEncoding::Unmarked, 0},
        {"\xef\xbf\xbb", TextEncoding::Unmarked, 0},
        {"\xfe", TextEncoding::Unmarked, 0},
        {" \xef\xbb\xbf", TextEncoding::Unmarked, 0},
        {"\\KeshPatch", TextEncoding::Unmarked, 0},
        {"", TextEncoding::Unmarked, 0},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        const ByteOrderMark mark = FindByteOrderMark(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(mark.encoding, c.encoding);
        EXPECT_EQ(mark.length, c.length);
    }
}

struct Utf8Case {
    std::string label;
    std::string bytes;
    bool multiByte;         // IsMultiByteUtf8
    std::u16string decoded; // DecodeUtf8
};

TEST(Utf8, TellsAndDecodesOnlyWellFormedSequences)
{
    // IsMultiByteUtf8 is true only if every byte is well-formed UTF-8 and at least one sequence is
    // longer than a byte, so ASCII and empty input are false. Each byte of a malformed sequence
    // becomes its own U+FFFD, as in "\xe6\x97x", which becomes two of them then "x".
    const std::vector<Utf8Case> cases = {
        {"ASCII", "\\Patch", false, u"\\Patch"},
        {"empty", "", false, u""},
        {"two bytes", "P\xc3\xa4", true, u"P\u00e4"},
        {"three bytes", "\xe6\x97\xa5\xe6\x9c\xac", true, u"\u65e5\u672c"},
        {"four bytes", "\xf0\x9f\x98\x80", true, u"\U0001F600"},
        {"lowest and highest", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", true,
         u"\u0080\uffff\U0010FFFF"},
        {"stray continuation", "a\x80", false, u"a\ufffd"},
        {"lone lead at the end", "a\xc3", false, u"a\ufffd"},
        {"cut sequence, then ASCII", "\xe6\x97x", false, u"\ufffd\ufffdx"},
        {"overlong two bytes", "\xc0\xaf", false, u"\ufffd\ufffd"},
        {"overlong three bytes", "\xe0\x80\xaf", false, u"\ufffd\ufffd\ufffd"},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", false, u"\ufffd\ufffd\ufffd\ufffd"},
        {"surrogate", "\xed\xa0\x80", false, u"\ufffd\ufffd\ufffd"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false, u"\ufffd\ufffd\ufffd\ufffd"},
        {"lead bytes F5 and FF", "\xf5\xff", false, u"\ufffd\ufffd"},
        {"ANSI text", "P\xe4tch", false, u"P\ufffdtch"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsMultiByteUtf8(c.bytes.data(), c.bytes.size()), c.multiByte);
        // One unit per byte is enough, since a four-byte sequence yields only two units. The '?'
        // filler shows if fewer units were written than reported.
        std::u16string decoded(c.bytes.size() + 1, u'?');
        const std::size_t units =
            DecodeUtf8(c.bytes.data(), c.bytes.size(), decoded.data(), decoded.size());
        ASSERT_NE(units, DoesNotFit);
        decoded.resize(units);
        EXPECT_EQ(decoded, c.decoded);

        // With one unit less room than the text needs it does not fit.
        if (!c.decoded.empty()) {
            // The result is DoesNotFit, not a cut-off text. For the emoji case two units are
            // needed and the room holds one.
            std::u16string room(c.decoded.size() - 1, u'?');
            EXPECT_EQ(DecodeUtf8(c.bytes.data(), c.bytes.size(), room.data(), room.size()),
                      DoesNotFit);
        }
    }
}

} // namespace

// The one UTF-16 to UTF-8 encoder: keshbat's tables and Wine's registry
// strings both go through it.
TEST(Utf16ToUtf8, PairsSurrogatesAndReplacesHalves)
{
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"A\u00e9\u65e5", "A\xc3\xa9\xe6\x97\xa5"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\xd83d" u"x", "\xef\xbf\xbdx"},      // half a pair before another character
        {u"\xde00" u"x", "\xef\xbf\xbdx"},      // a low half alone
        {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {u"x\xd83d", "x\xef\xbf\xbd"},          // half a pair at the end
    };
    for (const auto& c : cases) {
        // Each case needs a fresh encoder, because it holds a high half between calls to Put.
        Utf16ToUtf8 encoder;
        std::string utf8;
        // A single Put can emit U+FFFD for a held high half (three bytes) plus a three-byte
        // character, which is six bytes at most.
        char bytes[6];
        for (char16_t unit : c.units)
            utf8.append(bytes, encoder.Put(unit, bytes));
        // Flush turns a high half left at the end into U+FFFD, as the "x\xd83d" case needs.
        utf8.append(bytes, encoder.Flush(bytes));
        EXPECT_EQ(utf8, c.utf8);
    }
}
