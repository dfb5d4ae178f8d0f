// A prefix's side: the games' "Install Path" values in its system.reg,
// Windows paths turned into Linux ones through its dosdevices links and
// back, and whether its wineserver is up.
#ifndef KESHBAT_LINUX_PREFIX_REGISTRY_H
#define KESHBAT_LINUX_PREFIX_REGISTRY_H

#include "linux/wine_registry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// An "Install Path" value as KeshBat.exe meets it in one key.
struct InstallValue {
    std::string text;     // as stored (its first view), for showing; UTF-8
    std::string unusable; // why the exe cannot use it; "" when it can
};

struct PrefixRegistry {
    bool exists = false;   // system.reg is there
    bool readable = false; // ... and was read whole, every line well formed
    std::string damage;    // why it was not, for the line that says so
    WineArch arch = WineArch::Unknown;
    // "Install Path" by installer key (as written there): the path that
    // KeshBat.exe takes, by its own rule (the 32-bit view first, then the
    // default view; quotes removed, any type, 260 characters at most).
    std::map<std::string, std::string> installPaths;
    // By installer key, every key that holds an "Install Path" in either
    // view: the value the exe meets first, usable or not.
    std::map<std::string, InstallValue> installValues;
};

// Reads <prefix>/system.reg as it streams past, in memory that does not
// grow with it. A file that cannot be read, is no Wine registry, or has a
// damaged line anywhere costs one line on standard error naming the file
// and why, and counts as unreadable: no value is taken from it.
PrefixRegistry ReadPrefixRegistry(const std::string& prefix);

// The Linux path a Windows path ("C:\Games\XWA") leads to through the
// prefix's dosdevices links, each part matched without regard to case;
// "" when it leads nowhere that exists.
std::string LinuxPathOf(const std::string& prefix, const std::string& windowsPath);

// The Windows path of a Linux folder in the prefix: through the drive
// whose target holds it most closely; "" when no drive of the prefix holds
// it (a prefix without its z: link reaches only its own drives).
std::string WindowsPathOf(const std::string& prefix, const std::string& linuxPath);

// Why Windows cannot hold `windowsPath` ("C:\..."), or "" when it can: a
// name with '"', ':' beyond the drive's, '*', '?', '<', '>', '|' or a
// control character, or bytes that are no UTF-8.
std::string UnholdableReason(const std::string& windowsPath);

// The Install Path rule over a text value, as `wine reg add` would store
// it: "" when KeshBat.exe could use it, else why not.
std::string InstallTextUnusable(const std::string& value);

// Where a wineserver's folder may be: the system's /tmp, $TMPDIR ("" when
// unset) and /proc, and the user's id; the tests lay out their own.
struct WineServerPlaces {
    std::string tmp;
    std::string tmpDir;
    std::string proc;
    unsigned uid;
    // When set, the servers' working folders are read from `proc` once and
    // kept here for every later prefix: a listing asks for many prefixes.
    std::optional<std::vector<std::string>>* servers = nullptr;
};
WineServerPlaces SystemWineServerPlaces();

// Whether a wineserver serves the prefix now (system.reg may lag then):
// the lock of its folder held in any place a Wine build keeps it, or a
// process named wineserver* working in a folder named for the prefix.
bool WineServerUp(const std::string& prefix, const WineServerPlaces& places);
bool WineServerUp(const std::string& prefix);

#endif
