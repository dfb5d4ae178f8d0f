// How the portable core reads and writes bytes without knowing where they
// come from or go: a file in the program, a string in the tests.
#ifndef KESHBAT_BYTE_IO_H
#define KESHBAT_BYTE_IO_H

#include <cstddef>

struct ByteSource {
    // Copies up to `size` bytes of what follows into `to` and returns how
    // many; 0 means the end (a read error ends the bytes too).
    std::size_t (*read)(void* context, char* to, std::size_t size);
    void* context;
};

struct ByteSink {
    // Writes all `size` bytes; false when they could not all be written.
    bool (*write)(void* context, const char* from, std::size_t size);
    void* context;
};

#endif
