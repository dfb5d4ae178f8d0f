/*
 * Turns a registry value's raw bytes into a terminated install path. ReadInstallValue zeroes
 * `path`, then Read picks a route by use and type: string types are packed into UTF-16 units by
 * TerminateString, a game key's other types are decoded from the ANSI code page by DecodeBytes,
 * and a store record's REG_EXPAND_SZ is packed and then expanded through the caller's callback.
 * Last, one pair of quotes is removed; any status other than Usable leaves `path` empty.
 */
#include "stores/registry_value.h"

#include <cstring>

namespace {

template <typename Unit>
bool Terminate(Unit (&value)[PathBufferSize], unsigned long size)
{
    if (size > sizeof value)
        return false;
    // The byte count is rounded up to whole units: 5 bytes of UTF-16 make 3 units, the third
    // holding one byte and a zero.
    const std::size_t units = (size + sizeof(Unit) - 1) / sizeof(Unit);
    std::size_t length = 0;
    while (length < units && value[length] != 0)
        ++length;
    // All PathBufferSize units were scanned and none was NUL, so there is no room for a
    // terminator. A shorter value without a NUL ends at the zeroed unit after it.
    if (length == PathBufferSize)
        return false;
    value[length] = 0;
    return length > 0;
}

bool IsStringType(unsigned long type)
{
    return type == RegistryString || type == RegistryExpandString || type == RegistryMultiString;
}

// A string value as the wide query hands it over: UTF-16 units in a zeroed
// buffer, an odd last byte making a unit with the zero after it.
InstallValueStatus TerminateString(const unsigned char* bytes, std::size_t size,
                                   PathChar (&value)[PathBufferSize])
{
    // Even bytes fill the low half of a unit and odd bytes the high half. Because the bits are
    // ORed in, `value` must be zeroed first. Bytes 'C', 0, ':' become the units 'C' and ':'.
    for (std::size_t i = 0; i < size; ++i)
        value[i / 2] = static_cast<PathChar>(value[i / 2] | bytes[i] << (i % 2 * 8));
    if (TerminateInstallPath(value, static_cast<unsigned long>(size)))
        return InstallValueStatus::Usable;
    // A NUL first means the value is empty; otherwise text filled the buffer with no room for a
    // terminator.
    return value[0] == 0 ? InstallValueStatus::Empty : InstallValueStatus::TooLong;
}

// Any other type: its bytes, read as text in the ANSI code page, as the
// tool always has, within 260 bytes.
InstallValueStatus DecodeBytes(TextDecoder ansi, const unsigned char* bytes, std::size_t size,
                               PathChar (&path)[PathBufferSize])
{
    char text[PathBufferSize] = {};
    if (size > sizeof text)
        return InstallValueStatus::TooLong;
    std::memcpy(text, bytes, size);
    if (!TerminateInstallPath(text, static_cast<unsigned long>(size)))
        return text[0] == 0 ? InstallValueStatus::Empty : InstallValueStatus::TooLong;
    // One unit is held back from the decoder so that the terminator written at 714 always fits.
    const std::size_t units = ansi(text, std::strlen(text), path, PathBufferSize - 1);
    if (units == DoesNotFit)
        return InstallValueStatus::TooLong;
    path[units] = 0;
    return InstallValueStatus::Usable;
}

InstallValueStatus Read(const InstallValueReading& how, unsigned long type,
                        const unsigned char* bytes, std::size_t size,
                        PathChar (&path)[PathBufferSize])
{
    // The query's buffer: a larger value does not come at all.
    if (size > PathBufferSize * sizeof(PathChar))
        return how.use == InstallValueUse::StoreRecord && type != RegistryString &&
                       type != RegistryExpandString
                   ? InstallValueStatus::NotAString
                   : InstallValueStatus::TooLong;
    if (how.use == InstallValueUse::GameKey) {
        if (!IsStringType(type))
            return DecodeBytes(how.ansi, bytes, size, path);
        return TerminateString(bytes, size, path);
    }
    if (type != RegistryString && type != RegistryExpandString)
        return InstallValueStatus::NotAString;
    if (type == RegistryString)
        return TerminateString(bytes, size, path);
    // The unexpanded string is kept apart from `path` because `expand` writes its result into
    // `path`.
    PathChar stored[PathBufferSize] = {};
    const InstallValueStatus status = TerminateString(bytes, size, stored);
    if (status != InstallValueStatus::Usable)
        return status;
    return how.expand(stored, path, how.context) ? InstallValueStatus::Usable
                                                 : InstallValueStatus::NotExpanded;
}

} // namespace

InstallValueStatus ReadInstallValue(const InstallValueReading& how, unsigned long type,
                                    const unsigned char* bytes, std::size_t size,
                                    PathChar (&path)[PathBufferSize])
{
    // TerminateString ORs bytes into `path`, so `path` has to start out zeroed.
    std::memset(path, 0, sizeof path);
    InstallValueStatus status = Read(how, type, bytes, size, path);
    // Quoted as some installers write it, the path is taken without them.
    if (status == InstallValueStatus::Usable && !UnquoteInstallPath(path))
        status = InstallValueStatus::Empty;
    if (status != InstallValueStatus::Usable)
        path[0] = 0;
    return status;
}

bool TerminateInstallPath(PathChar (&value)[PathBufferSize], unsigned long size)
{
    return Terminate(value, size);
}

bool TerminateInstallPath(char (&value)[PathBufferSize], unsigned long size)
{
    return Terminate(value, size);
}

bool UnquoteInstallPath(PathChar (&path)[PathBufferSize])
{
    std::size_t length = 0;
    while (length < PathBufferSize && path[length] != 0)
        ++length;
    if (length == PathBufferSize)
        return false;
    // For "C:\X" in quotes the length is 6; the four characters inside move to the front and are
    // terminated. A pair of quotes with nothing between them leaves an empty string, and the
    // function returns false.
    if (length >= 2 && path[0] == '"' && path[length - 1] == '"') {
        std::memmove(path, path + 1, (length - 2) * sizeof(PathChar));
        path[length - 2] = 0;
    }
    return path[0] != 0;
}
