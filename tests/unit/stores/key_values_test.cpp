/*
 * Tests the key-values reader, its unescaper and its name comparison with tables of cases.
 * CheckReads runs each text through ReadKeyValues twice. The first pass uses Collect to record
 * every visited pair as a path-prefixed line. The second pass passes no visitor and must return
 * the same verdict. The expected pair lists for malformed text hold the pairs completed before the
 * fault, so the reader hands pairs on as it reads. A large-input test counts pairs in about ten
 * megabytes of text and reads long malformed inputs from exactly sized heap blocks.
 */
#include "stores/key_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Each pair as "outer/inner: key=value", raw as the reader gives it.
void Collect(const KeyValuesEntry& entry, void* context)
{
    // Joins the first depth block names with '/' and no trailing slash, so a top-level pair has an
    // empty prefix and reads ": k=v". For example, depth 2 with blocks a and b, key x and value 1
    // gives "a/b: x=1".
    std::string line;
    for (int i = 0; i < entry.depth; ++i)
        line += std::string(entry.blocks[i]) + (i + 1 < entry.depth ? "/" : "");
    line += ": " + std::string(entry.key) + "=" + std::string(entry.value);
    // context is the pointer handed to ReadKeyValues, which CheckReads always sets to its vector
    // of lines.
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// One reader case: a trace label, the input, the expected return value and the rendered pairs in
// visit order.
struct ReadCase {
    std::string label;
    std::string text;
    bool wellFormed;
    std::vector<std::string> pairs;  // every pair visited, also before a fault
};

void CheckReads(const std::vector<ReadCase>& cases)
{
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> pairs;
        // The lists are compared in order, so the reader must visit pairs in the order of the
        // text.
        EXPECT_EQ(ReadKeyValues(c.text, Collect, &pairs), c.wellFormed);
        EXPECT_EQ(pairs, c.pairs);
        // A null visitor and context must be accepted and must not change the verdict.
        EXPECT_EQ(ReadKeyValues(c.text, nullptr, nullptr), c.wellFormed);
    }
}

TEST(ReadKeyValues, ReadsBothLibraryFormsAsSteamWritesThem)
{
    // The reader keeps escapes raw, so the expected paths keep their doubled backslashes. CR LF
    // and LF both count as blanks between tokens.
    CheckReads({
        {"old form, CR LF",
         "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\r\n"
         "\t\"ContentStatsID\"\t\t\"-123\"\r\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\r\n}\r\n",
         true,
         {"LibraryFolders: TimeNextStatsReport=1700000000", "LibraryFolders: ContentStatsID=-123",
          "LibraryFolders: 1=D:\\\\SteamLibrary"}},
        {"new form, LF",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"42\"\n\t\t\"totalsize\"\t\t\"0\"\n"
         "\t\t\"apps\"\n\t\t{\n\t\t\t\"361670\"\t\t\"123\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"E:\\\\Games\"\n\t}\n}\n",
         true,
         {"libraryfolders/0: path=C:\\\\Program Files (x86)\\\\Steam", "libraryfolders/0: label=",
          "libraryfolders/0: contentid=42", "libraryfolders/0: totalsize=0",
          "libraryfolders/0/apps: 361670=123", "libraryfolders/1: path=E:\\\\Games"}},
    });
}

TEST(ReadKeyValues, ReadsTheTokensOfTheFormat)
{
    // In these rows an unquoted token ends at a blank, quote or brace. A bracketed conditional
    // after a value or block key is skipped. A block with no pairs visits nothing. Eight nested
    // blocks is the deepest accepted, and the next test refuses nine.
    CheckReads({
        {"empty text", "", true, {}},
        {"blanks and a comment only", " \t\r\n// nothing\n", true, {}},
        {"byte order mark skipped", "\xEF\xBB\xBF\"k\" \"v\"", true, {": k=v"}},
        {"unquoted tokens", "root { key value other \"quoted\" }", true,
         {"root: key=value", "root: other=quoted"}},
        {"unquoted token ends at a quote or brace", "a\"b\" c{d e}", true, {": a=b", "c: d=e"}},
        {"quoted tokens need no blank between them", "\"a\"\"b\"", true, {": a=b"}},
        {"escapes kept raw", "\"k\\\"ey\" \"C:\\\\X \\\"q\\\" \\n\\t\\z\"", true,
         {": k\\\"ey=C:\\\\X \\\"q\\\" \\n\\t\\z"}},
        {"empty key and value", "\"\" \"\"", true, {": ="}},
        {"bytes beyond ASCII kept", "\"name\" \"Caf\xC3\xA9 \xFF\"", true, {": name=Caf\xC3\xA9 \xFF"}},
        {"comments", "// head\n\"b\" // after key\n{ // after brace\n\"k\" \"v\" // tail\n}//end", true,
         {"b: k=v"}},
        {"slashes inside quotes are no comment", "\"k\" \"//not a comment\"", true,
         {": k=//not a comment"}},
        {"a lone slash starts a token", "/k /v", true, {": /k=/v"}},
        {"conditional after a value", "\"k\" \"v\" [$WIN32]\n\"k2\" \"v2\" [!$X360]", true,
         {": k=v", ": k2=v2"}},
        {"conditional after a block key", "\"b\" [$WIN32] { \"k\" \"v\" }", true, {"b: k=v"}},
        {"several top-level items", "\"a\" \"1\" \"b\" { } \"c\" \"2\"", true, {": a=1", ": c=2"}},
        {"blocks as deep as allowed",
         "a{b{c{d{e{f{g{h{ \"k\" \"v\" }}}}}}}}", true, {"a/b/c/d/e/f/g/h: k=v"}},
        {"closing block drops its key", "a { b { x 1 } y 2 }", true, {"a/b: x=1", "a: y=2"}},
    });
}

TEST(ReadKeyValues, RefusesMalformedTextButReportsThePairsBeforeTheFault)
{
    // Each list holds only the pairs completed before the fault. For example, "a" "1" "b" reports
    // a=1 and then fails because b has no value. A fault inside the first pair reports nothing.
    CheckReads({
        {"unterminated string", "\"k\" \"v", false, {}},
        {"escaped quote leaves the string open", "\"k\" \"v\\\"", false, {}},
        {"line break in a string", "\"k\" \"v\n\" \"x\" \"y\"", false, {}},
        {"escaped line break", "\"k\" \"v\\\n\"", false, {}},
        {"key with no value", "\"a\" \"1\" \"b\"", false, {": a=1"}},
        {"key before a closing brace", "x { \"k\" }", false, {}},
        {"block left open", "\"b\" { \"k\" \"v\"", false, {"b: k=v"}},
        {"closing brace at the top", "\"k\" \"v\" }", false, {": k=v"}},
        {"block with no key", "{ \"k\" \"v\" }", false, {}},
        {"value in place of a block", "\"b\" \"v\" { }", false, {": b=v"}},
        {"lone closing bracket", "\"k\" ]", false, {}},
        {"unterminated conditional", "\"k\" \"v\" [$WIN32", false, {": k=v"}},
        {"conditional over a line break", "\"k\" \"v\" [$WIN\n32]", false, {": k=v"}},
        {"conditional where a key stands", "[$WIN32] \"k\" \"v\"", false, {}},
        {"two conditionals", "\"k\" \"v\" [$A] [$B]", false, {": k=v"}},
        {"conditional between key and value", "\"k\" [$A] \"v\"", false, {}},
        {"NUL in a string", "\"k\" \"v\0w\""s, false, {}},
        {"NUL in a comment", "// x\0y\n\"k\" \"v\""s, false, {}},
        {"NUL between tokens", "\"a\" \"1\"\0\"b\" \"2\""s, false, {": a=1"}},
        {"NUL after an unquoted token", "a 1\0"s, false, {": a=1"}},
        {"control byte", "\"k\" \"v\x01\"", false, {}},
        {"DEL byte", "k v\x7F", false, {": k=v"}},
        {"byte order mark elsewhere than the start", " \xEF\xBB\xBF", false, {}},
        {"blocks one deeper than allowed",
         "a{b{c{d{e{f{g{h{i{ \"k\" \"v\" }}}}}}}}}", false, {}},
    });
}

TEST(ReadKeyValues, StaysLinearAndInBoundsOnLargeInput)
{
    // 10u << 20 is 10 * 1048576 = 10485760 bytes.
    const std::size_t tenMegabytes = 10u << 20;
    std::string pairs = "\"big\" {\n";
    std::size_t expected = 0;
    // Appends 23-byte lines until the text reaches the size and counts each one, so the visitor's
    // total can be checked exactly.
    while (pairs.size() < tenMegabytes) {
        pairs += "\t\"key\" \"value\" // note\n";
        ++expected;
    }
    pairs += "}\n";

    // A local struct supplies a plain function usable as the visitor pointer. It counts visits in
    // the size_t behind context.
    struct Count {
        static void Visit(const KeyValuesEntry&, void* context) { ++*static_cast<std::size_t*>(context); }
    };
    std::size_t seen = 0;
    EXPECT_TRUE(ReadKeyValues(pairs, Count::Visit, &seen));
    EXPECT_EQ(seen, expected);

    // Inputs that each keep the reader going through a long run of one byte: open braces past the
    // depth limit, closing braces, an unterminated string, a string of backslashes, an unquoted
    // key with no value, and an unterminated conditional.
    const std::vector<std::string> malformed = {
        std::string(tenMegabytes, '{'),
        std::string(tenMegabytes, '}'),
        "\"k\" \"" + std::string(tenMegabytes, 'a'),
        "\"k\" \"" + std::string(tenMegabytes, '\\'),
        std::string(tenMegabytes, 'k'),
        "\"k\" \"v\" [" + std::string(tenMegabytes, '$'),
    };
    for (const std::string& text : malformed) {
        // Read from a heap block of exactly the text's size, so that a read
        // past its end shows under AddressSanitizer.
        std::vector<char> exact(text.begin(), text.end());
        // The view carries no terminator, so the reader must stop at its size.
        EXPECT_FALSE(ReadKeyValues(std::string_view(exact.data(), exact.size()), nullptr, nullptr));
    }
}

// size is the output capacity in bytes, counting the terminator. result is compared only when size
// is above zero.
struct UnescapeCase {
    std::string label;
    std::string raw;
    std::size_t size;
    bool fits;
    std::string result;
};

TEST(UnescapeKeyValues, UnescapesWhatFitsAndLeavesOtherPairsAsWritten)
{
    // The rows expect doubled backslash, backslash-quote, backslash-n and backslash-t to become
    // one byte each, while any other backslash pair and a trailing backslash stay as written.
    // "ab\\\\c" holds five bytes and unescapes to the four bytes ab\c plus a NUL, so size 5 fits
    // and 4 does not.
    const std::vector<UnescapeCase> cases = {
        {"escaped backslashes", "C:\\\\Program Files\\\\Steam", 260, true, "C:\\Program Files\\Steam"},
        {"quote, line feed, tab", "a\\\"b\\nc\\td", 260, true, "a\"b\nc\td"},
        {"other pairs kept", "D:\\Games\\x", 260, true, "D:\\Games\\x"},
        {"lone backslash at the end kept", "ab\\", 260, true, "ab\\"},
        {"empty", "", 1, true, ""},
        {"exactly fits", "ab\\\\c", 5, true, "ab\\c"},
        {"one byte short", "ab\\\\c", 4, false, ""},
        {"kept pair one byte short", "a\\q", 3, false, ""},
        {"no room even for the NUL", "", 0, false, ""},
        {"NUL inside", "a\0b"s, 260, false, ""},
        {"NUL after a backslash", "a\\\0"s, 260, false, ""},
    };
    for (const UnescapeCase& c : cases) {
        SCOPED_TRACE(c.label);
        char out[300];
        // Filling with 'Q' makes a write at index size, one past the allowed bytes, fail the last
        // check.
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(UnescapeKeyValues(c.raw, out, c.size), c.fits);
        // With size 0 not even a terminator may be written, so out holds no string to compare.
        if (c.size > 0) {
            // Refused rows expect an empty string, so a refusal must still terminate out at index
            // 0.
            EXPECT_EQ(std::string(out), c.result);
        }
        EXPECT_EQ(out[c.size], 'Q') << "wrote past the buffer";
    }
}

TEST(KeyValuesNameIs, FoldsAsciiLettersOnly)
{
    // '[' and '{', like '@' and '`', differ by the same 0x20 bit as upper- and lower-case letters.
    // These rows therefore expect folding only for A to Z, and none for the two-byte sequences. A
    // prefix never matches.
    const struct {
        std::string raw;
        std::string name;
        bool same;
    } cases[] = {
        {"appID", "appid", true},
        {"APPSTATE", "AppState", true},
        {"installdir", "installdir", true},
        {"installdi", "installdir", false},
        {"installdirs", "installdir", false},
        {"[", "{", false},
        {"@", "`", false},
        {"\xC3\x84", "\xC3\xA4", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw + " / " + c.name);
        EXPECT_EQ(KeyValuesNameIs(c.raw, c.name), c.same);
    }
}

} // namespace
