// Bounded composition of paths in the fixed 260-character buffers the tool
// uses.
#ifndef KESHBAT_PATH_COMPOSE_H
#define KESHBAT_PATH_COMPOSE_H

#include <cstddef>

#include "text_io/path_char.h"

// MAX_PATH, without pulling in <windows.h>: the number of characters of
// every path buffer, terminator included.
inline constexpr std::size_t PathBufferSize = 260;

// The bytes of a path in UTF-8, as store records and Linux hold them,
// terminator included: the longest path Linux takes (PATH_MAX), and far
// more than any Windows path of PathBufferSize UTF-16 units needs (three
// bytes a unit at most), so that no path that fits Windows is refused for
// its bytes.
inline constexpr std::size_t Utf8PathSize = 4096;

// Appends the NUL-terminated `tail` to the NUL-terminated path in `path`.
// Returns false, and leaves `path` as it was, when the result with its
// terminator would not fit in its buffer. The byte form serves the paths
// read from the stores' own files, which stay UTF-8.
bool AppendToPath(PathChar (&path)[PathBufferSize], const PathChar* tail);
bool AppendToPath(char (&path)[Utf8PathSize], const char* tail);

// True for a path that names the same place whatever the working
// directory: a drive and its root ("C:\", "C:/") or a UNC path ("\\server",
// "//server"). "C:" alone, "C:games" and "\games" depend on the current
// drive or its folder, so they are relative.
bool IsAbsolutePath(const PathChar* path);

// Puts into `out` the relative `path` placed in `folder`, an absolute path,
// as Windows would place it with `folder` as the working directory, without
// needing it to be: "games" and "..\games" go below `folder`, "\games" to
// the root of its drive or share, "C:games" below `folder` when it is on
// drive C. An absolute path, or a drive-relative one on another drive,
// which does not depend on the working directory, is put as it is. The
// dots are left for GetFullPathName. False, `out` empty, when it does not
// fit.
bool PlaceInFolder(const PathChar* folder, const PathChar* path,
                   PathChar (&out)[PathBufferSize]);

#endif
