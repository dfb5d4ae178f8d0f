// The ANSI code page, through the system: for the bytes the tool has always
// read as text in it (patch.ini without a mark, registry values that are
// not strings), so that they name the same files as before.
#ifndef KESHBAT_ANSI_TEXT_H
#define KESHBAT_ANSI_TEXT_H

#include "text_io/text_decode.h"

// A TextDecoder for the ANSI code page.
std::size_t DecodeAnsi(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity);

#endif
