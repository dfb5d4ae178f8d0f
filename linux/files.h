// File-system helpers for the finders: case-blind lookups as Wine does
// them, bounded reads, and the one-line warnings about skipped files.
#ifndef KESHBAT_LINUX_FILES_H
#define KESHBAT_LINUX_FILES_H

#include <cstddef>
#include <string>
#include <vector>

std::string JoinPath(const std::string& base, const std::string& tail);
// "~" or "~/..." made absolute with `home`; any other path as it is.
std::string ExpandHome(const std::string& path, const std::string& home);
std::string ParentOf(const std::string& path);
std::string BaseName(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsExecutable(const std::string& path);
// The canonical path, or "" when it does not exist.
std::string RealPath(const std::string& path);
// The names in a folder (none when it cannot be read), sorted.
std::vector<std::string> ListFolder(const std::string& dir);

// The entry of `dir` named `name` without regard to ASCII case (an exact
// match first), or "" when there is none.
std::string FindNoCase(const std::string& dir, const std::string& name);
// `relative` ('/' or '\' between parts) resolved part by part under
// `base` without regard to case; "" when a part is missing.
std::string ResolveNoCase(const std::string& base, const std::string& relative);

// Reads a whole file of at most `limit` bytes. False, after one line on
// standard error naming the file, when it cannot be read or is larger;
// false with no line when it does not exist.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text);

// A file read as it comes, for the readers that stream: its descriptor,
// and the errno of the first failed read (0 while none failed).
struct FdSource {
    int fd;
    int error = 0;
};

// A ByteSource read function over an FdSource: retries an interrupted
// read, ends at the end of the file or at the first error.
std::size_t ReadFromFd(void* context, char* to, std::size_t size);

// "keshbat: skipped FILE: REASON" on standard error.
void WarnSkipped(const std::string& path, const std::string& reason);

// The first executable `name` on a colon-separated PATH, or "".
std::string FindOnPath(const std::string& name, const std::string& path);

#endif
