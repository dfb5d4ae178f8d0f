// UTF-16 literals for the tests of the undo store's core, and the strings
// as byte sources and sinks that every test of the portable core uses.
#ifndef KESHBAT_TESTS_HISTORY_SUPPORT_H
#define KESHBAT_TESTS_HISTORY_SUPPORT_H

#include "history/tree_path.h"
#include "string_bytes.h"

#include <string>
#include <string_view>

using TreeString = std::basic_string<TreeChar>;

// UTF-16 units from a char16_t literal, as TreeChar.
inline TreeString Units(std::u16string_view text)
{
    return TreeString(text.begin(), text.end());
}

#endif
