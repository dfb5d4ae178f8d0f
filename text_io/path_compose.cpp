#include "text_io/path_compose.h"

#include <cstring>

namespace {

bool IsSlash(PathChar c)
{
    return c == '\\' || c == '/';
}

bool IsDriveLetter(PathChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

template <typename Char>
std::size_t LengthWithin(const Char* text, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

template <typename Char, std::size_t Size>
bool Append(Char (&path)[Size], const Char* tail)
{
    // `path` may itself be unterminated only through a bug elsewhere; the
    // bound keeps even that case inside the buffer, and a tail is never
    // measured further than the room there is.
    const std::size_t used = LengthWithin(path, Size);
    if (used >= Size)
        return false;
    const std::size_t room = Size - used;
    const std::size_t extra = LengthWithin(tail, room);
    if (extra >= room)
        return false;
    std::memcpy(path + used, tail, extra * sizeof(Char));
    path[used + extra] = 0;
    return true;
}

// The length of the drive ("C:") or share ("\\server\share") that starts
// the absolute `folder`.
std::size_t RootLength(const PathChar* folder)
{
    if (!IsSlash(folder[0]))
        return 2;
    // Past the server's name and the share's, up to the slash after them.
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        while (folder[at] != 0 && !IsSlash(folder[at]))
            ++at;
        if (part == 0 && folder[at] != 0)
            ++at;
    }
    return at;
}

PathChar UpperDrive(PathChar c)
{
    return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c;
}

} // namespace

bool AppendToPath(PathChar (&path)[PathBufferSize], const PathChar* tail)
{
    return Append(path, tail);
}

bool AppendToPath(char (&path)[Utf8PathSize], const char* tail)
{
    return Append(path, tail);
}

bool IsAbsolutePath(const PathChar* path)
{
    if (IsSlash(path[0]))
        return IsSlash(path[1]);
    return IsDriveLetter(path[0]) && path[1] == ':' && IsSlash(path[2]);
}

bool PlaceInFolder(const PathChar* folder, const PathChar* path,
                   PathChar (&out)[PathBufferSize])
{
    out[0] = 0;
    const bool driveRelative = IsDriveLetter(path[0]) && path[1] == ':' && !IsSlash(path[2]);
    if (IsAbsolutePath(path) ||
        (driveRelative && (IsSlash(folder[0]) || UpperDrive(folder[0]) != UpperDrive(path[0]))))
        return AppendToPath(out, path);

    bool fits;
    if (IsSlash(path[0])) {
        // "\games": the root of the folder's drive or share.
        const std::size_t root = RootLength(folder);
        if (root >= PathBufferSize)
            return false;
        std::memcpy(out, folder, root * sizeof(PathChar));
        out[root] = 0;
        fits = AppendToPath(out, path);
    } else {
        // "games", "..\\games", and "C:games" on the folder's own drive C.
        const std::size_t length = LengthWithin(folder, PathBufferSize);
        const bool endsWithSlash = length > 0 && IsSlash(folder[length - 1]);
        fits = AppendToPath(out, folder) &&
               (endsWithSlash || AppendToPath(out, PATH_TEXT("\\"))) &&
               AppendToPath(out, path + (driveRelative ? 2 : 0));
    }
    if (!fits)
        out[0] = 0;
    return fits;
}
