// keshbat: finds the games' Wine and Proton prefixes on Linux and opens
// KeshBat.exe in the right one.
#include "linux/files.h"
#include "linux/found.h"
#include "linux/games.h"
#include "linux/listing.h"
#include "linux/report.h"
#include "linux/start.h"
#include "linux/terminal_text.h"
#include "linux/undo_command.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

namespace {

// An unset variable and an empty one both come back as "", so callers only test for emptiness, as
// the HOME check in main does.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string SelfFolder()
{
    // The folder that holds the running keshbat binary, with /proc/self/exe resolved to its real
    // path; List and Start look for KeshBat.exe there when no --exe is given.
    return ParentOf(RealPath("/proc/self/exe"));
}

// Whether standard output was closed when keshbat started. Each closed
// standard descriptor is held open on /dev/null, so that no file keshbat
// opens, nor a Wine it starts, takes its number.
bool OpenStandardDescriptors()
{
    bool outputClosed = false;
    // fcntl fails with EBADF only for a closed descriptor. Any other result, whether the
    // descriptor is open or another error occurred, leaves it alone.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        outputClosed = outputClosed || fd == 1;
        // Descriptors are checked in order 0, 1, 2, so the lowest free number that open takes is
        // usually fd itself. The dup2 branch covers the case where it lands elsewhere.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return outputClosed;
}

// The data on standard output, whole; a failed write is the command's
// failure: a message and exit 1.
int WriteData(const std::string& data, bool outputClosed)
{
    // For example, with output closed, data "x" gives EBADF, a message and exit 1. Empty data with
    // output closed gives 0, because nothing was lost.
    int error = outputClosed && !data.empty() ? EBADF : 0;
    for (std::size_t done = 0; error == 0 && done < data.size();) {
        // An interrupted write is tried again. A partial write moves done forward and writes the
        // rest.
        ssize_t written = write(1, data.data() + done, data.size() - done);
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            done += static_cast<std::size_t>(written);
    }
    if (error == 0)
        return 0;
    std::cerr << "keshbat: cannot write to standard output: " << std::strerror(error) << "\n";
    return 1;
}

// Wine is started from another folder: a relative path given on the
// command line is taken from the folder keshbat started in.
void MakeAbsolute(std::string& path)
{
    // An empty path means the option was not given, so it stays empty. If the current folder
    // cannot be resolved, the path is left relative.
    if (path.empty() || path[0] == '/')
        return;
    std::string here = RealPath(".");
    if (!here.empty())
        path = JoinPath(here, path);
}

int List(const Home& home, const std::string& exe, bool json, bool outputClosed)
{
    // A given --exe wins. Without one, the exe comes from DefaultExe in keshbat's own folder. If
    // neither gives an exe, PatchWordIn receives "".
    std::string found = exe.empty() ? DefaultExe(SelfFolder()) : exe;
    Listing listing = BuildListing(home, PatchWordIn(found.empty() ? "" : ParentOf(found)));
    std::ostringstream data;
    // JSON is printed even when there are no rows, so the output is still an array. The no-games
    // explanation goes to standard error so that the data stays parseable.
    if (json)
        PrintJson(listing.rows, data);
    if (listing.rows.empty())
        PrintNoGames(listing, std::cerr);
    else if (!json)
        PrintTable(listing.rows, data);
    return WriteData(data.str(), outputClosed);
}

// CLI11's own message, or, when no command was recognised, one that names
// the word it met.
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App& app, int argc, char** argv)
{
    // require_subcommand(1) reports a missing command as a RequiredError. The first argument that
    // does not start with '-' is named, so `keshbat lsit` prints unknown command "lsit".
    if (error.get_name() == "RequiredError" && app.get_subcommands().empty()) {
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-')
                return "unknown command \"" + Printable(argv[i]) + "\" (list, start, history or undo)";
        return "a command is needed: list, start, history or undo";
    }
    return Printable(error.what());
}

// What --register writes, key by key.
std::string RegisterHelp()
{
    std::string text = "--register writes, with Wine's `reg add ... /reg:32`, only the value \"Install Path\"\n"
                       "under one of these keys of the chosen prefix (KeshBat reads nothing else):\n";
    // Several games can share one registry key. The set prints each key only once, in the order
    // GameStores first meets it.
    std::set<std::string> keys;
    for (const GameStore& game : GameStores)
        if (keys.insert(GameRegistryKey(game.id)).second)
            text += "  HKLM\\" + GameRegistryKey(game.id) + "\n";
    return text + "the key of the GAME named, or with none, of every game found (in that prefix first,\n"
                  "else in another); and only where KeshBat.exe cannot use the value there now, read by\n"
                  "its own rule (the 32-bit view, then the default view; one pair of quotes removed;\n"
                  "any type; at most 259 characters): a value missing, empty, too long, or leading to\n"
                  "no folder that holds the game. A working value is left as it is. The new value is\n"
                  "the game folder's Windows path, through the prefix's drive that holds it most\n"
                  "closely (Z: for any folder, when the prefix has its z: link). A folder that no\n"
                  "drive of the prefix reaches, or whose path Windows cannot hold (a name with\n"
                  "\" : * ? < > | or a control character, or over 259 characters), is refused, and then\n"
                  "nothing is written. Nothing is written into a prefix whose system.reg has a damaged\n"
                  "line anywhere. Each value is shown as it is now and as it would be, and one question\n"
                  "asks before any is written.\n";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{ "Finds TIE Fighter, X-Wing vs. TIE Fighter, Balance of Power and X-Wing Alliance\n"
                  "in Steam (Proton), Heroic, Lutris, Bottles and Wine prefixes, and starts\n"
                  "KeshBat.exe in the right prefix with that prefix's own Wine.",
                  "keshbat" };
    // Exactly one command is allowed. This is why main can fall through to Start once list,
    // history and undo are ruled out.
    app.require_subcommand(1);
    app.set_version_flag("--version", "keshbat " KESHBAT_VERSION, "Print the version and exit");
    app.footer("Examples:\n"
               "  keshbat list                       every game found, one row per game and prefix\n"
               "  keshbat list --json                the same as a JSON array\n"
               "  keshbat start xwa                  KeshBat in X-Wing Alliance's prefix\n"
               "  keshbat start xwa --register       first write its \"Install Path\" if KeshBat cannot use it (asks)\n"
               "  keshbat start --prefix ~/.wine     KeshBat in a prefix of your choice\n"
               "  keshbat history xwa --json         the runs KeshBat recorded, newest first\n"
               "  keshbat undo xwa                   undo the newest run (asks first; not while Wine runs there)\n"
               "\n" + RegisterHelp() +
               "\nData goes to standard output, messages to standard error.\n"
               "Exit codes: 0 done (start: KeshBat's own), 1 failed, 2 misuse or a choice to make.");

    // The last field starts empty and is filled by list's repeated --prefix options.
    Home home{ Env("HOME"), Env("WINEPREFIX"), Env("PATH"), {} };
    bool json = false;
    std::string listExe;
    CLI::App* list = app.add_subcommand("list", "List the games found, with prefix, Wine and patch folder");
    list->add_flag("--json", json, "Print a JSON array instead of a table");
    list->add_option("--prefix", home.prefixes, "Also look in this Wine prefix")->type_name("DIR");
    list->add_option("--exe", listExe, "KeshBat.exe whose patch.ini names the patch folder")->type_name("FILE");

    StartOptions options;
    CLI::App* start = app.add_subcommand("start", "Start KeshBat.exe in a game's prefix");
    start->add_option("GAME", options.game, "tie, xvt, bop or xwa");
    start->add_option("--prefix", options.prefix, "Use this Wine prefix")->type_name("DIR");
    start->add_option("--wine", options.wine, "Use this Wine binary")->type_name("FILE");
    start->add_option("--exe", options.exe, "Start this KeshBat.exe (its folder holds patch.ini)")
        ->type_name("FILE");
    CLI::Option* registerFlag = start->add_flag(
        "--register", options.registerPaths,
        "First write the \"Install Path\" value KeshBat.exe cannot use (see below)");
    // needs() turns --yes without --register into a parse error, which exits with 2.
    start->add_flag("--yes", options.yes, "With --register: write without asking")->needs(registerFlag);

    HistoryOptions historyOptions;
    CLI::App* history = app.add_subcommand("history", "List the runs KeshBat recorded for a game, newest first");
    history->add_option("GAME", historyOptions.game, "tie, xvt, bop or xwa");
    history->add_option("--prefix", historyOptions.prefix, "Use this Wine prefix")->type_name("DIR");
    history->add_flag("--json", historyOptions.json, "Print a JSON array instead of text");

    UndoOptions undoOptions;
    CLI::App* undo = app.add_subcommand("undo", "Put back what the newest run not yet undone changed");
    undo->add_option("GAME", undoOptions.game, "tie, xvt, bop or xwa")->required();
    undo->add_option("--prefix", undoOptions.prefix, "Use this Wine prefix")->type_name("DIR");
    undo->add_flag("--all", undoOptions.all, "Undo every run, newest first");
    undo->add_flag("--yes", undoOptions.yes, "Undo without asking (needed without a terminal)");

    // This runs before parsing, so that --help text sent to a closed standard output is reported
    // as a failure rather than lost.
    bool outputClosed = OpenStandardDescriptors();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Exit code 0 marks --help or --version. Their text goes through WriteData, so a failed
        // write still ends in exit 1.
        if (e.get_exit_code() == 0) {
            // --help or --version: their text is data.
            std::ostringstream text;
            app.exit(e, text, std::cerr);
            return WriteData(text.str(), outputClosed);
        }
        std::cerr << "keshbat: " << ParseErrorText(e, app, argc, argv)
                  << "\nRun keshbat --help for more information.\n";
        return 2;
    }
    // The values exist only after parsing. MakeAbsolute leaves the options that were not given
    // (empty strings) untouched.
    for (std::string* path : { &options.prefix, &options.wine, &options.exe, &listExe, &historyOptions.prefix,
                               &undoOptions.prefix })
        MakeAbsolute(*path);
    for (std::string& path : home.prefixes)
        MakeAbsolute(path);
    // HOME is checked only after parsing, so --help and --version work without it.
    if (home.dir.empty()) {
        std::cerr << "keshbat: HOME is not set\n";
        return 1;
    }
    try {
        // A subcommand converts to true only when it was the one parsed.
        if (*list)
            return List(home, listExe, json, outputClosed);
        if (*history) {
            std::ostringstream data;
            // History's own nonzero code takes precedence over a write failure. Its data is still
            // written either way.
            int code = History(home, historyOptions, data);
            int written = WriteData(data.str(), outputClosed);
            return code ? code : written;
        }
        if (*undo)
            return Undo(home, undoOptions, isatty(0) && isatty(2), std::cin, std::cerr);
        return Start(home, options, SelfFolder());
    } catch (const std::exception& e) {
        std::cerr << "keshbat: " << Printable(e.what()) << "\n";
        return 1;
    }
}
