// How the undo store's core reads and writes bytes without knowing where
// they come from or go: a file in the program, a string in the tests. The
// same shape as the patch floor's byte source and sink, under names of its
// own so that this folder stands on nothing but the standard headers.
#ifndef KESHBAT_HISTORY_BLOCK_IO_H
#define KESHBAT_HISTORY_BLOCK_IO_H

#include <cstddef>

struct BlockReader {
    // Copies up to `size` bytes of what follows into `to` and returns how
    // many; 0 means the end (a read error ends the bytes too: the caller
    // that needs to tell them apart keeps the error in its context).
    std::size_t (*read)(void* context, char* to, std::size_t size);
    void* context;
};

struct BlockWriter {
    // Writes all `size` bytes; false when they could not all be written.
    bool (*write)(void* context, const char* from, std::size_t size);
    void* context;
};

#endif
