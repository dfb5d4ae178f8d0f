// Strings as the portable core's byte sources and sinks, for the unit tests
// and the fuzzers.
#ifndef KESHBAT_TESTS_STRING_BYTES_H
#define KESHBAT_TESTS_STRING_BYTES_H

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "text_io/byte_io.h"

// Hands out `text` at most `chunk` bytes per read.
struct StringSource {
    std::string_view text;
    std::size_t chunk = std::numeric_limits<std::size_t>::max();
    std::size_t position = 0;

    ByteSource Bytes() { return ByteSource{ Read, this }; }

    static std::size_t Read(void* context, char* to, std::size_t size)
    {
        auto* self = static_cast<StringSource*>(context);
        std::size_t n = self->text.size() - self->position;
        if (n > size)
            n = size;
        if (n > self->chunk)
            n = self->chunk;
        std::memcpy(to, self->text.data() + self->position, n);
        self->position += n;
        return n;
    }
};

// Collects what is written; a write that would pass `room` bytes in all
// fails and writes nothing, as on a full disk.
struct StringSink {
    std::string bytes;
    std::size_t room = std::numeric_limits<std::size_t>::max();

    ByteSink Bytes() { return ByteSink{ Write, this }; }

    static bool Write(void* context, const char* from, std::size_t size)
    {
        auto* self = static_cast<StringSink*>(context);
        if (size > self->room - self->bytes.size())
            return false;
        self->bytes.append(from, size);
        return true;
    }
};

#endif
