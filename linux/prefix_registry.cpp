#include "linux/prefix_registry.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/launchers.h"
#include "text_io/ascii_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char Software[] = "Software\\";
constexpr char Wow6432Node[] = "Software\\Wow6432Node\\";

// The names under which the installers' keys stand in this file: the 32-bit
// view (under Wow6432Node in a 64-bit prefix) before the default view.
struct Wanted {
    std::string name;    // as it stands in system.reg, decoded
    std::string key;     // the installer's key
    int order;           // 0 for the 32-bit view
};

struct Reading {
    std::vector<Wanted> wanted;
    const Wanted* current = nullptr;
    std::map<std::string, std::pair<int, std::string>> found; // key: (order, path)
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
    char next = LowerAscii(raw[software.size()]);
    for (const Wanted& wanted : reading.wanted)
        if (LowerAscii(wanted.name[sizeof Software - 1]) == next)
            return true;
    return false;
}

bool WantKey(std::string_view raw, void* context)
{
    Reading& reading = *static_cast<Reading*>(context);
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

void TakeValue(const WineRegistryValue& value, void* context)
{
    Reading& reading = *static_cast<Reading*>(context);
    if (value.isDefault || value.kind != WineValueKind::String ||
        !WineKeyNameIs(value.name, "Install Path"))
        return;
    std::vector<char> text(value.data.size() * 3 + 1);
    std::size_t length = DecodeWineString(value.data, text.data(), text.size());
    // The text up to its first NUL, as the registry query hands it over.
    std::string path(text.data(), length == static_cast<std::size_t>(-1) ? 0 : length);
    path = path.substr(0, path.find('\0'));
    if (path.empty())
        return;
    auto known = reading.found.find(reading.current->key);
    if (known == reading.found.end() || known->second.first > reading.current->order)
        reading.found[reading.current->key] = { reading.current->order, path };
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
    std::string text;
    if (!ReadSmallFile(file, MaxRegistryFileBytes, text))
        return registry;

    // The arch line comes first; read it before choosing the key names.
    WineRegistryVisitor none{ [](std::string_view, void*) { return false; }, nullptr, nullptr };
    std::size_t headEnd = text.find("\n[");
    WineArch arch = ReadWineRegistry(std::string_view(text).substr(0, headEnd == std::string::npos
                                                                       ? text.size() : headEnd + 1),
                                     none).arch;
    Reading reading;
    for (const GameStore& game : GameStores) {
        std::string key = Utf8Of(game.installKey);
        bool software = key.compare(0, sizeof Software - 1, Software) == 0;
        if (arch != WineArch::Win32 && software)
            reading.wanted.push_back({ Wow6432Node + key.substr(sizeof Software - 1), key, 0 });
        reading.wanted.push_back({ key, key, 1 });
    }
    WineRegistryVisitor visitor{ WantKey, TakeValue, &reading };
    WineRegistryResult result = ReadWineRegistry(text, visitor);
    if (!result.read) {
        WarnSkipped(file, "not a Wine registry file");
        return registry;
    }
    registry.arch = result.arch;
    if (result.damagedKeys) {
        WarnSkipped(file, std::to_string(result.damagedKeys) + " damaged key(s); nothing will be written there");
        return registry;
    }
    registry.readable = true;
    for (const auto& [key, found] : reading.found)
        registry.installPaths[key] = found.second;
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
    if (bestDrive.empty()) {
        bestDrive = "z:";
        bestTarget = "/";
    }
    std::string rest = path.substr(bestTarget == "/" ? 0 : bestTarget.size());
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    if (rest.empty())
        rest = "\\";
    return std::string(1, static_cast<char>(bestDrive[0] & ~0x20)) + ":" + rest;
}

bool WineServerUp(const std::string& prefix)
{
    // A running server holds a lock on /tmp/.wine-<uid>/server-<dev>-<inode>/lock,
    // named after the prefix folder's device and inode.
    struct stat info;
    if (stat(prefix.c_str(), &info) != 0)
        return false;
    char path[128];
    std::snprintf(path, sizeof path, "/tmp/.wine-%u/server-%llx-%llx/lock",
                  static_cast<unsigned>(getuid()), static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool up = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return up;
}
