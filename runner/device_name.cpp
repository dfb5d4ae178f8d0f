#include "runner/device_name.h"

namespace {

// The names Windows keeps for devices, in capitals.
const char* const DeviceNames[] = { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };

// A numbered device: three letters, then one of the digits, the
// superscript one, two and three included (U+00B9, U+00B2, U+00B3).
const char* const NumberedDevices[] = { "COM", "LPT" };
const PathView DeviceDigits = PATH_TEXT("123456789\u00b9\u00b2\u00b3");

PathChar ToUpper(PathChar c)
{
    return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c;
}

// `base` equals `device` ignoring ASCII case.
bool SameName(PathView base, const char* device)
{
    std::size_t i = 0;
    for (; i < base.size() && device[i] != '\0'; ++i)
        if (ToUpper(base[i]) != static_cast<unsigned char>(device[i]))
            return false;
    return i == base.size() && device[i] == '\0';
}

} // namespace

bool IsDeviceName(PathView name)
{
    // Windows looks at the part before the first dot, without the blanks
    // that end it.
    PathView base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);

    for (const char* device : DeviceNames)
        if (SameName(base, device))
            return true;
    if (base.size() != 4 || DeviceDigits.find(base[3]) == PathView::npos)
        return false;
    for (const char* device : NumberedDevices)
        if (SameName(base.substr(0, 3), device))
            return true;
    return false;
}
