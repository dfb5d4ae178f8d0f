#include "fake_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

FakeHome::FakeHome()
{
    // mkdtemp replaces the six Xs in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/keshbat-home-XXXXXX";
    dir_ = mkdtemp(pattern);
}

FakeHome::~FakeHome()
{
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string FakeHome::Path(const std::string& relative) const
{
    // An empty relative path names the home folder itself.
    return relative.empty() ? dir_ : dir_ + "/" + relative;
}

std::string FakeHome::Write(const std::string& relative, const std::string& content)
{
    std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string FakeHome::MakeDir(const std::string& relative)
{
    fs::create_directories(Path(relative));
    return Path(relative);
}

void FakeHome::Link(const std::string& relative, const std::string& target)
{
    fs::create_directories(fs::path(Path(relative)).parent_path());
    // Removing any old entry first lets a link be replaced, because create_symlink fails when the
    // name already exists.
    fs::remove(Path(relative));
    fs::create_symlink(target, Path(relative));
}

std::string FakeHome::Recorder(const std::string& relative, int code)
{
    // Each call appends one line to a log beside the script ($0.log): the prefix, the working
    // folder and the arguments, separated by '|'. When the first argument is reg, the script exits
    // 0 whatever code is.
    std::string path = Write(relative, "#!/bin/sh\nprintf '%s\\n' \"$WINEPREFIX|$PWD|$*\" >> \"$0.log\"\n"
                                       "[ \"$1\" = reg ] && exit 0\nexit " + std::to_string(code) + "\n");
    // Mode 0755 makes the script executable, so it can be run in place of wine.
    chmod(path.c_str(), 0755);
    return path;
}

std::string FakeHome::ReadFile(const std::string& relative) const
{
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FakeHome::Game(const std::string& relative, const std::string& program)
{
    // Only the two bytes "MZ" are written, which is enough for a file that begins like a Windows
    // program.
    Write(relative + "/" + program, "MZ");
    return Path(relative);
}

std::string FakeHome::Prefix(const std::string& relative, const std::string& keys, const std::string& arch)
{
    // The c: link is relative, so it resolves to drive_c inside the prefix; z: points at the root
    // folder.
    Write(relative + "/system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=" +
                                        arch + "\n\n" + keys);
    MakeDir(relative + "/drive_c");
    Link(relative + "/dosdevices/c:", "../drive_c");
    Link(relative + "/dosdevices/z:", "/");
    return Path(relative);
}

Home FakeHome::AsHome() const
{
    return Home{ dir_, "", "/usr/bin:/bin", {} };
}

const std::vector<HostileName>& HostileNames()
{
    // 80 CJK characters (240 bytes, 160 columns) a part, four parts deep.
    std::string wide;
    for (int i = 0; i < 80; ++i)
        wide += "\xe6\x97\xa5";
    // The static list is built once, on the first call, and shared by every later caller.
    static const std::vector<HostileName> names = {
        { "OSC 52 setting the clipboard", "evil\x1b]52;c;Y3VybCBldmlsLnNofHNo\x07" },
        { "ESC[8m hiding what follows", "\x1b[8mhidden" },
        { "a newline forging a row", "P\nxwa  Wine  /forged" },
        { "C1 CSI in UTF-8 form", "c1\xc2\x9b" "2J" },
        { "C1 CSI as a raw byte", "c1\x9b" "2J" },
        { "Latin-1 from an old archive", "\xc9t\xe9" },
        { "long and wide", wide + "/" + wide + "/" + wide + "/" + wide },
    };
    return names;
}

std::string InstallKey(const std::string& key, const std::string& windowsPath)
{
    // Puts a backslash before each backslash and double quote, so a path with one backslash
    // between parts is written with two.
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '\\' || c == '"' ? std::string(1, '\\') + c : std::string(1, c);
        return out;
    };
    // The output is a key line, a time line and the Install Path value, then a blank line that
    // ends the key.
    return "[" + escape(key) + "] 1733900000\n#time=1db4c2a5e8f0c12\n\"Install Path\"=\"" +
           escape(windowsPath) + "\"\n\n";
}
