// The ANSI code page of a Wine prefix, for patch.ini files saved in it.
#ifndef KESHBAT_LINUX_ANSI_TEXT_H
#define KESHBAT_LINUX_ANSI_TEXT_H

#include "text_io/text_decode.h"

// A TextDecoder for Windows code page 1252, the ANSI code page Wine gives a
// prefix under English and Western European locales.
std::size_t DecodeCp1252(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity);

#endif
