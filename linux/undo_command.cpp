/*
 * Shows and undoes the runs KeshBat.exe recorded for a game's folder in a Wine prefix. FindTracked
 * lists games, keeps those matching the game and prefix, derives each folder's tree and undo store
 * root from the prefix's Local AppData, and requires exactly one tree with a store. That root
 * comes from user.reg, with %USERPROFILE% filled in from the one ProfileList entry in system.reg.
 * History lists runs as text or JSON and only reports damage or an interrupted undo. Undo refuses
 * while Wine runs, then checks the store, finishes an interrupted undo, mends a cut-short history,
 * prepares a plan, asks, and carries it out; after Open every path ends in CloseUndoStore.
 */
#include "linux/undo_command.h"

#include "history/tree_record.h"
#include "history/undo_store.h"
#include "linux/files.h"
#include "linux/games.h"
#include "linux/json_path.h"
#include "linux/launchers.h"
#include "linux/listing.h"
#include "linux/posix_tree_fs.h"
#include "linux/prefix_registry.h"
#include "linux/terminal_text.h"
#include "linux/wine_registry.h"
#include "text_io/text_decode.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <vector>

namespace {

constexpr char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char UserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Lower case and only the start of the key path: keys are lowered before a prefix match, so each
// profile key beginning with this SID start matches.
constexpr char ProfileList[] = "software\\microsoft\\windows nt\\currentversion\\profilelist\\s-1-5-21-";

std::string Decoded(std::string_view raw)
{
    // The buffer allows three bytes per raw byte plus one; a result of (size_t)-1 is a failure and
    // yields an empty string.
    std::vector<char> text(raw.size() * 3 + 1);
    const std::size_t length = DecodeWineString(raw, text.data(), text.size());
    return length == static_cast<std::size_t>(-1) ? std::string() : std::string(text.data(), length);
}

// ASCII letters only; every other byte is kept as it is.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every string value named `name` of the keys `wanted` accepts, by key.
struct ValueSearch {
    // Called with each raw key name; only the values of keys it accepts are visited.
    bool (*wanted)(std::string_view rawKey);
    const char* name;
    std::vector<std::pair<std::string, std::string>> found; // decoded key, value
};

// Read as it streams past, whatever its size; a file with a damaged line
// gives nothing, as the values of a damaged file are not to be trusted.
void ReadValues(const std::string& file, ValueSearch& search)
{
    // O_NONBLOCK keeps the open itself from waiting on a FIFO or device, which the S_ISREG check
    // then turns away; O_CLOEXEC keeps the descriptor out of programs started later.
    FdSource source{ open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
    struct stat info;
    if (source.fd < 0)
        return;
    if (fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(source.fd);
        return;
    }
    // The first function picks keys through `wanted`; the second keeps each named string value,
    // never a key's default value, decoded along with its key.
    WineRegistryVisitor visitor{
        [](std::string_view key, void* context) { return static_cast<ValueSearch*>(context)->wanted(key); },
        [](const WineRegistryValue& value, void* context) {
            auto& s = *static_cast<ValueSearch*>(context);
            if (!value.isDefault && value.kind == WineValueKind::String && WineKeyNameIs(value.name, s.name))
                s.found.emplace_back(Decoded(value.key), Decoded(value.data));
        },
        &search
    };
    WineRegistryResult result = ReadWineRegistry(ByteSource{ ReadFromFd, &source }, visitor);
    close(source.fd);
    // On a read error, an unfinished read or any damaged line, every value found so far is dropped
    // too, not only those after the damage.
    if (source.error != 0 || !result.read || result.damagedLine != 0) {
        WarnSkipped(file, source.error != 0 ? std::string("cannot be read: ") + std::strerror(source.error)
                                            : std::string("not read whole and well formed"));
        search.found.clear();
    }
}

std::string UserProfileOf(const std::string& prefix)
{
    ValueSearch search{ [](std::string_view key) { return Lower(Decoded(key)).rfind(ProfileList, 0) == 0; },
                        "ProfileImagePath", {} };
    ReadValues(JoinPath(prefix, "system.reg"), search);
    // Exactly one profile is required: none or several give "", so no guessed profile is used.
    return search.found.size() == 1 ? search.found.front().second : std::string();
}

std::string ExpandProfile(const std::string& prefix, const std::string& value)
{
    const std::string variable = "%userprofile%";
    // Only a leading %userprofile%, in any case, is filled in; any other value holding a % is
    // given up as unexpandable, and one without % is used as it is.
    if (Lower(value.substr(0, variable.size())) != variable)
        return value.find('%') == std::string::npos ? value : std::string();
    const std::string profile = UserProfileOf(prefix);
    return profile.empty() ? std::string() : profile + value.substr(variable.size());
}

std::string IsoTime(std::uint64_t fileTime)
{
    // Whole seconds only; the fraction is dropped, and a time gmtime_r or strftime cannot render
    // prints as "?".
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000ULL) - 11644473600LL;
    std::tm utc{};
    char text[32];
    if (!gmtime_r(&seconds, &utc) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc))
        return "?";
    return text;
}

// A record path as the Linux path relative to the tree; the record text
// itself when no Linux name can carry it.
std::string RelativePath(std::string_view record)
{
    std::string path;
    // The record is mapped under an empty root and the result's first character dropped to make it
    // relative to the tree.
    if (!LinuxPathOfRecord("", record, path))
        return std::string(record);
    return path.substr(1);
}

std::string ScriptName(std::string_view record)
{
    return RelativePath(record);
}

const char* ChangeWord(ChangeKind change)
{
    // Any kind other than Added or Changed reads as "deleted".
    return change == ChangeKind::Added ? "added" : change == ChangeKind::Changed ? "changed" : "deleted";
}

const char* StatusWord(FsStatus status)
{
    switch (status) {
    case FsStatus::Ok: return "done";
    case FsStatus::NotFound: return "not found";
    case FsStatus::Exists: return "already there";
    case FsStatus::NotEmpty: return "not empty";
    case FsStatus::Held: return "in use by another program";
    case FsStatus::NoSpace: return "the disk is full";
    case FsStatus::Denied: return "not allowed";
    case FsStatus::BadName: return "a name that cannot be recorded";
    case FsStatus::Stopped: return "stopped";
    case FsStatus::Link: return "a link, which is never followed";
    case FsStatus::Failed: break;
    }
    // Failed and any value not listed read as "failed".
    return "failed";
}

// The game's tree in a prefix, and the store KeshBat.exe made for it.
struct Tracked {
    // Registry key game name, as in the listing row.
    std::string game;
    std::string prefix;
    std::string folder;      // the tree, on Linux
    // The tree and undo store roots that PosixTreeFs works on.
    PosixRoots roots;
    std::string storeName;   // "" when it has none
    std::string windowsPath; // as the store's name was made from
};

std::vector<TreeChar> UnitsOf(const std::string& utf8)
{
    // The path as UTF-16 units, the form both the store name and OpenUndoStore take.
    std::vector<TreeChar> units;
    Utf16Of(utf8, units, true);
    return units;
}

std::string StoreNameOf(const std::string& windowsPath)
{
    const std::vector<TreeChar> units = UnitsOf(windowsPath);
    // HashHexLength characters with no terminating NUL, hence the explicit length.
    char name[HashHexLength];
    TreeStoreName(units.data(), units.size(), name);
    return std::string(name, HashHexLength);
}

// The store of `folder`: by the name of a Windows path it is known by, or
// else by the tree line of each store, which names the path the exe used.
void FindStore(Tracked& tracked, const std::vector<std::string>& windowsPaths)
{
    // Candidates in the order given, the registry value first; the first whose store folder holds
    // a snapshot wins.
    for (const std::string& path : windowsPaths) {
        const std::string name = StoreNameOf(path);
        if (!path.empty() && IsRegularFile(JoinPath(JoinPath(tracked.roots.store, name), "snapshot"))) {
            tracked.storeName = name;
            tracked.windowsPath = path;
            return;
        }
    }
    // Fallback scan: only folder names of hash length, each tree file read up to 1 MiB.
    const std::string real = RealPath(tracked.folder);
    for (const std::string& name : ListFolder(tracked.roots.store)) {
        std::string text;
        if (name.size() != HashHexLength || !ReadSmallFile(JoinPath(JoinPath(tracked.roots.store, name), "tree"), 1 << 20, text))
            continue;
        // Read as the exe reads it at start: its header checked, its
        // escapes undone.
        std::vector<TreeChar> units(text.size() + 1);
        std::size_t length = 0;
        if (!ReadTreeRecord(text, units.data(), units.size(), length))
            continue;
        std::string windows;
        Utf16ToUtf8 coder;
        char bytes[6];
        // Each UTF-16 unit goes through one streaming coder, and Flush writes out whatever it
        // still holds at the end.
        for (std::size_t i = 0; i < length; ++i)
            windows.append(bytes, coder.Put(units[i], bytes));
        windows.append(bytes, coder.Flush(bytes));
        const std::string linuxPath = LinuxPathOf(tracked.prefix, windows);
        // A store counts only if its path leads back to this real folder and hashes to its own
        // folder name, so a store folder copied or renamed under another name is passed over.
        if (!linuxPath.empty() && RealPath(linuxPath) == real && StoreNameOf(windows) == name) {
            tracked.storeName = name;
            tracked.windowsPath = windows;
            return;
        }
    }
}

// The tree of a listing row: the game folder the registry or a launcher
// names, without the sub-folder some games add (for Balance of Power,
// the X-Wing vs. TIE Fighter folder).
std::string TreeOf(const Row& row)
{
    // One level up for each backslash in the game's suffix; a game with no suffix keeps the row's
    // folder.
    std::string folder = row.folder;
    const std::string suffix = GameSuffix(row.game);
    for (char c : suffix)
        if (c == '\\' && !folder.empty())
            folder = ParentOf(folder);
    return folder;
}

// Finds the trees of `game` ("" any) in `prefix` ("" any) that have a
// store. 0 with `tracked` set; otherwise the exit code, after a message.
int FindTracked(const Home& searchHome, const std::string& game, const std::string& prefix,
                Tracked& tracked)
{
    // Exit codes: 2 for an unknown game or several trees to choose from, 1 for a missing prefix or
    // no games, 3 for games with no store, 0 with `tracked` set.
    if (!game.empty() && !FindGameStore(game)) {
        std::cerr << "keshbat: unknown game \"" << Printable(game) << "\" (tie, xvt, bop or xwa)\n";
        return 2;
    }
    if (!prefix.empty() && !IsDirectory(prefix)) {
        std::cerr << "keshbat: the prefix " << Printable(prefix) << " does not exist\n";
        return 1;
    }
    Home home = searchHome;
    // A given prefix is searched first, so it is found even where no launcher names it.
    if (!prefix.empty())
        home.prefixes.insert(home.prefixes.begin(), prefix);
    const Listing listing = BuildListing(home, "");
    const std::string wantedPrefix = prefix.empty() ? "" : RealPath(prefix);
    std::vector<Tracked> found;
    std::set<std::pair<std::string, std::string>> seen;
    bool anyRow = false;
    for (const Row& row : listing.rows) {
        if ((!game.empty() && row.game != game) || (!prefix.empty() && RealPath(row.prefix.path) != wantedPrefix))
            continue;
        anyRow = true;
        Tracked t;
        t.game = row.game;
        t.prefix = row.prefix.path;
        t.folder = TreeOf(row);
        // Several listing rows can name one tree, as through a link or by several launchers; the
        // first row for each real prefix and folder is kept.
        if (!seen.insert({ RealPath(t.prefix), RealPath(t.folder) }).second)
            continue;
        const std::string local = LocalAppDataOf(t.prefix);
        const std::string localLinux = local.empty() ? "" : LinuxPathOf(t.prefix, local);
        // Without a Local AppData that some drive leads to, there is nowhere to look for a store.
        if (localLinux.empty())
            continue;
        std::string undo = ResolveNoCase(localLinux, "KeshBat/undo");
        // The undo folder is found with any letter case; when none exists the literal path is used
        // and no store is found there.
        t.roots = PosixRoots{ t.folder, undo.empty() ? JoinPath(localLinux, "KeshBat/undo") : undo };
        std::vector<std::string> names;
        // The store may have been named after the registry's Install Path or after the folder's
        // own Windows path, so both are tried, in that order.
        auto registry = listing.registries.find(row.prefix.path);
        if (registry != listing.registries.end()) {
            auto value = registry->second.installPaths.find(GameRegistryKey(row.game));
            if (value != registry->second.installPaths.end())
                names.push_back(value->second);
        }
        names.push_back(WindowsPathOf(t.prefix, t.folder));
        FindStore(t, names);
        if (!t.storeName.empty())
            found.push_back(t);
    }
    if (found.size() == 1) {
        tracked = found.front();
        return 0;
    }
    if (found.empty()) {
        if (!anyRow)
            std::cerr << "keshbat: " << (game.empty() ? "no games found" : "no " + game + " found")
                      << (prefix.empty() ? "" : " in " + Printable(prefix)) << "; see keshbat list\n";
        else
            std::cerr << "keshbat: KeshBat has recorded no runs of "
                      << (game.empty() ? "any game" : game) << (prefix.empty() ? "" : " in " + Printable(prefix))
                      << " yet\n";
        // 3 means games were found with no store; History turns it into an empty list and Undo
        // into 1.
        return anyRow ? 3 : 1;
    }
    std::cerr << "keshbat: more than one history to choose from; name a GAME or give --prefix:\n";
    for (const Tracked& t : found)
        std::cerr << "  " << t.game << "  " << Printable(t.prefix) << "  " << Printable(t.folder) << "\n";
    return 2;
}

std::string FaultText(const StoreFault& fault, const Tracked& tracked)
{
    const std::string where = fault.root == FsRoot::Tree ? tracked.folder : tracked.roots.store;
    // A fault's path is a record path under the tree or the store; an empty one names that root
    // itself.
    const std::string path = fault.path.empty() ? where : JoinPath(where, RelativePath(fault.path));
    switch (fault.kind) {
    case StoreFaultKind::None: break;
    case StoreFaultKind::NoStore: return "KeshBat has no store for this game";
    case StoreFaultKind::FileSystem: return Printable(path) + ": " + StatusWord(fault.fs);
    case StoreFaultKind::Damaged:
        return "the store's file " + Printable(path) + " is damaged at line " + std::to_string(fault.read.line) +
               " (byte " + std::to_string(fault.read.offset) + "): " + (fault.read.what ? fault.read.what : "?");
    case StoreFaultKind::NoMemory: return "out of memory";
    case StoreFaultKind::Cancelled: return "cancelled";
    case StoreFaultKind::NothingToUndo: return "every run is undone already; nothing to undo";
    case StoreFaultKind::DamagedVersions:
        return fault.path.empty() ? "stored versions are damaged" : "the stored version of " + Printable(path) + " is damaged";
    case StoreFaultKind::Held: return Printable(path) + " is in use by another program";
    case StoreFaultKind::Interrupted: return "an undo was cut short and must be finished first";
    case StoreFaultKind::Stopped: return "the undo stopped before its end";
    case StoreFaultKind::Busy:
        return "another program is changing this game's undo store now (" + Printable(std::string(fault.holder)) +
               "); try again when it is done";
    // Ends in a colon because Undo lists each blocked file after it.
    case StoreFaultKind::Blocked: return "the undo cannot put these back, so nothing was changed:";
    }
    return "failed";
}

// Opens the store of `tracked`; false after a message.
bool Open(const Tracked& tracked, const TreeFs& fs, UndoStore& store)
{
    // The store is opened by the same Windows path its name was made from; a false result is
    // reported as out of memory.
    const std::vector<TreeChar> units = UnitsOf(tracked.windowsPath);
    if (!OpenUndoStore(store, fs, units.data(), units.size())) {
        std::cerr << "keshbat: out of memory\n";
        return false;
    }
    return true;
}

// Prints the fault and returns 1, which callers keep as their exit code.
int Failed(const StoreFault& fault, const Tracked& tracked)
{
    std::cerr << "keshbat: " << FaultText(fault, tracked) << "\n";
    return 1;
}

void PrintRun(const StoredRun& run, std::ostream& out)
{
    // Indexed by the change kind's integer value; they print in index order 0, 1, 2 as added,
    // changed, deleted.
    std::size_t counts[3] = { 0, 0, 0 };
    for (std::size_t i = 0; i < run.fileCount; ++i)
        ++counts[static_cast<int>(run.files[i].change)];
    out << IsoTime(run.record.time) << "  " << Printable(ScriptName(run.record.script)) << "  "
        << counts[0] << " added, " << counts[1] << " changed, " << counts[2] << " deleted"
        << (run.record.undone ? "  (undone)" : "") << "\n";
    for (std::size_t i = 0; i < run.fileCount; ++i)
        out << "    " << ChangeWord(run.files[i].change) << (run.files[i].change == ChangeKind::Added ? "    " : "  ")
            << Printable(RelativePath(run.files[i].path)) << (run.files[i].isFolder ? "/" : "") << "\n";
}

// The files an undo refused for, one a line on stderr.
void PrintPaths(const RunFile* const* files, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::cerr << "  " << Printable(RelativePath(files[i]->path)) << "\n";
}

} // namespace

std::string LocalAppDataOf(const std::string& prefix)
{
    ValueSearch search{ [](std::string_view key) {
                           return WineKeyNameIs(key, ShellFolders) || WineKeyNameIs(key, UserShellFolders);
                       },
                        "Local AppData", {} };
    ReadValues(JoinPath(prefix, "user.reg"), search);
    std::string plain, user;
    for (const auto& [key, value] : search.found)
        (Lower(key) == Lower(ShellFolders) ? plain : user) = value;
    // The Shell Folders value is used as it stands; the User Shell Folders one only when there is
    // none, after its %userprofile% is filled in.
    if (!plain.empty())
        return plain;
    return user.empty() ? std::string() : ExpandProfile(prefix, user);
}

int History(const Home& home, const HistoryOptions& options, std::ostream& data)
{
    Tracked tracked;
    const int found = FindTracked(home, options.game, options.prefix, tracked);
    // No history is not an error for History: JSON gets an empty array, text output nothing, and
    // the exit code is 0.
    if (found == 3) { // a game with no history: an empty list
        if (options.json)
            data << "[]\n";
        return 0;
    }
    if (found)
        return found;
    const TreeFs fs = PosixTreeFs(tracked.roots);
    UndoStore store;
    if (!Open(tracked, fs, store))
        return 1;
    StoreFault fault{};
    RunList list{};
    StoreState state = StoreState::Absent;
    int code = 0;
    // A store that cannot be listed still reaches CloseUndoStore below.
    if (!ListRuns(store, list, fault)) {
        code = Failed(fault, tracked);
    } else {
        if (options.json) {
            nlohmann::json runs = nlohmann::json::array();
            for (std::size_t r = 0; r < list.count; ++r) {
                const StoredRun& run = list.runs[r];
                nlohmann::json files = nlohmann::json::array();
                for (std::size_t i = 0; i < run.fileCount; ++i)
                    files.push_back({ { "path", JsonPath(RelativePath(run.files[i].path)) },
                                      { "change", ChangeWord(run.files[i].change) } });
                runs.push_back({ { "time", IsoTime(run.record.time) },
                                 { "script", JsonPath(ScriptName(run.record.script)) },
                                 { "undone", run.record.undone },
                                 { "files", files } });
            }
            data << runs.dump(2) << "\n";
        } else {
            for (std::size_t r = 0; r < list.count; ++r)
                PrintRun(list.runs[r], data);
        }
        // The runs before the damage are still printed, and the exit code becomes 1.
        if (list.damaged) {
            std::cerr << "keshbat: the history is damaged at line " << list.problem.line << " ("
                      << (list.problem.what ? list.problem.what : "?") << "); the runs after it are not shown\n";
            code = 1;
        }
        // Looking only: an undo cut short is named, and finished by the next undo.
        if (CheckStore(store, state, fault) && state == StoreState::Interrupted)
            std::cerr << "keshbat: an undo was cut short; keshbat undo " << tracked.game << " finishes it\n";
    }
    CloseUndoStore(store);
    return code;
}

int Undo(const Home& home, const UndoOptions& options, bool terminal, std::istream& answer,
         std::ostream& question)
{
    Tracked tracked;
    int code = FindTracked(home, options.game, options.prefix, tracked);
    if (code)
        return code == 3 ? 1 : code;
    // Refused while the prefix's wineserver is up, so no file the game holds open is changed
    // underneath it.
    if (WineServerUp(tracked.prefix)) {
        std::cerr << "keshbat: Wine is running in " << Printable(tracked.prefix)
                  << "; close the game and KeshBat there first, so that no file of the game is in use\n";
        return 1;
    }
    const TreeFs fs = PosixTreeFs(tracked.roots);
    UndoStore store;
    if (!Open(tracked, fs, store))
        return 1;
    StoreFault fault{};
    StoreState state = StoreState::Absent;
    UndoPlan plan{};
    code = 0;
    // A failed check skips every later step, as each is guarded by `code`.
    if (!CheckStore(store, state, fault)) {
        code = Failed(fault, tracked);
    } else if (state == StoreState::Interrupted) {
        // The undo cut short is the one asked for again (a killed undo run
        // once more): finishing it is the whole answer, or the run before
        // it would be undone too.
        if (FinishUndo(store, fault)) {
            // The finished undo is the whole result: 0, with no run prepared or undone.
            std::cerr << "keshbat: finished the undo that was cut short; nothing more was undone\n";
            CloseUndoStore(store);
            return 0;
        }
        code = Failed(fault, tracked);
    }
    // A history cut short is mended to its last whole run first, and said.
    if (!code && !RepairHistory(store, fault))
        code = Failed(fault, tracked);
    // Reported whenever the store records a repair, whether or not a step before failed.
    if (const HistoryRepair repair = LastHistoryRepair(store); repair.repaired)
        std::cerr << "keshbat: the history was damaged at line " << repair.problem.line << " ("
                  << (repair.problem.what ? repair.problem.what : "?") << "); the " << repair.keptRuns
                  << " run(s) before it are kept, the rest in "
                  << Printable(JoinPath(tracked.roots.store, RelativePath(repair.keptAs))) << "\n";
    // Newest undoes the latest run not yet undone; --all asks for all of them.
    const bool prepared =
        !code && PrepareUndo(store, options.all ? UndoScope::All : UndoScope::Newest, plan, fault);
    if (!code) {
        const LeftOutNames left = LeftOutOfLastLook(store);
        for (std::size_t i = 0; i < left.count; ++i) {
            const std::string_view name = left.names[i];
            // Split at the last backslash: the folder part goes through RelativePath and gets a
            // slash, while the last name is printed as recorded.
            const std::size_t cut = name.rfind('\\');
            const std::string folder = cut == std::string_view::npos ? "" : RelativePath(name.substr(0, cut)) + "/";
            std::cerr << "keshbat: left out, as no record can hold its name (it is never undone): "
                      << Printable(folder + std::string(cut == std::string_view::npos ? name : name.substr(cut + 1)))
                      << "\n";
        }
    }
    // A refused plan lists the files behind the refusal; the store's own text already says nothing
    // was changed for blocked files, so this line is added only for damaged or held ones.
    if (!code && !prepared) {
        code = Failed(fault, tracked);
        PrintPaths(plan.damaged, plan.damagedCount);
        PrintPaths(plan.held, plan.heldCount);
        for (std::size_t i = 0; i < plan.blockedCount; ++i) {
            const BlockedStep& b = plan.blocked[i];
            std::cerr << "  " << Printable(RelativePath(b.file->path)) << "  ("
                      << (b.reason == BlockReason::LinkOnPath   ? "a link is on its way: "
                          : b.reason == BlockReason::FolderGone ? "a folder on its way is gone or renamed: "
                          : b.reason == BlockReason::NotAFolder ? "a folder on its way is a file now: "
                                                                : "a link the run removed, which is not made again: ")
                      << Printable(RelativePath(b.where)) << ")\n";
        }
        if (plan.damagedCount || plan.heldCount)
            std::cerr << "keshbat: nothing was changed\n";
    }
    // The plan goes to `question`, with each file changed, gone or made again since the run
    // listed, since the undo overwrites it.
    if (!code) {
        question << "Undo in " << Printable(tracked.folder) << ":\n";
        for (std::size_t r = 0; r < plan.runCount; ++r)
            PrintRun(plan.runs[r], question);
        if (plan.conflictCount)
            question << "Warning: the undo overwrites these files, changed since the run:\n";
        for (std::size_t i = 0; i < plan.conflictCount; ++i) {
            const UndoConflict& c = plan.conflicts[i];
            question << "    " << Printable(RelativePath(c.file->path)) << "  ("
                     << (c.kind == ConflictKind::Changed   ? "changed"
                         : c.kind == ConflictKind::Missing ? "gone"
                                                           : "made again")
                     << ")\n";
        }
        question << plan.files << " file(s) will be put back.\n";
        // --yes skips the question; without a terminal the exit code is 2. Only an answer starting
        // with y or Y goes on, so an empty line or end of input changes nothing.
        if (options.yes) {
        } else if (!terminal) {
            std::cerr << "keshbat: not a terminal: give --yes to undo\n";
            code = 2;
        } else {
            question << (plan.conflictCount ? "Undo and overwrite them? [y/N] " : "Undo? [y/N] ") << std::flush;
            std::string line;
            std::getline(answer, line);
            if (line.empty() || (line[0] != 'y' && line[0] != 'Y')) {
                std::cerr << "keshbat: nothing was changed\n";
                code = 1;
            }
        }
    }
    std::size_t undone = 0;
    // `undone` counts the runs finished before any failure.
    if (!code && !CarryOutUndo(store, nullptr, &undone, fault)) {
        code = Failed(fault, tracked);
        const DamagedVersionList damaged = DamagedVersionsFound(store);
        // Damaged stored versions stop the undo with nothing changed; the damaged files are
        // listed.
        if (fault.kind == StoreFaultKind::DamagedVersions) {
            PrintPaths(damaged.files, damaged.count);
            std::cerr << "keshbat: nothing was changed\n";
            CloseUndoStore(store);
            return code;
        }
        // Any other failure can leave a run half undone; the next undo finishes it through the
        // interrupted branch above.
        std::cerr << "keshbat: " << undone << " run(s) undone; keshbat undo " << tracked.game
                  << " finishes the one under way\n";
    } else if (!code) {
        std::cerr << "keshbat: " << undone << " run(s) undone\n";
    }
    CloseUndoStore(store);
    return code;
}
