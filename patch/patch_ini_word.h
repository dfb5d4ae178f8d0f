// The first word of patch.ini, which names the patch folder.
#ifndef KESHBAT_PATCH_INI_WORD_H
#define KESHBAT_PATCH_INI_WORD_H

#include <cstddef>

#include "patch/byte_io.h"

// The word used when patch.ini cannot be opened.
inline constexpr char DefaultPatchFolderName[] = "\\KeshPatch";

// True for the bytes that separate words: 0x09 to 0x0D and 0x20.
// Every other byte, 0x80 to 0xFF included, belongs to a word.
bool IsWordSeparator(unsigned char byte);

// Reads the first word of patch.ini from `source`, with the text-mode rule
// that matters here applied explicitly: a Ctrl-Z byte (0x1A) ends the
// text. Leading separators are skipped; the word runs to the next
// separator or the end of the text and has no length limit of its own: its
// first `capacity` bytes are stored in `word` (not terminated), and its
// whole length is returned. An empty or blank file gives an empty word.
std::size_t ReadFirstWord(const ByteSource& source, char* word, std::size_t capacity);

#endif
