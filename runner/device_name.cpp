#include "runner/device_name.h"

namespace {

// The names Windows keeps for devices, in capitals; a digit 1 to 9 follows
// the three letters of a numbered one.
const char* const DeviceNames[] = { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
const char* const NumberedDevices[] = { "COM", "LPT" };

char ToUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `base` equals `name` ignoring ASCII case.
bool SameName(std::string_view base, std::string_view name)
{
    if (base.size() != name.size())
        return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (ToUpper(base[i]) != name[i])
            return false;
    return true;
}

} // namespace

bool IsDeviceName(std::string_view name)
{
    // Windows looks at the part before the first dot, without the blanks
    // that end it.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);

    for (const char* device : DeviceNames)
        if (SameName(base, device))
            return true;
    if (base.size() != 4 || base[3] < '1' || base[3] > '9')
        return false;
    for (const char* device : NumberedDevices)
        if (SameName(base.substr(0, 3), device))
            return true;
    return false;
}
