// A prefix's side: the games' "Install Path" values in its system.reg,
// Windows paths turned into Linux ones through its dosdevices links and
// back, and whether its wineserver is up.
#ifndef KESHBAT_LINUX_PREFIX_REGISTRY_H
#define KESHBAT_LINUX_PREFIX_REGISTRY_H

#include "linux/wine_registry.h"

#include <map>
#include <string>

struct PrefixRegistry {
    bool exists = false;   // system.reg is there
    bool readable = false; // ... and was read whole, with no damaged key
    WineArch arch = WineArch::Unknown;
    // "Install Path" by installer key (as written there), the 32-bit view
    // first, then the default view, as KeshBat.exe reads them.
    std::map<std::string, std::string> installPaths;
};

// Reads <prefix>/system.reg. A file that cannot be read, is no Wine
// registry, or holds damaged keys costs one line on standard error.
PrefixRegistry ReadPrefixRegistry(const std::string& prefix);

// The Linux path a Windows path ("C:\Games\XWA") leads to through the
// prefix's dosdevices links, each part matched without regard to case;
// "" when it leads nowhere that exists.
std::string LinuxPathOf(const std::string& prefix, const std::string& windowsPath);

// The Windows path of a Linux folder in the prefix: through the drive
// whose target holds it most closely (z: holds every folder).
std::string WindowsPathOf(const std::string& prefix, const std::string& linuxPath);

// Whether a wineserver serves the prefix now (system.reg may lag then).
bool WineServerUp(const std::string& prefix);

#endif
