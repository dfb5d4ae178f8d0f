// Fuzzes ReadFirstWord and ReadPatchFolderWord against a plain reading of
// the patch.ini rules.
#include "text_io/patch_ini_word.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_fail.h"
#include "latin1.h"
#include "string_bytes.h"

extern const char FuzzTarget[] = "patch.ini word";

namespace {

bool IsBlank(unsigned unit)
{
    return unit == 0x09 || unit == 0x0A || unit == 0x0B || unit == 0x0C ||
           unit == 0x0D || unit == 0x20;
}

unsigned UnitOf(char byte)
{
    return static_cast<unsigned char>(byte);
}

unsigned UnitOf(char16_t unit)
{
    return unit;
}

// The first word, read unit by unit: blanks skipped, then every unit up to
// the next blank; Ctrl-Z ends the text wherever it stands.
template <typename Text>
Text ReferenceWord(const Text& text)
{
    Text word;
    std::size_t i = 0;
    while (i < text.size() && UnitOf(text[i]) != 0x1a && IsBlank(UnitOf(text[i])))
        ++i;
    while (i < text.size() && UnitOf(text[i]) != 0x1a && !IsBlank(UnitOf(text[i])))
        word += text[i++];
    return word;
}

// What comes before the first NUL.
template <typename Text>
Text BeforeNul(const Text& text)
{
    return text.substr(0, text.find(typename Text::value_type(0)));
}

// The well-formed UTF-8 sequences, as the Unicode standard tables them:
// for each lead byte range, the ranges of the bytes that follow.
struct Utf8Row {
    unsigned char leadLow, leadHigh;
    unsigned char secondLow, secondHigh;  // the other trailing bytes are 80..BF
    std::size_t length;
};
const Utf8Row Utf8Rows[] = {
    {0x00, 0x7F, 0, 0, 1},          {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The length of the well-formed sequence at `at`, or 0.
std::size_t WellFormed(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return UnitOf(bytes[at + i]); };
    for (const Utf8Row& row : Utf8Rows) {
        if (byte(0) < row.leadLow || byte(0) > row.leadHigh)
            continue;
        if (at + row.length > bytes.size())
            return 0;
        if (row.length > 1 && (byte(1) < row.secondLow || byte(1) > row.secondHigh))
            return 0;
        for (std::size_t i = 2; i < row.length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return 0;
        return row.length;
    }
    return 0;
}

// UTF-8 into UTF-16, a byte that starts no well-formed sequence as U+FFFD.
std::u16string ReferenceUtf8(const std::string& bytes, bool& wellFormed)
{
    static const unsigned char LeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::u16string text;
    wellFormed = true;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = WellFormed(bytes, at);
        if (length == 0) {
            wellFormed = false;
            text += u'\xfffd';
            ++at;
            continue;
        }
        char32_t codePoint = UnitOf(bytes[at]) & LeadBits[length];
        for (std::size_t i = 1; i < length; ++i)
            codePoint = codePoint * 64 + (UnitOf(bytes[at + i]) - 0x80);
        if (codePoint >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) / 0x400));
            text += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) % 0x400));
        } else {
            text += static_cast<char16_t>(codePoint);
        }
        at += length;
    }
    return text;
}

// The patch folder word of a whole patch.ini, Latin-1 as the ANSI code
// page: the mark picks the encoding; without one the word's bytes do.
std::u16string ReferenceFolderWord(const std::string& file)
{
    const bool utf8Mark = file.rfind("\xef\xbb\xbf", 0) == 0;
    const bool littleEndian = file.rfind("\xff\xfe", 0) == 0;
    const bool bigEndian = file.rfind("\xfe\xff", 0) == 0;
    if (littleEndian || bigEndian) {
        std::u16string text;
        for (std::size_t i = 2; i < file.size(); i += 2) {
            const unsigned first = UnitOf(file[i]);
            if (i + 1 == file.size()) {
                text += u'\xfffd';
                break;
            }
            const unsigned second = UnitOf(file[i + 1]);
            text += static_cast<char16_t>(littleEndian ? second * 256 + first : first * 256 + second);
        }
        return BeforeNul(ReferenceWord(text));
    }
    const std::string word = BeforeNul(ReferenceWord(file.substr(utf8Mark ? 3 : 0)));
    bool wellFormed;
    const std::u16string utf8 = ReferenceUtf8(word, wellFormed);
    const bool beyondAscii =
        std::any_of(word.begin(), word.end(), [](char c) { return UnitOf(c) >= 0x80; });
    return utf8Mark || (wellFormed && beyondAscii) ? utf8 : Latin1(word);
}

void CheckFirstWord(const std::uint8_t* data, std::size_t size, const std::string& text)
{
    StringSource source{ text, size > 0 ? 1u + data[0] % 16u : 1u };
    std::string word(text.size(), '\0');
    const std::size_t room = size > 0 && data[0] >= 128 ? data[0] % 8u : word.size();
    const std::size_t length = ReadFirstWord(source.Bytes(), word.data(), room);
    if (length > text.size())
        Fail("the word is longer than the text");
    if (length > room)
        word.resize(room);
    else
        word.resize(length);
    const std::string reference = ReferenceWord(text);
    if (length != reference.size())
        Fail("the word's length differs from the reference reading");

    for (char c : word) {
        if (IsBlank(UnitOf(c)))
            Fail("the word holds a blank");
        if (c == '\x1a')
            Fail("the word holds Ctrl-Z");
    }
    if (word != reference.substr(0, word.size()))
        Fail("the word differs from the reference reading");
}

// The folder word, read a few bytes at a time so that reads end inside
// the mark and inside characters: taken when it fits the path buffer with
// its terminator, else refused with nothing kept.
void CheckFolderWord(const std::uint8_t* data, std::size_t size, const std::string& text)
{
    StringSource source{ text, size > 1 ? 1u + data[size - 1] % 8u : 1u };
    const ByteSource file = source.Bytes();
    PathChar word[PathBufferSize];
    const bool fits = ReadPatchFolderWord(&file, DecodeLatin1, word);
    const std::u16string reference = ReferenceFolderWord(text);
    if (fits != (reference.size() < PathBufferSize))
        Fail(fits ? "a word too long for a path was taken" : "a word that fits was refused");
    if (std::u16string(word) != (fits ? reference : u""))
        Fail("the folder word differs from the reference reading");
}

} // namespace

// The first byte also picks how many bytes each read hands out, from 1 up,
// so that reads end anywhere in the text; and how many bytes of the word
// the caller has room for: the count must stay whole either way. The last
// byte picks the read size for the folder word.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckFirstWord(data, size, text);
    CheckFolderWord(data, size, text);
    return 0;
}
