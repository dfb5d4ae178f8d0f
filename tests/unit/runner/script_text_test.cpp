#include "runner/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_bytes.h"

namespace {

using namespace std::string_literals;

const std::string Header = "@echo off\r\n";
const std::string NoMarker = "(no marker)";

// A script read `blockSize` bytes at a time, with its own buffer. `text`
// must outlive it.
struct Script {
    StringSource source;
    std::string buffer;
    ScriptReader reader;

    explicit Script(const std::string& text, std::size_t blockSize = TailCopyBlockSize)
        : source{ text },
          buffer(ScriptBufferSize(blockSize), '?'),
          reader(MakeScriptReader(source.Bytes(), buffer.data(), blockSize))
    {
    }
};

// Scans `script` for the marker and, when there is one, writes the tail,
// both reading `blockSize` bytes at a time. Returns what "__a.bat" would
// hold, or NoMarker.
std::string TempScriptFor(const std::string& text, std::size_t blockSize = TailCopyBlockSize)
{
    Script script(text, blockSize);
    if (!SkipToMarker(script.reader))
        return NoMarker;
    StringSink out;
    if (!WriteTailScript(script.reader, out.Bytes()))
        return "(write failed)";
    return out.bytes;
}

struct ScriptCase {
    std::string label;
    std::string script;
    std::string tempScript; // NoMarker when the script runs whole
};

TEST(ScriptText, FindsTheMarkerAndCopiesTheTail)
{
    const std::vector<ScriptCase> cases = {
        {"LF lines", "echo a\n:cont\necho b\n", Header + "echo b\r\n\r\n"},
        {"CR LF lines", "echo a\r\n:cont\r\necho b\r\necho c", Header + "echo b\r\necho c\r\n"},
        {"lone CR inside a tail line", ":cont\necho a\rb\n", Header + "echo a\rb\r\n\r\n"},
        {"lone CR ending the text", ":cont\necho a\r", Header + "echo a\r\r\n"},
        {"CR CR LF keeps one CR", ":cont\necho a\r\r\nb", Header + "echo a\r\r\nb\r\n"},
        {"Ctrl-Z before the marker", "echo a\n\x1a:cont\necho b\n", NoMarker},
        {"Ctrl-Z ending the line before it", "echo a\x1a\n:cont\necho b\n", NoMarker},
        {"Ctrl-Z right after the marker", ":cont\n\x1a" "echo b\n", Header + "\r\n"},
        {"Ctrl-Z inside the tail", ":cont\necho b\r\nec\x1aho c\n", Header + "echo b\r\nec\r\n"},
        {"Ctrl-Z ending the marker line", ":cont\x1a\necho b\n", NoMarker},
        {"marker last, no LF", "echo a\n:cont", NoMarker},
        {"marker last, CR LF", "echo a\r\n:cont\r\n", Header + "\r\n"},
        {"marker with lone CR, at the end", "echo a\n:cont\r", NoMarker},
        {"marker with lone CR, text after", ":cont\recho b\n", NoMarker},
        {"marker with CR CR LF", ":cont\r\r\necho b\n", NoMarker},
        {"capitals", ":CONT\necho b\n", NoMarker},
        {"blank before", " :cont\necho b\n", NoMarker},
        {"blank after", ":cont \necho b\n", NoMarker},
        {"tab after", ":cont\t\necho b\n", NoMarker},
        {"NUL after", ":cont\0\necho b\n"s, NoMarker},
        {"longer word", ":continue\necho b\n", NoMarker},
        {"first marker counts", "a\n:cont\nb\n:cont\nc\n", Header + "b\r\n:cont\r\nc\r\n\r\n"},
        {"marker on the first line", ":cont\necho b\necho c\n", Header + "echo b\r\necho c\r\n\r\n"},
        {"marker last, LF", "echo a\n:cont\n", Header + "\r\n"},
        {"NUL inside a tail line", ":cont\necho a\0b\n"s, Header + "echo a\0b\r\n\r\n"s},
        {"empty tail lines kept", ":cont\n\n\r\nb\n", Header + "\r\n\r\nb\r\n\r\n"},
        {"empty script", "", NoMarker},
        {"only the marker", ":cont\n", Header + "\r\n"},
        {"no marker at all", "echo a\r\necho b\r\n", NoMarker},
        // A UTF-8 byte-order mark at the very start is no part of the first
        // line; anywhere else its bytes are part of their line.
        {"mark before a first-line marker", "\xef\xbb\xbf:cont\r\necho b\r\n",
         Header + "echo b\r\n\r\n"},
        {"mark before a LF marker", "\xef\xbb\xbf:cont\necho b", Header + "echo b\r\n"},
        {"mark before another first line", "\xef\xbb\xbf" "echo a\n:cont\nb\n",
         Header + "b\r\n\r\n"},
        {"mark on a later line", "echo a\n\xef\xbb\xbf:cont\nb\n", NoMarker},
        {"mark cut short", "\xef\xbb:cont\nb\n", NoMarker},
        {"mark twice", "\xef\xbb\xbf\xef\xbb\xbf:cont\nb\n", NoMarker},
        {"UTF-16 mark", "\xff\xfe:cont\nb\n", NoMarker},
        {"mark, marker last with no LF", "\xef\xbb\xbf:cont", NoMarker},
        {"mark alone", "\xef\xbb\xbf", NoMarker},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TempScriptFor(c.script), c.tempScript);
        // The script is read in blocks: tiny ones put every CR, LF and
        // Ctrl-Z of the table at a block edge, and must change nothing.
        for (std::size_t blockSize : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE("block size " + std::to_string(blockSize));
            EXPECT_EQ(TempScriptFor(c.script, blockSize), c.tempScript);
        }
    }
}

// Long lines put a CR LF pair, a lone CR or a Ctrl-Z at and around the
// sizes a reader's buffers typically have.
TEST(ScriptText, CopiesLongTailLinesWhole)
{
    for (std::size_t length : {4095u, 4096u, 8191u, 65534u, 65535u, 65536u, 65537u, 131071u}) {
        SCOPED_TRACE("line length " + std::to_string(length));
        const std::string a(length, 'a');
        EXPECT_EQ(TempScriptFor(":cont\n" + a + "\r\n" + a + "\rx\n" + a + "\r"),
                  Header + a + "\r\n" + a + "\rx\r\n" + a + "\r\r\n");
        EXPECT_EQ(TempScriptFor(":cont\n" + a + "\r\nb\x1a" "c\r\n"),
                  Header + a + "\r\nb\r\n");
        EXPECT_EQ(TempScriptFor(a + "\r\n:cont\r\n" + a), Header + a + "\r\n");
    }
}

// The scan and the copy look at many bytes at once: each special byte is
// put at every position of a few such steps, in the tail and in the lines
// before the marker, with blocks that split the steps and blocks that
// hold them whole.
TEST(ScriptText, FindsEachSpecialByteAtEveryPosition)
{
    const std::string filler(150, 'x');
    for (std::size_t blockSize : {std::size_t{ 48 }, std::size_t{ 64 }, std::size_t{ 100 }, TailCopyBlockSize}) {
        for (std::size_t at = 0; at < filler.size(); ++at) {
            SCOPED_TRACE("block size " + std::to_string(blockSize) + ", byte " + std::to_string(at));
            const std::string before = filler.substr(0, at), after = filler.substr(at + 1);
            EXPECT_EQ(TempScriptFor(":cont\n" + before + "\n" + after, blockSize),
                      Header + before + "\r\n" + after + "\r\n");
            EXPECT_EQ(TempScriptFor(":cont\n" + before + "\x1a" + after, blockSize),
                      Header + before + "\r\n");
            if (at > 0) {
                const std::string crLf = filler.substr(0, at - 1) + "\r\n" + after;
                EXPECT_EQ(TempScriptFor(":cont\n" + crLf, blockSize), Header + crLf + "\r\n");
                EXPECT_EQ(TempScriptFor(crLf + "\n:cont\nz", blockSize), Header + "z\r\n");
            }
            EXPECT_EQ(TempScriptFor(before + "\x1a" + after + "\n:cont\nz", blockSize), NoMarker);
        }
    }
}

// The end of the text is the end for good: after a Ctrl-Z, or once the
// source has run dry, nothing more is read, by the scan or by the copy,
// even where the file has grown meanwhile.
TEST(ScriptText, StaysAtTheEndOnceThere)
{
    for (const std::string text : {"a\r\nb\x1a" "c\n:cont\nd\n", "a\r\nb"}) {
        SCOPED_TRACE(text);
        const std::string grown = text + "\n:cont\nd\n";
        for (std::size_t blockSize : {1u, 4u, 64u}) {
            SCOPED_TRACE("block size " + std::to_string(blockSize));
            Script script(text, blockSize);
            EXPECT_FALSE(SkipToMarker(script.reader));
            const std::size_t read = script.source.position;
            script.source.text = grown;
            EXPECT_FALSE(SkipToMarker(script.reader));
            StringSink out;
            EXPECT_TRUE(WriteTailScript(script.reader, out.Bytes()));
            EXPECT_EQ(out.bytes, Header + "\r\n");
            EXPECT_EQ(script.source.position, read);
        }
    }
}

TEST(WriteTailScript, ReportsAFailedWrite)
{
    const std::string tail = "echo a\r\necho b\n";
    const std::size_t whole = (Header + "echo a\r\necho b\r\n\r\n").size();
    const std::vector<std::pair<std::size_t, bool>> cases = {
        {0, false}, {5, false}, {Header.size() + 3, false}, {whole - 1, false}, {whole, true},
    };
    for (const auto& [room, succeeds] : cases) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        const std::string text = ":cont\n" + tail;
        Script script(text);
        ASSERT_TRUE(SkipToMarker(script.reader));
        StringSink disk;
        disk.room = room;
        EXPECT_EQ(WriteTailScript(script.reader, disk.Bytes()), succeeds);
    }
}

} // namespace
