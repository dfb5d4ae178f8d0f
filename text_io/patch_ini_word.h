// The first word of patch.ini, which names the patch folder.
#ifndef KESHBAT_PATCH_INI_WORD_H
#define KESHBAT_PATCH_INI_WORD_H

#include <cstddef>

#include "text_io/byte_io.h"
#include "text_io/path_compose.h"
#include "text_io/text_decode.h"

// The word used when patch.ini cannot be opened.
inline constexpr PathChar DefaultPatchFolderName[] = PATH_TEXT("\\KeshPatch");

// True for the characters that separate words: 0x09 to 0x0D and 0x20, as
// bytes and as UTF-16 units alike. Every other one, bytes 0x80 to 0xFF
// included, belongs to a word.
bool IsWordSeparator(unsigned unit);

// Reads the first word of a text of bytes from `source`, with the text-mode
// rule that matters here applied explicitly: a Ctrl-Z byte (0x1A) ends the
// text. Leading separators are skipped; the word runs to the next
// separator or the end of the text and has no length limit of its own: its
// first `capacity` bytes are stored in `word` (not terminated), and its
// whole length is returned. An empty or blank file gives an empty word.
std::size_t ReadFirstWord(const ByteSource& source, char* word, std::size_t capacity);

// Puts into `word` the patch folder name that patch.ini gives, `file`
// (nullptr when it could not be opened: then the default word):
//   - a byte-order mark says UTF-8, UTF-16 LE or UTF-16 BE, as editors save
//     it. Without one, a word that is valid UTF-8 holding a multi-byte
//     sequence is UTF-8, and any other word is read by `ansi`, the ANSI
//     code page, so every file that worked before reads the same;
//   - the rules of ReadFirstWord apply to the characters: in UTF-16, U+001A
//     ends the text, not a 0x1A byte inside a character;
//   - the word is appended as a NUL-terminated string, so a NUL ends it.
// Without a mark the word is found in the bytes: separators, Ctrl-Z and NUL
// are single bytes that no UTF-8 or ANSI character holds. Returns false,
// with `word` empty, when the word does not fit with its terminator.
bool ReadPatchFolderWord(const ByteSource* file, TextDecoder ansi,
                         PathChar (&word)[PathBufferSize]);

#endif
