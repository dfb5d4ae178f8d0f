#include "history/undo_store.h"
#include "history/tree_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Growable arrays of plain values over malloc/realloc, the one container
// the engine needs; nothing here throws.
namespace {

// Out of line, once for every kind of list.
__attribute__((noinline)) bool Grow(void*& items, std::size_t& room, std::size_t need,
                                    std::size_t size)
{
    std::size_t grown = room ? room * 2 : 16;
    if (grown < need)
        grown = need;
    if (grown > static_cast<std::size_t>(-1) / size)
        return false;
    void* moved = std::realloc(items, grown * size);
    if (!moved)
        return false;
    items = moved;
    room = grown;
    return true;
}

template <class T>
struct List {
    T* items = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;

    bool Reserve(std::size_t need)
    {
        void* raw = items;
        const bool ok = need <= room || Grow(raw, room, need, sizeof(T));
        items = static_cast<T*>(raw);
        return ok;
    }
    bool Push(const T& item)
    {
        if (!Reserve(count + 1))
            return false;
        items[count++] = item;
        return true;
    }
    bool Append(const T* from, std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) - count || !Reserve(count + n))
            return false;
        if (n)
            std::memcpy(items + count, from, n * sizeof(T));
        count += n;
        return true;
    }
    void Free()
    {
        std::free(items);
        *this = List{};
    }
};

using Bytes = List<char>;

template <class T>
void Reverse(List<T>& list)
{
    for (std::size_t i = 0, j = list.count; i + 1 < j; ++i, --j) {
        const T swap = list.items[i];
        list.items[i] = list.items[j - 1];
        list.items[j - 1] = swap;
    }
}

std::string_view View(const Bytes& bytes)
{
    return std::string_view(bytes.items, bytes.count);
}

bool Add(Bytes& bytes, std::string_view text)
{
    return bytes.Append(text.data(), text.size());
}

bool BytesWrite(void* context, const char* from, std::size_t size)
{
    return static_cast<Bytes*>(context)->Append(from, size);
}

ByteSink WriterTo(Bytes& bytes)
{
    bytes.count = 0;
    return ByteSink{ BytesWrite, &bytes };
}

struct PathRef {
    std::size_t at;
    std::size_t length;
};

// A file the undo wrote, whose hash a look after it takes without reading.
struct Known {
    std::string_view path;
    std::size_t order;
    std::uint64_t size;
    ContentHash hash;
};

struct Change {
    ChangeKind kind;
    const SnapshotEntry* before;
    SnapshotEntry* after;
};

// Small enough that a block read is still in the processor's cache when
// it is hashed and written: with 1 MB blocks under Wine, hashing made a
// copy about a tenth slower; with 256 KB, next to nothing.
constexpr std::size_t CopyBlock = 256 << 10;
// A version an undo puts back is first copied beside its target under
// "~keshbat-undo-<step>.tmp", and renamed into place once every one of
// them has passed its hash.
constexpr std::string_view StagedHead = "~keshbat-undo-";
constexpr std::string_view StagedTail = ".tmp";
constexpr std::size_t StagedOpenAtMost = 256;
constexpr std::string_view OwnFiles[] = { "__a.bat", "~keshbat-probe.tmp" };

} // namespace

struct UndoMemory {
    TreeChar* treePath;
    std::size_t treeLength;
    char* block;              // CopyBlock bytes for copies and hashes
    Bytes faultPath;
    Bytes path, path2;        // paths being composed
    Bytes lastText;           // the snapshot last read
    List<SnapshotEntry> last;
    Bytes names;              // the new look's paths
    List<PathRef> refs;
    List<SnapshotEntry> look;
    List<Change> changes;
    Bytes out;                // a record file being written
    Bytes history;
    List<StoredRun> runs;
    List<RunFile> runFiles;
    List<UndoConflict> conflicts;
    List<const RunFile*> damaged, held;
    List<SnapshotEntry> state, next; // what the tree will be, run by run
    List<std::size_t> order;
    List<Known> known;
    List<ContentHash> hashes;
    Bytes journal;
    std::size_t planRuns;     // runs the last PrepareUndo readied; 0: none
    bool planned;
    FsFile lock;              // the store's lock, while held
    bool locked;              // by this program
    bool heldByCaller;        // HoldStore: kept across calls until ReleaseStore
    bool kept;                // handed on by LookBeforeRun or PrepareUndo
    Bytes holder;             // who holds it, when another program does
    List<BlockedStep> blocked;
    Bytes leftOutText;        // the last look's names no record can hold
    List<PathRef> leftOutRefs;
    List<std::string_view> leftOut;
    List<PathRef> orphanRefs; // in names: staged copies an undo left behind
    HistoryRepair repair;
    Bytes repairPath;
    List<FsFile> staged;       // staged copies still open, by step: renamed through them
    List<std::size_t> runEnds; // where each run read ends in the history
    std::size_t wholeEnd;      // where the history's whole runs end
    std::uint64_t sparseFiles; // in the last walk
};

namespace {

// ---- faults ----------------------------------------------------------

bool Fail(UndoStore& store, StoreFault& fault, StoreFaultKind kind, FsStatus fs = FsStatus::Ok,
          FsRoot root = FsRoot::Store, std::string_view path = {})
{
    Bytes& copy = store.memory->faultPath;
    copy.count = 0;
    fault = StoreFault{ kind, fs, root, {}, ReadProblem{ 0, 0, nullptr }, {} };
    if (Add(copy, path))
        fault.path = View(copy);
    return false;
}

bool FsFail(UndoStore& store, StoreFault& fault, FsStatus fs, FsRoot root, std::string_view path)
{
    return Fail(store, fault, StoreFaultKind::FileSystem, fs, root, path);
}

bool NoMemory(UndoStore& store, StoreFault& fault)
{
    return Fail(store, fault, StoreFaultKind::NoMemory);
}

bool DamagedRecord(UndoStore& store, StoreFault& fault, std::string_view path,
                   const ReadProblem& problem)
{
    Fail(store, fault, StoreFaultKind::Damaged, FsStatus::Ok, FsRoot::Store, path);
    fault.read = problem;
    return false;
}

// ---- paths -----------------------------------------------------------

constexpr std::uint32_t FolderAttribute = 0x10;

bool IsLink(std::uint32_t attributes)
{
    return (attributes & FsReparsePoint) != 0;
}

// "~keshbat-undo-<step>.tmp"
bool IsStagedName(std::string_view name)
{
    if (name.size() <= StagedHead.size() + StagedTail.size() || !StartsWith(name, StagedHead) ||
        Slice(name, name.size() - StagedTail.size(), name.size()) != StagedTail)
        return false;
    for (char c : Slice(name, StagedHead.size(), name.size() - StagedTail.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "<tree>[.part]\<leaf>" in `to`; false when out of memory.
bool StorePath(const UndoStore& store, Bytes& to, bool part, std::string_view leaf)
{
    to.count = 0;
    return Add(to, std::string_view(store.name, HashHexLength)) && (!part || Add(to, ".part")) &&
           (leaf.empty() || (Add(to, "\\") && Add(to, leaf)));
}

// "objects\<first two digits>\<hash>": a folder of every object would
// grow past what a name look-up scans quickly (Wine scans a folder for a
// name that is not there).
bool ObjectPath(const UndoStore& store, Bytes& to, bool part, const ContentHash& hash)
{
    char hex[HashHexLength];
    HashToHex(hash, hex);
    return StorePath(store, to, part, "objects\\") && Add(to, std::string_view(hex, 2)) &&
           Add(to, "\\") && Add(to, std::string_view(hex, HashHexLength));
}

std::string_view ParentOf(std::string_view path)
{
    const std::size_t cut = path.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : Slice(path, 0, cut);
}

bool Join(Bytes& to, std::string_view folder, std::string_view name)
{
    to.count = 0;
    return Add(to, folder) && (folder.empty() || Add(to, "\\")) && Add(to, name);
}

// ---- whole files -----------------------------------------------------

FsStatus ReadWhole(const TreeFs& fs, FsRoot root, std::string_view path, Bytes& to, char* block)
{
    to.count = 0;
    FsFile file;
    FsStatus status = fs.openRead(fs.context, root, path, &file);
    if (status != FsStatus::Ok)
        return status;
    for (;;) {
        std::size_t got = 0;
        status = fs.read(fs.context, file, block, CopyBlock, &got);
        if (status != FsStatus::Ok || got == 0)
            break;
        if (!to.Append(block, got)) {
            status = FsStatus::Failed;
            break;
        }
    }
    fs.closeRead(fs.context, file);
    return status;
}

// Writes `bytes` to "<path>.part", flushed unless `flush` is false, and
// renames it to `path` through the open file. With `keepOpen`, the file
// stays open there for more (a journal's done lines); else it is closed.
bool WriteWhole(UndoStore& store, std::string_view path, std::string_view bytes, bool flush,
                StoreFault& fault, FsFile* keepOpen = nullptr)
{
    const TreeFs& fs = *store.fs;
    Bytes& part = store.memory->path2;
    part.count = 0;
    if (!Add(part, path) || !Add(part, ".part"))
        return NoMemory(store, fault);
    FsFile file;
    FsStatus status = fs.create(fs.context, FsRoot::Store, View(part), &file);
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(part));
    status = fs.write(fs.context, file, bytes.data(), bytes.size());
    if (status == FsStatus::Ok && flush)
        status = fs.flush(fs.context, file);
    if (status == FsStatus::Ok)
        status = fs.renameOpen(fs.context, file, FsRoot::Store, path);
    // The new name itself must outlive a power cut, where the system
    // does not keep names durable by itself (Linux: the folder's fsync).
    // Not in a store being made: the rename that makes it whole is
    // flushed, and a journalled file system puts the names made in it on
    // the disk before that one.
    const bool making = Slice(path, HashHexLength, HashHexLength + 6) == ".part\\";
    if (status == FsStatus::Ok && flush && !making)
        status = fs.flushFolder(fs.context, FsRoot::Store, ParentOf(path));
    if (status == FsStatus::Ok && keepOpen) {
        *keepOpen = file;
        return true;
    }
    const FsStatus closed = fs.closeWrite(fs.context, file, false);
    if (status == FsStatus::Ok)
        status = closed;
    if (status != FsStatus::Ok) {
        fs.removeFile(fs.context, FsRoot::Store, View(part));
        return FsFail(store, fault, status, FsRoot::Store, path);
    }
    return true;
}

bool Exists(UndoStore& store, FsRoot root, std::string_view path, bool& there, StoreFault& fault)
{
    FsFile file;
    const FsStatus status = store.fs->openRead(store.fs->context, root, path, &file);
    there = status == FsStatus::Ok;
    if (there)
        store.fs->closeRead(store.fs->context, file);
    return there || status == FsStatus::NotFound || FsFail(store, fault, status, root, path);
}

// ---- copies ----------------------------------------------------------

struct Copied {
    ContentHash hash;
    std::uint64_t size;
};

struct Progress {
    const StoreProgress* callback;
    std::uint64_t done;
    std::uint64_t total;
};

// What a copy's target gets before it is closed: its time and attributes.
struct Stamp {
    std::uint64_t time;
    std::uint32_t attributes;
};

// Where a copy goes once whole: `to`, or the object named by its hash.
struct Placing {
    std::string_view to;
    bool object;
    bool part;
};

// Renames an open copy to `to`; for an object, makes its folder when it
// is the first one there.
FsStatus Place(const TreeFs& fs, FsFile open, FsRoot root, std::string_view to, bool object)
{
    for (int tries = 0;; ++tries) {
        FsStatus status = fs.renameOpen(fs.context, open, root, to);
        if (status != FsStatus::NotFound || !object || tries)
            return status;
        status = fs.makeFolder(fs.context, root, ParentOf(to));
        if (status != FsStatus::Ok && status != FsStatus::Exists)
            return status;
    }
}

// Hashes the file at `path`, read into `block` (CopyBlock bytes).
FsStatus HashFile(const TreeFs& fs, FsRoot root, std::string_view path, char* block, Copied& copied)
{
    FsFile in;
    FsStatus status = fs.openRead(fs.context, root, path, &in);
    if (status != FsStatus::Ok)
        return status;
    ContentHasher hasher;
    StartHash(hasher);
    copied.size = 0;
    for (;;) {
        std::size_t got = 0;
        status = fs.read(fs.context, in, block, CopyBlock, &got);
        if (status != FsStatus::Ok || got == 0)
            break;
        AddToHash(hasher, block, got);
        copied.size += got;
    }
    fs.closeRead(fs.context, in);
    copied.hash = FinishHash(hasher);
    return status;
}

// Copies `from` to `to` (created or replaced) hashing on the way. Not
// flushed: see docs/undo-store.md.
// With `wanted`, a copy whose bytes do not match is removed and fails
// with DamagedVersions. Once whole, the copy gets `stamp` and is renamed
// as `place` says, through the open file where the layer can.
bool Copy(UndoStore& store, FsRoot fromRoot, std::string_view from, FsRoot toRoot,
          std::string_view to, Copied& copied, Progress* progress, StoreFault& fault,
          const Stamp* stamp = nullptr, const Copied* wanted = nullptr,
          const Placing* place = nullptr, FsFile* keepOpen = nullptr)
{
    const TreeFs& fs = *store.fs;
    FsFile in, out;
    FsStatus status = fs.openRead(fs.context, fromRoot, from, &in);
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, fromRoot, from);
    status = fs.create(fs.context, toRoot, to, &out);
    if (status != FsStatus::Ok) {
        fs.closeRead(fs.context, in);
        return FsFail(store, fault, status, toRoot, to);
    }
    // A version put back is renamed over its target later: its room set
    // aside now, so that the rename does not have to write it out first.
    // Set aside or not, the copy is the same.
    if (wanted && fs.reserve)
        fs.reserve(fs.context, out, wanted->size);
    ContentHasher hasher;
    StartHash(hasher);
    copied.size = 0;
    bool ok = true, cancelled = false;
    FsRoot badRoot = fromRoot;
    std::string_view badPath = from;
    for (;;) {
        std::size_t got = 0;
        status = fs.read(fs.context, in, store.memory->block, CopyBlock, &got);
        if (status != FsStatus::Ok || got == 0)
            break;
        AddToHash(hasher, store.memory->block, got);
        copied.size += got;
        if ((status = fs.write(fs.context, out, store.memory->block, got)) != FsStatus::Ok) {
            badRoot = toRoot;
            badPath = to;
            break;
        }
        if (progress && progress->callback) {
            progress->done += got;
            if (!progress->callback->progress(progress->done, progress->total,
                                              progress->callback->context)) {
                cancelled = true;
                break;
            }
        }
    }
    ok = status == FsStatus::Ok && !cancelled;
    fs.closeRead(fs.context, in);
    copied.hash = FinishHash(hasher);
    const bool damaged = ok && wanted && (copied.hash != wanted->hash || copied.size != wanted->size);
    Bytes target{};
    bool good = ok && !damaged;
    if (good) {
        badRoot = toRoot;
        badPath = to;
    }
    if (good && place &&
        !(place->object ? ObjectPath(store, target, place->part, copied.hash) : Add(target, place->to))) {
        good = false; // out of memory for a name, which cannot fail otherwise
        status = FsStatus::Failed;
    }
    if (good && stamp)
        good = (status = fs.stamp(fs.context, out, stamp->time, stamp->attributes)) == FsStatus::Ok;
    if (good && place && (status = Place(fs, out, toRoot, View(target), place->object)) != FsStatus::Ok) {
        good = false;
        badPath = View(target);
    }
    if (good && keepOpen) {
        *keepOpen = out; // closed by the caller, once renamed into place
        target.Free();
        return ok;
    }
    const FsStatus closed = fs.closeWrite(fs.context, out, false);
    if (good && closed != FsStatus::Ok) {
        good = false;
        status = closed;
    }
    if (!good) {
        ok = ok && damaged;
        fs.removeFile(fs.context, toRoot, to);
    }
    if (cancelled)
        ok = Fail(store, fault, StoreFaultKind::Cancelled);
    else if (!ok)
        FsFail(store, fault, status, badRoot, badPath);
    else if (damaged)
        ok = Fail(store, fault, StoreFaultKind::DamagedVersions);
    target.Free();
    return ok;
}

// Stores the version of a tree file in "<tree>[.part]\objects": copied
// beside its name and renamed into place (an object already there has
// the same bytes, and is replaced by them).
bool StoreVersion(UndoStore& store, bool part, std::string_view path, Copied& copied,
                  Progress* progress, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!StorePath(store, m.path2, part, "incoming.part"))
        return NoMemory(store, fault);
    const Placing place{ {}, true, part };
    return Copy(store, FsRoot::Tree, path, FsRoot::Store, View(m.path2), copied, progress, fault,
                nullptr, nullptr, &place);
}

// ---- looks -----------------------------------------------------------

struct Walker {
    UndoMemory* m;
    std::size_t folder; // the entry being listed, or SIZE_MAX for the root
    bool full;
};

bool WalkEntry(const FsEntry& entry, void* context)
{
    Walker& w = *static_cast<Walker*>(context);
    UndoMemory& m = *w.m;
    const bool link = IsLink(entry.attributes);
    const bool folder = entry.isFolder && !link;
    const std::size_t at = m.names.count;
    if (w.folder != static_cast<std::size_t>(-1)) {
        const PathRef parent = m.refs.items[w.folder];
        if (!m.names.Reserve(at + parent.length + 1))
            return w.full = false;
        std::memcpy(m.names.items + at, m.names.items + parent.at, parent.length);
        m.names.count += parent.length;
        m.names.Push('\\');
    }
    if (!folder && IsStagedName(entry.name)) {
        // An undo's staged copy, left by one that stopped before its
        // journal: no look is taken while an undo is under way, so it is
        // an orphan, kept by name to be removed.
        if (!Add(m.names, entry.name) || !m.orphanRefs.Push(PathRef{ at, m.names.count - at }))
            return w.full = false;
        return true;
    }
    if (!folder && IsOwnFile(entry.name)) {
        m.names.count = at;
        return true;
    }
    // A link is a name: recorded with what it says of itself, never
    // entered or read, so that nothing behind it is taken for the tree's.
    SnapshotEntry e{};
    e.isFolder = folder;
    e.size = folder || link ? 0 : entry.size;
    e.time = entry.time;
    e.attributes = entry.attributes;
    e.identity = entry.identity;
    m.sparseFiles += entry.sparse && !folder && !link;
    if (!Add(m.names, entry.name) || !m.refs.Push(PathRef{ at, m.names.count - at }) ||
        !m.look.Push(e))
        return w.full = false;
    return true;
}

void SkipEntry(std::string_view rawName, void* context)
{
    Walker& w = *static_cast<Walker*>(context);
    UndoMemory& m = *w.m;
    const std::size_t at = m.leftOutText.count;
    bool ok = true;
    if (w.folder != static_cast<std::size_t>(-1)) {
        const PathRef parent = m.refs.items[w.folder];
        ok = m.leftOutText.Append(m.names.items + parent.at, parent.length) && m.leftOutText.Push('\\');
    }
    ok = ok && Add(m.leftOutText, rawName) && m.leftOutRefs.Push(PathRef{ at, m.leftOutText.count - at });
    if (!ok)
        w.full = false;
}

// Sorts go through the C library's qsort: one copy of the code for every
// kind of list, where std::sort would put one in the exe per kind.
template <class T, int (*Compare)(const T&, const T&)>
int CompareItems(const void* a, const void* b)
{
    return Compare(*static_cast<const T*>(a), *static_cast<const T*>(b));
}

template <class T, int (*Compare)(const T&, const T&)>
void Sort(List<T>& list)
{
    if (list.count > 1)
        std::qsort(list.items, list.count, sizeof(T), CompareItems<T, Compare>);
}

int Order(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

int ByPath(const SnapshotEntry& a, const SnapshotEntry& b)
{
    return Order(a.path, b.path);
}

// Every file and folder of the tree, sorted, into m.look: the root, then
// each folder as the list reaches it.
bool WalkTree(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.names.count = m.refs.count = m.look.count = 0;
    m.orphanRefs.count = m.leftOutRefs.count = m.leftOutText.count = m.leftOut.count = 0;
    m.sparseFiles = 0;
    Walker w{ &m, static_cast<std::size_t>(-1), true };
    const FsListVisitor visitor{ WalkEntry, &w, SkipEntry };
    for (std::size_t next = 0, listed = 0;; ++listed) {
        m.path.count = 0;
        if (listed) {
            while (next < m.look.count && !m.look.items[next].isFolder)
                ++next;
            if (next == m.look.count)
                break;
            w.folder = next++;
            // A copy: the names move as the listing adds to them.
            const PathRef folder = m.refs.items[w.folder];
            if (!m.path.Append(m.names.items + folder.at, folder.length))
                return NoMemory(store, fault);
        }
        const FsStatus status = store.fs->list(store.fs->context, FsRoot::Tree, View(m.path), visitor);
        if (!w.full)
            return NoMemory(store, fault);
        if (status != FsStatus::Ok)
            return FsFail(store, fault, status, FsRoot::Tree, View(m.path));
    }
    for (std::size_t i = 0; i < m.look.count; ++i)
        m.look.items[i].path = std::string_view(m.names.items + m.refs.items[i].at, m.refs.items[i].length);
    Sort<SnapshotEntry, ByPath>(m.look);
    for (std::size_t i = 0; i < m.leftOutRefs.count; ++i)
        if (!m.leftOut.Push(std::string_view(m.leftOutText.items + m.leftOutRefs.items[i].at,
                                             m.leftOutRefs.items[i].length)))
            return NoMemory(store, fault);
    return true;
}

// Removes the staged copies the walk found, which an undo that stopped
// before its journal left; one that cannot be removed stays unseen.
void RemoveOrphans(UndoStore& store)
{
    UndoMemory& m = *store.memory;
    for (std::size_t i = 0; i < m.orphanRefs.count; ++i)
        store.fs->removeFile(store.fs->context, FsRoot::Tree,
                             std::string_view(m.names.items + m.orphanRefs.items[i].at,
                                              m.orphanRefs.items[i].length));
    m.orphanRefs.count = 0;
}

// Whether a look records a run: a run's changes are what it finds against
// the last look, so that look must be read whole. Any other look (before a
// run, before and after an undo) only saves reading the tree with it.
enum class LookFor { Record, Other };

bool ReadLastLook(UndoStore& store, LookFor purpose, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!StorePath(store, m.path, false, "snapshot"))
        return NoMemory(store, fault);
    const FsStatus status = ReadWhole(*store.fs, FsRoot::Store, View(m.path), m.lastText, m.block);
    if (status == FsStatus::NotFound)
        return Fail(store, fault, StoreFaultKind::NoStore);
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(m.path));
    std::size_t count = 0;
    ReadProblem problem;
    if (!ReadSnapshot(View(m.lastText), nullptr, 0, count, problem)) {
        if (purpose == LookFor::Record || problem.what == OtherFormat)
            return DamagedRecord(store, fault, View(m.path), problem);
        // Damaged (cut short by a power cut): taken as none, so this look
        // hashes the whole tree and writes the snapshot anew.
        m.lastText.count = 0;
        m.last.count = 0;
        return true;
    }
    if (!m.last.Reserve(count))
        return NoMemory(store, fault);
    ReadSnapshot(View(m.lastText), m.last.items, count, count, problem);
    m.last.count = count;
    return true;
}

void CollectChange(ChangeKind kind, const SnapshotEntry* before, SnapshotEntry* after, void* context)
{
    auto& m = *static_cast<UndoMemory*>(context);
    // Room was reserved for every entry of both looks, which bounds the changes.
    m.changes.items[m.changes.count++] = Change{ kind, before, after };
}

// In a list sorted by `key`, the item whose key is `wanted`, or null.
template <class T, class K>
const T* Find(const List<T>& list, const K& wanted, int (*compare)(const K&, const K&),
              K (*key)(const T&))
{
    std::size_t low = 0, high = list.count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const int order = compare(key(list.items[mid]), wanted);
        if (order == 0)
            return &list.items[mid];
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

int PathOrder(const std::string_view& a, const std::string_view& b)
{
    return Order(a, b);
}

std::string_view KnownPath(const Known& known)
{
    return known.path;
}

const Known* FindKnown(const List<Known>& known, std::string_view path)
{
    return Find(known, path, PathOrder, KnownPath);
}

// A look: the tree against the last one, the versions of what changed
// stored (a file of unchanged size whose bytes turn out the same is only
// hashed), into m.look and m.changes. Writes nothing but objects.
bool Look(UndoStore& store, LookFor purpose, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!ReadLastLook(store, purpose, fault) || !WalkTree(store, fault))
        return false;
    RemoveOrphans(store);
    if (store.fs->volumeFromRecords) {
        std::size_t i = 0;
        for (std::size_t j = 0; j < m.look.count; ++j) {
            while (i < m.last.count && m.last.items[i].path < m.look.items[j].path)
                ++i;
            if (i < m.last.count && m.last.items[i].path == m.look.items[j].path)
                m.look.items[j].identity.volume = m.last.items[i].identity.volume;
        }
    }
    m.changes.count = 0;
    if (!m.changes.Reserve(m.last.count + m.look.count))
        return NoMemory(store, fault);
    CompareSnapshots(m.last.items, m.last.count, m.look.items, m.look.count,
                     SnapshotCompareVisitor{ CollectChange, &m });
    for (std::size_t i = 0; i < m.changes.count; ++i) {
        Change& c = m.changes.items[i];
        if (!c.after || c.after->isFolder)
            continue;
        Copied copied{};
        if (IsLink(c.after->attributes))
            continue; // a name only: no bytes of its own are kept
        const Known* known = FindKnown(m.known, c.after->path);
        if (known && known->size == c.after->size) {
            c.after->hash = known->hash;
            continue;
        }
        if (c.kind == ChangeKind::Changed && c.before->size == c.after->size) {
            const FsStatus status = HashFile(*store.fs, FsRoot::Tree, c.after->path, m.block, copied);
            if (status != FsStatus::Ok)
                return FsFail(store, fault, status, FsRoot::Tree, c.after->path);
            // The same bytes as before (a touch, an attrib), or as a
            // version stored already (a file put back by hand): no copy.
            bool there = copied.hash == c.before->hash;
            if (!there && !ObjectPath(store, m.path, false, copied.hash))
                return NoMemory(store, fault);
            if (!there && !Exists(store, FsRoot::Store, View(m.path), there, fault))
                return false;
            if (there) {
                c.after->hash = copied.hash;
                continue;
            }
        }
        if (!StoreVersion(store, false, c.after->path, copied, nullptr, fault))
            return false;
        c.after->hash = copied.hash;
    }
    return true;
}

bool WriteLook(UndoStore& store, bool part, bool flush, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!WriteSnapshot(WriterTo(m.out), m.look.items, m.look.count) ||
        !StorePath(store, m.path, part, "snapshot"))
        return NoMemory(store, fault);
    // A look that found the tree as the last one left it writes nothing
    // (m.lastText is the snapshot that look read).
    if (!part && View(m.out) == View(m.lastText))
        return true;
    return WriteWhole(store, View(m.path), View(m.out), flush, fault);
}

// ---- removing a store being made -------------------------------------

enum class EntryKind : char { File, Folder, FolderLink };

EntryKind KindOf(const FsEntry& entry)
{
    if (!entry.isFolder)
        return EntryKind::File;
    return (entry.attributes & FsReparsePoint) ? EntryKind::FolderLink : EntryKind::Folder;
}

struct FolderNames {
    Bytes* names;
    List<PathRef>* entries;
    List<EntryKind>* kinds;
    bool full;
};

bool NameEntry(const FsEntry& entry, void* context)
{
    auto& f = *static_cast<FolderNames*>(context);
    const std::size_t at = f.names->count;
    const EntryKind kind = KindOf(entry);
    if (!Add(*f.names, entry.name) || !f.entries->Push(PathRef{ at, entry.name.size() }) ||
        !f.kinds->Push(kind))
        return f.full = false;
    return true;
}

// Removes `folder` of the store root and what it holds, as much as can be:
// a name that cannot be removed (held, say) does not keep the others. Ok
// when all is gone; else the first failure.
FsStatus RemoveStoreFolder(const TreeFs& fs, std::string_view folder)
{
    Bytes names{}, child{};
    List<PathRef> entries{};
    List<EntryKind> kinds{};
    FolderNames f{ &names, &entries, &kinds, true };
    FsStatus first = fs.list(fs.context, FsRoot::Store, folder, FsListVisitor{ NameEntry, &f, nullptr });
    if (first == FsStatus::NotFound)
        return FsStatus::Ok;
    if (first == FsStatus::Ok && !f.full)
        first = FsStatus::Failed;
    for (std::size_t i = 0; i < entries.count; ++i) {
        FsStatus status = FsStatus::Failed;
        if (Join(child, folder, std::string_view(names.items + entries.items[i].at, entries.items[i].length)))
            status = kinds.items[i] == EntryKind::Folder ? RemoveStoreFolder(fs, View(child))
                     : kinds.items[i] == EntryKind::File ? fs.removeFile(fs.context, FsRoot::Store, View(child))
                                                         : fs.removeFolder(fs.context, FsRoot::Store, View(child));
        if (first == FsStatus::Ok && status != FsStatus::Ok && status != FsStatus::NotFound)
            first = status;
    }
    const FsStatus status = fs.removeFolder(fs.context, FsRoot::Store, folder);
    if (first == FsStatus::Ok && status != FsStatus::Ok && status != FsStatus::NotFound)
        first = status;
    names.Free();
    child.Free();
    entries.Free();
    kinds.Free();
    return first;
}

struct Sought {
    std::string_view name;
    bool found;
    EntryKind kind;
};

bool FindEntry(const FsEntry& entry, void* context)
{
    auto& s = *static_cast<Sought*>(context);
    if (entry.name != s.name)
        return true;
    s.found = true;
    s.kind = KindOf(entry);
    return false;
}

// Removes `name`, a store being made, from the store root: what it holds
// as RemoveStoreFolder does, or, where the name is itself a link, the link.
FsStatus RemovePartFolder(const TreeFs& fs, std::string_view name)
{
    Sought sought{ name, false, EntryKind::File };
    const FsStatus listed = fs.list(fs.context, FsRoot::Store, {}, FsListVisitor{ FindEntry, &sought, nullptr });
    if (listed == FsStatus::NotFound || (listed == FsStatus::Ok && !sought.found))
        return FsStatus::Ok;
    if (listed != FsStatus::Ok && listed != FsStatus::Stopped)
        return listed;
    switch (sought.kind) {
    case EntryKind::File:
        return fs.removeFile(fs.context, FsRoot::Store, name);
    case EntryKind::FolderLink:
        return fs.removeFolder(fs.context, FsRoot::Store, name);
    case EntryKind::Folder:
        break;
    }
    return RemoveStoreFolder(fs, name);
}

bool RemovePart(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!StorePath(store, m.path, true, {}))
        return NoMemory(store, fault);
    const FsStatus status = RemovePartFolder(*store.fs, View(m.path));
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Store, View(m.path));
}

// "keshbat-tree 1" and the tree's path, for people reading the store.
bool WriteTreeFile(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!WriteTreeRecord(WriterTo(m.out), m.treePath, m.treeLength) ||
        !StorePath(store, m.path, true, "tree"))
        return NoMemory(store, fault);
    return WriteWhole(store, View(m.path), View(m.out), true, fault);
}

// ---- history ---------------------------------------------------------

std::string_view HistoryPath(UndoStore& store)
{
    StorePath(store, store.memory->path, false, "history");
    return View(store.memory->path);
}

// Whether the record from `offset` to `end` is the one before it again,
// byte for byte but for the undone flag.
bool RepeatsRunBefore(const UndoMemory& m, std::size_t offset, std::size_t end)
{
    const std::size_t before = m.runs.items[m.runs.count - 1].record.offset;
    if (m.runEnds.items[m.runEnds.count - 1] != offset || end - offset != offset - before)
        return false;
    for (std::size_t i = 0; i < end - offset; ++i)
        if (i != UndoneFlagOffset && m.history.items[before + i] != m.history.items[offset + i])
            return false;
    return true;
}

// Reads the history into m.runs (oldest first) and m.runFiles. A missing
// history is none. Damage: the runs before it, and `problem`.
bool ReadRuns(UndoStore& store, bool& damaged, ReadProblem& problem, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.runs.count = m.runFiles.count = m.runEnds.count = 0;
    m.wholeEnd = 0;
    damaged = false;
    if (!StorePath(store, m.path, false, "history"))
        return NoMemory(store, fault);
    const FsStatus status = ReadWhole(*store.fs, FsRoot::Store, View(m.path), m.history, m.block);
    if (status == FsStatus::NotFound) {
        m.history.count = 0;
        return true;
    }
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(m.path));
    HistoryReader reader;
    reader.lines.text = View(m.history);
    StoredRun run{};
    for (;;) {
        const ReadStatus read = NextRun(reader, run.record, problem);
        if (read == ReadStatus::Damaged)
            damaged = true;
        if (read != ReadStatus::Record)
            break;
        const std::size_t end = reader.lines.position;
        if (m.runs.count && RepeatsRunBefore(m, run.record.offset, end)) {
            // The same record twice (a block copied again by hand or by a
            // tool): undone twice, it would put back what is not there.
            damaged = true;
            problem = ReadProblem{ run.record.line, run.record.offset, "a run repeats the one before it" };
            break;
        }
        const std::size_t first = m.runFiles.count;
        if (!m.runFiles.Reserve(first + run.record.files.count))
            return NoMemory(store, fault);
        run.fileCount = TakeRunFiles(run.record.files, m.runFiles.items + first, run.record.files.count);
        m.runFiles.count += run.fileCount;
        run.files = reinterpret_cast<const RunFile*>(first); // fixed below, once the files stay put
        if (!m.runs.Push(run) || !m.runEnds.Push(end))
            return NoMemory(store, fault);
        m.wholeEnd = end;
    }
    if (!m.runs.count && damaged && problem.line > 1) {
        // The header is whole: what is kept starts after it.
        const std::string_view text = View(m.history);
        m.wholeEnd = text.find('\n') + 1;
    }
    if (!damaged)
        m.wholeEnd = m.history.count;
    for (std::size_t i = 0; i < m.runs.count; ++i)
        m.runs.items[i].files = m.runFiles.items + reinterpret_cast<std::size_t>(m.runs.items[i].files);
    return true;
}

// Mends a damaged history to its whole runs, the rest kept beside it
// (appended to "history.damaged"), after ReadRuns found the damage. A
// history of another version is never written: refused.
bool MendHistory(UndoStore& store, const ReadProblem& problem, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (problem.what == OtherFormat)
        return DamagedRecord(store, fault, HistoryPath(store), problem);
    Bytes kept{};
    bool ok = StorePath(store, m.repairPath, false, "history.damaged") || NoMemory(store, fault);
    FsStatus status = ok ? ReadWhole(*store.fs, FsRoot::Store, View(m.repairPath), kept, m.block) : FsStatus::Ok;
    if (status == FsStatus::NotFound)
        kept.count = 0;
    else if (ok && status != FsStatus::Ok)
        ok = FsFail(store, fault, status, FsRoot::Store, View(m.repairPath));
    ok = ok && (kept.Append(m.history.items + m.wholeEnd, m.history.count - m.wholeEnd) || NoMemory(store, fault));
    ok = ok && WriteWhole(store, View(m.repairPath), View(kept), true, fault);
    kept.Free();
    // The whole runs, or a new header where even that was damaged.
    m.out.count = 0;
    ok = ok && ((m.wholeEnd ? m.out.Append(m.history.items, m.wholeEnd) : WriteHistoryHeader(WriterTo(m.out))) ||
                NoMemory(store, fault));
    ok = ok && WriteWhole(store, HistoryPath(store), View(m.out), true, fault);
    if (!ok)
        return false;
    m.repair = HistoryRepair{ true, m.runs.count, problem, View(m.repairPath) };
    return true;
}

// Reads the history for a call that writes the store: damage is mended
// first, so that nothing is recorded after a damaged line.
bool ReadRunsForWrite(UndoStore& store, StoreFault& fault)
{
    bool damaged = false;
    ReadProblem problem{};
    if (!ReadRuns(store, damaged, problem, fault))
        return false;
    if (!damaged)
        return true;
    return MendHistory(store, problem, fault) && ReadRuns(store, damaged, problem, fault) &&
           (!damaged || DamagedRecord(store, fault, HistoryPath(store), problem));
}

// ---- undo ------------------------------------------------------------

bool JournalPath(UndoStore& store, Bytes& to)
{
    return StorePath(store, to, false, "journal");
}

// Writes the journal whole, open for the steps' done lines, and marks the
// run at `runOffset` undone, flushed. The mark comes before the first
// step, while little waits to be written: from then on the journal
// finishes the undo whatever happens, so the run is as good as undone,
// and nothing needs a flush after the steps (where one would wait for
// every byte they wrote).
bool BeginUndo(UndoStore& store, std::string_view journalText, std::uint64_t runOffset,
               FsFile& journal, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    Bytes& name = store.memory->path;
    if (!JournalPath(store, name))
        return NoMemory(store, fault);
    if (!WriteWhole(store, View(name), journalText, true, fault, &journal))
        return false;
    const std::string_view history = HistoryPath(store);
    const FsStatus status =
        fs.writeAt(fs.context, FsRoot::Store, history, runOffset + UndoneFlagOffset, "1", 1, true);
    if (status == FsStatus::Ok)
        return true;
    fs.closeWrite(fs.context, journal, false);
    return FsFail(store, fault, status, FsRoot::Store, history);
}

bool CheckNoJournal(UndoStore& store, StoreFault& fault)
{
    bool there = false;
    if (!JournalPath(store, store.memory->path2))
        return NoMemory(store, fault);
    if (!Exists(store, FsRoot::Store, View(store.memory->path2), there, fault))
        return false;
    return !there || Fail(store, fault, StoreFaultKind::Interrupted);
}

// What the tree holds once `files` (a run's) are undone, from what it
// holds before (`from`, sorted), into `to`. Only paths, kinds and hashes
// matter to the conflicts this feeds.
bool ApplyUndo(const List<SnapshotEntry>& from, const RunFile* files, std::size_t count,
               List<SnapshotEntry>& to)
{
    to.count = 0;
    std::size_t i = 0, j = 0;
    while (i < from.count || j < count) {
        if (j == count || (i < from.count && from.items[i].path < files[j].path)) {
            if (!to.Push(from.items[i++]))
                return false;
            continue;
        }
        const std::string_view path = files[j].path;
        while (i < from.count && from.items[i].path == path)
            ++i; // what the run left, or someone put, there now
        for (; j < count && files[j].path == path; ++j) {
            const RunFile& f = files[j];
            if (f.change == ChangeKind::Added)
                continue;
            SnapshotEntry e{};
            e.path = f.path;
            e.isFolder = f.isFolder;
            e.size = f.before.size;
            e.attributes = f.before.attributes;
            e.hash = f.before.hash;
            if (!to.Push(e))
                return false;
        }
    }
    return true;
}

struct ConflictSink {
    UndoMemory* m;
    const StoredRun* run;
    bool full;
};

void CollectConflict(ConflictKind kind, const RunFile& file, const SnapshotEntry*, void* context)
{
    auto& s = *static_cast<ConflictSink*>(context);
    if (!s.m->conflicts.Push(UndoConflict{ kind, s.run, &file }))
        s.full = false;
}

bool PutsBackBytes(const RunFile& f)
{
    return !f.isFolder && f.change != ChangeKind::Added;
}

int HashOrder(const ContentHash& a, const ContentHash& b)
{
    if (a.high != b.high)
        return a.high < b.high ? -1 : 1;
    return a.low == b.low ? 0 : a.low < b.low ? -1 : 1;
}

ContentHash Itself(const ContentHash& hash)
{
    return hash;
}

int RunFileOrder(const RunFile* const& a, const RunFile* const& b)
{
    return Order(a->path, b->path);
}

std::string_view EntryPath(const SnapshotEntry& entry)
{
    return entry.path;
}

const SnapshotEntry* EntryAt(const List<SnapshotEntry>& entries, std::string_view path)
{
    return Find(entries, path, PathOrder, EntryPath);
}

bool MadeByStep(const RunFile* steps, std::size_t count, std::string_view path);

bool Block(UndoMemory& m, BlockReason reason, const RunFile& file, std::string_view where)
{
    return m.blocked.Push(BlockedStep{ reason, &file, where });
}

// The steps of `run` that could not be done on the tree as `state` holds
// it, found before anything changes, so that an undo is never stuck half
// done: a folder on the way that is gone (or renamed, even by case), a
// file, or a link (nothing is ever written through one); a link to make
// again, which KeshBat does not do. Removing what is not there any more
// is no block: it is removed already.
bool FindBlocks(UndoMemory& m, const List<SnapshotEntry>& state, const StoredRun& run)
{
    for (std::size_t i = 0; i < run.fileCount; ++i) {
        const RunFile& f = run.files[i];
        const UndoStep step = StepFor(f);
        const bool removal = step == UndoStep::RemoveFile || step == UndoStep::RemoveFolder;
        if (!removal && f.change != ChangeKind::Added && IsLink(f.before.attributes)) {
            if (!Block(m, BlockReason::LinkToMake, f, f.path))
                return false;
            continue;
        }
        const SnapshotEntry* now = EntryAt(state, f.path);
        if (now && IsLink(now->attributes) &&
            (step == UndoStep::MakeFolder || step == UndoStep::PutBackAttributes ||
             (step == UndoStep::PutBackFile && (now->attributes & FolderAttribute)))) {
            if (!Block(m, BlockReason::LinkOnPath, f, f.path))
                return false;
            continue;
        }
        for (std::size_t cut = f.path.find('\\'); cut != std::string_view::npos;
             cut = f.path.find('\\', cut + 1)) {
            const std::string_view folder = Slice(f.path, 0, cut);
            if (MadeByStep(run.files, run.fileCount, folder))
                continue;
            const SnapshotEntry* above = EntryAt(state, folder);
            bool ok = true;
            if (above && IsLink(above->attributes))
                ok = Block(m, BlockReason::LinkOnPath, f, folder);
            else if (!removal && !above)
                ok = Block(m, BlockReason::FolderGone, f, folder);
            else if (!removal && !above->isFolder)
                ok = Block(m, BlockReason::NotAFolder, f, folder);
            else if (above && above->isFolder)
                continue;
            if (!ok)
                return false;
            break;
        }
    }
    return true;
}

// The stored versions the plan needs, each hashed again once; the files
// whose version is missing or fails go to m.damaged.
bool CheckVersions(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.hashes.count = m.damaged.count = 0;
    for (std::size_t r = 0; r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        for (std::size_t i = 0; i < run.fileCount; ++i)
            if (PutsBackBytes(run.files[i]) && !m.hashes.Push(run.files[i].before.hash))
                return NoMemory(store, fault);
    }
    Sort<ContentHash, HashOrder>(m.hashes);
    List<ContentHash> bad{};
    bool ok = true;
    for (std::size_t i = 0; ok && i < m.hashes.count; ++i) {
        const ContentHash& hash = m.hashes.items[i];
        if (i && m.hashes.items[i - 1] == hash)
            continue;
        Copied copied{};
        if (!ObjectPath(store, m.path, false, hash))
            ok = false;
        else if (HashFile(*store.fs, FsRoot::Store, View(m.path), m.block, copied) != FsStatus::Ok ||
                 copied.hash != hash)
            ok = bad.Push(hash);
    }
    for (std::size_t r = 0; ok && r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        for (std::size_t i = 0; ok && i < run.fileCount; ++i)
            if (PutsBackBytes(run.files[i]) &&
                Find(bad, run.files[i].before.hash, HashOrder, Itself))
                ok = m.damaged.Push(&run.files[i]);
    }
    bad.Free();
    return ok || NoMemory(store, fault);
}

// The tree files the plan replaces or removes that another program holds.
bool CheckHeld(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    List<const RunFile*> touched{};
    bool ok = true;
    for (std::size_t r = 0; ok && r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        for (std::size_t i = 0; ok && i < run.fileCount; ++i)
            if (!run.files[i].isFolder)
                ok = touched.Push(&run.files[i]);
    }
    Sort<const RunFile*, RunFileOrder>(touched);
    m.held.count = 0;
    for (std::size_t i = 0; ok && i < touched.count; ++i) {
        if (i && touched.items[i - 1]->path == touched.items[i]->path)
            continue;
        const FsStatus status = store.fs->canReplace(store.fs->context, FsRoot::Tree, touched.items[i]->path);
        if (status == FsStatus::Held)
            ok = m.held.Push(touched.items[i]);
        else if (status == FsStatus::Link)
            ok = Block(m, BlockReason::LinkOnPath, *touched.items[i], touched.items[i]->path);
        else if (status != FsStatus::Ok && status != FsStatus::NotFound) {
            FsFail(store, fault, status, FsRoot::Tree, touched.items[i]->path);
            touched.Free();
            return false;
        }
    }
    touched.Free();
    return ok || NoMemory(store, fault);
}

// Whether `path` is a folder that one of `steps` makes.
bool MadeByStep(const RunFile* steps, std::size_t count, std::string_view path)
{
    for (std::size_t i = 0; i < count; ++i)
        if (StepFor(steps[i]) == UndoStep::MakeFolder && steps[i].path == path)
            return true;
    return false;
}

// Where the version step `i` puts back waits to be renamed into place,
// "~keshbat-undo-<i>.tmp": beside its target, or in the deepest folder
// above it that the undo does not make (one it makes is not there yet
// while the versions are copied). The same name whenever it is asked for,
// so that finishing an undo finds what the undo staged.
bool StagedPath(const RunFile* steps, std::size_t count, std::size_t i, Bytes& to)
{
    std::string_view folder = ParentOf(steps[i].path);
    while (!folder.empty() && MadeByStep(steps, count, folder))
        folder = ParentOf(folder);
    to.count = 0;
    return Add(to, folder) && (folder.empty() || Add(to, "\\")) && Add(to, StagedHead) &&
           PutNumber(ByteSink{ BytesWrite, &to }, i) && Add(to, StagedTail);
}

// Copies the version of step `i` to its staged name, checking its hash
// on the way, with the time and attributes it gets back.
bool StageVersion(UndoStore& store, const RunFile* steps, std::size_t count, std::size_t i,
                  StoreFault& fault)
{
    const RunFile& f = steps[i];
    Bytes object{}, staged{};
    Copied copied{};
    const Stamp stamp{ f.before.time, f.before.attributes & RestoredAttributes };
    const Copied wanted{ f.before.hash, f.before.size };
    const bool named = ObjectPath(store, object, false, f.before.hash) && StagedPath(steps, count, i, staged);
    // Kept open, up to a number no system's limit on open files comes
    // near, so that the step renames it through its handle: under Wine a
    // rename by name looks both names up again.
    UndoMemory& m = *store.memory;
    FsFile* open = i < m.staged.count && i < StagedOpenAtMost ? &m.staged.items[i] : nullptr;
    bool ok = named && Copy(store, FsRoot::Store, View(object), FsRoot::Tree, View(staged), copied,
                            nullptr, fault, &stamp, &wanted, nullptr, open);
    // A version that is not there is as damaged as one that fails its hash.
    if (named && !ok && fault.kind == StoreFaultKind::FileSystem && fault.root == FsRoot::Store &&
        fault.fs == FsStatus::NotFound)
        Fail(store, fault, StoreFaultKind::DamagedVersions);
    object.Free();
    staged.Free();
    return named ? ok : NoMemory(store, fault);
}

// Closes the staged copies still open (a fault stopped the undo).
void CloseStaged(UndoStore& store)
{
    UndoMemory& m = *store.memory;
    for (std::size_t i = 0; i < m.staged.count; ++i)
        if (m.staged.items[i] != nullptr)
            store.fs->closeWrite(store.fs->context, m.staged.items[i], false);
    m.staged.count = 0;
}

void RemoveStaged(UndoStore& store, const RunFile* steps, std::size_t count, std::size_t upTo)
{
    CloseStaged(store);
    Bytes staged{};
    for (std::size_t i = 0; i < upTo; ++i)
        if (StepFor(steps[i]) == UndoStep::PutBackFile && StagedPath(steps, count, i, staged))
            store.fs->removeFile(store.fs->context, FsRoot::Tree, View(staged));
    staged.Free();
}

// Before the journal: every version the steps put back copied beside its
// target and checked against its hash, read once. Nothing in the tree has
// changed yet: a version that fails (all of them are named, in
// m.damaged), a full disk or a folder that may not be written removes
// what was staged and refuses the undo. `files` are the run's, for the
// names of damaged ones.
bool StageVersions(UndoStore& store, const RunFile* steps, std::size_t count,
                   const RunFile* files, const std::size_t* order, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.damaged.count = 0;
    m.staged.count = 0;
    if (!m.staged.Reserve(count))
        return NoMemory(store, fault);
    for (std::size_t i = 0; i < count; ++i)
        m.staged.items[i] = nullptr;
    m.staged.count = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (StepFor(steps[i]) != UndoStep::PutBackFile)
            continue;
        if (StageVersion(store, steps, count, i, fault))
            continue;
        if (fault.kind == StoreFaultKind::DamagedVersions && m.damaged.Push(&files[order[i]]))
            continue;
        if (fault.kind == StoreFaultKind::DamagedVersions)
            NoMemory(store, fault);
        RemoveStaged(store, steps, count, i + 1);
        return false;
    }
    if (!m.damaged.count)
        return true;
    RemoveStaged(store, steps, count, count);
    return Fail(store, fault, StoreFaultKind::DamagedVersions);
}

// One step of an undo; each can be done again with the same result. A
// version is renamed into place from its staged copy; when finishing an
// undo that was cut short, that copy is made again first.
bool DoStep(UndoStore& store, const RunFile* steps, std::size_t count, std::size_t i, bool finishing,
            StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    const RunFile& f = steps[i];
    const std::uint32_t attributes = f.before.attributes & RestoredAttributes;
    FsStatus status = FsStatus::Ok;
    switch (StepFor(f)) {
    case UndoStep::RemoveFile:
        // A link to a folder goes as a folder's name does; a link is never
        // followed by either.
        status = IsLink(f.after.attributes) && (f.after.attributes & FolderAttribute)
                     ? fs.removeFolder(fs.context, FsRoot::Tree, f.path)
                     : fs.removeFile(fs.context, FsRoot::Tree, f.path);
        break;
    case UndoStep::RemoveFolder:
        status = fs.removeFolder(fs.context, FsRoot::Tree, f.path);
        if (status == FsStatus::NotEmpty)
            status = FsStatus::Ok; // what someone else put there stays, and so does the folder
        break;
    case UndoStep::MakeFolder:
        // Its attributes come once everything in it is back: a read-only
        // folder would refuse what goes into it.
        status = fs.makeFolder(fs.context, FsRoot::Tree, f.path);
        if (status == FsStatus::Exists)
            status = FsStatus::Ok;
        break;
    case UndoStep::PutBackAttributes:
        status = fs.setAttributes(fs.context, FsRoot::Tree, f.path, attributes);
        break;
    case UndoStep::PutBackFile: {
        if (!StagedPath(steps, count, i, m.path2))
            return NoMemory(store, fault);
        // Finishing, the staged copy is made again: one a kill left may
        // hold the right bytes but not yet its time and attributes.
        if (finishing) {
            if (!StageVersion(store, steps, count, i, fault)) {
                if (fault.kind == StoreFaultKind::DamagedVersions)
                    return Fail(store, fault, StoreFaultKind::DamagedVersions, FsStatus::Ok, FsRoot::Tree, f.path);
                return false;
            }
            if (!StagedPath(steps, count, i, m.path2))
                return NoMemory(store, fault);
        }
        if (i < m.staged.count && m.staged.items[i] != nullptr) {
            const FsFile open = m.staged.items[i];
            m.staged.items[i] = nullptr;
            status = fs.renameOpen(fs.context, open, FsRoot::Tree, f.path);
            const FsStatus closed = fs.closeWrite(fs.context, open, false);
            if (status == FsStatus::Ok)
                status = closed;
        } else {
            status = fs.rename(fs.context, FsRoot::Tree, View(m.path2), f.path);
        }
        break;
    }
    }
    if (status == FsStatus::NotFound && StepFor(f) != UndoStep::PutBackFile &&
        StepFor(f) != UndoStep::PutBackAttributes && StepFor(f) != UndoStep::MakeFolder)
        status = FsStatus::Ok; // removed already
    if (status == FsStatus::Held)
        return Fail(store, fault, StoreFaultKind::Held, status, FsRoot::Tree, f.path);
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Tree, f.path);
}

// The attributes of the folders the steps made, once what goes into them
// is there; done again whenever an undo is finished or settled.
bool PutBackFolderAttributes(UndoStore& store, const RunFile* steps, std::size_t count, StoreFault& fault)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (StepFor(steps[i]) != UndoStep::MakeFolder)
            continue;
        const FsStatus status = store.fs->setAttributes(store.fs->context, FsRoot::Tree, steps[i].path,
                                                        steps[i].before.attributes & RestoredAttributes);
        if (status != FsStatus::Ok)
            return FsFail(store, fault, status, FsRoot::Tree, steps[i].path);
    }
    return true;
}

// Does the journal's steps from `from` on, a done line after each
// through the open `journal`, which it closes. The journal stays: it goes
// once what the steps wrote is on the disk (SettleJournal, by the next
// call that takes the store's lock), so that a power cut before that is
// finished from it, and the undo itself never waits for the disk.
bool RunSteps(UndoStore& store, FsFile journal, const RunFile* steps, std::size_t count,
              std::size_t from, bool finishing, const UndoProgress* progress, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    bool ok = true;
    for (std::size_t i = from; ok && i < count; ++i) {
        if (!DoStep(store, steps, count, i, finishing, fault)) {
            ok = false;
            break;
        }
        if (PutsBackBytes(steps[i]) &&
            !m.known.Push(Known{ steps[i].path, m.known.count, steps[i].before.size, steps[i].before.hash })) {
            ok = NoMemory(store, fault);
            break;
        }
        m.out.count = 0;
        if (!WriteStepDone(WriterTo(m.out), i + 1)) {
            ok = NoMemory(store, fault);
            break;
        }
        // Not flushed: a done line lost with the power only does its step
        // again, which gives the same result. Except a step whose path a
        // later step fills again (the removal, where a file became a
        // folder or back), which cannot be done twice.
        bool flush = false;
        for (std::size_t j = i + 1; !flush && j < count; ++j)
            flush = steps[j].path == steps[i].path;
        FsStatus status = fs.write(fs.context, journal, m.out.items, m.out.count);
        if (status == FsStatus::Ok && flush)
            status = fs.flush(fs.context, journal);
        if (status != FsStatus::Ok)
            ok = JournalPath(store, m.path2) ? FsFail(store, fault, status, FsRoot::Store, View(m.path2))
                                             : NoMemory(store, fault);
        else if (progress && progress->step && !progress->step(i + 1, count, progress->context))
            ok = Fail(store, fault, StoreFaultKind::Stopped);
    }
    ok = ok && PutBackFolderAttributes(store, steps, count, fault);
    const FsStatus closed = fs.closeWrite(fs.context, journal, false);
    if (!ok)
        return false;
    if (closed != FsStatus::Ok)
        return JournalPath(store, m.path2) ? FsFail(store, fault, closed, FsRoot::Store, View(m.path2))
                                           : NoMemory(store, fault);
    return true;
}

// Whether the history holds the run at `offset` of `time` (`held`), and
// it is marked undone; read into a buffer of its own, leaving m.runs as
// it is.
bool HistoryHolds(UndoStore& store, std::uint64_t offset, std::uint64_t time, bool& held, bool& undone,
                  StoreFault& fault)
{
    held = undone = false;
    Bytes text{};
    const FsStatus status = ReadWhole(*store.fs, FsRoot::Store, HistoryPath(store), text, store.memory->block);
    if (status != FsStatus::Ok && status != FsStatus::NotFound) {
        text.Free();
        return FsFail(store, fault, status, FsRoot::Store, HistoryPath(store));
    }
    HistoryReader reader;
    reader.lines.text = View(text);
    RunRecord run{};
    ReadProblem problem{};
    while (status == FsStatus::Ok && NextRun(reader, run, problem) == ReadStatus::Record)
        if (run.offset == offset && run.time == time) {
            held = true;
            undone = run.undone;
        }
    text.Free();
    return true;
}

enum class JournalFound { None, Damaged, Whole };

// The journal, read into m.journal and parsed into `journal`, its steps
// into `steps`: `found` None when there is none, Damaged when its plan is
// (`problem` says where). False, with `fault`, when it cannot be read.
bool LoadJournal(UndoStore& store, JournalRecord& journal, List<RunFile>& steps, ReadProblem& problem,
                 JournalFound& found, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    found = JournalFound::None;
    if (!JournalPath(store, m.path2))
        return NoMemory(store, fault);
    const FsStatus status = ReadWhole(*store.fs, FsRoot::Store, View(m.path2), m.journal, m.block);
    if (status == FsStatus::NotFound)
        return true;
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(m.path2));
    journal = JournalRecord{};
    found = JournalFound::Damaged;
    if (!ReadJournal(View(m.journal), journal, problem))
        return true;
    if (!steps.Reserve(journal.steps.count))
        return NoMemory(store, fault);
    steps.count = TakeRunFiles(journal.steps, steps.items, journal.steps.count);
    found = JournalFound::Whole;
    return true;
}

// A journal whose steps are all done: what they put back is flushed (and
// the names in their folders), the folders' attributes put back once
// more, and the journal removed. One cut short is left for FinishUndo.
bool SettleJournal(UndoStore& store, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    JournalRecord journal{};
    List<RunFile> steps{};
    ReadProblem problem{};
    JournalFound found;
    bool held = false, undone = false;
    // Only the whole journal of a run the history holds, marked undone:
    // one cut short is FinishUndo's to finish, any other damage for it to
    // name.
    bool ok = LoadJournal(store, journal, steps, problem, found, fault) &&
              (found != JournalFound::Whole || journal.done < journal.steps.count ||
               HistoryHolds(store, journal.runOffset, journal.runTime, held, undone, fault));
    if (!ok || !undone) {
        steps.Free();
        return ok;
    }
    ok = PutBackFolderAttributes(store, steps.items, steps.count, fault);
    std::string_view flushedFolder;
    bool anyFolder = false;
    for (std::size_t i = 0; ok && i < steps.count; ++i) {
        if (StepFor(steps.items[i]) != UndoStep::PutBackFile)
            continue;
        FsStatus flushed = fs.flushFile(fs.context, FsRoot::Tree, steps.items[i].path);
        const std::string_view folder = ParentOf(steps.items[i].path);
        if ((flushed == FsStatus::Ok || flushed == FsStatus::NotFound) && (!anyFolder || folder != flushedFolder)) {
            flushed = fs.flushFolder(fs.context, FsRoot::Tree, folder);
            flushedFolder = folder;
            anyFolder = true;
        }
        if (flushed != FsStatus::Ok && flushed != FsStatus::NotFound)
            ok = FsFail(store, fault, flushed, FsRoot::Tree, steps.items[i].path);
    }
    steps.Free();
    if (!ok)
        return false;
    if (!JournalPath(store, m.path2))
        return NoMemory(store, fault);
    FsStatus removed = fs.removeFile(fs.context, FsRoot::Store, View(m.path2));
    if (removed == FsStatus::Ok)
        removed = fs.flushFolder(fs.context, FsRoot::Store, ParentOf(View(m.path2)));
    return removed == FsStatus::Ok || removed == FsStatus::NotFound ||
           FsFail(store, fault, removed, FsRoot::Store, View(m.path2));
}

// By path, the newest write of each first.
int KnownOrder(const Known& a, const Known& b)
{
    if (const int order = Order(a.path, b.path))
        return order;
    return a.order > b.order ? -1 : 1;
}

// The look after an undo: what the undo wrote is taken as written (the
// newest write of each path), everything else as any look takes it.
bool LookAfterUndo(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    Sort<Known, KnownOrder>(m.known);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m.known.count; ++i)
        if (!kept || m.known.items[kept - 1].path != m.known.items[i].path)
            m.known.items[kept++] = m.known.items[i];
    m.known.count = kept;
    // Not flushed: a flush here would wait until every byte the undo put
    // back is on the disk (ext4 writes a renamed file's data before the
    // rename), which a copy never waits for. A snapshot a power cut loses
    // or damages is read again from the tree by the next look.
    const bool ok = Look(store, LookFor::Other, fault) && WriteLook(store, false, false, fault);
    m.known.count = 0;
    return ok;
}

// ---- the store's lock --------------------------------------------------

// "<tree>.lock" in the store root, beside the store's folder: it guards
// the making and the removing of the folder too.
bool LockPath(std::string_view treeName, Bytes& to)
{
    to.count = 0;
    return Add(to, treeName) && Add(to, ".lock");
}

// Takes the lock of the store named `treeName` through `fs`; Held with
// `holder` filled when another program has it.
FsStatus TakeLock(const TreeFs& fs, std::string_view treeName, Bytes& path, Bytes& holder, FsFile& lock,
                  bool makeRoot)
{
    if (!LockPath(treeName, path) || !holder.Reserve(256))
        return FsStatus::Failed;
    for (int tries = 0;; ++tries) {
        std::size_t got = 0;
        holder.count = 0;
        FsStatus status = fs.lock(fs.context, View(path), &lock, holder.items, holder.room, &got);
        if (status == FsStatus::Held)
            holder.count = got < holder.room ? got : holder.room;
        if (status != FsStatus::NotFound || !makeRoot || tries)
            return status;
        status = fs.makeFolder(fs.context, FsRoot::Store, {});
        if (status != FsStatus::Ok && status != FsStatus::Exists)
            return status;
    }
}

// A lock a LookBeforeRun or PrepareUndo handed on, given back by a call
// that is not the one it was handed to; one the caller holds stays.
void GiveBackHandedOn(UndoStore& store)
{
    UndoMemory& m = *store.memory;
    if (m.locked && m.kept && !m.heldByCaller) {
        store.fs->unlock(store.fs->context, m.lock);
        m.locked = false;
    }
    m.kept = false;
}

enum class Root { Make, MustBeThere, MayBeMissing };

// Before a call that changes the store: the lock, taken when this program
// does not hold it yet, and an undo whose steps are all done settled. A
// lock handed on by a LookBeforeRun or PrepareUndo is given back first by
// every call but the one it was handed to (`handedTo`). False with
// `absent` (and no fault) when the store root is not there and `root`
// allows it.
bool Acquire(UndoStore& store, StoreFault& fault, Root root = Root::MustBeThere, bool handedTo = false,
             bool* absent = nullptr)
{
    UndoMemory& m = *store.memory;
    if (!handedTo)
        GiveBackHandedOn(store);
    m.kept = false;
    if (absent)
        *absent = false;
    if (m.locked)
        return true;
    const FsStatus status = TakeLock(*store.fs, std::string_view(store.name, HashHexLength), m.path, m.holder,
                                     m.lock, root == Root::Make);
    if (status == FsStatus::Held) {
        Fail(store, fault, StoreFaultKind::Busy);
        fault.holder = View(m.holder);
        return false;
    }
    if (status == FsStatus::NotFound && root != Root::Make) {
        if (absent && root == Root::MayBeMissing) {
            *absent = true;
            return false;
        }
        return Fail(store, fault, StoreFaultKind::NoStore);
    }
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(m.path));
    m.locked = true;
    if (!SettleJournal(store, fault)) {
        store.fs->unlock(store.fs->context, m.lock);
        m.locked = false;
        return false;
    }
    return true;
}

// After a call: the lock given back, or kept for the call it is handed
// to (`handOn`), or kept because the caller holds it.
bool Leave(UndoStore& store, bool ok, bool handOn = false)
{
    UndoMemory& m = *store.memory;
    if (!m.locked)
        return ok;
    if (ok && handOn) {
        m.kept = true;
        return ok;
    }
    if (!m.heldByCaller) {
        store.fs->unlock(store.fs->context, m.lock);
        m.locked = false;
    }
    m.kept = false;
    return ok;
}

} // namespace

bool IsOwnFile(std::string_view name)
{
    for (std::string_view own : OwnFiles)
        if (name == own)
            return true;
    return IsStagedName(name);
}

bool OpenUndoStore(UndoStore& store, const TreeFs& fs, const TreeChar* treePath, std::size_t length)
{
    store = UndoStore{ &fs, {}, nullptr };
    TreeStoreName(treePath, length, store.name);
    void* room = std::malloc(sizeof(UndoMemory));
    if (!room)
        return false;
    auto* m = new (room) UndoMemory{};
    m->treePath = static_cast<TreeChar*>(std::malloc((length ? length : 1) * sizeof(TreeChar)));
    m->block = static_cast<char*>(std::malloc(CopyBlock));
    store.memory = m;
    if (!m->treePath || !m->block) {
        CloseUndoStore(store);
        return false;
    }
    if (length)
        std::memcpy(m->treePath, treePath, length * sizeof(TreeChar));
    m->treeLength = length;
    return true;
}

void CloseUndoStore(UndoStore& store)
{
    UndoMemory* m = store.memory;
    if (!m)
        return;
    if (m->locked)
        store.fs->unlock(store.fs->context, m->lock);
    std::free(m->treePath);
    std::free(m->block);
    m->faultPath.Free(); m->path.Free(); m->path2.Free(); m->lastText.Free(); m->last.Free();
    m->names.Free(); m->refs.Free(); m->look.Free(); m->changes.Free(); m->out.Free();
    m->history.Free(); m->runs.Free(); m->runFiles.Free(); m->conflicts.Free();
    m->damaged.Free(); m->held.Free(); m->state.Free(); m->next.Free(); m->order.Free();
    m->known.Free(); m->hashes.Free(); m->journal.Free(); m->holder.Free(); m->blocked.Free();
    m->leftOutText.Free(); m->leftOutRefs.Free(); m->leftOut.Free(); m->orphanRefs.Free();
    m->repairPath.Free(); m->runEnds.Free(); m->staged.Free();
    std::free(m);
    store.memory = nullptr;
}

bool HoldStore(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!Acquire(store, fault, Root::Make, true))
        return false;
    m.heldByCaller = true;
    return true;
}

void ReleaseStore(UndoStore& store)
{
    UndoMemory& m = *store.memory;
    m.heldByCaller = m.kept = m.planned = false;
    if (m.locked)
        store.fs->unlock(store.fs->context, m.lock);
    m.locked = false;
}

FsStatus RemoveHalfMadeStore(const TreeFs& fs, std::string_view name)
{
    constexpr std::string_view Part = ".part";
    if (name.size() <= Part.size() || name.find('\\') != std::string_view::npos ||
        Slice(name, name.size() - Part.size(), name.size()) != Part)
        return FsStatus::BadName;
    // A maker that is still at work holds the store's lock.
    Bytes path{}, holder{};
    FsFile lock = nullptr;
    FsStatus status = TakeLock(fs, Slice(name, 0, name.size() - Part.size()), path, holder, lock, false);
    if (status == FsStatus::Ok) {
        status = RemovePartFolder(fs, name);
        fs.unlock(fs.context, lock);
    }
    path.Free();
    holder.Free();
    return status;
}

bool CheckStore(UndoStore& store, StoreState& state, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
    state = StoreState::Absent;
    bool absent = false;
    if (!Acquire(store, fault, Root::MayBeMissing, false, &absent))
        return absent;
    bool there = false;
    bool ok = RemovePart(store, fault) && (StorePath(store, m.path, false, "snapshot") || NoMemory(store, fault)) &&
              Exists(store, FsRoot::Store, View(m.path), there, fault);
    if (ok && there) {
        state = StoreState::Ready;
        ok = (JournalPath(store, m.path) || NoMemory(store, fault)) &&
             Exists(store, FsRoot::Store, View(m.path), there, fault);
        if (ok && there)
            state = StoreState::Interrupted;
    }
    return Leave(store, ok);
}

bool MeasureTree(UndoStore& store, TreeMeasure& measure, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
    measure = TreeMeasure{};
    if (!WalkTree(store, fault))
        return false;
    for (std::size_t i = 0; i < m.look.count; ++i) {
        ++(m.look.items[i].isFolder ? measure.folders : measure.files);
        measure.bytes += m.look.items[i].size;
    }
    measure.sparseFiles = m.sparseFiles;
    const FsStatus status = store.fs->freeSpace(store.fs->context, FsRoot::Store, &measure.freeBytes);
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Store, {});
}

namespace {

bool MakeStoreLocked(UndoStore& store, const StoreProgress* progress, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    if (!RemovePart(store, fault))
        return false;
    Progress counted{ progress, 0, 0 };
    bool ok = StorePath(store, m.path, true, {});
    if (!ok)
        return NoMemory(store, fault);
    FsStatus status = fs.makeFolder(fs.context, FsRoot::Store, View(m.path));
    if (status != FsStatus::Ok)
        return FsFail(store, fault, status, FsRoot::Store, View(m.path));
    ok = StorePath(store, m.path, true, "objects") ||  NoMemory(store, fault);
    if (ok && (status = fs.makeFolder(fs.context, FsRoot::Store, View(m.path))) != FsStatus::Ok)
        ok = FsFail(store, fault, status, FsRoot::Store, View(m.path));
    ok = ok && WalkTree(store, fault);
    for (std::size_t i = 0; ok && i < m.look.count; ++i)
        counted.total += m.look.items[i].size;
    for (std::size_t i = 0; ok && i < m.look.count; ++i) {
        SnapshotEntry& e = m.look.items[i];
        Copied copied{};
        if (e.isFolder || IsLink(e.attributes))
            continue;
        ok = StoreVersion(store, true, e.path, copied, &counted, fault);
        e.hash = copied.hash;
    }
    ok = ok && WriteLook(store, true, true, fault) && WriteTreeFile(store, fault);
    if (ok) {
        Bytes whole{};
        ok = (StorePath(store, m.path, true, {}) && StorePath(store, whole, false, {})) ||
             NoMemory(store, fault);
        if (ok && (status = fs.rename(fs.context, FsRoot::Store, View(m.path), View(whole))) != FsStatus::Ok)
            ok = FsFail(store, fault, status, FsRoot::Store, View(whole));
        // Made whole by the rename; a power cut before the name is on the
        // disk loses the store, as if it was never made. A flush that
        // fails costs no more.
        if (ok)
            fs.flushFolder(fs.context, FsRoot::Store, {});
        whole.Free();
    }
    if (!ok) {
        StoreFault ignored;
        RemovePart(store, ignored);
    }
    return ok;
}

// Every stored version a run's record names, and their folders' names, on
// the disk before the record is: a power cut never leaves a record that
// names a version it lost.
bool FlushVersionsOf(UndoStore& store, const RunFile* files, std::size_t count, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.hashes.count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const RunFile& f = files[i];
        if (f.isFolder)
            continue;
        if (f.change != ChangeKind::Added && !IsLink(f.before.attributes) && !m.hashes.Push(f.before.hash))
            return NoMemory(store, fault);
        if (f.change != ChangeKind::Deleted && !IsLink(f.after.attributes) && !m.hashes.Push(f.after.hash))
            return NoMemory(store, fault);
    }
    Sort<ContentHash, HashOrder>(m.hashes);
    const TreeFs& fs = *store.fs;
    for (std::size_t i = 0; i < m.hashes.count; ++i) {
        const ContentHash& hash = m.hashes.items[i];
        if (i && m.hashes.items[i - 1] == hash)
            continue;
        if (!ObjectPath(store, m.path, false, hash))
            return NoMemory(store, fault);
        FsStatus status = fs.flushFile(fs.context, FsRoot::Store, View(m.path));
        // Sorted by hash: one folder's objects come together.
        const bool lastOfFolder = i + 1 == m.hashes.count || (m.hashes.items[i + 1].high >> 56) != (hash.high >> 56);
        if (status == FsStatus::Ok && lastOfFolder)
            status = fs.flushFolder(fs.context, FsRoot::Store, ParentOf(View(m.path)));
        if (status != FsStatus::Ok)
            return FsFail(store, fault, status, FsRoot::Store, View(m.path));
    }
    return true;
}

bool RecordRunLocked(UndoStore& store, std::uint64_t time, const TreeChar* script,
                     std::size_t scriptLength, RunCounts* counts, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (!CheckNoJournal(store, fault) || !ReadRunsForWrite(store, fault) || !Look(store, LookFor::Record, fault))
        return false;
    List<RunFile> files{};
    Bytes name{};
    RunCounts counted{};
    bool ok = files.Reserve(m.changes.count) && name.Reserve(scriptLength * RecordBytesPerUnit + 1);
    for (std::size_t i = 0; ok && i < m.changes.count; ++i) {
        const Change& c = m.changes.items[i];
        files.items[files.count++] = RunFileOf(c.kind, c.before, c.after);
        ++(c.kind == ChangeKind::Added ? counted.added : c.kind == ChangeKind::Changed ? counted.changed
                                                                                   : counted.deleted);
    }
    if (!ok) {
        files.Free();
        return NoMemory(store, fault);
    }
    name.count = EncodeTreeName(script, scriptLength, false, name.items, name.room);
    if (name.count == RecordTooLong) {
        name.items[0] = '?'; // a script no record can name; the run is still kept
        name.count = 1;
    }
    if (!m.history.count)
        ok = WriteHistoryHeader(ByteSink{ BytesWrite, &m.history });
    if (ok && !WriteRun(ByteSink{ BytesWrite, &m.history }, time, View(name), files.items, files.count))
        ok = NoMemory(store, fault);
    ok = ok && FlushVersionsOf(store, files.items, files.count, fault);
    files.Free();
    name.Free();
    ok = ok && WriteWhole(store, HistoryPath(store), View(m.history), true, fault) &&
         WriteLook(store, false, true, fault);
    if (ok && counts)
        *counts = counted;
    return ok;
}

// What the runs to undo need that the tree does not give: m.blocked,
// filled run by run against the tree as the newer runs leave it.
bool PrepareUndoLocked(UndoStore& store, UndoScope scope, UndoPlan& plan, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    bool damaged = false;
    ReadProblem problem{};
    // The history first: one that cannot be used refuses the undo before
    // the look writes anything.
    if (!CheckNoJournal(store, fault) || !ReadRuns(store, damaged, problem, fault))
        return false;
    if (damaged)
        return DamagedRecord(store, fault, HistoryPath(store), problem);
    if (!Look(store, LookFor::Other, fault) || !WriteLook(store, false, true, fault))
        return false;
    // The runs to undo, newest first, to the front.
    Reverse(m.runs);
    m.planRuns = 0;
    for (std::size_t i = 0; i < m.runs.count; ++i) {
        if (m.runs.items[i].record.undone)
            continue;
        m.runs.items[m.planRuns++] = m.runs.items[i];
        if (scope == UndoScope::Newest)
            break;
    }
    if (!m.planRuns)
        return Fail(store, fault, StoreFaultKind::NothingToUndo);
    m.conflicts.count = 0;
    m.blocked.count = 0;
    m.state.count = 0;
    if (!m.state.Append(m.look.items, m.look.count))
        return NoMemory(store, fault);
    for (std::size_t r = 0; r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        ConflictSink sink{ &m, &run, true };
        if (FindConflicts(run.files, run.fileCount, m.state.items, m.state.count,
                          ConflictVisitor{ CollectConflict, &sink }) == NotInOrder)
            return DamagedRecord(store, fault, HistoryPath(store),
                                 ReadProblem{ run.record.line, run.record.offset, "a run's files are out of order" });
        if (!sink.full || !FindBlocks(m, m.state, run) || !ApplyUndo(m.state, run.files, run.fileCount, m.next))
            return NoMemory(store, fault);
        List<SnapshotEntry> swap = m.state;
        m.state = m.next;
        m.next = swap;
        for (std::size_t i = 0; i < run.fileCount; ++i)
            plan.files += run.files[i].isFolder ? 0 : 1;
        plan.steps += run.fileCount;
    }
    // One run's versions are checked as they are copied beside their
    // targets, before anything changes; several runs' are checked here
    // first, since the older runs' are copied only once the newer are
    // undone.
    m.damaged.count = 0;
    if ((m.planRuns > 1 && !CheckVersions(store, fault)) || !CheckHeld(store, fault))
        return false;
    plan.runs = m.runs.items;
    plan.runCount = m.planRuns;
    plan.conflicts = m.conflicts.items;
    plan.conflictCount = m.conflicts.count;
    plan.damaged = m.damaged.items;
    plan.damagedCount = m.damaged.count;
    plan.held = m.held.items;
    plan.heldCount = m.held.count;
    plan.blocked = m.blocked.items;
    plan.blockedCount = m.blocked.count;
    if (m.blocked.count)
        return Fail(store, fault, StoreFaultKind::Blocked);
    if (m.damaged.count)
        return Fail(store, fault, StoreFaultKind::DamagedVersions);
    if (m.held.count)
        return Fail(store, fault, StoreFaultKind::Held);
    m.planned = true;
    return true;
}

bool CarryOutUndoLocked(UndoStore& store, const UndoProgress* progress, std::size_t* undone,
                        StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.known.count = 0;
    bool ok = true;
    for (std::size_t r = 0; ok && r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        List<RunFile> steps{};
        ok = (r == 0 || SettleJournal(store, fault)) &&
             ((m.order.Reserve(run.fileCount) && steps.Reserve(run.fileCount) &&
               PlanUndo(run.files, run.fileCount, m.order.items)) ||
              NoMemory(store, fault));
        for (std::size_t i = 0; ok && i < run.fileCount; ++i)
            steps.items[steps.count++] = run.files[m.order.items[i]];
        ok = ok && StageVersions(store, steps.items, steps.count, run.files, m.order.items, fault);
        ok = ok && (WriteJournal(WriterTo(m.journal), run.record, run.files, m.order.items, run.fileCount) ||
                    NoMemory(store, fault));
        FsFile journal = nullptr;
        if (ok && !BeginUndo(store, View(m.journal), run.record.offset, journal, fault)) {
            RemoveStaged(store, steps.items, steps.count, steps.count);
            ok = false;
        }
        ok = ok && RunSteps(store, journal, steps.items, steps.count, 0, false, progress, fault);
        CloseStaged(store); // what a fault or a stop left open; finishing renames by name
        steps.Free();
        if (ok && undone)
            ++*undone;
    }
    return ok && LookAfterUndo(store, fault);
}

bool FinishUndoLocked(UndoStore& store, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    JournalRecord journal{};
    List<RunFile> steps{};
    ReadProblem problem{};
    JournalFound found;
    bool held = false, undone = false;
    const bool loaded = LoadJournal(store, journal, steps, problem, found, fault);
    if (!loaded || found == JournalFound::None) {
        steps.Free();
        return loaded;
    }
    // Its name, kept: m.path2 is the steps' own.
    Bytes path{};
    bool ok = path.Append(m.path2.items, m.path2.count) || NoMemory(store, fault);
    if (ok && found == JournalFound::Damaged)
        ok = DamagedRecord(store, fault, View(path), problem);
    ok = ok && HistoryHolds(store, journal.runOffset, journal.runTime, held, undone, fault);
    if (ok && !held)
        ok = DamagedRecord(store, fault, View(path),
                           ReadProblem{ 2, 0, "the journal names a run the history does not hold" });
    m.known.count = 0;
    for (std::size_t i = 0; ok && i < journal.done; ++i)
        if (PutsBackBytes(steps.items[i]))
            ok = m.known.Push(Known{ steps.items[i].path, i, steps.items[i].before.size,
                                     steps.items[i].before.hash }) ||
                 NoMemory(store, fault);
    // The journal is written again, whole and open for the lines that
    // follow; without what followed its last whole done line (a line cut
    // off, zeros a power cut left), so that the lines appended next are
    // whole and counted.
    FsFile open = nullptr;
    // Finishing is a recovery, rare: what it put back is flushed and the
    // journal settled at once.
    ok = ok && BeginUndo(store, std::string_view(m.journal.items, journal.wholeBytes), journal.runOffset, open, fault) &&
         RunSteps(store, open, steps.items, steps.count, journal.done, true, nullptr, fault) &&
         LookAfterUndo(store, fault) && SettleJournal(store, fault);
    steps.Free();
    path.Free();
    return ok;
}

} // namespace

bool MakeStore(UndoStore& store, const StoreProgress* progress, StoreFault& fault)
{
    store.memory->planned = false;
    if (!Acquire(store, fault, Root::Make))
        return false;
    // The first Run after the copy is recorded under the same lock.
    const bool ok = MakeStoreLocked(store, progress, fault);
    return Leave(store, ok, true);
}

bool LookBeforeRun(UndoStore& store, StoreFault& fault)
{
    store.memory->planned = false;
    if (!Acquire(store, fault))
        return false;
    const bool ok = CheckNoJournal(store, fault) && ReadRunsForWrite(store, fault) &&
                    Look(store, LookFor::Other, fault) && WriteLook(store, false, true, fault);
    return Leave(store, ok, true);
}

bool RecordRun(UndoStore& store, std::uint64_t time, const TreeChar* script,
               std::size_t scriptLength, RunCounts* counts, StoreFault& fault)
{
    store.memory->planned = false;
    if (!Acquire(store, fault, Root::MustBeThere, true))
        return false;
    return Leave(store, RecordRunLocked(store, time, script, scriptLength, counts, fault));
}

bool RepairHistory(UndoStore& store, StoreFault& fault)
{
    store.memory->planned = false;
    if (!Acquire(store, fault))
        return false;
    return Leave(store, ReadRunsForWrite(store, fault));
}

HistoryRepair LastHistoryRepair(UndoStore& store)
{
    const HistoryRepair repair = store.memory->repair;
    store.memory->repair = HistoryRepair{};
    return repair;
}

LeftOutNames LeftOutOfLastLook(UndoStore& store)
{
    return LeftOutNames{ store.memory->leftOut.items, store.memory->leftOut.count };
}

bool ListRuns(UndoStore& store, RunList& list, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
    GiveBackHandedOn(store);
    list = RunList{};
    bool there = false;
    if (!StorePath(store, m.path, false, "snapshot"))
        return NoMemory(store, fault);
    if (!Exists(store, FsRoot::Store, View(m.path), there, fault))
        return false;
    if (!there)
        return Fail(store, fault, StoreFaultKind::NoStore);
    if (!ReadRuns(store, list.damaged, list.problem, fault))
        return false;
    Reverse(m.runs);
    list.runs = m.runs.items;
    list.count = m.runs.count;
    return true;
}

bool PrepareUndo(UndoStore& store, UndoScope scope, UndoPlan& plan, StoreFault& fault)
{
    store.memory->planned = false;
    plan = UndoPlan{};
    if (!Acquire(store, fault))
        return false;
    // The plan keeps the lock for its CarryOutUndo.
    return Leave(store, PrepareUndoLocked(store, scope, plan, fault), true);
}

bool CarryOutUndo(UndoStore& store, const UndoProgress* progress, std::size_t* undone,
                  StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (undone)
        *undone = 0;
    if (!m.planned || !m.locked)
        return Fail(store, fault, StoreFaultKind::NothingToUndo);
    m.planned = false;
    m.kept = false;
    return Leave(store, CarryOutUndoLocked(store, progress, undone, fault));
}

bool FinishUndo(UndoStore& store, StoreFault& fault)
{
    store.memory->planned = false;
    if (!Acquire(store, fault))
        return false;
    return Leave(store, FinishUndoLocked(store, fault));
}

DamagedVersionList DamagedVersionsFound(UndoStore& store)
{
    return DamagedVersionList{ store.memory->damaged.items, store.memory->damaged.count };
}
