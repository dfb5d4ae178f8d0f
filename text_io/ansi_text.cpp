#include "text_io/ansi_text.h"

#include <windows.h>

std::size_t DecodeAnsi(const char* bytes, std::size_t size, PathChar* to, std::size_t capacity)
{
    if (size == 0)
        return 0;
    // With no room the call would only count the units.
    if (capacity == 0)
        return DoesNotFit;
    // Both counts are a path's, far below what an int holds. A result of 0
    // is the call's failure, which for these bytes means no room.
    int units = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), to,
                                    static_cast<int>(capacity));
    return units > 0 ? static_cast<std::size_t>(units) : DoesNotFit;
}
