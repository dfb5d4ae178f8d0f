// The undo engine on real folders, through the POSIX calls: every kind of
// change a script makes, undone byte for byte; several runs; conflicts,
// damaged versions, held files; and an undo cut short at every call,
// finished from its journal. A wrapper around the calls stands in for
// what a real disk does rarely (fills up, dies, holds a file).
#include "history/undo_store.h"
#include "linux/posix_tree_fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything an undo must put back: per path, the kind, the bytes, the
// last-write time (to the 100 ns Windows keeps), the owner's write bit and
// Wine's attribute store.
using TreeState = std::map<std::string, std::string>;

TreeState StateOf(const std::string& root)
{
    TreeState state;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string().substr(root.size() + 1);
        struct stat st;
        stat(entry.path().c_str(), &st);
        char dos[16] = "";
        const ssize_t n = getxattr(entry.path().c_str(), "user.DOSATTRIB", dos, sizeof dos - 1);
        std::string facts = std::string(S_ISDIR(st.st_mode) ? "dir" : "file") +
                            ((st.st_mode & S_IWUSR) ? " rw" : " ro") + " dos=" + (n > 0 ? std::string(dos, n) : "");
        if (!S_ISDIR(st.st_mode))
            facts += " time=" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec / 100) +
                     " bytes=" + ReadFile(entry.path());
        state[path] = facts;
    }
    return state;
}

// Forwards every call to the POSIX ones, counting, and can fail them.
struct Wrapped {
    TreeFs inner;
    TreeFs fs;
    int changes = 0;          // calls that change a file or folder
    int dieAfter = -1;        // every changing call past this many fails
    FsStatus dieWith = FsStatus::Failed;
    std::set<std::string> held; // tree paths canReplace calls held
    std::string renameHeld;     // a tree path a rename onto finds held
    int storeCreates = 0;

    explicit Wrapped(const TreeFs& posix) : inner(posix)
    {
        fs = posix;
        fs.context = this;
        fs.list = [](void* c, FsRoot r, std::string_view p, const FsListVisitor& v) {
            return Self(c).inner.list(Self(c).inner.context, r, p, v);
        };
        fs.openRead = [](void* c, FsRoot r, std::string_view p, FsFile* f) {
            return Self(c).inner.openRead(Self(c).inner.context, r, p, f);
        };
        fs.read = [](void* c, FsFile f, char* to, std::size_t n, std::size_t* got) {
            return Self(c).inner.read(Self(c).inner.context, f, to, n, got);
        };
        fs.closeRead = [](void* c, FsFile f) { Self(c).inner.closeRead(Self(c).inner.context, f); };
        fs.create = [](void* c, FsRoot r, std::string_view p, FsFile* f) {
            Self(c).storeCreates += r == FsRoot::Store;
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.create(Self(c).inner.context, r, p, f);
        };
        fs.write = [](void* c, FsFile f, const char* from, std::size_t n) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.write(Self(c).inner.context, f, from, n);
        };
        fs.flush = [](void* c, FsFile f) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.flush(Self(c).inner.context, f);
        };
        fs.closeWrite = [](void* c, FsFile f, bool flush) {
            const FsStatus closed = Self(c).inner.closeWrite(Self(c).inner.context, f, flush);
            return Self(c).Dies() ? Self(c).dieWith : closed;
        };
        fs.writeAt = [](void* c, FsRoot r, std::string_view p, std::uint64_t at, const char* from, std::size_t n,
                        bool flush) {
            return Self(c).Dies() ? Self(c).dieWith
                                  : Self(c).inner.writeAt(Self(c).inner.context, r, p, at, from, n, flush);
        };
        fs.renameOpen = [](void* c, FsFile f, FsRoot r, std::string_view to) {
            if (r == FsRoot::Tree && to == Self(c).renameHeld)
                return FsStatus::Held;
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.renameOpen(Self(c).inner.context, f, r, to);
        };
        fs.stamp = [](void* c, FsFile f, std::uint64_t time, std::uint32_t attributes) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.stamp(Self(c).inner.context, f, time, attributes);
        };
        fs.rename = [](void* c, FsRoot r, std::string_view a, std::string_view b) {
            if (r == FsRoot::Tree && b == Self(c).renameHeld)
                return FsStatus::Held;
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.rename(Self(c).inner.context, r, a, b);
        };
        fs.removeFile = [](void* c, FsRoot r, std::string_view p) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.removeFile(Self(c).inner.context, r, p);
        };
        fs.makeFolder = [](void* c, FsRoot r, std::string_view p) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.makeFolder(Self(c).inner.context, r, p);
        };
        fs.removeFolder = [](void* c, FsRoot r, std::string_view p) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.removeFolder(Self(c).inner.context, r, p);
        };
        fs.setAttributes = [](void* c, FsRoot r, std::string_view p, std::uint32_t a) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.setAttributes(Self(c).inner.context, r, p, a);
        };
        fs.freeSpace = [](void* c, FsRoot r, std::uint64_t* bytes) {
            return Self(c).inner.freeSpace(Self(c).inner.context, r, bytes);
        };
        fs.reserve = [](void* c, FsFile f, std::uint64_t n) {
            return Self(c).inner.reserve(Self(c).inner.context, f, n);
        };
        fs.flushFile = [](void* c, FsRoot r, std::string_view p) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.flushFile(Self(c).inner.context, r, p);
        };
        fs.flushFolder = [](void* c, FsRoot r, std::string_view p) {
            return Self(c).Dies() ? Self(c).dieWith : Self(c).inner.flushFolder(Self(c).inner.context, r, p);
        };
        fs.lock = [](void* c, std::string_view p, FsFile* f, char* holder, std::size_t room, std::size_t* got) {
            return Self(c).inner.lock(Self(c).inner.context, p, f, holder, room, got);
        };
        fs.unlock = [](void* c, FsFile f) { Self(c).inner.unlock(Self(c).inner.context, f); };
        fs.canReplace = [](void* c, FsRoot r, std::string_view p) {
            if (r == FsRoot::Tree && Self(c).held.count(std::string(p)))
                return FsStatus::Held;
            return Self(c).inner.canReplace(Self(c).inner.context, r, p);
        };
    }
    static Wrapped& Self(void* c) { return *static_cast<Wrapped*>(c); }
    bool Dies() { return dieAfter >= 0 && ++changes > dieAfter; }
};

std::u16string TreeWindowsPath = u"C:\\Games\\X-Wing Alliance";

class UndoEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/keshbat-undo-XXXXXX";
        dir_ = mkdtemp(pattern);
        roots_ = PosixRoots{ dir_ + "/game", dir_ + "/local/KeshBat/undo" };
        fs::create_directories(roots_.tree);
        wrapped_ = std::make_unique<Wrapped>(PosixTreeFs(roots_));
        ASSERT_TRUE(OpenUndoStore(store_, wrapped_->fs, reinterpret_cast<const TreeChar*>(TreeWindowsPath.data()),
                                  TreeWindowsPath.size()));
    }
    void TearDown() override
    {
        CloseUndoStore(store_);
        fs::remove_all(dir_);
    }

    std::string Tree(const std::string& relative) const { return roots_.tree + "/" + relative; }
    std::string StoreFolder() const { return roots_.store + "/" + std::string(store_.name, HashHexLength); }
    std::size_t Objects() const
    {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(StoreFolder() + "/objects"))
            count += entry.is_regular_file() && entry.path().extension() != ".part";
        return count;
    }

    // A game of a few files and folders, with its store made.
    void MakeGame()
    {
        WriteFile(Tree("XWINGALLIANCE.EXE"), std::string(3000, 'x'));
        WriteFile(Tree("readme.txt"), "Back up your game first!\n");
        WriteFile(Tree("DATA/ships.lst"), "xwing\nywing\n");
        WriteFile(Tree("DATA/Empty.dat"), "");
        WriteFile(Tree("Resdata/HUD/hud.dat"), "hud");
        fs::create_directories(Tree("Music"));
        StoreFault fault{};
        ASSERT_TRUE(MakeStore(store_, nullptr, fault)) << static_cast<int>(fault.kind) << " " << static_cast<int>(fault.fs) << " " << fault.path;
    }

    // The game made again from nothing, with a new store.
    void FreshGame()
    {
        fs::remove_all(roots_.tree);
        fs::remove_all(roots_.store);
        fs::create_directories(roots_.tree);
        runs_ = 0;
        MakeGame();
    }

    // One run: the look before, the script's changes, the record.
    void Run(const std::function<void()>& script, const char16_t* name = u"patch.bat")
    {
        StoreFault fault{};
        ASSERT_TRUE(LookBeforeRun(store_, fault)) << static_cast<int>(fault.kind);
        script();
        const std::u16string n = name;
        ASSERT_TRUE(RecordRun(store_, 133500000000000000ULL + ++runs_, reinterpret_cast<const TreeChar*>(n.data()),
                              n.size(), nullptr, fault))
            << static_cast<int>(fault.kind) << " " << fault.path;
    }

    bool Undo(UndoScope scope, StoreFault& fault, UndoPlan* planOut = nullptr)
    {
        UndoPlan plan{};
        const bool prepared = PrepareUndo(store_, scope, plan, fault);
        if (planOut)
            *planOut = plan;
        return prepared && CarryOutUndo(store_, nullptr, nullptr, fault);
    }

    void UndoOk(UndoScope scope)
    {
        StoreFault fault{};
        ASSERT_TRUE(Undo(scope, fault)) << static_cast<int>(fault.kind) << " " << fault.path;
    }

    std::string dir_;
    PosixRoots roots_;
    std::unique_ptr<Wrapped> wrapped_;
    UndoStore store_{};
    int runs_ = 0;
};

struct ChangeCase {
    const char* label;
    std::function<void(const std::function<std::string(const std::string&)>&)> script;
};

// What scripts do, as they leave the files.
const std::vector<ChangeCase>& ChangeCases()
{
    static const std::vector<ChangeCase> cases = {
        { "copy /y over a file", [](auto tree) { WriteFile(tree("DATA/ships.lst"), "tie\n"); } },
        { "copy /y of the same size", [](auto tree) { WriteFile(tree("DATA/ships.lst"), "xwing\nbwing\n"); } },
        { ">> append", [](auto tree) { std::ofstream(tree("readme.txt"), std::ios::app) << "patched\n"; } },
        { "del", [](auto tree) { fs::remove(tree("DATA/ships.lst")); } },
        { "del of an empty file", [](auto tree) { fs::remove(tree("DATA/Empty.dat")); } },
        { "ren", [](auto tree) { fs::rename(tree("readme.txt"), tree("readme.old")); } },
        { "move into a new sub-folder",
          [](auto tree) {
              fs::create_directories(tree("DATA/Backup"));
              fs::rename(tree("DATA/ships.lst"), tree("DATA/Backup/ships.lst"));
          } },
        { "mkdir", [](auto tree) { fs::create_directories(tree("Patches/New")); } },
        { "rmdir", [](auto tree) { fs::remove(tree("Music")); } },
        { "xcopy /s /y of a folder tree",
          [](auto tree) {
              WriteFile(tree("Resdata/HUD/hud.dat"), "new hud");
              WriteFile(tree("Resdata/HUD/extra/a.dat"), "a");
              WriteFile(tree("Resdata/Ships/b.dat"), std::string(70000, 'b'));
              WriteFile(tree("Resdata/Ships/c d.dat"), "c");
          } },
        { "attrib +r", [](auto tree) { chmod(tree("readme.txt").c_str(), 0444); } },
        { "attrib +h", [](auto tree) { setxattr(tree("readme.txt").c_str(), "user.DOSATTRIB", "0x2", 3, 0); } },
        { "a folder becomes a file",
          [](auto tree) {
              fs::remove_all(tree("Resdata/HUD"));
              WriteFile(tree("Resdata/HUD"), "now a file");
          } },
        { "a file becomes a folder",
          [](auto tree) {
              fs::remove(tree("readme.txt"));
              WriteFile(tree("readme.txt/inside"), "x");
          } },
        { "names beyond ASCII and a tab",
          [](auto tree) { WriteFile(tree("DATA/Ünïcødé\tname €.txt"), "u"); } },
        { "a deletion of a whole tree", [](auto tree) { fs::remove_all(tree("Resdata")); } },
    };
    return cases;
}

TEST_F(UndoEngine, EveryKindOfChangeIsUndoneByteForByte)
{
    MakeGame();
    auto tree = [this](const std::string& relative) { return Tree(relative); };
    for (const ChangeCase& c : ChangeCases()) {
        SCOPED_TRACE(c.label);
        const TreeState before = StateOf(roots_.tree);
        Run([&] { c.script(tree); });
        ASSERT_NE(StateOf(roots_.tree), before);
        UndoOk(UndoScope::Newest);
        EXPECT_EQ(StateOf(roots_.tree), before);
    }
    // Each run is undone; nothing is left to undo.
    StoreFault fault{};
    UndoPlan plan{};
    EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::NothingToUndo);
    RunList list{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_EQ(list.count, ChangeCases().size());
    for (std::size_t i = 0; i < list.count; ++i)
        EXPECT_TRUE(list.runs[i].record.undone);
}

TEST_F(UndoEngine, ThreeRunsAreUndoneOneAtATimeOrAllAtOnce)
{
    MakeGame();
    std::vector<TreeState> states{ StateOf(roots_.tree) };
    auto threeRuns = [&] {
        Run([&] { WriteFile(Tree("DATA/ships.lst"), "one"); WriteFile(Tree("one.txt"), "1"); }, u"one.bat");
        states.push_back(StateOf(roots_.tree));
        Run([&] { WriteFile(Tree("DATA/ships.lst"), "two two"); fs::remove(Tree("one.txt")); }, u"two.bat");
        states.push_back(StateOf(roots_.tree));
        Run([&] { fs::rename(Tree("DATA"), Tree("DATA2")); chmod(Tree("readme.txt").c_str(), 0444); }, u"three.bat");
    };
    threeRuns();
    RunList list{};
    StoreFault fault{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.runs[0].record.script, "three.bat"); // newest first
    EXPECT_EQ(list.runs[2].record.script, "one.bat");
    for (int i = 2; i >= 0; --i) {
        UndoOk(UndoScope::Newest);
        EXPECT_EQ(StateOf(roots_.tree), states[static_cast<std::size_t>(i)]) << "after undoing run " << i + 1;
    }

    // The same three again, and "Restore all" puts back the first state.
    states.resize(1);
    threeRuns();
    UndoPlan plan{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::All, plan, fault));
    EXPECT_EQ(plan.runCount, 3u);
    EXPECT_EQ(plan.conflictCount, 0u);
    std::size_t undone = 0;
    ASSERT_TRUE(CarryOutUndo(store_, nullptr, &undone, fault));
    EXPECT_EQ(undone, 3u);
    EXPECT_EQ(StateOf(roots_.tree), states[0]);
}

TEST_F(UndoEngine, ALookStoresOnlyWhatChanged)
{
    MakeGame();
    const std::size_t made = Objects();
    EXPECT_EQ(made, 5u); // one per distinct content
    wrapped_->storeCreates = 0;
    // A new time on the same bytes is hashed, not stored again.
    Run([&] {
        WriteFile(Tree("DATA/ships.lst"), "xwing\nywing\n");
        WriteFile(Tree("readme.txt"), "new readme\n");
    });
    EXPECT_EQ(Objects(), made + 1);
    // One new object, then the history and the snapshot after; the look
    // before found the tree as the store left it and wrote nothing.
    EXPECT_EQ(wrapped_->storeCreates, 1 + 1 + 1);
    // Nothing changed: nothing stored, but the run is recorded with no files.
    Run([] {});
    EXPECT_EQ(Objects(), made + 1);
    RunList list{};
    StoreFault fault{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.runs[0].fileCount, 0u);
    EXPECT_EQ(list.runs[1].fileCount, 2u);
    // Bytes that were stored once come back: hashed, found stored, not copied again.
    Run([&] { WriteFile(Tree("DATA/ships.lst"), "xwing\nbwing\n"); });
    wrapped_->storeCreates = 0;
    Run([&] { WriteFile(Tree("DATA/ships.lst"), "xwing\nywing\n"); });
    EXPECT_EQ(wrapped_->storeCreates, 1 + 1); // the history and the snapshot
    EXPECT_EQ(Objects(), made + 2);
}

TEST_F(UndoEngine, ChangesMadeOutsideAreStoredAndNamedAsConflicts)
{
    MakeGame();
    const TreeState before = StateOf(roots_.tree);
    Run([&] {
        WriteFile(Tree("DATA/ships.lst"), "patched");
        WriteFile(Tree("new.txt"), "new");
        fs::remove(Tree("readme.txt"));
    });
    // The player edits what the run wrote, removes what it added and puts
    // a file where it deleted one.
    WriteFile(Tree("DATA/ships.lst"), "edited by the player");
    fs::remove(Tree("new.txt"));
    WriteFile(Tree("readme.txt"), "mine");
    const std::size_t objects = Objects();
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    std::map<std::string, ConflictKind> conflicts;
    for (std::size_t i = 0; i < plan.conflictCount; ++i)
        conflicts[std::string(plan.conflicts[i].file->path)] = plan.conflicts[i].kind;
    EXPECT_EQ(conflicts, (std::map<std::string, ConflictKind>{ { "DATA\\ships.lst", ConflictKind::Changed },
                                                                { "new.txt", ConflictKind::Missing },
                                                                { "readme.txt", ConflictKind::Present } }));
    EXPECT_EQ(plan.files, 3u);
    // The player's versions are in the store before anything is overwritten.
    EXPECT_EQ(Objects(), objects + 2);
    // Asked, answered no: nothing changes; then yes.
    EXPECT_NE(StateOf(roots_.tree), before);
    ASSERT_TRUE(CarryOutUndo(store_, nullptr, nullptr, fault));
    EXPECT_EQ(StateOf(roots_.tree), before);
}

TEST_F(UndoEngine, ADamagedOrMissingVersionStopsTheUndoBeforeAnyChange)
{
    MakeGame();
    Run([&] {
        WriteFile(Tree("DATA/ships.lst"), "patched");
        WriteFile(Tree("readme.txt"), "patched readme");
        WriteFile(Tree("added.txt"), "added");
    });
    const TreeState after = StateOf(roots_.tree);
    // One object with a byte changed, one gone.
    std::vector<std::string> damaged;
    for (const auto& entry : fs::recursive_directory_iterator(StoreFolder() + "/objects")) {
        if (!entry.is_regular_file())
            continue;
        const std::string bytes = ReadFile(entry.path());
        if (bytes == "xwing\nywing\n")
            WriteFile(entry.path(), "xwing\nyWing\n");
        if (bytes == "Back up your game first!\n")
            fs::remove(entry.path());
    }
    // One run's versions are checked as they are copied beside their
    // targets, after the question and before anything changes.
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    EXPECT_FALSE(CarryOutUndo(store_, nullptr, nullptr, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::DamagedVersions);
    const DamagedVersionList found = DamagedVersionsFound(store_);
    std::set<std::string> named;
    for (std::size_t i = 0; i < found.count; ++i)
        named.insert(std::string(found.files[i]->path));
    EXPECT_EQ(named, (std::set<std::string>{ "DATA\\ships.lst", "readme.txt" }));
    EXPECT_EQ(StateOf(roots_.tree), after); // no staged copy left either
    RunList list{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_FALSE(list.runs[0].record.undone);
    // Several runs' versions are checked before the question.
    Run([&] { WriteFile(Tree("second.txt"), "2"); });
    EXPECT_FALSE(PrepareUndo(store_, UndoScope::All, plan, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::DamagedVersions);
    named.clear();
    for (std::size_t i = 0; i < plan.damagedCount; ++i)
        named.insert(std::string(plan.damaged[i]->path));
    EXPECT_EQ(named, (std::set<std::string>{ "DATA\\ships.lst", "readme.txt" }));
}

TEST_F(UndoEngine, AHeldFileStopsTheUndoNamingIt)
{
    MakeGame();
    Run([&] {
        WriteFile(Tree("DATA/ships.lst"), "patched");
        WriteFile(Tree("added.txt"), "added");
    });
    const TreeState after = StateOf(roots_.tree);
    for (const char* held : { "DATA\\ships.lst", "added.txt" }) {
        SCOPED_TRACE(held);
        wrapped_->held = { held };
        UndoPlan plan{};
        StoreFault fault{};
        EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        EXPECT_EQ(fault.kind, StoreFaultKind::Held);
        ASSERT_EQ(plan.heldCount, 1u);
        EXPECT_EQ(plan.held[0]->path, held);
        EXPECT_EQ(StateOf(roots_.tree), after);
    }
    // A file taken between the question and the undo stops it at that
    // file; the journal then finishes it once the file is free.
    wrapped_->held.clear();
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    wrapped_->renameHeld = "DATA\\ships.lst";
    EXPECT_FALSE(CarryOutUndo(store_, nullptr, nullptr, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Held);
    wrapped_->renameHeld.clear();
    StoreState state{};
    ASSERT_TRUE(CheckStore(store_, state, fault));
    EXPECT_EQ(state, StoreState::Interrupted);
    ASSERT_TRUE(FinishUndo(store_, fault));
}

// Killed at any point of an undo (here: every call that changes a file
// fails from the Nth on, as if the machine stopped there), every file is
// as before the undo or as after it, and the next start finishes it.
TEST_F(UndoEngine, AnUndoCutShortAtAnyCallIsFinishedFromTheJournal)
{
    bool finished = false;
    for (int n = 0; !finished && n < 300; ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " changing calls");
        FreshGame();
        const TreeState before = StateOf(roots_.tree);
        Run([&] {
            WriteFile(Tree("DATA/ships.lst"), "patched");
            std::ofstream(Tree("readme.txt"), std::ios::app) << "more\n";
            fs::remove(Tree("Resdata/HUD/hud.dat"));
            fs::remove(Tree("Resdata/HUD"));
            fs::create_directories(Tree("Patch/Sub"));
            WriteFile(Tree("Patch/Sub/new.dat"), "new");
            chmod(Tree("XWINGALLIANCE.EXE").c_str(), 0555);
        });
        const TreeState after = StateOf(roots_.tree);
        UndoPlan plan{};
        StoreFault fault{};
        ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault)) << static_cast<int>(fault.kind);
        wrapped_->changes = 0;
        wrapped_->dieAfter = n;
        finished = CarryOutUndo(store_, nullptr, nullptr, fault);
        wrapped_->dieAfter = -1;
        for (const auto& [path, facts] : StateOf(roots_.tree)) {
            // A version staged beside its target, which the finish renames
            // into place or the next look removes (no look sees it).
            if (fs::path(path).filename().string().rfind("~keshbat-undo-", 0) == 0)
                continue;
            const bool asBefore = before.count(path) && before.at(path) == facts;
            const bool asAfter = after.count(path) && after.at(path) == facts;
            EXPECT_TRUE(asBefore || asAfter) << path << ": " << facts;
        }
        // The next start.
        StoreState state{};
        ASSERT_TRUE(CheckStore(store_, state, fault));
        ASSERT_TRUE(FinishUndo(store_, fault)) << static_cast<int>(fault.kind) << " " << fault.path;
        RunList list{};
        ASSERT_TRUE(ListRuns(store_, list, fault));
        if (list.runs[0].record.undone) {
            EXPECT_EQ(StateOf(roots_.tree), before);
        } else {
            // Cut before its journal was whole: nothing was changed but
            // for versions staged beside their targets, which the next
            // look removes, and the undo can be asked for again.
            TreeState now = StateOf(roots_.tree);
            for (auto i = now.begin(); i != now.end();)
                i = fs::path(i->first).filename().string().rfind("~keshbat-undo-", 0) == 0 ? now.erase(i) : std::next(i);
            EXPECT_EQ(now, after);
            UndoOk(UndoScope::Newest);
            EXPECT_EQ(StateOf(roots_.tree), before);
        }
    }
    EXPECT_TRUE(finished);
}

// Stopped after each step by the progress call (a kill between steps),
// the journal says how far it got, and nothing else runs before it is
// finished.
TEST_F(UndoEngine, AnUndoStoppedAfterEachStepIsFinished)
{
    for (std::size_t stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped after step " + std::to_string(stopAt));
        FreshGame();
        const TreeState before = StateOf(roots_.tree);
        Run([&] {
            WriteFile(Tree("DATA/ships.lst"), "patched");
            fs::remove(Tree("readme.txt"));
            WriteFile(Tree("New/added.txt"), "added");
            fs::remove(Tree("Music"));
        });
        UndoPlan plan{};
        StoreFault fault{};
        ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        ASSERT_EQ(plan.steps, 5u);
        ASSERT_EQ(plan.files, 3u);
        struct Stop { std::size_t at; } stop{ stopAt };
        UndoProgress progress{ [](std::size_t done, std::size_t, void* c) { return done < static_cast<Stop*>(c)->at; },
                               &stop };
        const bool whole = CarryOutUndo(store_, &progress, nullptr, fault);
        if (stopAt > plan.steps) {
            ASSERT_TRUE(whole);
            EXPECT_EQ(StateOf(roots_.tree), before);
            break;
        }
        ASSERT_FALSE(whole);
        EXPECT_EQ(fault.kind, StoreFaultKind::Stopped);
        if (stopAt == plan.steps) {
            // Stopped after its last step: the undo is whole, and the
            // next call settles its journal.
            EXPECT_TRUE(LookBeforeRun(store_, fault));
            EXPECT_EQ(StateOf(roots_.tree), before);
            EXPECT_FALSE(fs::exists(StoreFolder() + "/journal"));
            continue;
        }
        EXPECT_FALSE(LookBeforeRun(store_, fault));
        EXPECT_EQ(fault.kind, StoreFaultKind::Interrupted);
        EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        EXPECT_EQ(fault.kind, StoreFaultKind::Interrupted);
        ASSERT_TRUE(FinishUndo(store_, fault));
        EXPECT_EQ(StateOf(roots_.tree), before);
        // The journal goes once what the undo wrote is on the disk: at
        // the next call that takes the store's lock.
        StoreState state{};
        ASSERT_TRUE(CheckStore(store_, state, fault));
        EXPECT_EQ(state, StoreState::Ready);
        EXPECT_FALSE(fs::exists(StoreFolder() + "/journal"));
    }
}

TEST_F(UndoEngine, AJournalWithACutDoneLineIsFinished)
{
    MakeGame();
    const TreeState before = StateOf(roots_.tree);
    Run([&] { WriteFile(Tree("a.txt"), "a"); WriteFile(Tree("b.txt"), "b"); });
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    UndoProgress stopAtOne{ [](std::size_t, std::size_t, void*) { return false; }, nullptr };
    ASSERT_FALSE(CarryOutUndo(store_, &stopAtOne, nullptr, fault));
    std::ofstream(StoreFolder() + "/journal", std::ios::app) << "done\t";
    ASSERT_TRUE(FinishUndo(store_, fault)) << fault.read.what;
    EXPECT_EQ(StateOf(roots_.tree), before);
}

TEST_F(UndoEngine, MakingAStoreIsAllOrNothing)
{
    WriteFile(Tree("a.dat"), std::string(3 << 20, 'a'));
    WriteFile(Tree("b/b.dat"), std::string(1 << 20, 'b'));
    const std::string part = StoreFolder() + ".part";
    StoreFault fault{};
    TreeMeasure measure{};
    ASSERT_TRUE(MeasureTree(store_, measure, fault));
    EXPECT_EQ(measure.bytes, 4u << 20);
    EXPECT_EQ(measure.files, 2u);
    EXPECT_EQ(measure.folders, 1u);
    EXPECT_GT(measure.freeBytes, 0u);

    // Cancelled half way.
    struct Seen { std::uint64_t total = 0; } seen;
    StoreProgress cancel{ [](std::uint64_t done, std::uint64_t total, void* c) {
                              static_cast<Seen*>(c)->total = total;
                              return done < (2u << 20);
                          },
                          &seen };
    EXPECT_FALSE(MakeStore(store_, &cancel, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Cancelled);
    EXPECT_EQ(seen.total, 4u << 20);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(StoreFolder()));

    // The disk fills up at each changing call in turn.
    bool made = false;
    for (int n = 0; !made && n < 100; ++n) {
        wrapped_->changes = 0;
        wrapped_->dieAfter = n;
        wrapped_->dieWith = FsStatus::NoSpace;
        made = MakeStore(store_, nullptr, fault);
        wrapped_->dieAfter = -1;
        if (made)
            break;
        EXPECT_EQ(fault.fs, FsStatus::NoSpace) << n;
        StoreState state{};
        ASSERT_TRUE(CheckStore(store_, state, fault)); // the next start clears what is left
        EXPECT_EQ(state, StoreState::Absent);
        EXPECT_FALSE(fs::exists(part)) << n;
        EXPECT_FALSE(fs::exists(StoreFolder())) << n;
    }
    ASSERT_TRUE(made);
    StoreState state{};
    ASSERT_TRUE(CheckStore(store_, state, fault));
    EXPECT_EQ(state, StoreState::Ready);
    EXPECT_EQ(ReadFile(StoreFolder() + "/tree"), "keshbat-tree 1\nC:\\Games\\X-Wing Alliance\n");
}

TEST_F(UndoEngine, KeshBatsOwnFilesAreNeverPartOfALook)
{
    MakeGame();
    Run([&] {
        WriteFile(Tree("__a.bat"), "tail");
        WriteFile(Tree("DATA/~keshbat-probe.tmp"), "");
        WriteFile(Tree("patched.txt"), "p");
    });
    RunList list{};
    StoreFault fault{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    ASSERT_EQ(list.count, 1u);
    ASSERT_EQ(list.runs[0].fileCount, 1u);
    EXPECT_EQ(list.runs[0].files[0].path, "patched.txt");
}

// Damaged records are refused with where they are, never half read; a
// damaged last look (which only saves reading the tree again) is read
// again from the tree, but one of another version is never written over.
TEST_F(UndoEngine, DamagedRecordsAreRefusedWithTheirPlace)
{
    MakeGame();
    Run([&] { WriteFile(Tree("a.txt"), "a"); });
    const std::string history = ReadFile(StoreFolder() + "/history");
    const std::string snapshot = ReadFile(StoreFolder() + "/snapshot");
    struct Case {
        const char* label;
        const char* file;
        std::string text;
        StoreFaultKind prepare; // what PrepareUndo says then
    };
    const std::vector<Case> cases = {
        { "history cut off", "history", history.substr(0, history.size() - 3), StoreFaultKind::Damaged },
        { "history of another version", "history", "keshbat-history 2\n", StoreFaultKind::Damaged },
        { "snapshot of another version", "snapshot", "keshbat-snapshot 2\n", StoreFaultKind::Damaged },
        { "snapshot cut off", "snapshot", snapshot.substr(0, snapshot.size() / 2), StoreFaultKind::None },
        { "snapshot of bytes", "snapshot", std::string("\0\xff\n\t", 4), StoreFaultKind::None },
        { "snapshot of zeros", "snapshot", std::string(snapshot.size(), '\0'), StoreFaultKind::None },
        { "journal of another run", "journal", "keshbat-journal 1\nundo\t999\t1\nend\t0\n", StoreFaultKind::Interrupted },
        { "journal of bytes", "journal", "keshbat-journal 1\n\x01\x02", StoreFaultKind::Interrupted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = StoreFolder() + "/" + c.file;
        const std::string kept = fs::exists(path) ? ReadFile(path) : "";
        WriteFile(path, c.text);
        UndoPlan plan{};
        StoreFault fault{};
        if (c.prepare == StoreFaultKind::None) {
            // Read again: the tree as it is, the run's file among it, and
            // the undo as it would have been.
            EXPECT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
            EXPECT_EQ(plan.files, 1u);
            EXPECT_EQ(plan.conflictCount, 0u);
            EXPECT_EQ(ReadFile(path), snapshot);
            continue;
        }
        EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        EXPECT_EQ(fault.kind, c.prepare);
        if (c.prepare == StoreFaultKind::Damaged) {
            EXPECT_GT(fault.read.line, 0u);
            EXPECT_NE(fault.read.what, nullptr);
        } else {
            EXPECT_FALSE(FinishUndo(store_, fault));
            EXPECT_EQ(fault.kind, StoreFaultKind::Damaged);
        }
        if (kept.empty())
            fs::remove(path);
        else
            WriteFile(path, kept);
    }
    // A run is what the look after it finds against the look before, so
    // that one is never taken as none: every file would be the run's.
    StoreFault fault{};
    ASSERT_TRUE(LookBeforeRun(store_, fault));
    WriteFile(Tree("b.txt"), "b");
    WriteFile(StoreFolder() + "/snapshot", snapshot.substr(0, snapshot.size() / 2));
    EXPECT_FALSE(RecordRun(store_, 0, u"patch.bat", 9, nullptr, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Damaged);
    RunList list{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_EQ(list.count, 1u);
    UndoOk(UndoScope::Newest);
}

// What a copy cut short left is removed whole, read-only files and all,
// but nothing a link in it leads to; only such a folder is taken.
TEST_F(UndoEngine, AHalfMadeStoreIsRemovedButNotWhatALinkInItLeadsTo)
{
    const std::string part = roots_.store + "/0123456789abcdef0123456789abcdef.part";
    const std::string made = roots_.store + "/0123456789abcdef0123456789abcdef";
    WriteFile(part + "/objects/ab/ab01", "half a copy");
    chmod((part + "/objects/ab/ab01").c_str(), 0444);
    WriteFile(part + "/snapshot.part", "keshbat-snap");
    WriteFile(dir_ + "/outside/keep.txt", "keep");
    fs::create_directory_symlink(dir_ + "/outside", part + "/objects/cd");
    fs::create_symlink(dir_ + "/outside/keep.txt", part + "/kept.txt");
    WriteFile(made + "/history", "keshbat-history 1\n");
    const TreeFs posix = PosixTreeFs(roots_);
    for (const char* other : { "0123456789abcdef0123456789abcdef", ".part", "a\\b.part" })
        EXPECT_EQ(RemoveHalfMadeStore(posix, other), FsStatus::BadName) << other;
    EXPECT_EQ(RemoveHalfMadeStore(posix, "0123456789abcdef0123456789abcdef.part"), FsStatus::Ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    EXPECT_EQ(ReadFile(dir_ + "/outside/keep.txt"), "keep");
    // One that is itself a link: the link goes, not what it leads to.
    fs::create_directory_symlink(dir_ + "/outside", part);
    EXPECT_EQ(RemoveHalfMadeStore(posix, "0123456789abcdef0123456789abcdef.part"), FsStatus::Ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    EXPECT_EQ(ReadFile(dir_ + "/outside/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(made + "/history"), "keshbat-history 1\n");
}

TEST_F(UndoEngine, NoStoreIsSaidSo)
{
    StoreFault fault{};
    StoreState state{};
    ASSERT_TRUE(CheckStore(store_, state, fault));
    EXPECT_EQ(state, StoreState::Absent);
    EXPECT_FALSE(LookBeforeRun(store_, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::NoStore);
    RunList list{};
    EXPECT_FALSE(ListRuns(store_, list, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::NoStore);
}

TEST(PosixTreeFs, RecordPathsAndLinuxNamesRoundTrip)
{
    struct Case {
        const char* linux;
        const char* record; // nullptr: refused
    };
    const Case cases[] = {
        { "plain.txt", "plain.txt" },
        { "tab\there", "tab%09here" },
        { "100%", "100%25" },
        { "Ünïcødé €", "Ünïcødé €" },
        { "emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80" },
        { "bad \xff byte", nullptr },
        { "back\\slash", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linux);
        std::string record;
        const bool ok = RecordNameOf(c.linux, record);
        ASSERT_EQ(ok, c.record != nullptr);
        if (!ok)
            continue;
        EXPECT_EQ(record, c.record);
        std::string back;
        ASSERT_TRUE(LinuxPathOfRecord("/r", record, back));
        EXPECT_EQ(back, std::string("/r/") + c.linux);
    }
    std::string path;
    EXPECT_TRUE(LinuxPathOfRecord("/r", "a\\b\\c", path));
    EXPECT_EQ(path, "/r/a/b/c");
    EXPECT_FALSE(LinuxPathOfRecord("/r", "a\\..\\b", path));
    EXPECT_FALSE(LinuxPathOfRecord("/r", "lone %uD800", path));
}

} // namespace

namespace {

std::set<std::string> BlockedWhere(const UndoPlan& plan)
{
    std::set<std::string> where;
    for (std::size_t i = 0; i < plan.blockedCount; ++i)
        where.insert(std::string(plan.blocked[i].where));
    return where;
}

} // namespace

// Nothing outside the tree is ever written, deleted or walked: a link is a
// name, recorded and removed as one, never entered or written through.
TEST_F(UndoEngine, ALinkIsANameNeverEnteredOrWrittenThrough)
{
    MakeGame();
    const std::string outside = dir_ + "/documents";
    WriteFile(outside + "/letter.txt", "dear");
    WriteFile(outside + "/ships.lst", "the player's own");
    const TreeState outsideBefore = StateOf(outside);

    // A run that makes a link to a folder outside: one added name, and
    // the undo removes the link only.
    const TreeState before = StateOf(roots_.tree);
    Run([&] { fs::create_directory_symlink(outside, Tree("Docs")); });
    RunList list{};
    StoreFault fault{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    ASSERT_EQ(list.runs[0].fileCount, 1u);
    EXPECT_EQ(list.runs[0].files[0].path, "Docs");
    UndoOk(UndoScope::Newest);
    EXPECT_FALSE(fs::is_symlink(Tree("Docs")));
    EXPECT_EQ(StateOf(roots_.tree), before);
    EXPECT_EQ(StateOf(outside), outsideBefore);

    // A folder the run wrote in, replaced by a link to that folder before
    // the undo: refused before anything changes, naming the link.
    Run([&] { WriteFile(Tree("DATA/ships.lst"), "patched"); WriteFile(Tree("DATA/new.dat"), "n"); });
    fs::rename(Tree("DATA"), Tree("DATA.real"));
    fs::create_directory_symlink(outside, Tree("DATA"));
    UndoPlan plan{};
    EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Blocked);
    EXPECT_EQ(BlockedWhere(plan), (std::set<std::string>{ "DATA" }));
    EXPECT_EQ(plan.blocked[0].reason, BlockReason::LinkOnPath);
    EXPECT_EQ(StateOf(outside), outsideBefore);

    // Two links to the tree itself: the look ends, and sees two names.
    fs::remove(Tree("DATA"));
    fs::rename(Tree("DATA.real"), Tree("DATA"));
    fs::create_directory_symlink(".", Tree("loop1"));
    fs::create_directory_symlink(roots_.tree, Tree("loop2"));
    UndoOk(UndoScope::Newest);
    EXPECT_TRUE(fs::is_symlink(Tree("loop1")));
    EXPECT_EQ(ReadFile(Tree("DATA/ships.lst")), "xwing\nywing\n");
    EXPECT_EQ(StateOf(outside), outsideBefore);
}

// Every step an undo needs is checked before the run is marked undone,
// so that an undo is never stuck half done.
TEST_F(UndoEngine, AnUndoThatCannotBeDoneWholeIsRefusedBeforeAnyChange)
{
    struct Case {
        const char* label;
        std::function<void(const std::function<std::string(const std::string&)>&)> meanwhile;
        std::set<std::string> where;
        BlockReason reason;
    };
    const std::vector<Case> cases = {
        { "a folder it writes into is gone", [](auto tree) { fs::remove_all(tree("Resdata/HUD")); },
          { "Resdata\\HUD" }, BlockReason::FolderGone },
        { "renamed by case",
          [](auto tree) { fs::rename(tree("Resdata/HUD"), tree("Resdata/hud")); },
          { "Resdata\\HUD" }, BlockReason::FolderGone },
        { "replaced by a file",
          [](auto tree) { fs::remove_all(tree("Resdata/HUD")); WriteFile(tree("Resdata/HUD"), "f"); },
          { "Resdata\\HUD" }, BlockReason::NotAFolder },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshGame();
        Run([&] { WriteFile(Tree("Resdata/HUD/hud.dat"), "patched hud"); });
        c.meanwhile([this](const std::string& relative) { return Tree(relative); });
        const TreeState now = StateOf(roots_.tree);
        UndoPlan plan{};
        StoreFault fault{};
        EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        EXPECT_EQ(fault.kind, StoreFaultKind::Blocked);
        EXPECT_EQ(BlockedWhere(plan), c.where);
        if (plan.blockedCount)
            EXPECT_EQ(plan.blocked[0].reason, c.reason);
        EXPECT_EQ(StateOf(roots_.tree), now);
        RunList list{};
        ASSERT_TRUE(ListRuns(store_, list, fault));
        EXPECT_FALSE(list.runs[0].record.undone);
        EXPECT_FALSE(fs::exists(StoreFolder() + "/journal"));
    }

    // A folder that may not be written: the version cannot be staged
    // there, so nothing changes and the run stays as it was.
    FreshGame();
    Run([&] { WriteFile(Tree("DATA/ships.lst"), "patched"); fs::remove(Tree("readme.txt")); });
    const TreeState now = StateOf(roots_.tree);
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    wrapped_->changes = 0;
    wrapped_->dieAfter = 3; // the second staged copy
    wrapped_->dieWith = FsStatus::Denied;
    EXPECT_FALSE(CarryOutUndo(store_, nullptr, nullptr, fault));
    wrapped_->dieAfter = -1;
    EXPECT_EQ(fault.fs, FsStatus::Denied);
    StoreState state{};
    ASSERT_TRUE(CheckStore(store_, state, fault));
    EXPECT_EQ(state, StoreState::Ready);
    // A staged copy that could not be removed then (the disk refused
    // every change from there on) goes with the next look.
    ASSERT_TRUE(LookBeforeRun(store_, fault));
    EXPECT_EQ(StateOf(roots_.tree), now);
}

// A read-only folder the run removed comes back with what was in it: its
// attributes are put back once its files are there.
TEST_F(UndoEngine, AFolderGetsItsAttributesAfterItsFiles)
{
    WriteFile(Tree("Locked/inside.txt"), "inside");
    MakeGame();
    chmod(Tree("Locked").c_str(), 0555);
    setxattr(Tree("Locked").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    Run([] {});
    const TreeState before = StateOf(roots_.tree);
    Run([&] { chmod(Tree("Locked").c_str(), 0755); fs::remove_all(Tree("Locked")); });
    std::vector<std::string> calls;
    struct Seen { std::vector<std::string>* calls; TreeFs inner; } seen{ &calls, wrapped_->fs };
    TreeFs spy = wrapped_->fs;
    spy.context = &seen;
    spy.rename = [](void* c, FsRoot r, std::string_view a, std::string_view b) {
        auto& s = *static_cast<Seen*>(c);
        s.calls->push_back("rename " + std::string(b));
        return s.inner.rename(s.inner.context, r, a, b);
    };
    spy.setAttributes = [](void* c, FsRoot r, std::string_view p, std::uint32_t a) {
        auto& s = *static_cast<Seen*>(c);
        s.calls->push_back("attributes " + std::string(p));
        return s.inner.setAttributes(s.inner.context, r, p, a);
    };
    #define FORWARD(call) spy.call = [](void* c, auto... a) { auto& s = *static_cast<Seen*>(c); return s.inner.call(s.inner.context, a...); }
    FORWARD(list); FORWARD(openRead); FORWARD(create); FORWARD(writeAt); FORWARD(removeFile); FORWARD(makeFolder);
    FORWARD(removeFolder); FORWARD(canReplace); FORWARD(freeSpace); FORWARD(flushFile); FORWARD(flushFolder);
    FORWARD(lock);
    spy.reserve = [](void* c, FsFile f, std::uint64_t n) { auto& s = *static_cast<Seen*>(c); return s.inner.reserve(s.inner.context, f, n); };
    spy.renameOpen = [](void* c, FsFile f, FsRoot r, std::string_view b) {
        auto& s = *static_cast<Seen*>(c);
        s.calls->push_back("rename " + std::string(b));
        return s.inner.renameOpen(s.inner.context, f, r, b);
    };
    #undef FORWARD
    spy.read = wrapped_->fs.read;
    spy.closeRead = [](void* c, FsFile f) { auto& s = *static_cast<Seen*>(c); s.inner.closeRead(s.inner.context, f); };
    spy.write = [](void* c, FsFile f, const char* p, std::size_t n) { auto& s = *static_cast<Seen*>(c); return s.inner.write(s.inner.context, f, p, n); };
    spy.flush = [](void* c, FsFile f) { auto& s = *static_cast<Seen*>(c); return s.inner.flush(s.inner.context, f); };
    spy.closeWrite = [](void* c, FsFile f, bool fl) { auto& s = *static_cast<Seen*>(c); return s.inner.closeWrite(s.inner.context, f, fl); };
    spy.stamp = [](void* c, FsFile f, std::uint64_t t, std::uint32_t a) { auto& s = *static_cast<Seen*>(c); return s.inner.stamp(s.inner.context, f, t, a); };
    spy.unlock = [](void* c, FsFile f) { auto& s = *static_cast<Seen*>(c); s.inner.unlock(s.inner.context, f); };
    spy.read = [](void* c, FsFile f, char* to, std::size_t n, std::size_t* got) { auto& s = *static_cast<Seen*>(c); return s.inner.read(s.inner.context, f, to, n, got); };
    UndoStore other{};
    ASSERT_TRUE(OpenUndoStore(other, spy, reinterpret_cast<const TreeChar*>(TreeWindowsPath.data()), TreeWindowsPath.size()));
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(other, UndoScope::Newest, plan, fault));
    ASSERT_TRUE(CarryOutUndo(other, nullptr, nullptr, fault)) << static_cast<int>(fault.kind) << " " << fault.path;
    CloseUndoStore(other);
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("rename Locked\\inside.txt"), at("attributes Locked"));
    EXPECT_EQ(StateOf(roots_.tree), before);
}

// One store, one writer: a second program (here a second store over the
// same folders) is told who holds it and changes nothing; an undo under
// way is never taken for one cut short.
TEST_F(UndoEngine, OneWriterAtATime)
{
    MakeGame();
    Run([&] { WriteFile(Tree("one.txt"), "1"); });
    Run([&] { WriteFile(Tree("two.txt"), "2"); });
    UndoStore second{};
    ASSERT_TRUE(OpenUndoStore(second, wrapped_->fs, reinterpret_cast<const TreeChar*>(TreeWindowsPath.data()),
                              TreeWindowsPath.size()));
    UndoPlan plan{};
    StoreFault fault{};
    ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    const std::string busy = "keshbat, process " + std::to_string(getpid());
    StoreFault other{};
    UndoPlan otherPlan{};
    EXPECT_FALSE(PrepareUndo(second, UndoScope::Newest, otherPlan, other));
    EXPECT_EQ(other.kind, StoreFaultKind::Busy);
    EXPECT_EQ(other.holder, busy);
    EXPECT_FALSE(LookBeforeRun(second, other));
    EXPECT_EQ(other.kind, StoreFaultKind::Busy);

    // Stopped half way: the journal is there, and still the other cannot
    // finish it while the first holds the store.
    struct Stop {} stop;
    UndoProgress halt{ [](std::size_t, std::size_t, void*) { return false; }, &stop };
    ASSERT_TRUE(HoldStore(store_, fault));
    EXPECT_FALSE(CarryOutUndo(store_, &halt, nullptr, fault));
    EXPECT_FALSE(FinishUndo(second, other));
    EXPECT_EQ(other.kind, StoreFaultKind::Busy);
    StoreState state{};
    EXPECT_FALSE(CheckStore(second, state, other));
    EXPECT_EQ(other.kind, StoreFaultKind::Busy);
    ReleaseStore(store_);
    ASSERT_TRUE(FinishUndo(second, other));
    RunList list{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_TRUE(list.runs[0].record.undone);
    EXPECT_FALSE(list.runs[1].record.undone);
    EXPECT_FALSE(fs::exists(Tree("two.txt")));
    EXPECT_TRUE(fs::exists(Tree("one.txt")));
    CloseUndoStore(second);
}

// A history cut mid-line (damage from outside) is mended before a Run is
// recorded: the damaged rest kept beside it, said once, and the new run
// listed and undoable. A run block repeated is damage too.
TEST_F(UndoEngine, ADamagedHistoryIsMendedBeforeARunIsRecorded)
{
    MakeGame();
    Run([&] { WriteFile(Tree("one.txt"), "1"); });
    const std::string whole = ReadFile(StoreFolder() + "/history");
    Run([&] { WriteFile(Tree("two.txt"), "2"); });
    const std::string two = ReadFile(StoreFolder() + "/history");
    const std::string cut = two.substr(0, whole.size() + 20);
    WriteFile(StoreFolder() + "/history", cut);
    StoreFault fault{};
    ASSERT_TRUE(LookBeforeRun(store_, fault));
    HistoryRepair repair = LastHistoryRepair(store_);
    EXPECT_TRUE(repair.repaired);
    EXPECT_EQ(repair.keptRuns, 1u);
    EXPECT_EQ(LastHistoryRepair(store_).repaired, false); // said once
    EXPECT_EQ(ReadFile(StoreFolder() + "/history"), whole);
    EXPECT_EQ(ReadFile(StoreFolder() + "/history.damaged"), cut.substr(whole.size()));
    WriteFile(Tree("three.txt"), "3");
    const std::u16string name = u"three.bat";
    ASSERT_TRUE(RecordRun(store_, 133500000000000099ULL, reinterpret_cast<const TreeChar*>(name.data()), name.size(),
                          nullptr, fault));
    RunList list{};
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_FALSE(list.damaged);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.runs[0].record.script, "three.bat");
    UndoOk(UndoScope::Newest);
    EXPECT_FALSE(fs::exists(Tree("three.txt")));
    StoreState state{};
    ASSERT_TRUE(CheckStore(store_, state, fault)); // the undo's journal settled

    // The same run block twice: damage, refused before anything is written.
    const std::string history = ReadFile(StoreFolder() + "/history");
    const std::string header = "keshbat-history 1\n";
    const std::string block = whole.substr(header.size());
    WriteFile(StoreFolder() + "/history", whole + block);
    ASSERT_TRUE(ListRuns(store_, list, fault));
    EXPECT_TRUE(list.damaged);
    EXPECT_EQ(list.count, 1u);
    EXPECT_STREQ(list.problem.what, "a run repeats the one before it");
    const std::string snapshot = ReadFile(StoreFolder() + "/snapshot");
    WriteFile(Tree("outside.txt"), "changed outside");
    UndoPlan plan{};
    EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Damaged);
    EXPECT_EQ(ReadFile(StoreFolder() + "/snapshot"), snapshot);

    // A history of a newer version: never written, nothing stored.
    WriteFile(StoreFolder() + "/history", "keshbat-history 9\n");
    const std::size_t objects = Objects();
    EXPECT_FALSE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Damaged);
    EXPECT_FALSE(LookBeforeRun(store_, fault));
    EXPECT_EQ(fault.kind, StoreFaultKind::Damaged);
    EXPECT_EQ(ReadFile(StoreFolder() + "/history"), "keshbat-history 9\n");
    EXPECT_EQ(ReadFile(StoreFolder() + "/snapshot"), snapshot);
    EXPECT_EQ(Objects(), objects);
}

// A journal whose tail a power cut left as zeros or a garbled line: the
// steps from there on are done again at the next start.
TEST_F(UndoEngine, AJournalWithADamagedTailIsFinished)
{
    for (const std::string tail : { std::string(64, '\0'), std::string("done\t9\n"), std::string("dXne\t2\n") }) {
        FreshGame();
        const TreeState before = StateOf(roots_.tree);
        Run([&] { WriteFile(Tree("DATA/ships.lst"), "patched"); WriteFile(Tree("new.txt"), "n"); });
        UndoPlan plan{};
        StoreFault fault{};
        ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        UndoProgress halt{ [](std::size_t done, std::size_t, void*) { return done < 1; }, nullptr };
        EXPECT_FALSE(CarryOutUndo(store_, &halt, nullptr, fault));
        std::ofstream(StoreFolder() + "/journal", std::ios::app | std::ios::binary) << tail;
        StoreState state{};
        ASSERT_TRUE(CheckStore(store_, state, fault));
        EXPECT_EQ(state, StoreState::Interrupted);
        ASSERT_TRUE(FinishUndo(store_, fault)) << static_cast<int>(fault.kind) << " " << (fault.read.what ? fault.read.what : "");
        EXPECT_EQ(StateOf(roots_.tree), before);
    }
}

// A Linux name that is not UTF-8 is left out of the look, named, and
// blocks nothing.
TEST_F(UndoEngine, ANameNoRecordHoldsIsLeftOutAndSaid)
{
    MakeGame();
    WriteFile(Tree("DATA/caf\xe9.txt"), "latin-1 name");
    Run([&] { WriteFile(Tree("DATA/ships.lst"), "patched"); });
    LeftOutNames left = LeftOutOfLastLook(store_);
    ASSERT_EQ(left.count, 1u);
    EXPECT_EQ(left.names[0], "DATA\\caf\xe9.txt");
    UndoOk(UndoScope::Newest);
    EXPECT_EQ(ReadFile(Tree("DATA/ships.lst")), "xwing\nywing\n");
    EXPECT_EQ(ReadFile(Tree("DATA/caf\xe9.txt")), "latin-1 name");
}

// A sparse file is copied, and put back, at its full size: the question
// before the copy counts such files so that it can say so.
TEST_F(UndoEngine, SparseFilesAreCountedBeforeTheCopy)
{
    WriteFile(Tree("plain.dat"), std::string(8192, 'p'));
    WriteFile(Tree("holes.dat"), "");
    ASSERT_EQ(truncate(Tree("holes.dat").c_str(), 8 << 20), 0);
    TreeMeasure measure{};
    StoreFault fault{};
    ASSERT_TRUE(MeasureTree(store_, measure, fault));
    EXPECT_EQ(measure.files, 2u);
    EXPECT_EQ(measure.sparseFiles, 1u);
    EXPECT_EQ(measure.bytes, (8u << 20) + 8192u);
}

// Killed at any call while a damaged history is mended before a Run (and
// while the journal of a whole undo is settled), the next start mends or
// settles it again: no whole run is lost, nothing is recorded after damage.
TEST_F(UndoEngine, MendingAndSettlingSurviveAKillAtAnyCall)
{
    bool whole = false;
    for (int n = 0; !whole && n < 200; ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " changing calls");
        FreshGame();
        Run([&] { WriteFile(Tree("one.txt"), "1"); }, u"one.bat");
        UndoOk(UndoScope::Newest); // its journal left for the next call to settle
        ASSERT_TRUE(fs::exists(StoreFolder() + "/journal"));
        const std::string kept = ReadFile(StoreFolder() + "/history");
        WriteFile(StoreFolder() + "/history", kept + "run\t0\t13");
        wrapped_->changes = 0;
        wrapped_->dieAfter = n;
        StoreFault fault{};
        whole = LookBeforeRun(store_, fault);
        wrapped_->dieAfter = -1;
        ReleaseStore(store_);
        // The next start.
        ASSERT_TRUE(LookBeforeRun(store_, fault)) << static_cast<int>(fault.kind);
        WriteFile(Tree("two.txt"), "2");
        const std::u16string name = u"two.bat";
        ASSERT_TRUE(RecordRun(store_, 133500000000000500ULL, reinterpret_cast<const TreeChar*>(name.data()),
                              name.size(), nullptr, fault));
        RunList list{};
        ASSERT_TRUE(ListRuns(store_, list, fault));
        EXPECT_FALSE(list.damaged);
        ASSERT_EQ(list.count, 2u);
        EXPECT_EQ(list.runs[0].record.script, "two.bat");
        EXPECT_TRUE(list.runs[1].record.undone);
        EXPECT_FALSE(fs::exists(StoreFolder() + "/journal"));
    }
    EXPECT_TRUE(whole);
}

// An undo stopped after its mark, with a staged copy lost (as a power cut
// may lose one), is finished by the next start even when that finishing is
// itself cut at any call: every file is before or after the undo, and the
// start after that ends it.
TEST_F(UndoEngine, FinishingAnUndoSurvivesAKillAtAnyCall)
{
    auto staged = [](const std::string& path) {
        return fs::path(path).filename().string().rfind("~keshbat-undo-", 0) == 0;
    };
    bool finished = false;
    for (int n = 0; !finished && n < 300; ++n) {
        SCOPED_TRACE("finishing cut after " + std::to_string(n) + " changing calls");
        FreshGame();
        const TreeState before = StateOf(roots_.tree);
        Run([&] {
            WriteFile(Tree("DATA/ships.lst"), "patched");
            std::ofstream(Tree("readme.txt"), std::ios::app) << "more\n";
            fs::remove_all(Tree("Resdata/HUD"));
            WriteFile(Tree("Patch/new.dat"), "new");
        });
        const TreeState after = StateOf(roots_.tree);
        UndoPlan plan{};
        StoreFault fault{};
        ASSERT_TRUE(PrepareUndo(store_, UndoScope::Newest, plan, fault));
        UndoProgress halt{ [](std::size_t done, std::size_t, void*) { return done < 2; }, nullptr };
        ASSERT_FALSE(CarryOutUndo(store_, &halt, nullptr, fault));
        for (const auto& entry : fs::recursive_directory_iterator(roots_.tree))
            if (staged(entry.path().string())) {
                fs::remove(entry.path());
                break;
            }
        wrapped_->changes = 0;
        wrapped_->dieAfter = n;
        finished = FinishUndo(store_, fault);
        wrapped_->dieAfter = -1;
        for (const auto& [path, facts] : StateOf(roots_.tree)) {
            if (staged(path))
                continue;
            const bool asBefore = before.count(path) && before.at(path) == facts;
            const bool asAfter = after.count(path) && after.at(path) == facts;
            EXPECT_TRUE(asBefore || asAfter) << path << ": " << facts;
        }
        // The next start.
        StoreState state{};
        ASSERT_TRUE(CheckStore(store_, state, fault));
        if (state == StoreState::Interrupted)
            ASSERT_TRUE(FinishUndo(store_, fault)) << static_cast<int>(fault.kind) << " " << fault.path;
        EXPECT_EQ(StateOf(roots_.tree), before);
        RunList list{};
        ASSERT_TRUE(ListRuns(store_, list, fault));
        EXPECT_TRUE(list.runs[0].record.undone);
    }
    EXPECT_TRUE(finished);
}
