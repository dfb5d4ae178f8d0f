/*
 * Fills fixed-size path buffers: appending with a fit check, pairing a folder with its script
 * pattern, and recognising absolute path forms.
 */
#include "patch/path_compose.h"

#include <cstring>

namespace {

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool AppendToPath(char (&path)[PathBufferSize], const char* tail)
{
    // `path` may itself be unterminated only through a bug elsewhere;
    // strnlen keeps even that case inside the buffer.
    std::size_t used = strnlen(path, PathBufferSize);
    std::size_t extra = std::strlen(tail);
    // The tail needs `extra` characters plus a terminator, so it fits only when extra <=
    // PathBufferSize - used - 1.
    if (used >= PathBufferSize || extra >= PathBufferSize - used)
        return false;
    std::memcpy(path + used, tail, extra + 1);
    return true;
}

bool ComposePatchFolder(PatchFolderPaths& paths, const char* folder)
{
    // Cleared first so that a false return leaves both strings empty.
    paths.folder[0] = paths.pattern[0] = '\0';
    std::size_t length = strnlen(folder, PathBufferSize);
    // The folder, the pattern without its terminator and one terminator must all fit.
    if (length >= PathBufferSize - (sizeof ScriptPattern - 1))
        return false;
    std::memcpy(paths.folder, folder, length + 1);
    std::memcpy(paths.pattern, folder, length);
    std::memcpy(paths.pattern + length, ScriptPattern, sizeof ScriptPattern);
    return true;
}

bool IsAbsolutePath(const char* path)
{
    // A single leading slash is rooted at the current drive, so only the doubled "\\server" form
    // counts as absolute.
    if (IsSlash(path[0]))
        return IsSlash(path[1]);
    // "C:\dir" is absolute; "C:dir" and "C:" are not.
    return IsDriveLetter(path[0]) && path[1] == ':' && IsSlash(path[2]);
}
