#include "linux/posix_tree_fs.h"

#include "history/tree_path.h"
#include "linux/terminal_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t ReadOnly = 0x1, Hidden = 0x2, System = 0x4, Folder = 0x10, Archive = 0x20;
// Where Wine keeps the attributes Linux has no bit for.
constexpr char DosAttributes[] = "user.DOSATTRIB";
constexpr std::uint64_t EpochTo1601 = 11644473600ULL;

FsStatus StatusOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FsStatus::NotFound;
    case EEXIST:
        return FsStatus::Exists;
    case ENOTEMPTY:
        return FsStatus::NotEmpty;
    case ENOSPC:
    case EDQUOT:
        return FsStatus::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return FsStatus::Denied;
    case ETXTBSY:
        return FsStatus::Held;
    default:
        return FsStatus::Failed;
    }
}

FsStatus LastError()
{
    return StatusOf(errno);
}

const PosixRoots& Roots(void* context)
{
    return *static_cast<const PosixRoots*>(context);
}

// The Linux path, or "" for a path no Linux name can carry.
std::string PathOf(void* context, FsRoot root, std::string_view path)
{
    std::string linuxPath;
    const std::string& base = root == FsRoot::Tree ? Roots(context).tree : Roots(context).store;
    return LinuxPathOfRecord(base, path, linuxPath) ? linuxPath : std::string();
}

#define LINUX_PATH(name, root, path)                \
    const std::string name = PathOf(context, root, path); \
    if (name.empty())                               \
        return FsStatus::BadName

int Descriptor(FsFile file)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file)) - 1;
}

FsFile FileOf(int fd)
{
    return reinterpret_cast<FsFile>(static_cast<std::intptr_t>(fd) + 1);
}

std::uint32_t AttributesOf(const std::string& path, std::string_view name, const struct stat& st)
{
    std::uint32_t attributes = S_ISDIR(st.st_mode) ? Folder : Archive;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        attributes |= ReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= Hidden;
    char text[16];
    const ssize_t length = getxattr(path.c_str(), DosAttributes, text, sizeof text - 1);
    if (length > 0) {
        text[length] = '\0';
        attributes |= static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)) & (Hidden | System);
    }
    return attributes;
}

FsStatus List(void* context, FsRoot root, std::string_view folder, const FsListVisitor& visitor)
{
    LINUX_PATH(dir, root, folder);
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return LastError();
    FsStatus status = FsStatus::Ok;
    std::string record, child;
    for (;;) {
        errno = 0; // readdir's end and its failure differ by errno alone
        const dirent* entry = readdir(listing);
        if (!entry) {
            if (errno != 0)
                status = LastError();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        child = dir + "/" + entry->d_name;
        struct stat st;
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN && lstat(child.c_str(), &st) == 0)
            link = S_ISLNK(st.st_mode);
        // A link is a name: its own time and identity, and the kind of
        // what it leads to, as Wine shows a link to a folder (a link that
        // leads nowhere is a link all the same, which an undo may remove).
        // Anything else that is neither file nor folder (a socket, a pipe)
        // Wine shows as nothing.
        struct stat target;
        if (link ? lstat(child.c_str(), &st) != 0
                 : stat(child.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        if (!RecordNameOf(name, record)) {
            // A name no record can carry is left out of the look, and said.
            if (visitor.skipped)
                visitor.skipped(name, visitor.context);
            continue;
        }
        FsEntry e{};
        e.name = record;
        e.time = (static_cast<std::uint64_t>(st.st_mtim.tv_sec) + EpochTo1601) * 10000000ULL +
                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
        if (link) {
            e.isFolder = stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            e.attributes = (e.isFolder ? Folder : Archive) | FsReparsePoint |
                           (name.size() > 1 && name[0] == '.' ? Hidden : 0);
        } else {
            e.isFolder = S_ISDIR(st.st_mode);
            e.size = e.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
            e.sparse = !e.isFolder && static_cast<std::uint64_t>(st.st_blocks) * 512 < e.size;
            e.attributes = AttributesOf(child, name, st);
        }
        e.identity = EntryIdentity{ static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) };
        if (!visitor.entry(e, visitor.context)) {
            status = FsStatus::Stopped;
            break;
        }
    }
    closedir(listing);
    return status;
}

FsStatus OpenRead(void* context, FsRoot root, std::string_view path, FsFile* file)
{
    LINUX_PATH(name, root, path);
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FsStatus::NotFound;
    }
    *file = FileOf(fd);
    return FsStatus::Ok;
}

FsStatus Read(void*, FsFile file, char* to, std::size_t size, std::size_t* got)
{
    for (;;) {
        const ssize_t n = read(Descriptor(file), to, size);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return FsStatus::Ok;
        }
        if (errno != EINTR)
            return LastError();
    }
}

void CloseRead(void*, FsFile file)
{
    close(Descriptor(file));
}

FsStatus WriteAll(int fd, const char* from, std::size_t size)
{
    while (size) {
        const ssize_t n = write(fd, from, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? LastError() : FsStatus::Failed;
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return FsStatus::Ok;
}

FsStatus Create(void* context, FsRoot root, std::string_view path, FsFile* file)
{
    LINUX_PATH(name, root, path);
    // A read-only file there is replaced, not opened for writing.
    if (unlink(name.c_str()) != 0 && errno != ENOENT)
        return LastError();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return LastError();
    *file = FileOf(fd);
    return FsStatus::Ok;
}

FsStatus Write(void*, FsFile file, const char* from, std::size_t size)
{
    return WriteAll(Descriptor(file), from, size);
}

FsStatus Flush(void*, FsFile file)
{
    return fsync(Descriptor(file)) == 0 ? FsStatus::Ok : LastError();
}

FsStatus CloseWrite(void*, FsFile file, bool flush)
{
    FsStatus status = FsStatus::Ok;
    if (flush && fsync(Descriptor(file)) != 0)
        status = LastError();
    if (close(Descriptor(file)) != 0 && status == FsStatus::Ok && flush)
        status = LastError();
    return status;
}

FsStatus WriteAt(void* context, FsRoot root, std::string_view path, std::uint64_t offset,
                 const char* from, std::size_t size, bool flush)
{
    LINUX_PATH(name, root, path);
    const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    FsStatus status = FsStatus::Ok;
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        status = LastError();
    if (status == FsStatus::Ok)
        status = WriteAll(fd, from, size);
    if (status == FsStatus::Ok && flush && fsync(fd) != 0)
        status = LastError();
    close(fd);
    return status;
}

FsStatus Rename(void* context, FsRoot root, std::string_view from, std::string_view to)
{
    LINUX_PATH(source, root, from);
    LINUX_PATH(target, root, to);
    return rename(source.c_str(), target.c_str()) == 0 ? FsStatus::Ok : LastError();
}

// The open file's name from /proc, renamed as Rename does.
FsStatus RenameOpen(void* context, FsFile file, FsRoot root, std::string_view to)
{
    LINUX_PATH(target, root, to);
    char link[32], source[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Descriptor(file));
    const ssize_t length = readlink(link, source, sizeof source - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof source - 1)
        return FsStatus::Failed;
    source[length] = '\0';
    return rename(source, target.c_str()) == 0 ? FsStatus::Ok : LastError();
}

FsStatus RemoveFile(void* context, FsRoot root, std::string_view path)
{
    LINUX_PATH(name, root, path);
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return FsStatus::Failed;
    return unlink(name.c_str()) == 0 ? FsStatus::Ok : LastError();
}

FsStatus MakeFolders(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) == 0)
        return FsStatus::Ok;
    if (errno == EEXIST)
        return FsStatus::Exists;
    if (errno != ENOENT)
        return LastError();
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos || cut == 0)
        return FsStatus::Failed;
    const FsStatus parent = MakeFolders(path.substr(0, cut));
    if (parent != FsStatus::Ok && parent != FsStatus::Exists)
        return parent;
    return mkdir(path.c_str(), 0777) == 0 ? FsStatus::Ok : LastError();
}

FsStatus MakeFolder(void* context, FsRoot root, std::string_view path)
{
    LINUX_PATH(name, root, path);
    if (path.empty())
        return MakeFolders(name);
    return mkdir(name.c_str(), 0777) == 0 ? FsStatus::Ok : LastError();
}

FsStatus RemoveFolder(void* context, FsRoot root, std::string_view path)
{
    LINUX_PATH(name, root, path);
    if (rmdir(name.c_str()) == 0)
        return FsStatus::Ok;
    // A link to a folder is removed as Windows removes one: the link only.
    struct stat link;
    if (errno == ENOTDIR && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return unlink(name.c_str()) == 0 ? FsStatus::Ok : LastError();
    return errno == EEXIST ? FsStatus::NotEmpty : LastError();
}

FsStatus SetTimeOf(const char* name, std::uint64_t time)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    const std::uint64_t seconds = time / 10000000ULL;
    times[1].tv_sec = static_cast<time_t>(seconds) - static_cast<time_t>(EpochTo1601);
    times[1].tv_nsec = static_cast<long>(time % 10000000ULL) * 100;
    return utimensat(AT_FDCWD, name, times, 0) == 0 ? FsStatus::Ok : LastError();
}

FsStatus SetModeOf(const char* name, std::uint32_t attributes)
{
    struct stat st;
    if (stat(name, &st) != 0)
        return LastError();
    mode_t mode = st.st_mode & 07777;
    if (attributes & ReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        const mode_t mask = umask(0);
        umask(mask);
        mode |= (S_IWUSR | ((mode & (S_IRGRP | S_IROTH)) >> 1)) & ~mask;
    }
    return mode == (st.st_mode & 07777) || chmod(name, mode) == 0 ? FsStatus::Ok : LastError();
}

FsStatus SetDosAttributesOf(const char* name, std::uint32_t attributes)
{
    const std::uint32_t kept = attributes & (Hidden | System);
    int result;
    if (kept) {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(kept));
        result = setxattr(name, DosAttributes, text, static_cast<std::size_t>(length), 0);
    } else {
        result = removexattr(name, DosAttributes);
        if (result != 0 && errno == ENODATA)
            result = 0;
    }
    // A file system with no user attributes shows none to Wine either.
    if (result != 0 && errno != ENOTSUP)
        return LastError();
    return FsStatus::Ok;
}

// Read-only as Wine sets it: every write bit off, or the owner's back (and
// the others' where they may read, as the umask allows). Linux lets only
// a writer set a user attribute, so a file made read-only gets Wine's
// attribute first and loses its write bits last, and one made writable
// the other way round.
FsStatus SetAttributesOf(const char* name, std::uint32_t attributes)
{
    if (attributes & ReadOnly) {
        const FsStatus status = SetDosAttributesOf(name, attributes);
        return status == FsStatus::Ok ? SetModeOf(name, attributes) : status;
    }
    const FsStatus status = SetModeOf(name, attributes);
    return status == FsStatus::Ok ? SetDosAttributesOf(name, attributes) : status;
}

FsStatus SetAttributes(void* context, FsRoot root, std::string_view path, std::uint32_t attributes)
{
    LINUX_PATH(name, root, path);
    return SetAttributesOf(name.c_str(), attributes);
}

// Through the open file's name in /proc, which every call here follows.
FsStatus Stamp(void*, FsFile file, std::uint64_t time, std::uint32_t attributes)
{
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", Descriptor(file));
    const FsStatus status = SetTimeOf(name, time);
    return status == FsStatus::Ok ? SetAttributesOf(name, attributes) : status;
}

// Linux lets nobody hold a file against a rename; what stops one is a
// folder this user may not write.
FsStatus CanReplace(void* context, FsRoot root, std::string_view path)
{
    LINUX_PATH(name, root, path);
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return LastError();
    const std::size_t cut = name.rfind('/');
    const std::string folder = cut == 0 ? "/" : name.substr(0, cut);
    return access(folder.c_str(), W_OK) == 0 ? FsStatus::Ok : FsStatus::Denied;
}

// On the nearest folder that is there: the store root may not be yet.
FsStatus FreeSpace(void* context, FsRoot root, std::uint64_t* bytes)
{
    std::string folder = root == FsRoot::Tree ? Roots(context).tree : Roots(context).store;
    struct statvfs fs;
    while (statvfs(folder.c_str(), &fs) != 0) {
        const std::size_t cut = folder.rfind('/');
        if ((errno != ENOENT && errno != ENOTDIR) || cut == std::string::npos || folder == "/")
            return LastError();
        folder = cut == 0 ? "/" : folder.substr(0, cut);
    }
    *bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return FsStatus::Ok;
}

// Room set aside without changing the size, as Wine does for the exe; a
// file system that cannot is no fault.
FsStatus Reserve(void*, FsFile file, std::uint64_t size)
{
    if (fallocate(Descriptor(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return LastError();
    return FsStatus::Ok;
}

// Through a descriptor of its own, since Linux flushes what a file
// holds, whoever wrote it.
FsStatus Sync(const std::string& name, int flags)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return LastError();
    const FsStatus status = fsync(fd) == 0 ? FsStatus::Ok : LastError();
    close(fd);
    return status;
}

// A link is not followed: the engine flushes what it wrote, which a link
// never is.
FsStatus FlushFile(void* context, FsRoot root, std::string_view path)
{
    LINUX_PATH(name, root, path);
    return Sync(name, O_NOFOLLOW);
}

// A folder's names go to the disk with an fsync of the folder itself.
FsStatus FlushFolder(void* context, FsRoot root, std::string_view folder)
{
    LINUX_PATH(name, root, folder);
    return Sync(name, O_DIRECTORY);
}

// An open-file-description lock: it belongs to this descriptor, so a
// second lock in this process is refused as another program's is, and
// no other descriptor of the file closed here lets it go (a process lock
// would go with any). Wine's server takes LockFileEx's byte with a Unix
// lock of its own, which meets this one both ways. The descriptor is not
// inherited, so that a program keshbat starts never keeps the lock.
FsStatus Lock(void* context, std::string_view path, FsFile* lock, char* holder, std::size_t room,
              std::size_t* got)
{
    *got = 0;
    LINUX_PATH(name, FsRoot::Store, path);
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return LastError();
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(StoreLockOffset);
    byte.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &byte) == 0) {
        char text[48];
        const int length =
            std::snprintf(text, sizeof text, "keshbat, process %ld", static_cast<long>(getpid()));
        // The text only tells the player who holds the lock: the lock
        // holds without it, so a full disk keeps no undo out.
        if (pwrite(fd, text, static_cast<std::size_t>(length), 0) == length)
            (void)!ftruncate(fd, length);
        *lock = FileOf(fd);
        return FsStatus::Ok;
    }
    const FsStatus status = errno == EAGAIN || errno == EACCES ? FsStatus::Held : LastError();
    if (status == FsStatus::Held) {
        const ssize_t n = pread(fd, holder, room < StoreLockOffset ? room : StoreLockOffset, 0);
        if (n > 0)
            *got = static_cast<std::size_t>(n);
    }
    close(fd);
    return status;
}

// Closing the only descriptor of its description lets the lock go.
void Unlock(void*, FsFile lock)
{
    close(Descriptor(lock));
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool Utf16Of(std::string_view utf8, std::vector<TreeChar>& units, bool replace)
{
    units.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t c;
        const std::size_t length = Utf8SequenceAt(utf8, at, c);
        if (length == 0 && !replace)
            return false;
        at += length ? length : 1;
        if (length == 0)
            c = 0xFFFD;
        if (c >= 0x10000) {
            units.push_back(static_cast<TreeChar>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<TreeChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<TreeChar>(c));
        }
    }
    return true;
}

bool RecordNameOf(std::string_view name, std::string& record)
{
    std::vector<TreeChar> units;
    if (!Utf16Of(name, units, false))
        return false;
    record.resize(units.size() * RecordBytesPerUnit);
    const std::size_t length = EncodeTreeName(units.data(), units.size(), false, &record[0], record.size());
    if (length == RecordTooLong)
        return false;
    record.resize(length);
    return true;
}

bool LinuxPathOfRecord(const std::string& root, std::string_view path, std::string& linuxPath)
{
    linuxPath = root;
    if (path.empty())
        return true;
    std::vector<TreeChar> units(path.size());
    const std::size_t count = DecodeTreeName(path, true, units.data(), units.size());
    if (count == RecordTooLong)
        return false;
    linuxPath += '/';
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c == '\\') {
            linuxPath += '/';
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        if (c == 0)
            return false;
        AppendUtf8(linuxPath, c);
    }
    return true;
}

TreeFs PosixTreeFs(const PosixRoots& roots)
{
    TreeFs fs{};
    fs.context = const_cast<PosixRoots*>(&roots);
    fs.volumeFromRecords = true;
    fs.list = List;
    fs.openRead = OpenRead;
    fs.read = Read;
    fs.closeRead = CloseRead;
    fs.create = Create;
    fs.write = Write;
    fs.flush = Flush;
    fs.closeWrite = CloseWrite;
    fs.stamp = Stamp;
    fs.renameOpen = RenameOpen;
    fs.writeAt = WriteAt;
    fs.rename = Rename;
    fs.removeFile = RemoveFile;
    fs.makeFolder = MakeFolder;
    fs.removeFolder = RemoveFolder;
    fs.setAttributes = SetAttributes;
    fs.canReplace = CanReplace;
    fs.freeSpace = FreeSpace;
    fs.flushFile = FlushFile;
    fs.reserve = Reserve;
    fs.flushFolder = FlushFolder;
    fs.lock = Lock;
    fs.unlock = Unlock;
    return fs;
}
