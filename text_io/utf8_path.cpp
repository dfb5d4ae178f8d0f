#include "text_io/utf8_path.h"

#include <windows.h>

bool Utf8ToWide(const char* utf8, wchar_t (&out)[PathBufferSize])
{
    // -1: the terminator is converted too, so a result that fits ends in it.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, PathBufferSize) == 0) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

bool WideToUtf8(const wchar_t* wide, char (&out)[Utf8PathSize])
{
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, out, Utf8PathSize,
                            nullptr, nullptr) == 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}
