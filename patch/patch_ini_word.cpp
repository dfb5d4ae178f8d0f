/*
 * Finds the first word of patch.ini by scanning bytes in 512-byte blocks, stopping at a separator
 * after the word, a Ctrl-Z, or the end of the source.
 */
#include "patch/patch_ini_word.h"

namespace {

// In text mode the C runtime treats Ctrl-Z as the end of the file.
const char CtrlZ = 0x1A;

} // namespace

bool IsWordSeparator(unsigned char byte)
{
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

std::size_t ReadFirstWord(const ByteSource& source, char* word, std::size_t capacity)
{
    char block[512];
    std::size_t length = 0;
    bool inWord = false;
    for (;;) {
        std::size_t got = source.read(source.context, block, sizeof block);
        // A count above the block size is treated as the end too, so the loop never reads past
        // `block`.
        if (got == 0 || got > sizeof block)
            return length;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (c == CtrlZ)
                return length;
            if (IsWordSeparator(static_cast<unsigned char>(c))) {
                // `inWord` persists across reads, so a word split between two blocks is still read
                // as one.
                if (inWord)
                    return length;
                continue;
            }
            inWord = true;
            // Bytes past `capacity` are counted but not stored: with capacity 4, "\KeshPatch"
            // stores "\Kes" and returns 10, so the caller detects overflow by length > capacity.
            if (length < capacity)
                word[length] = c;
            ++length;
        }
    }
}
