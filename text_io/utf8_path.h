// Paths crossing between Steam's UTF-8 records, read by the portable core,
// and the UTF-16 of the registry and the Win32 file calls. A path that does
// not fit is refused, never cut: a cut path would name another folder. The
// UTF-8 buffer holds any path of PathBufferSize UTF-16 units.
#ifndef KESHBAT_UTF8_PATH_H
#define KESHBAT_UTF8_PATH_H

#include "text_io/path_compose.h"

// False, with `out` empty, for text that is not valid UTF-8 or does not fit.
bool Utf8ToWide(const char* utf8, wchar_t (&out)[PathBufferSize]);

// False, with `out` empty, for an unpaired surrogate or a result that does
// not fit.
bool WideToUtf8(const wchar_t* wide, char (&out)[Utf8PathSize]);

#endif
