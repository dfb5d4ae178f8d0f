// Fuzzes ReadFirstWord against a plain reading of the patch.ini rules.
#include "patch/patch_ini_word.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "string_bytes.h"

namespace {

bool IsBlank(unsigned char byte)
{
    return byte == 0x09 || byte == 0x0A || byte == 0x0B || byte == 0x0C ||
           byte == 0x0D || byte == 0x20;
}

// The first word, read byte by byte: blanks skipped, then every byte up to
// the next blank; Ctrl-Z ends the text wherever it stands.
std::string ReferenceWord(const std::string& text)
{
    std::string word;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\x1a' && IsBlank(static_cast<unsigned char>(text[i])))
        ++i;
    while (i < text.size() && text[i] != '\x1a' && !IsBlank(static_cast<unsigned char>(text[i])))
        word += text[i++];
    return word;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "patch.ini word: %s\n", what);
    std::abort();
}

} // namespace

// The first byte also picks how many bytes each read hands out, from 1 up,
// so that reads end anywhere in the text; and how many bytes of the word
// the caller has room for: the count must stay whole either way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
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
        if (IsBlank(static_cast<unsigned char>(c)))
            Fail("the word holds a blank");
        if (c == '\x1a')
            Fail("the word holds Ctrl-Z");
    }
    if (word != reference.substr(0, word.size()))
        Fail("the word differs from the reference reading");
    return 0;
}
