// A home folder made in a temporary folder for one test, with helpers
// that lay out the launchers' files; removed when the test ends.
#ifndef KESHBAT_TESTS_FAKE_HOME_H
#define KESHBAT_TESTS_FAKE_HOME_H

#include "linux/found.h"

#include <string>
#include <vector>

class FakeHome {
public:
    FakeHome();
    ~FakeHome();
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;

    const std::string& dir() const { return dir_; }
    std::string Path(const std::string& relative) const;
    // Writes a file (making its folders) and returns its path.
    std::string Write(const std::string& relative, const std::string& content);
    std::string MakeDir(const std::string& relative);
    void Link(const std::string& relative, const std::string& target);
    // A shell script standing in for wine: appends "WINEPREFIX|PWD|args"
    // to <relative>.log and exits with `code` (0 for `reg`).
    std::string Recorder(const std::string& relative, int code = 0);
    std::string ReadFile(const std::string& relative) const;

    // A game folder holding the game's program (name as given).
    std::string Game(const std::string& relative, const std::string& program);
    // A prefix: system.reg with `keys` after the header, dosdevices c: and z:.
    std::string Prefix(const std::string& relative, const std::string& keys,
                       const std::string& arch = "win64");

    Home AsHome() const;

private:
    std::string dir_;
};

// Names that any program in a prefix, or an old archive, can give a
// folder: terminal control sequences, a line end, bytes that are no
// UTF-8, and a length beyond fixed buffers.
struct HostileName {
    const char* label;
    std::string name;
};
const std::vector<HostileName>& HostileNames();

// system.reg lines for one key holding "Install Path" (a Windows path
// written with single backslashes; backslashes and quotes escaped here
// as Wine does).
std::string InstallKey(const std::string& key, const std::string& windowsPath);

#endif
