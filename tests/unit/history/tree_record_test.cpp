/*
 * Checks the tree record: a header line naming the kind and StoreFormatVersion, then one line
 * holding the tree's path as record text. Written runs WriteTreeRecord into a StringSink. Read
 * runs ReadTreeRecord into a buffer of the given room and turns a refusal into "(refused)". The
 * tests cover round trips of drive paths, paths the writer marks with a question mark so reading
 * refuses them, hand-made bytes the writer could not produce, too little room, and a sink that
 * fills up at each stage of writing.
 */
#include "history/tree_record.h"
#include "history/record_text.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The header line of this version's records.
std::string Header()
{
    // Every expected record and refusal case is built from this, so the tests follow
    // StoreFormatVersion without restating its number.
    return "keshbat-tree " + std::to_string(StoreFormatVersion) + "\n";
}

std::string Written(const TreeString& tree)
{
    StringSink sink;
    EXPECT_TRUE(WriteTreeRecord(sink.Bytes(), tree.data(), tree.size()));
    return sink.bytes;
}

// The tree a record names, or "(refused)"; a refusal leaves the length 0.
TreeString Read(std::string_view bytes, std::size_t room = 4096)
{
    TreeString out(room, u'\0');
    // A nonzero start lets the refusal branch check that ReadTreeRecord itself sets the length to
    // 0 when it fails.
    std::size_t length = 7;
    if (!ReadTreeRecord(bytes, out.data(), room, length)) {
        EXPECT_EQ(length, 0u);
        return Units(u"(refused)");
    }
    return out.substr(0, length);
}

// Units above ASCII become '?' so a failure prints readably; the exact comparison in each test
// still checks those units.
std::string Show(const TreeString& units)
{
    std::string text;
    for (TreeChar unit : units)
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    return text;
}

TEST(TreeRecord, WritesThePathAsRecordTextAndReadsItBack)
{
    struct Case {
        const char* label;
        TreeString tree;
        std::string line;  // the record's second line, without its line feed
        TreeString readBack;
    };
    // The path line is escaped like a tree name, so "%25" in a name becomes "%2525". Trailing
    // separators are dropped except the one after a drive letter, so "E:" with two backslashes
    // reads back as "E:" with one.
    const std::vector<Case> cases = {
        {"plain", Units(u"C:\\Games\\X-Wing Alliance"), "C:\\Games\\X-Wing Alliance",
         Units(u"C:\\Games\\X-Wing Alliance")},
        {"percent", Units(u"C:\\Games\\100%\\XWA"), "C:\\Games\\100%25\\XWA",
         Units(u"C:\\Games\\100%\\XWA")},
        {"escape-like name", Units(u"C:\\%25\\%uD800"), "C:\\%2525\\%25uD800",
         Units(u"C:\\%25\\%uD800")},
        {"tab, line feed, carriage return", Units(u"C:\\a\tb\\c\nd\re"), "C:\\a%09b\\c%0Ad%0De",
         Units(u"C:\\a\tb\\c\nd\re")},
        {"accents, CJK, an emoji", Units(u"D:\\Spi\u00e9le\\\u6587\\\U0001F600"),
         "D:\\Spi\xc3\xa9le\\\xe6\x96\x87\\\xf0\x9f\x98\x80",
         Units(u"D:\\Spi\u00e9le\\\u6587\\\U0001F600")},
        {"lone surrogate", TreeString{ u'C', u':', u'\\', u'a', TreeChar(0xDC00) }, "C:\\a%uDC00",
         TreeString{ u'C', u':', u'\\', u'a', TreeChar(0xDC00) }},
        {"trailing separators dropped", Units(u"c:\\Games\\XWA\\/\\"), "c:\\Games\\XWA",
         Units(u"c:\\Games\\XWA")},
        {"a drive's root", Units(u"E:\\"), "E:\\", Units(u"E:\\")},
        {"a drive's root, separators after", Units(u"E:\\\\"), "E:\\", Units(u"E:\\")},
    };
    for (const Case& c : cases) {
        const std::string record = Written(c.tree);
        EXPECT_EQ(record, Header() + c.line + "\n") << c.label;
        EXPECT_EQ(Show(Read(record)), Show(c.readBack)) << c.label;
        EXPECT_TRUE(Read(record) == c.readBack) << c.label;
        // Exactly the room it needs, and one unit less.
        EXPECT_TRUE(Read(record, c.readBack.size()) == c.readBack) << c.label;
        EXPECT_EQ(Show(Read(record, c.readBack.size() - 1)), "(refused)") << c.label;
    }
}

TEST(TreeRecord, APathNoRecordNamesIsMarkedWithAQuestionMarkAndNotRead)
{
    struct Case {
        const char* label;
        TreeString tree;
        std::string line;
    };
    // When a part after the drive cannot be written, the writer keeps the drive and writes "?" for
    // the rest; a network share keeps nothing. A path with no drive is written as it is, but the
    // reader still refuses it because it requires a drive.
    const std::vector<Case> cases = {
        {"network share", Units(u"\\\\server\\share\\XWA"), "?"},
        {"a part that climbs", Units(u"C:\\Games\\..\\XWA"), "C:\\?"},
        {"an empty part", Units(u"C:\\Games\\\\XWA"), "C:\\?"},
        {"a colon past the drive", Units(u"C:\\a:b"), "C:\\?"},
        {"no drive", Units(u"Games\\XWA"), "Games\\XWA"},
    };
    for (const Case& c : cases) {
        const std::string record = Written(c.tree);
        EXPECT_EQ(record, Header() + c.line + "\n") << c.label;
        EXPECT_EQ(Show(Read(record)), "(refused)") << c.label;
    }
}

TEST(TreeRecord, ReadRefusesWhatTheWriterCouldNotHaveWritten)
{
    const std::string h = Header();
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The reader accepts only the exact header with this version, and exactly one path line ending
    // in a single line feed. A larger version, a non-digit and a leading zero are all refused. The
    // path must begin with an ASCII drive letter, a colon and a backslash, and follow the same
    // part and escape rules as tree names.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"the header alone", h},
        {"the header cut", "keshbat-tree"},
        {"another kind of record", "keshbat-history " + std::to_string(StoreFormatVersion) +
                                       "\nC:\\Games\n"},
        {"a newer version", "keshbat-tree 999\nC:\\Games\n"},
        {"a damaged version", "keshbat-tree x\nC:\\Games\n"},
        {"a version with a leading zero", "keshbat-tree 01\nC:\\Games\n"},
        {"the path cut before its line feed", h + "C:\\Games"},
        {"a line after the path", h + "C:\\Games\nD:\\Other\n"},
        {"an empty line after the path", h + "C:\\Games\n\n"},
        {"an empty path", h + "\n"},
        {"no drive", h + "Games\\XWA\n"},
        {"the question mark", h + "?\n"},
        {"a drive without its backslash", h + "C:Games\n"},
        {"a drive of a non-ASCII letter", h + "\xc3\xa9:\\Games\n"},
        {"a raw percent", h + "C:\\Games\\100%\\XWA\n"},
        {"an escape of lowercase hex", h + "C:\\a%0ab\n"},
        {"an escape not needed", h + "C:\\%41\n"},
        {"an escape cut", h + "C:\\a%2\n"},
        {"a raw tab", h + "C:\\a\tb\n"},
        {"a carriage return before the line feed", h + "C:\\Games\r\n"},
        {"invalid UTF-8", h + "C:\\\xff\n"},
        {"an overlong UTF-8 sequence", h + "C:\\\xc0\xaf\n"},
        {"a part that climbs", h + "C:\\Games\\..\\Windows\n"},
        {"a part that stays", h + "C:\\Games\\.\\XWA\n"},
        {"an empty part", h + "C:\\Games\\\\XWA\n"},
        {"a trailing separator", h + "C:\\Games\\\n"},
        {"a slash", h + "C:\\Games/XWA\n"},
        {"a second drive inside", h + "C:\\D:\\x\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(Read(c.bytes)), "(refused)") << c.label;
}

TEST(TreeRecord, ReadRefusesRoomForLessThanADrive)
{
    // A record for a bare drive root needs three units, "C:" and a backslash, so rooms of 0, 1 and
    // 2 must all refuse.
    const std::string record = Header() + "C:\\\n";
    for (std::size_t room : { 0, 1, 2 })
        EXPECT_EQ(Show(Read(record, room)), "(refused)") << room;
}

TEST(TreeRecord, WriteFailsWhenItsWriterFails)
{
    const TreeString tree = Units(u"C:\\Games\\100%\\XWA");
    // whole is the full record size, so a room of whole - 1 refuses only the final line feed.
    const std::size_t whole = Written(tree).size();
    // Full at the header, at the drive, in the path, at the last line feed.
    for (std::size_t room : { std::size_t{ 0 }, Header().size() + 1, Header().size() + 5,
                              whole - 1 }) {
        StringSink sink;
        sink.room = room;
        EXPECT_FALSE(WriteTreeRecord(sink.Bytes(), tree.data(), tree.size())) << room;
    }
}

} // namespace
