#include "linux/prefix_registry.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/launchers.h"
#include "linux/terminal_text.h"
#include "linux/ansi_text.h"
#include "stores/registry_value.h"
#include "text_io/ascii_case.h"
#include "text_io/text_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char Software[] = "Software\\";
constexpr char Wow6432Node[] = "Software\\Wow6432Node\\";
constexpr char InstallPathName[] = "Install Path";

// The names under which the installers' keys stand in this file: the 32-bit
// view (under Wow6432Node in a 64-bit prefix) before the default view.
struct Wanted {
    std::string name;    // as it stands in system.reg, decoded
    std::string key;     // the installer's key
    int order;           // 0 for the 32-bit view
};

// A value as the registry stores it: its type and bytes.
struct StoredValue {
    unsigned long type = 0;
    std::vector<unsigned char> bytes;
    std::size_t size = 0; // the bytes' count; beyond any buffer for a value not read whole
    std::string text;     // for showing
};

struct Reading {
    std::vector<Wanted> wanted;
    bool mayFollowSoftware[256] = {}; // each wanted name's byte after "Software\", lower case
    const Wanted* current = nullptr;
    bool pending = false;
    StoredValue value; // the current key's "Install Path"
    std::map<std::string, std::map<int, StoredValue>> found; // key, view order
};

// The first byte of each wanted name after "Software\", lower case:
// most keys of a prefix (Classes, Microsoft, Wine) are passed over on it
// without decoding the name.
bool MayBeWanted(std::string_view raw, const Reading& reading)
{
    constexpr std::string_view software = "software\\\\";
    if (raw.size() <= software.size())
        return false;
    for (std::size_t i = 0; i < software.size(); ++i)
        if (LowerAscii(raw[i]) != software[i])
            return false;
    return reading.mayFollowSoftware[static_cast<unsigned char>(LowerAscii(raw[software.size()]))];
}

bool WantKey(std::string_view raw, void* context)
{
    Reading& reading = *static_cast<Reading*>(context);
    reading.pending = false;
    if (!MayBeWanted(raw, reading))
        return false;
    for (const Wanted& wanted : reading.wanted) {
        if (WineKeyNameIs(raw, wanted.name)) {
            reading.current = &wanted;
            return true;
        }
    }
    return false;
}

std::string DecodedText(std::string_view raw)
{
    std::vector<char> text(raw.size() * 3 + 1);
    std::size_t length = DecodeWineString(raw, text.data(), text.size());
    return std::string(text.data(), length == static_cast<std::size_t>(-1) ? 0 : length);
}

void PutUnit(std::vector<unsigned char>& bytes, unsigned unit)
{
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
}

// The bytes Wine loads from a value line: a string in UTF-16 with its
// terminator, a dword's four bytes, a hex list's bytes.
StoredValue Stored(const WineRegistryValue& value)
{
    StoredValue stored;
    stored.type = value.type;
    if (!value.whole) {
        stored.size = static_cast<std::size_t>(-1);
        stored.text = "(a value of more than " + std::to_string(value.data.size()) + " bytes)";
        return stored;
    }
    if (value.kind == WineValueKind::String) {
        std::string utf8 = DecodedText(value.data);
        std::vector<PathChar> units(utf8.size() + 1);
        std::size_t count = DecodeUtf8(utf8.data(), utf8.size(), units.data(), units.size());
        for (std::size_t i = 0; i < count; ++i)
            PutUnit(stored.bytes, units[i]);
        PutUnit(stored.bytes, 0);
        stored.text = utf8.substr(0, utf8.find('\0'));
    } else if (value.kind == WineValueKind::Dword) {
        unsigned long number = std::stoul(std::string(value.data), nullptr, 16);
        for (int i = 0; i < 4; ++i)
            stored.bytes.push_back(static_cast<unsigned char>(number >> (8 * i)));
        stored.text = "dword:" + std::string(value.data);
    } else {
        int digits = 0;
        unsigned byte = 0;
        auto flush = [&]() {
            if (digits > 0)
                stored.bytes.push_back(static_cast<unsigned char>(byte));
            digits = 0;
            byte = 0;
        };
        for (char c : value.data) {
            if (c == ',') {
                flush();
            } else if (std::isxdigit(static_cast<unsigned char>(c))) {
                byte = byte * 16 + static_cast<unsigned>(std::stoul(std::string(1, c), nullptr, 16));
                ++digits;
            }
        }
        flush();
        char hex[4];
        stored.text = "hex:";
        for (std::size_t i = 0; i < stored.bytes.size(); ++i) {
            std::snprintf(hex, sizeof hex, i ? ",%02x" : "%02x", stored.bytes[i]);
            stored.text += hex;
        }
    }
    stored.size = stored.bytes.size();
    return stored;
}

void TakeValue(const WineRegistryValue& value, void* context)
{
    Reading& reading = *static_cast<Reading*>(context);
    if (value.isDefault || !WineKeyNameIs(value.name, InstallPathName))
        return;
    reading.value = Stored(value);
    reading.pending = true;
}

// Only a key read well keeps its value.
void KeyEnd(bool wellFormed, void* context)
{
    Reading& reading = *static_cast<Reading*>(context);
    if (wellFormed && reading.pending)
        reading.found[reading.current->key][reading.current->order] = reading.value;
    reading.pending = false;
}

std::string WhyUnusable(InstallValueStatus status)
{
    switch (status) {
    case InstallValueStatus::Usable:
        return std::string();
    case InstallValueStatus::Empty:
        return "it is empty";
    case InstallValueStatus::TooLong:
        return "it is longer than 259 characters";
    case InstallValueStatus::NotAString:
        return "it is no string";
    case InstallValueStatus::NotExpanded:
        return "it cannot be expanded";
    }
    return std::string();
}

// The Install Path rule for a game's key, with the ANSI code page Wine
// gives a prefix.
const InstallValueReading GameKeyReading{ InstallValueUse::GameKey, DecodeCp1252, nullptr, nullptr };

InstallValueStatus ReadStored(const StoredValue& value, PathChar (&path)[PathBufferSize])
{
    return ReadInstallValue(GameKeyReading, value.type, value.bytes.data(), value.size, path);
}

// dosdevices entries that are drive letters: "c:" to "z:".
bool IsDriveName(const std::string& name)
{
    return name.size() == 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

} // namespace

PrefixRegistry ReadPrefixRegistry(const std::string& prefix)
{
    PrefixRegistry registry;
    std::string file = JoinPath(prefix, PrefixRegistryFile);
    if (!IsRegularFile(file))
        return registry;
    registry.exists = true;
    // Not blocking on a FIFO put in the file's place since the check.
    FdSource source{ open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
    struct stat info;
    if (source.fd < 0 || fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        registry.damage = source.fd < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                        : "not a regular file";
        if (source.fd >= 0)
            close(source.fd);
        WarnSkipped(file, registry.damage);
        return registry;
    }

    // Both views' names: the arch line, which says whether the 32-bit view
    // stands under Wow6432Node, is only known once the file is read.
    Reading reading;
    for (const GameStore& game : GameStores) {
        std::string key = Utf8Of(game.installKey);
        bool software = key.compare(0, sizeof Software - 1, Software) == 0;
        if (software)
            reading.wanted.push_back({ Wow6432Node + key.substr(sizeof Software - 1), key, 0 });
        reading.wanted.push_back({ key, key, 1 });
    }
    for (const Wanted& wanted : reading.wanted)
        reading.mayFollowSoftware[static_cast<unsigned char>(LowerAscii(wanted.name[sizeof Software - 1]))] = true;
    WineRegistryVisitor visitor{ WantKey, TakeValue, &reading, KeyEnd };
    WineRegistryResult result = ReadWineRegistry(ByteSource{ ReadFromFd, &source }, visitor);
    close(source.fd);
    if (source.error != 0)
        registry.damage = std::string("cannot be read: ") + std::strerror(source.error);
    else if (!result.read)
        registry.damage = "not a Wine registry file";
    else if (result.damagedLine != 0)
        registry.damage = "line " + std::to_string(result.damagedLine) + " is damaged (" + result.damage +
                          "); nothing will be written there";
    if (!registry.damage.empty()) {
        WarnSkipped(file, registry.damage);
        return registry;
    }
    registry.arch = result.arch;
    registry.readable = true;
    for (const auto& [key, views] : reading.found) {
        for (const auto& [order, value] : views) {
            if (order == 0 && registry.arch == WineArch::Win32)
                continue; // no Wow6432Node in a 32-bit prefix: an ordinary key
            PathChar path[PathBufferSize];
            InstallValueStatus status = ReadStored(value, path);
            registry.installValues.emplace(key, InstallValue{ value.text, WhyUnusable(status) });
            if (status == InstallValueStatus::Usable) {
                registry.installPaths[key] = Utf8Of(path);
                break;
            }
        }
    }
    return registry;
}

std::string LinuxPathOf(const std::string& prefix, const std::string& windowsPath)
{
    if (windowsPath.size() < 2 || windowsPath[1] != ':' || !IsDriveName(windowsPath.substr(0, 2)))
        return std::string();
    std::string drive(1, LowerAscii(windowsPath[0]));
    std::string target = RealPath(JoinPath(JoinPath(prefix, PrefixDrives), drive + ":"));
    if (target.empty())
        return std::string();
    std::string rest = windowsPath.substr(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/')
        return std::string(); // "C:Games" is relative to a drive's current folder
    return ResolveNoCase(target, rest);
}

std::string WindowsPathOf(const std::string& prefix, const std::string& linuxPath)
{
    std::string path = RealPath(linuxPath);
    if (path.empty())
        path = linuxPath;
    std::string drives = JoinPath(prefix, PrefixDrives);
    std::string bestDrive;
    std::string bestTarget;
    for (const std::string& name : ListFolder(drives)) {
        if (!IsDriveName(name))
            continue;
        std::string target = RealPath(JoinPath(drives, name));
        if (target.empty() || target.size() < bestTarget.size())
            continue;
        bool holds = target == "/" || path == target ||
                     (path.compare(0, target.size(), target) == 0 && path[target.size()] == '/');
        if (holds && (bestDrive.empty() || target.size() > bestTarget.size())) {
            bestDrive = name;
            bestTarget = target;
        }
    }
    if (bestDrive.empty())
        return std::string();
    std::string rest = path.substr(bestTarget == "/" ? 0 : bestTarget.size());
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    if (rest.empty())
        rest = "\\";
    return std::string(1, static_cast<char>(bestDrive[0] & ~0x20)) + ":" + rest;
}

namespace {

// Where a wineserver keeps its folder server-<dev>-<inode>, named after the
// prefix folder's device and inode, with the `lock` it holds while it runs.
// Wine's own builds and Proton put it under /tmp/.wine-<uid>. Debian's
// Wine 8 puts it under a folder it makes afresh (/tmp/wine-XXXXXX) in
// $TMPDIR, else /tmp, and writes that folder's name to <prefix>/wineserver
// for the next start; its server runs as wineserver64.
enum class ServerBase { Tmp, TmpDir };
enum class ServerParent { PerUser, NamedInPrefix };
struct ServerPlace {
    ServerBase base;
    ServerParent parent;
};
constexpr ServerPlace ServerPlaces[] = {
    { ServerBase::Tmp, ServerParent::PerUser },
    { ServerBase::TmpDir, ServerParent::NamedInPrefix },
    { ServerBase::Tmp, ServerParent::NamedInPrefix },
};

// The first bytes of a small file, read without a word on standard error:
// these files are Wine's, and one that cannot be read just means no server
// is found through it.
std::string FirstBytesOf(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    char text[256];
    ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The folder name <prefix>/wineserver holds: one name, nothing that
// climbs out of the base it is taken under.
std::string ServerParentNamedIn(const std::string& prefix)
{
    std::string name = FirstBytesOf(JoinPath(prefix, "wineserver"));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    if (name.empty() || name.size() >= 256 || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::string();
    return name;
}

bool LockHeld(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

// The working folders of the servers running now, of whatever build and
// wherever it keeps its folder: a server runs in its folder.
std::vector<std::string> ServerFoldersIn(const std::string& proc)
{
    std::vector<std::string> folders;
    for (const std::string& pid : ListFolder(proc)) {
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The working folder first, one call a process: only a server's
        // is named server-<dev>-<inode>, and only then is its name read.
        char cwd[4096];
        ssize_t length = readlink(JoinPath(JoinPath(proc, pid), "cwd").c_str(), cwd, sizeof cwd);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof cwd)
            continue;
        std::string folder = BaseName(std::string(cwd, static_cast<std::size_t>(length)));
        if (folder.rfind("server-", 0) != 0 ||
            FirstBytesOf(JoinPath(JoinPath(proc, pid), "comm")).rfind("wineserver", 0) != 0)
            continue;
        folders.push_back(std::move(folder));
    }
    return folders;
}

bool ServerProcessIn(const WineServerPlaces& places, const std::string& serverFolder)
{
    std::optional<std::vector<std::string>> scanned;
    std::optional<std::vector<std::string>>& servers = places.servers ? *places.servers : scanned;
    if (!servers)
        servers = ServerFoldersIn(places.proc);
    for (const std::string& folder : *servers)
        if (folder == serverFolder)
            return true;
    return false;
}

} // namespace

WineServerPlaces SystemWineServerPlaces()
{
    const char* tmpDir = std::getenv("TMPDIR");
    return WineServerPlaces{ "/tmp", tmpDir && tmpDir[0] == '/' ? tmpDir : "", "/proc",
                             static_cast<unsigned>(getuid()) };
}

bool WineServerUp(const std::string& prefix, const WineServerPlaces& places)
{
    struct stat info;
    if (stat(prefix.c_str(), &info) != 0)
        return false;
    char folder[64];
    std::snprintf(folder, sizeof folder, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const std::string perUser = ".wine-" + std::to_string(places.uid);
    const std::string named = ServerParentNamedIn(prefix);
    for (const ServerPlace& place : ServerPlaces) {
        const std::string& base = place.base == ServerBase::Tmp ? places.tmp : places.tmpDir;
        const std::string& parent = place.parent == ServerParent::PerUser ? perUser : named;
        if (!base.empty() && !parent.empty() &&
            LockHeld(JoinPath(JoinPath(JoinPath(base, parent), folder), "lock")))
            return true;
    }
    return ServerProcessIn(places, folder);
}

bool WineServerUp(const std::string& prefix)
{
    return WineServerUp(prefix, SystemWineServerPlaces());
}

std::string UnholdableReason(const std::string& windowsPath)
{
    if (!IsValidUtf8(windowsPath))
        return "a name holds bytes that are no UTF-8, which Windows cannot hold";
    for (std::size_t i = 0; i < windowsPath.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(windowsPath[i]);
        if (c < 0x20)
            return "a name holds a control character, which Windows cannot hold";
        if (std::strchr("\"*?<>|", c) != nullptr || (c == ':' && i != 1))
            return std::string("a name holds '") + static_cast<char>(c) + "', which Windows cannot hold";
    }
    return std::string();
}

std::string InstallTextUnusable(const std::string& value)
{
    std::vector<PathChar> units(value.size() + 1);
    std::size_t count = DecodeUtf8(value.data(), value.size(), units.data(), units.size());
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < count; ++i)
        PutUnit(bytes, units[i]);
    PutUnit(bytes, 0);
    PathChar path[PathBufferSize];
    return WhyUnusable(ReadInstallValue(GameKeyReading, RegistryString, bytes.data(), bytes.size(), path));
}
