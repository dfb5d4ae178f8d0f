/*
 * Runs Wine registry text through both forms of ReadWineRegistry, the whole-text one in ReadAll
 * and the streaming one in ReadStreamed, and flattens each reported value to "key|name|kind
 * type|data" so that tables of cases can be compared as string lists. Decoded turns escaped names
 * and strings into plain bytes through DecodeWineString. The tables check the values, the arch,
 * the key and damaged-key counts, and the first damaged line and its description. Further tests
 * cover lines longer than the streaming window, filtering by key, key-name matching, decoding
 * buffer limits, and time taken on 100 MB inputs.
 */
#include "linux/wine_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The buffer is three times the raw length plus one byte. DecodeWineString needs room for a
// terminating NUL: "abc" fits in 4 bytes, but "abcd" does not. The extra byte also lets an empty
// raw string decode, since a size of 0 is refused. For example, raw "\xe9\xe9" is 8 bytes, so the
// buffer is 25 bytes, and the decoded text is 4 bytes.
std::string Decoded(std::string_view raw)
{
    std::vector<char> out(raw.size() * 3 + 1);
    std::size_t length = DecodeWineString(raw, out.data(), out.size());
    // A refusal is recorded as a test failure rather than stopping the test.
    EXPECT_NE(length, static_cast<std::size_t>(-1));
    return std::string(out.data(), length);
}

// One reported value as "key|name|kind type|data", strings decoded.
std::vector<std::string> ReadAll(std::string_view text, WineRegistryResult& result,
                                 bool (*wantKey)(std::string_view, void*) = nullptr)
{
    std::vector<std::string> seen;
    // The visitor is built in field order: key filter, value callback, context. The key-end
    // callback is left out, so values are kept as soon as they arrive. Even so, the tables expect
    // no values from damaged keys on this path.
    WineRegistryVisitor visitor{
        wantKey,
        [](const WineRegistryValue& v, void* context) {
            // Indexed by the kind's integer value, so this relies on WineValueKind counting 0, 1,
            // 2 in this order.
            static const char* const kinds[] = { "str", "dword", "hex" };
            // Only string data is decoded. Dword and hex data stay as written, so a hex value
            // keeps its continuation backslash, newline and indent, as in "01,02,\\\n  03,04".
            std::string line = Decoded(v.key) + "|" + (v.isDefault ? "@" : Decoded(v.name)) + "|" +
                               kinds[static_cast<int>(v.kind)] + " " + std::to_string(v.type) + "|" +
                               (v.kind == WineValueKind::String ? Decoded(v.data) : std::string(v.data));
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &seen,
    };
    result = ReadWineRegistry(text, visitor);
    return seen;
}

// The same through the streaming reader, in a window of `window` bytes,
// read `chunk` bytes at a time; a key's values kept only when it ends well.
std::vector<std::string> ReadStreamed(std::string_view text, WineRegistryResult& result, std::size_t window,
                                      std::size_t chunk = 7)
{
    // at is the read position in text, and chunk is the most bytes handed over per read. Values
    // wait in pending until their key ends.
    struct State {
        std::string_view text;
        std::size_t at = 0;
        std::size_t chunk;
        std::vector<std::string> kept, pending;
    } state{ text, 0, chunk, {}, {} };
    WineRegistryVisitor visitor{
        nullptr,
        [](const WineRegistryValue& v, void* context) {
            static const char* const kinds[] = { "str", "dword", "hex" };
            std::string data = v.kind == WineValueKind::String ? Decoded(v.data) : std::string(v.data);
            // A value with whole false is one piece of a line longer than the window. Only "part:"
            // and its first four bytes are recorded, so cases can name it without depending on how
            // the line was split.
            static_cast<State*>(context)->pending.push_back(
                Decoded(v.key) + "|" + (v.isDefault ? "@" : Decoded(v.name)) + "|" + kinds[static_cast<int>(v.kind)] +
                " " + std::to_string(v.type) + "|" + (v.whole ? data : "part:" + data.substr(0, 4)));
        },
        &state,
        [](bool wellFormed, void* context) {
            // Pending values move to kept only if the key ended well formed. Either way pending is
            // cleared, so a damaged key's values are dropped here just as the whole-text reader
            // drops them.
            State& state = *static_cast<State*>(context);
            if (wellFormed)
                state.kept.insert(state.kept.end(), state.pending.begin(), state.pending.end());
            state.pending.clear();
        },
    };
    ByteSource source{ [](void* context, char* to, std::size_t size) {
                          State& state = *static_cast<State*>(context);
                          // Each read gives the smallest of the requested size, the chunk and the
                          // bytes left, and returns 0 at the end. With a chunk of 7, every line
                          // arrives split across several reads.
                          std::size_t n = std::min({ size, state.chunk, state.text.size() - state.at });
                          std::copy_n(state.text.data() + state.at, n, to);
                          state.at += n;
                          return n;
                      },
                       &state };
    result = ReadWineRegistry(source, visitor, window);
    return state.kept;
}

const std::string Head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";

// read says whether the header was recognised. keys counts every key line, damaged ones included,
// and damaged counts the keys found damaged.
struct FileCase {
    std::string label;
    std::string text;
    bool read;
    WineArch arch;
    std::size_t keys;
    std::size_t damaged;
    std::vector<std::string> values;
};

TEST(ReadWineRegistry, ReportsTheValuesOfEveryWellFormedKey)
{
    // The key line as Wine writes it, with doubled backslashes; xwaKey is the decoded form that
    // ReadAll reports.
    const std::string xwa = "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company LLC\\\\X-Wing Alliance\\\\v1.0] 1733900000\n";
    const std::string xwaKey = "Software\\Wow6432Node\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0";
    // Unreadable files (empty, another header, a header cut before its newline, binary) report
    // read false and no keys. A damaged key is still counted in keys, and "dword too long or not
    // hex" damages all three of its keys: nine digits, a non-hex digit, and no digits.
    const std::vector<FileCase> cases = {
        {"as Wine writes it", Head + xwa + "#time=1db4c2a5e8f0c12\n\"Install Path\"=\"C:\\\\Games\\\\XWA\"\n\n",
         true, WineArch::Win64, 1, 0, {xwaKey + "|Install Path|str 1|C:\\Games\\XWA"}},
        {"CR LF line ends", "WINE REGISTRY Version 2\r\n#arch=win32\r\n[A] 1\r\n\"v\"=\"x\"\r\n",
         true, WineArch::Win32, 1, 0, {"A|v|str 1|x"}},
        {"every kind of value",
         Head + "[K]\n@=\"def\"\n\"e\"=str(2):\"%SystemRoot%\\\\x\"\n\"m\"=str(7):\"a\\0b\"\n"
                "\"d\"=dword:0000002a\n\"h\"=hex:01,02,\\\n  03,04\n\"t\"=hex(1):41,00\n\"\"=\"empty name\"\n",
         true, WineArch::Win64, 1, 0,
         {"K|@|str 1|def", "K|e|str 2|%SystemRoot%\\x", "K|m|str 7|a\0b"s, "K|d|dword 4|0000002a",
          "K|h|hex 3|01,02,\\\n  03,04", "K|t|hex 1|41,00", "K||str 1|empty name"}},
        {"escapes in names and strings",
         Head + "[Software\\\\Caf\\xe9\\\\A\\]B] 5\n\"say \\\"hi\\\"\"=\"tab\\there\\x41\\101\\e\\q\"\n",
         true, WineArch::Win64, 1, 0, {"Software\\Caf\xc3\xa9\\A]B|say \"hi\"|str 1|tab\there" "AA\x1bq"}},
        {"\\x with one to four digits and pairs", Head + "[K]\n\"v\"=\"\\x7\\xe9\\x20ac\\xd83d\\xde00\\xg\"\n",
         true, WineArch::Win64, 1, 0, {"K|v|str 1|\x07\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80xg"}},
        {"lone surrogates", Head + "[K]\n\"v\"=\"\\xd800a\\xdc00\"\n", true, WineArch::Win64, 1, 0,
         {"K|v|str 1|\xef\xbf\xbd" "a\xef\xbf\xbd"}},
        {"no arch line", "WINE REGISTRY Version 2\n[K]\n\"v\"=\"1\"\n", true, WineArch::Unknown, 1, 0, {"K|v|str 1|1"}},
        {"arch after the first key does not count", "WINE REGISTRY Version 2\n[K]\n#arch=win64\n", true,
         WineArch::Unknown, 1, 0, {}},
        {"empty file", "", false, WineArch::Unknown, 0, 0, {}},
        {"another header", "REGEDIT4\n[K]\n\"v\"=\"1\"\n", false, WineArch::Unknown, 0, 0, {}},
        {"header only, cut", "WINE REGISTRY Version 2", false, WineArch::Unknown, 0, 0, {}},
        {"binary", "\x7f" "ELF\x02\x01\x01\0\0\0\n[K]\n"s, false, WineArch::Unknown, 0, 0, {}},
        {"key line without ]", Head + "[Broken\n\"v\"=\"1\"\n[Good]\n\"v\"=\"2\"\n", true, WineArch::Win64, 2, 1,
         {"Good|v|str 1|2"}},
        {"string without its closing quote", Head + "[Bad]\n\"a\"=\"1\"\n\"v\"=\"C:\\\\X\n[Good]\n\"v\"=\"2\"\n",
         true, WineArch::Win64, 2, 1, {"Good|v|str 1|2"}},
        {"text after the closing quote", Head + "[Bad]\n\"v\"=\"1\" junk\n", true, WineArch::Win64, 1, 1, {}},
        {"unknown type", Head + "[Bad]\n\"v\"=qword:1\n[Good]\n\"v\"=dword:1\n", true, WineArch::Win64, 2, 1,
         {"Good|v|dword 4|1"}},
        {"dword too long or not hex", Head + "[A]\n\"v\"=dword:123456789\n[B]\n\"v\"=dword:12x\n[C]\n\"v\"=dword:\n",
         true, WineArch::Win64, 3, 3, {}},
        {"stray text in a key", Head + "[Bad]\n\"v\"=\"1\"\ngarbage\n", true, WineArch::Win64, 1, 1, {}},
        {"NUL byte in a value line", Head + "[Bad]\n\"v\"=\"a\0b\"\n"s, true, WineArch::Win64, 1, 1, {}},
        {"cut in the middle of the last line", Head + "[Good]\n\"v\"=\"1\"\n[Cut]\n\"v\"=\"C:\\\\Ga\"", true,
         WineArch::Win64, 2, 1, {"Good|v|str 1|1"}},
        {"cut in the last key line", Head + "[Good]\n\"v\"=\"1\"\n[Cut", true, WineArch::Win64, 2, 1,
         {"Good|v|str 1|1"}},
        {"hex continuation cut off", Head + "[Bad]\n\"h\"=hex:01,\\\n", true, WineArch::Win64, 1, 1, {}},
        {"hex with a stray letter", Head + "[Bad]\n\"h\"=hex:0g\n", true, WineArch::Win64, 1, 1, {}},
        {"hex continuation with a stray letter", Head + "[Bad]\n\"h\"=hex:01,\\\n  zz\n", true, WineArch::Win64,
         1, 1, {}},
        {"name without =", Head + "[Bad]\n\"v\" \"1\"\n", true, WineArch::Win64, 1, 1, {}},
        {"@ without =", Head + "[Bad]\n@\"1\"\n", true, WineArch::Win64, 1, 1, {}},
        {"str( without its number", Head + "[Bad]\n\"v\"=str():\"1\"\n", true, WineArch::Win64, 1, 1, {}},
        {"comments, options and blanks in a key", Head + "[K]\n;c\n#class=\"x\"\n#link\n  \t\n\"v\"=\"1\"\n", true,
         WineArch::Win64, 1, 0, {"K|v|str 1|1"}},
        {"same key twice", Head + "[K]\n\"v\"=\"1\"\n[k]\n\"v\"=\"2\"\n", true, WineArch::Win64, 2, 0,
         {"K|v|str 1|1", "k|v|str 1|2"}},
    };
    // Every case goes through both paths. A 128-byte window is wider than any line here, so the
    // streamed results must match exactly, down to the damaged line.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        WineRegistryResult result;
        std::vector<std::string> values = ReadAll(c.text, result);
        EXPECT_EQ(result.read, c.read);
        EXPECT_EQ(result.arch, c.arch);
        EXPECT_EQ(result.keys, c.keys);
        EXPECT_EQ(result.damagedKeys, c.damaged);
        EXPECT_EQ(values, c.values);
        // Streamed in a window far smaller than the file, but wider than any line.
        WineRegistryResult streamed;
        EXPECT_EQ(ReadStreamed(c.text, streamed, 128), c.values);
        EXPECT_EQ(streamed.read, c.read);
        EXPECT_EQ(streamed.arch, c.arch);
        EXPECT_EQ(streamed.keys, c.keys);
        EXPECT_EQ(streamed.damagedKeys, c.damaged);
        EXPECT_EQ(streamed.damagedLine, result.damagedLine);
    }
}

// line is the 1-based number of the first damaged line, or 0 when there is none. damage is the
// reader's description of that line.
struct DamageCase {
    std::string label;
    std::string text;
    std::size_t line;
    std::string damage;
};

// Every line counts, in keys nobody asked for and before the first key:
// the first damaged one is named, with what is wrong with it.
TEST(ReadWineRegistry, NamesTheFirstDamagedLineAnywhere)
{
    const std::string good = "[Software\\\\Game]\n\"Install Path\"=\"C:\\\\G\"\n";
    const std::vector<DamageCase> cases = {
        {"well formed", Head + good, 0, ""},
        {"cut off inside another key", Head + good + "[Other]\n\"v\"=\"1", 9, "cut off: the file ends inside it"},
        {"a NUL byte in another key", Head + "[Other]\n\"v\"=\"a\0b\"\n"s + good, 7, "a NUL byte"},
        {"a garbage line in another key", Head + "[Other]\ngarbage\n" + good, 7,
         "neither a value, a comment nor a key"},
        {"a garbage line before the first key", "WINE REGISTRY Version 2\ngarbage\n" + good, 2,
         "neither a value, a comment nor a key"},
        {"a NUL byte before the first key", "WINE REGISTRY Version 2\n;\0\n"s + good, 2, "a NUL byte"},
        {"a key line with no ]", Head + "[Other\n" + good, 6, "a key line with no ']'"},
        {"a malformed value", Head + "[Other]\n\"v\"=qword:1\n" + good, 7, "a malformed value"},
        {"a hex value whose next line never comes", Head + "[Other]\n\"h\"=hex:01,\\\n" + good, 7,
         "a hex value whose next line never comes"},
        {"only the first counts", Head + "[A]\nbad\n[B]\n\0\n"s, 7, "neither a value, a comment nor a key"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case is checked whole and also streamed through a 64-byte window.
        for (bool streamed : { false, true }) {
            WineRegistryResult result;
            if (streamed)
                ReadStreamed(c.text, result, 64);
            else
                ReadAll(c.text, result);
            EXPECT_EQ(result.damagedLine, c.line);
            // damage is a C string. The well-formed case expects it to be empty text.
            EXPECT_EQ(std::string(result.damage), c.damage);
        }
    }
}

struct LongLineCase {
    std::string label;
    std::string text;
    std::size_t damaged;
    std::vector<std::string> values;
};

// Lines longer than the window: checked whole as they stream past, their
// values handed out in part.
TEST(ReadWineRegistry, ChecksLinesLongerThanTheWindowPieceByPiece)
{
    // 200 bytes, more than three times the 64-byte window.
    const std::string many(200, 'a');
    // 29 pairs make 86 bytes, already longer than the window.
    const std::string hexes = "01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d";
    // The part values show each line's first four data bytes: "aaaa" for the strings, "01,0" for a
    // long hex line, and "01,\" when the long part is the continuation. A line that turns out
    // wrong after pieces have gone out still damages its key, which is then dropped by
    // ReadStreamed.
    const std::vector<LongLineCase> cases = {
        {"a long string", Head + "[K]\n\"v\"=\"" + many + "\\\"" + many + "\"\n\"w\"=\"1\"\n", 0,
         {"K|v|str 1|part:aaaa", "K|w|str 1|1"}},
        {"a long string with CR LF", Head + "[K]\n\"v\"=str(2):\"" + many + "\"\r\n", 0, {"K|v|str 2|part:aaaa"}},
        {"a long string with text after its quote", Head + "[K]\n\"v\"=\"" + many + "\" x\n", 1, {}},
        {"a long string never closed", Head + "[K]\n\"v\"=\"" + many + "\\\"\n", 1, {}},
        {"a long hex line that goes on", Head + "[K]\n\"h\"=hex:" + hexes + ",\\\n  " + hexes + "\n", 0,
         {"K|h|hex 3|part:01,0"}},
        {"a long continuation line", Head + "[K]\n\"h\"=hex:01,\\\n  " + hexes + hexes + "\n", 0,
         {"K|h|hex 3|part:01,\\"}},
        {"a long hex line with a stray letter", Head + "[K]\n\"h\"=hex:" + hexes + "zz\n", 1, {}},
        {"a long comment and blank", Head + "[K]\n;" + many + "\n" + std::string(100, ' ') + "\n\"v\"=\"1\"\n", 0,
         {"K|v|str 1|1"}},
        {"a long line of garbage", Head + "[K]\n" + many + "\n", 1, {}},
        {"a long NUL", Head + "[K]\n;" + many + "\0\n"s, 1, {}},
        {"a long key line", Head + "[" + many + "]\n\"v\"=\"1\"\n", 1, {}},
        {"a long value name", Head + "[K]\n\"" + many + "\"=\"1\"\n", 1, {}},
        {"a long line cut off", Head + "[K]\n\"v\"=\"" + many, 1, {}},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.label);
        WineRegistryResult result;
        // A window of 64 and reads of 5 bytes, so every long line crosses many reads and many
        // windows.
        EXPECT_EQ(ReadStreamed(c.text, result, 64, 5), c.values);
        EXPECT_TRUE(result.read);
        EXPECT_EQ(result.damagedKeys, c.damaged);
    }
}

TEST(ReadWineRegistry, ReportsOnlyTheKeysAsked)
{
    const std::string text = Head + "[Software\\\\Other]\n\"h\"=hex:01,\\\n  02\n\"v\"=\"1\"\nnot checked\n"
                                    "[SOFTWARE\\\\Wow6432Node\\\\Game]\n\"Install Path\"=\"C:\\\\G\"\n";
    WineRegistryResult result;
    std::vector<std::string> values = ReadAll(text, result, [](std::string_view key, void*) {
        // The filter gets the raw key and matches it against a decoded lowercase name, so SOFTWARE
        // and Wow6432Node still match.
        return WineKeyNameIs(key, "software\\wow6432node\\game");
    });
    EXPECT_EQ(values, std::vector<std::string>{"SOFTWARE\\Wow6432Node\\Game|Install Path|str 1|C:\\G"});
    // Both keys count, whether asked for or not.
    EXPECT_EQ(result.keys, 2u);
    // The damaged key nobody asked for is checked too, and named.
    EXPECT_EQ(result.damagedKeys, 1u);
    EXPECT_EQ(result.damagedLine, 10u);
    EXPECT_STREQ(result.damage, "neither a value, a comment nor a key");
}

TEST(WineKeyNameIs, DecodesAndIgnoresAsciiCase)
{
    struct NameCase {
        std::string raw;
        std::string key;
        bool same;
    };
    // The left side is raw and still escaped; the right side is decoded. So a right side that is
    // still escaped fails, while "A\]" matches "a]".
    const std::vector<NameCase> cases = {
        {"Software\\\\LucasArts", "software\\lucasarts", true},
        {"Software\\\\LucasArts", "Software\\LucasArt", false},
        {"Software\\\\LucasArt", "Software\\LucasArts", false},
        {"Software\\\\LucasArts", "Software\\\\LucasArts", false},
        {"Caf\\xe9", "Caf\xc3\xa9", true},
        {"Caf\\xc9", "Caf\xc3\xa9", false}, // only ASCII letters fold
        {"", "", true},
        {"A\\]", "a]", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.raw + " / " + c.key);
        EXPECT_EQ(WineKeyNameIs(c.raw, c.key), c.same);
    }
}

TEST(DecodeWineString, RefusesABufferTooSmall)
{
    // out starts as "zzz" so that a written NUL shows.
    char out[4] = "zzz";
    EXPECT_EQ(DecodeWineString("abc", out, 4), 3u);
    EXPECT_STREQ(out, "abc");
    // "abcd" needs 5 bytes with its NUL, so it is refused and out is left empty.
    EXPECT_EQ(DecodeWineString("abcd", out, 4), static_cast<std::size_t>(-1));
    EXPECT_STREQ(out, "");
    // Two é decode to 4 UTF-8 bytes, plus the NUL makes 5, which is over 4.
    EXPECT_EQ(DecodeWineString("\\xe9\\xe9", out, 4), static_cast<std::size_t>(-1));
    // A size of 0 leaves no room even for the NUL of an empty result.
    EXPECT_EQ(DecodeWineString("", out, 0), static_cast<std::size_t>(-1));
}

// 100 MB in the shapes that would make a careless reader quadratic: one
// endless line, endless continuation lines, millions of tiny keys, and a
// wanted key holding every value. Each must take about as long per byte as
// a plain file does.
TEST(ReadWineRegistry, TakesLinearTimeOver100MegabytesOfAnyShape)
{
    // 100 MiB, that is 104857600 bytes.
    const std::size_t size = 100u << 20;
    struct Shape {
        std::string start;
        std::string unit;
    };
    // In order: one string line of escapes that never closes; endless hex continuation lines;
    // "[K]\n" repeated, about 26 million 4-byte keys; one wanted key holding every value; and one
    // key line whose every ']' is escaped, so it never closes.
    const std::vector<Shape> shapes = {
        {Head + "[Want]\n\"v\"=\"", "\\\\\\x41"},
        {Head + "[Want]\n\"h\"=hex:00,\\\n", "  01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,\\\n"},
        {Head, "[K]\n"},
        {Head + "[Want]\n", "\"Install Path\"=\"C:\\\\Games\\\\XWA\"\n"},
        {Head + "[", "\\]"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.start.substr(Head.size()) + shape.unit);
        std::string text = shape.start;
        // Reserving once stops the append loop from reallocating. The text may overshoot size by
        // less than one unit.
        text.reserve(size + shape.unit.size());
        while (text.size() < size)
            text += shape.unit;
        std::size_t values = 0;
        // Only the raw key "Want" is asked for, and each reported value bumps the count in values.
        WineRegistryVisitor visitor{
            [](std::string_view key, void*) { return key == "Want"; },
            [](const WineRegistryValue&, void* count) { ++*static_cast<std::size_t*>(count); },
            &values,
        };
        auto started = std::chrono::steady_clock::now();
        WineRegistryResult result = ReadWineRegistry(text, visitor);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Every shape starts with a valid header, so the file must still be read, damaged or not.
        EXPECT_TRUE(result.read);
        // A quadratic walk over 100 MB takes hours; a linear one well under
        // a minute even in a debug build under the sanitizers.
        EXPECT_LT(seconds, 60.0);
    }
}

} // namespace
