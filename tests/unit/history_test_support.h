// Byte readers and writers over strings, and UTF-16 literals, for the
// tests of the undo store's core.
#ifndef KESHBAT_TESTS_HISTORY_SUPPORT_H
#define KESHBAT_TESTS_HISTORY_SUPPORT_H

#include "history/block_io.h"
#include "history/tree_path.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

// Hands out `text` at most `chunk` bytes per read.
struct TextBlocks {
    std::string_view text;
    std::size_t chunk;
    std::size_t position = 0;

    BlockReader Reader() { return BlockReader{ Read, this }; }

    static std::size_t Read(void* context, char* to, std::size_t size)
    {
        auto* self = static_cast<TextBlocks*>(context);
        std::size_t n = std::min({ self->text.size() - self->position, size, self->chunk });
        std::memcpy(to, self->text.data() + self->position, n);
        self->position += n;
        return n;
    }
};

// Collects what is written; refuses a write that would pass `room` bytes.
struct TextSink {
    std::string bytes;
    std::size_t room = std::string::npos;

    BlockWriter Writer() { return BlockWriter{ Write, this }; }

    static bool Write(void* context, const char* from, std::size_t size)
    {
        auto* self = static_cast<TextSink*>(context);
        if (size > self->room - self->bytes.size())
            return false;
        self->bytes.append(from, size);
        return true;
    }
};

using TreeString = std::basic_string<TreeChar>;

// UTF-16 units from a char16_t literal, as TreeChar.
inline TreeString Units(std::u16string_view text)
{
    return TreeString(text.begin(), text.end());
}

#endif
