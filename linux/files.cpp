/*
 * Path and file helpers for the Linux side that keep no state. Path joining and splitting work on
 * the strings alone. The checks use stat, and folder listings come back sorted. ResolveNoCase
 * matches a Windows-style relative path against real folders, ignoring case, by using ParentOf,
 * FindNoCase and ListFolder. ReadSmallFile reads a whole file up to a size cap and warns on
 * stderr, FindOnPath searches PATH, and ReadFromFd reads from a descriptor as a callback.
 */
#include "linux/files.h"

#include "linux/terminal_text.h"
#include "text_io/ascii_case.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

// An empty tail gives base and an absolute tail replaces it. Otherwise one '/' is added only when
// base does not already end in one, so JoinPath("a/", "b") and JoinPath("a", "b") both give "a/b",
// and JoinPath("a", "/b") gives "/b".
std::string JoinPath(const std::string& base, const std::string& tail)
{
    if (tail.empty())
        return base;
    if (tail[0] == '/' || base.empty())
        return tail;
    return base.back() == '/' ? base + tail : base + "/" + tail;
}

// Only a lone "~" or a leading "~/" is expanded; "~user" and a '~' anywhere else stay as written.
std::string ExpandHome(const std::string& path, const std::string& home)
{
    if (path == "~")
        return home;
    if (path.compare(0, 2, "~/") == 0)
        return JoinPath(home, path.substr(2));
    return path;
}

// Trailing slashes are trimmed first, keeping a lone "/". So "/a/b/" gives "/a", "/a" gives "/",
// and "a" gives ".".
std::string ParentOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// Uses the same trimming as ParentOf, so "/a/b/" gives "b" and "/" stays "/".
std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// stat follows links, so a link to a folder counts as a folder.
bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExecutable(const std::string& path)
{
    return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

// Any failure, such as a path that does not exist, gives an empty string.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A folder that cannot be opened gives an empty list. The names are sorted bytewise, so callers
// see them in a fixed order.
std::vector<std::string> ListFolder(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* folder = opendir(dir.c_str());
    if (!folder)
        return names;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// The exact name is tried first with lstat, so even a dangling link matches as it is. Otherwise
// the first entry in sorted order that matches ignoring ASCII case wins, and no match gives an
// empty string.
std::string FindNoCase(const std::string& dir, const std::string& name)
{
    struct stat info;
    if (lstat(JoinPath(dir, name).c_str(), &info) == 0)
        return name;
    for (const std::string& entry : ListFolder(dir))
        if (SameAsciiNoCase(entry, name))
            return entry;
    return std::string();
}

// Parts split on '/' or '\\'. Empty and "." parts are skipped, and ".." goes up by text through
// ParentOf without looking at the disk. The first part that cannot be found makes the whole result
// empty.
std::string ResolveNoCase(const std::string& base, const std::string& relative)
{
    std::string path = base;
    std::size_t start = 0;
    // The test is <= so the part after the last separator is handled. Start then passes size and
    // the loop ends.
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            path = ParentOf(path);
            continue;
        }
        std::string entry = FindNoCase(path, part);
        if (entry.empty())
            return std::string();
        path = JoinPath(path, entry);
    }
    return path;
}

void WarnSkipped(const std::string& path, const std::string& reason)
{
    std::cerr << "keshbat: skipped " << Printable(path) << ": " << Printable(reason) << "\n";
}

// A file that does not exist returns false with no warning, and every other refusal warns. The
// message shows limit >> 20, so a limit of 1048576 reads "1 MB". The buffer is sized from stat, so
// a file that shrinks before it is read fails as unreadable.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        WarnSkipped(path, "not a file");
        return false;
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        WarnSkipped(path, "larger than " + std::to_string(limit >> 20) + " MB");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    text.assign(static_cast<std::size_t>(info.st_size), '\0');
    if (!in || !in.read(&text[0], static_cast<std::streamsize>(text.size()))) {
        WarnSkipped(path, "cannot be read");
        return false;
    }
    return true;
}

// Empty PATH entries are skipped rather than meaning the current folder. The first executable
// regular file found wins.
std::string FindOnPath(const std::string& name, const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            continue;
        std::string candidate = JoinPath(dir, name);
        if (IsExecutable(candidate))
            return candidate;
    }
    return std::string();
}

// An interrupted read is retried. A return of 0 means either end of file or an error, and only an
// error sets file.error to errno.
std::size_t ReadFromFd(void* context, char* to, std::size_t size)
{
    FdSource& file = *static_cast<FdSource*>(context);
    while (true) {
        ssize_t got = read(file.fd, to, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            file.error = errno;
            return 0;
        }
    }
}
