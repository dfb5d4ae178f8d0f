// ASCII letters without regard to case, as Windows and Wine compare the
// names of files, registry keys and values; every other byte, those of
// UTF-8 sequences included, is compared as it is.
#ifndef KESHBAT_ASCII_CASE_H
#define KESHBAT_ASCII_CASE_H

#include <string_view>

// 'A' to 'Z' become 'a' to 'z'; any other byte is left as it is.
constexpr char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAsciiNoCase(std::string_view a, std::string_view b);

// Whether `text` ends in `suffix`, ASCII letters without regard to case.
bool EndsWithAsciiNoCase(std::string_view text, std::string_view suffix);

#endif
