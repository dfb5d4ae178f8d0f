#include "stores/registry_value.h"

#include <cstring>

namespace {

template <typename Unit>
bool Terminate(Unit (&value)[PathBufferSize], unsigned long size)
{
    if (size > sizeof value)
        return false;
    const std::size_t units = (size + sizeof(Unit) - 1) / sizeof(Unit);
    std::size_t length = 0;
    while (length < units && value[length] != 0)
        ++length;
    if (length == PathBufferSize)
        return false;
    value[length] = 0;
    return length > 0;
}

} // namespace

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
    if (length >= 2 && path[0] == '"' && path[length - 1] == '"') {
        std::memmove(path, path + 1, (length - 2) * sizeof(PathChar));
        path[length - 2] = 0;
    }
    return path[0] != 0;
}
