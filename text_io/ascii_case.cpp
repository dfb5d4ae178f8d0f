/*
 * Case-blind comparison that folds only 'A' to 'Z', so the bytes of UTF-8 sequences must match
 * exactly.
 */
#include "text_io/ascii_case.h"

bool SameAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool EndsWithAsciiNoCase(std::string_view text, std::string_view suffix)
{
    // The size test comes first; otherwise the subtraction wraps and substr throws.
    return text.size() >= suffix.size() &&
           SameAsciiNoCase(text.substr(text.size() - suffix.size()), suffix);
}
