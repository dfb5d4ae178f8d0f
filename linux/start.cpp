/*
 * Runs KeshBat.exe under Wine in one chosen prefix, and can first write the registry "Install
 * Path" values the exe needs there. Start finds the exe, builds the listing of games with any
 * --prefix searched first, and narrows it by game and prefix to exactly one prefix, which must
 * hold a system.reg and have a Wine that can be run. Register takes the prefix's registry from the
 * listing or reads it again. PlanWrites, using ValueWorks, drops each game whose current value
 * already works and refuses the whole set if any folder cannot be written. RunInPrefix starts both
 * `wine reg add` and the exe.
 */
#include "linux/start.h"

#include "linux/files.h"
#include "linux/games.h"
#include "linux/listing.h"
#include "linux/register_question.h"
#include "linux/report.h"
#include "linux/terminal_text.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <iostream>
#include <map>
#include <set>

namespace {

// Runs a program with WINEPREFIX set and standard input closed, in
// `folder`, and waits; its exit code, or -1 when it could not start.
int RunInPrefix(const std::vector<std::string>& argv, const std::string& prefix,
                const std::string& folder, bool quiet)
{
    // A parent that ignores SIGCHLD hands that on: its children are then
    // reaped unasked, and waitpid could never tell how Wine ended.
    std::signal(SIGCHLD, SIG_DFL);
    // The parent's environment and working folder stay untouched; WINEPREFIX and chdir apply only
    // in the child.
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Standard input becomes /dev/null so neither Wine nor reg can stop to read the terminal;
        // quiet also silences standard output, while standard error always stays visible.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (quiet)
            dup2(null, 1);
        // A failed chdir exits with 127, the same code as a failed execv, so the parent reports
        // both as "could not start".
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        setenv("WINEPREFIX", prefix.c_str(), 1);
        // execv does not search PATH, so argv[0] must already be a path to the program; the
        // strings of `argv` outlive the call, as execv replaces the process or _exit follows.
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A signal that interrupts the wait only retries it; any other waitpid error counts as not
    // started.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // Exit code 127 is read as a failed start, so a program that itself exits with 127 also yields
    // -1; a program ended by a signal yields 1.
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    return 1;
}

// Returns false so that bool functions can `return Fail(...)`; Start calls it only for the message
// and returns its own code.
bool Fail(const std::string& text)
{
    std::cerr << "keshbat: " << text << "\n";
    return false;
}

using Write = RegistryWrite;

// Whether KeshBat.exe, reading the prefix's value by its own rule, finds
// `game` with it: a usable path that leads, through the prefix's drives,
// to a folder holding the game's program.
bool ValueWorks(const std::string& prefix, const PrefixRegistry& registry, const std::string& game)
{
    // No value for the game's key means KeshBat.exe has nothing to read, so it counts as not
    // working.
    auto value = registry.installPaths.find(GameRegistryKey(game));
    if (value == registry.installPaths.end())
        return false;
    // Maps the Windows value through the prefix's drives; an empty result means no drive leads
    // there.
    std::string folder = LinuxPathOf(prefix, value->second);
    if (folder.empty())
        return false;
    // Appends the game's sub-folder with any letter case, as it exists on disk; empty when it is
    // not found.
    folder = ResolveNoCase(folder, GameSuffix(game));
    const GameStore* row = FindGameStore(game);
    return !folder.empty() && row != nullptr && HoldsProgram(*row, folder);
}

// The values --register writes: for `game` only when one is named, else
// for each game found, the folder found (in this prefix first), where
// KeshBat.exe could not use the prefix's value. A folder that no value of
// this prefix can lead to is refused, with the reason in `refused`.
std::vector<Write> PlanWrites(const Listing& listing, const std::string& prefix,
                              const PrefixRegistry& registry, const std::string& game,
                              std::vector<std::string>& refused)
{
    // emplace keeps the first folder per key, and pass 0 sees only rows in this prefix, so a game
    // found both here and in another prefix is given this prefix's folder.
    std::map<std::string, std::pair<std::string, std::string>> folders; // key -> (game, folder)
    std::string realPrefix = RealPath(prefix);
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : listing.rows) {
            // Both sides are resolved, so a prefix reached through a symlink still counts as here.
            bool here = RealPath(row.prefix.path) == realPrefix;
            if (here != (pass == 0) || (!game.empty() && row.game != game))
                continue;
            std::string suffix = GameSuffix(row.game);
            // The key names the folder the suffix is added to.
            std::string folder = suffix.empty() ? row.folder : ParentOf(row.folder);
            folders.emplace(GameRegistryKey(row.game), std::make_pair(row.game, folder));
        }
    }
    std::vector<Write> writes;
    // The map is ordered by key, so writes and refusals come out in key order.
    for (const auto& [key, found] : folders) {
        const auto& [rowGame, folder] = found;
        if (ValueWorks(prefix, registry, rowGame))
            continue;
        auto current = registry.installValues.find(key);
        bool had = current != registry.installValues.end();
        // The Windows form of the Linux folder through the prefix's drives; empty when no drive
        // covers it.
        std::string value = WindowsPathOf(prefix, folder);
        std::string why;
        if (value.empty())
            why = "no drive of the prefix leads to " + Printable(folder);
        else if (!(why = UnholdableReason(value)).empty() || !(why = InstallTextUnusable(value)).empty())
            why = Printable(value) + ": " + why;
        else if (RealPath(LinuxPathOf(prefix, value)) != RealPath(folder))
            why = Printable(value) + " does not lead back to " + Printable(folder);
        if (!why.empty()) {
            refused.push_back("not writing HKLM\\" + Printable(key) + " \"Install Path\": " + why);
            continue;
        }
        // Keeps the old text and whether there was one, so the question can show what each write
        // replaces.
        writes.push_back({ key, value, had ? current->second.text : "", had });
    }
    return writes;
}

bool Register(const Listing& listing, const Prefix& prefix, const std::string& wine, const std::string& game,
              bool yes)
{
    auto known = listing.registries.find(prefix.path);
    // The copy read while listing is reused; only a prefix the listing did not read is read now.
    PrefixRegistry registry = known != listing.registries.end() ? known->second
                                                                 : ReadPrefixRegistry(prefix.path);
    if (!registry.readable)
        return Fail(Printable(JoinPath(prefix.path, "system.reg")) + " could not be read whole; nothing written");
    std::vector<std::string> refused;
    std::vector<Write> writes = PlanWrites(listing, prefix.path, registry, game, refused);
    if (!refused.empty()) {
        // All or nothing: a value that would lead nowhere stops the others too.
        for (const std::string& line : refused)
            Fail(line);
        return Fail("nothing written");
    }
    // Nothing missing: success with no question and no Wine call.
    if (writes.empty())
        return true;
    if (!yes) {
        if (!isatty(0))
            return Fail("no terminal to ask before writing the registry; add --yes");
        // Declining is not a failure; Start goes on to run KeshBat.exe with the registry
        // unchanged.
        if (!AskRegister(prefix.path, writes, std::cin, std::cerr)) {
            std::cerr << "keshbat: nothing written\n";
            return true;
        }
    }
    for (const Write& write : writes) {
        // /reg:32 writes the 32-bit view and /f replaces any existing value without asking; reg's
        // standard output is silenced and it runs inside the prefix folder.
        int code = RunInPrefix({ wine, "reg", "add", "HKLM\\" + write.key, "/v", "Install Path", "/d",
                                 write.value, "/reg:32", "/f" },
                               prefix.path, prefix.path, true);
        // Stops at the first failed write; values already written by earlier calls stay in place.
        if (code != 0)
            return Fail("writing \"Install Path\" under " + Printable(write.key) + " failed (wine reg exit " +
                        std::to_string(code) + ")");
        std::cerr << "keshbat: wrote HKLM\\" << Printable(write.key) << " \"Install Path\" = "
                  << Printable(write.value) << "\n";
    }
    return true;
}

} // namespace

std::string DefaultExe(const std::string& selfFolder)
{
    // Beside the program first, then in the share folder; the first regular file found is returned
    // resolved.
    for (const char* place : { "KeshBat.exe", "../share/keshbat/KeshBat.exe" }) {
        std::string exe = JoinPath(selfFolder, place);
        if (IsRegularFile(exe))
            return RealPath(exe);
    }
    return std::string();
}

int Start(const Home& searchHome, const StartOptions& options, const std::string& selfFolder)
{
    // An unknown game name is a user choice to correct, hence exit 2 rather than 1.
    if (!options.game.empty() && !FindGameStore(options.game)) {
        Fail("unknown game \"" + Printable(options.game) + "\" (tie, xvt, bop or xwa)");
        return 2;
    }
    std::string exe = options.exe.empty() ? DefaultExe(selfFolder) : options.exe;
    if (exe.empty() || !IsRegularFile(exe)) {
        Fail(options.exe.empty() ? "KeshBat.exe not found beside keshbat or in ../share/keshbat; give it with --exe"
                                 : "KeshBat.exe not found: " + Printable(options.exe));
        return 1;
    }
    // Resolved so that exeFolder is the real folder, where the patch word is looked up and the exe
    // later runs.
    exe = RealPath(exe);
    std::string exeFolder = ParentOf(exe);

    Home home = searchHome;
    // A given prefix is put first among the places searched, so it is listed even where no
    // launcher names it.
    if (!options.prefix.empty())
        home.prefixes.insert(home.prefixes.begin(), options.prefix);
    Listing listing = BuildListing(home, PatchWordIn(exeFolder));

    std::vector<Row> choices;
    // Resolved once so that each row can be matched by its real path.
    std::string wantedPrefix = options.prefix.empty() ? "" : RealPath(options.prefix);
    for (const Row& row : listing.rows) {
        if (!options.game.empty() && row.game != options.game)
            continue;
        if (!options.prefix.empty() && RealPath(row.prefix.path) != wantedPrefix)
            continue;
        choices.push_back(row);
    }
    Prefix prefix;
    if (!options.prefix.empty()) {
        if (!IsDirectory(options.prefix)) {
            Fail("the prefix " + Printable(options.prefix) + " does not exist");
            return 1;
        }
        // A given prefix with no game in it still runs, with Wine from PATH; an empty result is
        // refused by the Wine check below.
        prefix = choices.empty() ? Prefix{ options.prefix, Source::Wine, "Wine",
                                           FindOnPath("wine", home.path) }
                                 : choices.front().prefix;
    } else {
        std::set<std::string> distinct;
        for (const Row& row : choices)
            distinct.insert(RealPath(row.prefix.path).empty() ? row.prefix.path : RealPath(row.prefix.path));
        if (distinct.empty()) {
            Fail(options.game.empty() ? "no games found; see keshbat list"
                                      : "no " + options.game + " found; see keshbat list");
            return 1;
        }
        if (distinct.size() > 1) {
            std::cerr << "keshbat: more than one prefix to choose from; name a GAME or give --prefix:\n";
            PrintTable(choices, std::cerr);
            return 2;
        }
        prefix = choices.front().prefix;
    }
    // Wine makes system.reg when it first sets up a prefix, so without it there is no registry to
    // read or write.
    if (!IsRegularFile(JoinPath(prefix.path, "system.reg"))) {
        Fail("the prefix " + Printable(prefix.path) + " was never created: start the game once first");
        return 1;
    }
    // --wine wins over the Wine the prefix's launcher names.
    std::string wine = options.wine.empty() ? prefix.wine : options.wine;
    if (wine.empty() || !IsExecutable(wine)) {
        Fail(wine.empty() ? "no Wine known for " + Printable(prefix.path) + "; give one with --wine"
                          : "the prefix's Wine is missing: " + Printable(wine));
        return 1;
    }
    if (options.wine.empty() && prefix.wineGuessed)
        std::cerr << "keshbat: no Wine is named for " << Printable(prefix.path) << "; using " << Printable(wine)
                  << ", the first Lutris takes when its server names no default\n";
    // A refused or failed registration stops before KeshBat.exe runs; a declined one does not.
    if (options.registerPaths && !Register(listing, prefix, wine, options.game, options.yes))
        return 1;

    // A 32-bit prefix runs the 32-bit build, where the package has it.
    auto registry = listing.registries.find(prefix.path);
    // Only when --exe was not given: the 32-bit build beside the exe replaces it for a prefix the
    // registry marks Win32.
    if (registry != listing.registries.end() && registry->second.arch == WineArch::Win32 &&
        options.exe.empty() && IsRegularFile(JoinPath(exeFolder, "KeshBat-x86.exe")))
        exe = JoinPath(exeFolder, "KeshBat-x86.exe");
    // KeshBat.exe runs in its own folder, with its output left on the terminal.
    int code = RunInPrefix({ wine, exe }, prefix.path, exeFolder, false);
    if (code < 0) {
        Fail("could not start " + Printable(wine));
        return 1;
    }
    // KeshBat's own exit code is passed on unchanged, including 0.
    return code;
}
