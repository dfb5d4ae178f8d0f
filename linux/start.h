// `keshbat start`: picks a prefix, writes missing "Install Path" values
// when asked, and runs KeshBat.exe there with the prefix's own Wine.
#ifndef KESHBAT_LINUX_START_H
#define KESHBAT_LINUX_START_H

#include "linux/found.h"

#include <string>

struct StartOptions {
    std::string game;   // "" for any
    std::string prefix; // --prefix
    std::string wine;   // --wine
    std::string exe;    // --exe
    bool registerPaths = false;
    bool yes = false;
};

// KeshBat.exe beside `selfFolder` or in its ../share/keshbat; "" if none.
std::string DefaultExe(const std::string& selfFolder);

// Returns the exit code: KeshBat's own once it ran; 1 for a refusal or a
// failure, 2 for a choice the user must make (one line each on stderr).
int Start(const Home& home, const StartOptions& options, const std::string& selfFolder);

#endif
