#include "text_io/patch_ini_word.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "latin1.h"
#include "string_bytes.h"

namespace {

using namespace std::string_literals;

const std::string Separators = "\t\n\v\f\r ";
const char CtrlZ = '\x1a';

// The first word of `text`, handed out `chunk` bytes per read, with room
// for all of it.
std::string FirstWordOf(const std::string& text, std::size_t chunk = std::numeric_limits<std::size_t>::max())
{
    StringSource source{ text, chunk };
    std::string word(text.size(), '?');
    std::size_t length = ReadFirstWord(source.Bytes(), word.data(), word.size());
    EXPECT_LE(length, text.size());
    word.resize(length);
    return word;
}

// `read(text, chunk)`, the text handed out `chunk` bytes per read, gives
// `expected` whole and with reads that end anywhere: inside a word, a mark
// or a character.
template <typename Read, typename Result>
void ExpectForEveryReadSize(Read read, const std::string& text, const Result& expected)
{
    EXPECT_EQ(read(text, std::numeric_limits<std::size_t>::max()), expected);
    for (std::size_t chunk : {1u, 2u, 3u}) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        EXPECT_EQ(read(text, chunk), expected);
    }
}

struct WordCase {
    std::string label;
    std::string text;
    std::string word;
};

TEST(ReadFirstWord, TakesTheFirstWordOfTheText)
{
    const std::vector<WordCase> cases = {
        {"empty file", "", ""},
        {"blank file", " \t\r\n\v\f \r\n", ""},
        {"plain line", "\\KeshPatch\r\n", "\\KeshPatch"},
        {"no line end", "\\Hangar", "\\Hangar"},
        {"a blank inside the name ends it", "\\My Patch\r\n", "\\My"},
        {"leading blank lines and blanks", "\r\n\n  \t\r\n \\Hangar rest\n", "\\Hangar"},
        {"only the first line counts", "\\One\n\\Two\n", "\\One"},
        {"Ctrl-Z before the word", "\x1a\\Hangar\n", ""},
        {"Ctrl-Z after blanks", " \r\n\x1a \\Hangar", ""},
        {"Ctrl-Z inside the word", "\\Han\x1agar\n", "\\Han"},
        {"NUL is part of the word", "\\My\0Patch x"s, "\\My\0Patch"s},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectForEveryReadSize(FirstWordOf, c.text, c.word);
    }
}

// Every byte value, on its own between two word bytes: the six separators
// split the word, Ctrl-Z ends the text, and any other byte is kept.
TEST(ReadFirstWord, SplitsAtExactlyTheSixSeparatorBytes)
{
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        SCOPED_TRACE("byte " + std::to_string(value));
        std::string word = FirstWordOf(std::string("\\a") + byte + "z");
        bool separator = Separators.find(byte) != std::string::npos;
        EXPECT_EQ(IsWordSeparator(static_cast<unsigned char>(value)), separator);
        if (separator || byte == CtrlZ)
            EXPECT_EQ(word, "\\a");
        else
            EXPECT_EQ(word, std::string("\\a") + byte + "z");

        // The same byte before the word: skipped only if it separates.
        word = FirstWordOf(std::string(1, byte) + "\\b c");
        if (separator)
            EXPECT_EQ(word, "\\b");
        else if (byte == CtrlZ)
            EXPECT_EQ(word, "");
        else
            EXPECT_EQ(word, std::string(1, byte) + "\\b");
    }
}

TEST(ReadFirstWord, HasNoLengthLimit)
{
    const std::string word = "\\" + std::string(1 << 20, 'w');
    EXPECT_EQ(FirstWordOf("\r\n  " + word + " tail\r\n"), word);
    EXPECT_EQ(FirstWordOf(word), word);
}

// A caller with less room gets the word's first bytes and its whole length,
// so that it can tell a word that does not fit.
TEST(ReadFirstWord, KeepsWhatFitsAndCountsTheRest)
{
    const std::string text = "  \\Hangar rest";
    StringSource source{ text };
    char word[5] = { '-', '-', '-', '-', '-' };
    EXPECT_EQ(ReadFirstWord(source.Bytes(), word, 4), 7u);
    EXPECT_EQ(std::string(word, 5), "\\Han-");
}

// What ReadPatchFolderWord makes of patch.ini's bytes, handed out `chunk`
// bytes per read, with Latin-1 as the ANSI code page: the word, or
// TooLong.
const std::u16string TooLong = u"(too long)";

std::u16string FolderWordOf(const std::string& bytes,
                            std::size_t chunk = std::numeric_limits<std::size_t>::max())
{
    StringSource source{ bytes, chunk };
    const ByteSource file = source.Bytes();
    PathChar word[PathBufferSize];
    std::fill(word, word + PathBufferSize, u'?');
    if (!ReadPatchFolderWord(&file, DecodeLatin1, word)) {
        EXPECT_EQ(word[0], 0) << "a word that does not fit leaves no word";
        return TooLong;
    }
    return std::u16string(word);
}

// A UTF-16 text as Notepad's "Unicode" saves it: the mark, then the units
// little-endian; or big-endian.
std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xff\xfe";
    for (char16_t unit : text)
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
}

std::string Utf16Be(const std::u16string& text)
{
    std::string bytes = "\xfe\xff";
    for (char16_t unit : text)
        bytes += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    return bytes;
}

struct FolderWordCase {
    std::string label;
    std::string bytes;
    std::u16string word;
};

TEST(ReadPatchFolderWord, DecodesTheTextAsEditorsSaveIt)
{
    const std::u16string patch = u"\\P\u00e4tch";
    const std::vector<FolderWordCase> cases = {
        // The encodings Notepad saves in, and the ANSI code page.
        {"UTF-8", "\\P\xc3\xa4tch\r\n", patch},
        {"UTF-8 with mark", "\xef\xbb\xbf\\P\xc3\xa4tch\r\n", patch},
        {"UTF-16 LE", Utf16Le(patch + u"\r\n"), patch},
        {"UTF-16 BE", Utf16Be(patch + u"\r\n"), patch},
        {"ANSI", "\\P\xe4tch\r\n", patch},
        // Without a mark, only a word that is UTF-8 and nothing else is.
        {"ASCII", "\\KeshPatch", u"\\KeshPatch"},
        {"UTF-8 then a stray byte", "\\\xc3\xa4\xe4", u"\\\u00c3\u00a4\u00e4"},
        {"overlong slash", "\\\xc0\xaf", u"\\\u00c0\u00af"},
        {"surrogate in UTF-8", "\\\xed\xa0\x80", u"\\\u00ed\u00a0\u0080"},
        {"beyond U+10FFFF", "\\\xf4\x90\x80\x80", u"\\\u00f4\u0090\u0080\u0080"},
        {"cut sequence", "\\\xe6\x97", u"\\\u00e6\u0097"},
        {"three and four bytes", "\\\xe6\x97\xa5\xf0\x9f\x98\x80", u"\\\u65e5\U0001F600"},
        {"only the word decides", "\\P\xe4tch \xc3\xa4", patch},
        {"a mark cut short is a word", "\xef\xbbx y", u"\u00ef\u00bbx"},
        {"a mark elsewhere is a character", " \xef\xbb\xbf\\A", u"\ufeff\\A"},
        {"stray bytes after a UTF-8 mark", "\xef\xbb\xbf\\P\xe4tch", u"\\P\ufffdtch"},
        // The word rules, on the characters.
        {"empty", "", u""},
        {"blank", " \t\r\n\v\f", u""},
        {"only a mark", "\xef\xbb\xbf", u""},
        {"UTF-16 only a mark", "\xff\xfe", u""},
        {"blanks before, more after", "\r\n \\My Patch\r\n", u"\\My"},
        {"UTF-16 blanks before, more after", Utf16Le(u"\r\n\t \\My Patch\r\n"), u"\\My"},
        {"Ctrl-Z ends the text", "\\Han\x1agar", u"\\Han"},
        {"UTF-8 Ctrl-Z", "\xef\xbb\xbf\x1a\\A", u""},
        {"UTF-16 Ctrl-Z", Utf16Le(u"\\Han\x1agar"), u"\\Han"},
        {"UTF-16 0x1A byte inside a character", Utf16Le(u"\\\u1a41\u411a"),
         u"\\\u1a41\u411a"},
        {"UTF-16 blank bytes inside characters", Utf16Be(u"\\\u2009\u0920\u0d0a"),
         u"\\\u2009\u0920\u0d0a"},
        {"NUL ends the word", "\\Pa\0tch\xff"s, u"\\Pa"},
        {"NUL before UTF-8 is decided", "\\\xc3\xa4\0\xff"s, u"\\\u00e4"},
        {"UTF-16 NUL ends the word", Utf16Le(u"\\Pa\0tch"s), u"\\Pa"},
        {"UTF-16 half a character at the end", Utf16Le(u"\\A") + "B", u"\\A\ufffd"},
        {"UTF-16 lone surrogates kept", Utf16Be(u"\\\xd800x\xdc00"), u"\\\xd800x\xdc00"},
    };
    for (const FolderWordCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectForEveryReadSize(FolderWordOf, c.bytes, c.word);
    }
}

// A word of any length is read, and taken when it fits the path buffer
// with its terminator: 259 characters, whatever their bytes.
TEST(ReadPatchFolderWord, TakesAWordThatFitsAndRefusesALongerOne)
{
    auto repeat = [](auto unit, std::size_t n) {
        decltype(unit) text;
        for (std::size_t i = 0; i < n; ++i)
            text += unit;
        return text;
    };
    const std::u16string nihon259(259, u'\u65e5');
    const std::vector<FolderWordCase> cases = {
        {"259 ASCII", std::string(259, 'w'), std::u16string(259, u'w')},
        {"260 ASCII", std::string(260, 'w'), TooLong},
        {"259 in UTF-8 of three bytes", repeat(std::string("\xe6\x97\xa5"), 259), nihon259},
        {"260 in UTF-8 of three bytes", repeat(std::string("\xe6\x97\xa5"), 260), TooLong},
        {"surrogate pairs to 258", repeat(std::string("\xf0\x9f\x98\x80"), 129),
         repeat(std::u16string(u"\U0001F600"), 129)},
        {"surrogate pairs to 260", repeat(std::string("\xf0\x9f\x98\x80"), 130), TooLong},
        {"259 in UTF-16", Utf16Le(nihon259), nihon259},
        {"260 in UTF-16", Utf16Le(nihon259 + u'x'), TooLong},
        {"259 after a UTF-8 mark", "\xef\xbb\xbf" + repeat(std::string("\xc3\xa4"), 259),
         std::u16string(259, u'\u00e4')},
        {"a NUL inside a long word", std::string(100, 'w') + '\0' + std::string(1000, 'w'),
         std::u16string(100, u'w')},
        {"a NUL far into a long word", std::string(1000, 'w') + '\0', TooLong},
        // A NUL right after a word that just fits ends it there.
        {"NUL after 259 ASCII", std::string(259, 'w') + '\0' + "ww", std::u16string(259, u'w')},
        {"NUL after 259 in UTF-8", repeat(std::string("\xe6\x97\xa5"), 259) + '\0' + "ww",
         nihon259},
        {"NUL after 259 in UTF-16", Utf16Be(nihon259 + u'\0' + u"ww"), nihon259},
        {"1 MB", "\\" + std::string(1 << 20, 'w') + "\r\n", TooLong},
        {"1 MB in UTF-16", Utf16Le(u"\\" + std::u16string(1 << 20, u'w')), TooLong},
    };
    for (const FolderWordCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FolderWordOf(c.bytes), c.word);
    }
}

TEST(ReadPatchFolderWord, TakesTheDefaultWithoutAFile)
{
    PathChar word[PathBufferSize];
    EXPECT_TRUE(ReadPatchFolderWord(nullptr, DecodeLatin1, word));
    EXPECT_EQ(std::u16string(word), u"\\KeshPatch");
}

} // namespace
