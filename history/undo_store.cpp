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
constexpr std::string_view UndoTemp = "~keshbat-undo.tmp";
constexpr std::string_view OwnFiles[] = { "__a.bat", "~keshbat-probe.tmp", UndoTemp };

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
};

namespace {

// ---- faults ----------------------------------------------------------

bool Fail(UndoStore& store, StoreFault& fault, StoreFaultKind kind, FsStatus fs = FsStatus::Ok,
          FsRoot root = FsRoot::Store, std::string_view path = {})
{
    Bytes& copy = store.memory->faultPath;
    copy.count = 0;
    fault = StoreFault{ kind, fs, root, {}, ReadProblem{ 0, 0, nullptr } };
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
          const Placing* place = nullptr)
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
    if (!entry.isFolder && IsOwnFile(entry.name))
        return true;
    const std::size_t at = m.names.count;
    if (w.folder != static_cast<std::size_t>(-1)) {
        const PathRef parent = m.refs.items[w.folder];
        if (!m.names.Reserve(at + parent.length + 1))
            return w.full = false;
        std::memcpy(m.names.items + at, m.names.items + parent.at, parent.length);
        m.names.count += parent.length;
        m.names.Push('\\');
    }
    SnapshotEntry e{};
    e.isFolder = entry.isFolder;
    e.size = entry.isFolder ? 0 : entry.size;
    e.time = entry.time;
    e.attributes = entry.attributes;
    e.identity = entry.identity;
    if (!Add(m.names, entry.name) || !m.refs.Push(PathRef{ at, m.names.count - at }) ||
        !m.look.Push(e))
        return w.full = false;
    return true;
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
    Walker w{ &m, static_cast<std::size_t>(-1), true };
    const FsListVisitor visitor{ WalkEntry, &w };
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
    return true;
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
    FsStatus first = fs.list(fs.context, FsRoot::Store, folder, FsListVisitor{ NameEntry, &f });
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
    const FsStatus listed = fs.list(fs.context, FsRoot::Store, {}, FsListVisitor{ FindEntry, &sought });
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

// Reads the history into m.runs (oldest first) and m.runFiles. A missing
// history is none. Damage: the runs before it, and `problem`.
bool ReadRuns(UndoStore& store, bool& damaged, ReadProblem& problem, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.runs.count = m.runFiles.count = 0;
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
        const std::size_t first = m.runFiles.count;
        if (!m.runFiles.Reserve(first + run.record.files.count))
            return NoMemory(store, fault);
        run.fileCount = TakeRunFiles(run.record.files, m.runFiles.items + first, run.record.files.count);
        m.runFiles.count += run.fileCount;
        run.files = reinterpret_cast<const RunFile*>(first); // fixed below, once the files stay put
        if (!m.runs.Push(run))
            return NoMemory(store, fault);
    }
    for (std::size_t i = 0; i < m.runs.count; ++i)
        m.runs.items[i].files = m.runFiles.items + reinterpret_cast<std::size_t>(m.runs.items[i].files);
    return true;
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
        else if (status != FsStatus::Ok && status != FsStatus::NotFound) {
            FsFail(store, fault, status, FsRoot::Tree, touched.items[i]->path);
            touched.Free();
            return false;
        }
    }
    touched.Free();
    return ok || NoMemory(store, fault);
}

// One step of an undo; each can be done again with the same result.
bool DoStep(UndoStore& store, const RunFile& f, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    const std::uint32_t attributes = f.before.attributes & RestoredAttributes;
    FsStatus status = FsStatus::Ok;
    switch (StepFor(f)) {
    case UndoStep::RemoveFile:
        status = fs.removeFile(fs.context, FsRoot::Tree, f.path);
        break;
    case UndoStep::RemoveFolder:
        status = fs.removeFolder(fs.context, FsRoot::Tree, f.path);
        if (status == FsStatus::NotEmpty)
            status = FsStatus::Ok; // what someone else put there stays, and so does the folder
        break;
    case UndoStep::MakeFolder:
        status = fs.makeFolder(fs.context, FsRoot::Tree, f.path);
        if (status == FsStatus::Exists)
            status = FsStatus::Ok;
        if (status == FsStatus::Ok)
            status = fs.setAttributes(fs.context, FsRoot::Tree, f.path, attributes);
        break;
    case UndoStep::PutBackAttributes:
        status = fs.setAttributes(fs.context, FsRoot::Tree, f.path, attributes);
        break;
    case UndoStep::PutBackFile: {
        Bytes object{};
        Copied copied{};
        const bool named = ObjectPath(store, object, false, f.before.hash) &&
                           Join(m.path, ParentOf(f.path), UndoTemp);
        const Stamp stamp{ f.before.time, attributes };
        const Copied wanted{ f.before.hash, f.before.size };
        const Placing place{ f.path, false, false };
        bool ok = named && Copy(store, FsRoot::Store, View(object), FsRoot::Tree, View(m.path), copied,
                                nullptr, fault, &stamp, &wanted, &place);
        object.Free();
        if (!named)
            return NoMemory(store, fault);
        if (!ok && fault.kind == StoreFaultKind::DamagedVersions)
            return Fail(store, fault, StoreFaultKind::DamagedVersions, FsStatus::Ok, FsRoot::Tree, f.path);
        return ok;
    }
    }
    if (status == FsStatus::NotFound && StepFor(f) != UndoStep::PutBackFile &&
        StepFor(f) != UndoStep::PutBackAttributes && StepFor(f) != UndoStep::MakeFolder)
        status = FsStatus::Ok; // removed already
    if (status == FsStatus::Held)
        return Fail(store, fault, StoreFaultKind::Held, status, FsRoot::Tree, f.path);
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Tree, f.path);
}

// Does the journal's steps from `from` on, a done line after each
// through the open `journal`, which it closes; then removes the journal.
bool RunSteps(UndoStore& store, FsFile journal, const RunFile* steps, std::size_t count,
              std::size_t from, const UndoProgress* progress, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    bool ok = true;
    for (std::size_t i = from; ok && i < count; ++i) {
        if (!DoStep(store, steps[i], fault)) {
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
        // again. Except a step whose path a later step fills again (the
        // removal, where a file became a folder or back), which cannot be
        // done twice.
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
    const FsStatus closed = fs.closeWrite(fs.context, journal, false);
    if (!ok)
        return false;
    if (!JournalPath(store, m.path2))
        return NoMemory(store, fault);
    if (closed != FsStatus::Ok)
        return FsFail(store, fault, closed, FsRoot::Store, View(m.path2));
    const FsStatus status = fs.removeFile(fs.context, FsRoot::Store, View(m.path2));
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Store, View(m.path2));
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

} // namespace

bool IsOwnFile(std::string_view name)
{
    for (std::string_view own : OwnFiles)
        if (name == own)
            return true;
    return false;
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
    std::free(m->treePath);
    std::free(m->block);
    m->faultPath.Free(); m->path.Free(); m->path2.Free(); m->lastText.Free(); m->last.Free();
    m->names.Free(); m->refs.Free(); m->look.Free(); m->changes.Free(); m->out.Free();
    m->history.Free(); m->runs.Free(); m->runFiles.Free(); m->conflicts.Free();
    m->damaged.Free(); m->held.Free(); m->state.Free(); m->next.Free(); m->order.Free();
    m->known.Free(); m->hashes.Free(); m->journal.Free();
    std::free(m);
    store.memory = nullptr;
}

FsStatus RemoveHalfMadeStore(const TreeFs& fs, std::string_view name)
{
    constexpr std::string_view Part = ".part";
    if (name.size() <= Part.size() || name.find('\\') != std::string_view::npos ||
        Slice(name, name.size() - Part.size(), name.size()) != Part)
        return FsStatus::BadName;
    return RemovePartFolder(fs, name);
}

bool CheckStore(UndoStore& store, StoreState& state, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
    bool there = false;
    if (!RemovePart(store, fault))
        return false;
    if (!StorePath(store, m.path, false, "snapshot"))
        return NoMemory(store, fault);
    if (!Exists(store, FsRoot::Store, View(m.path), there, fault))
        return false;
    state = StoreState::Absent;
    if (!there)
        return true;
    state = StoreState::Ready;
    if (!JournalPath(store, m.path))
        return NoMemory(store, fault);
    if (!Exists(store, FsRoot::Store, View(m.path), there, fault))
        return false;
    if (there)
        state = StoreState::Interrupted;
    return true;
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
    const FsStatus status = store.fs->freeSpace(store.fs->context, FsRoot::Store, &measure.freeBytes);
    return status == FsStatus::Ok || FsFail(store, fault, status, FsRoot::Store, {});
}

bool MakeStore(UndoStore& store, const StoreProgress* progress, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    m.planned = false;
    FsStatus status = fs.makeFolder(fs.context, FsRoot::Store, {});
    if (status != FsStatus::Ok && status != FsStatus::Exists)
        return FsFail(store, fault, status, FsRoot::Store, {});
    if (!RemovePart(store, fault))
        return false;
    Progress counted{ progress, 0, 0 };
    bool ok = StorePath(store, m.path, true, {});
    if (!ok)
        return NoMemory(store, fault);
    status = fs.makeFolder(fs.context, FsRoot::Store, View(m.path));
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
        if (e.isFolder)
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
        whole.Free();
    }
    if (!ok) {
        StoreFault ignored;
        RemovePart(store, ignored);
    }
    return ok;
}

bool LookBeforeRun(UndoStore& store, StoreFault& fault)
{
    store.memory->planned = false;
    return CheckNoJournal(store, fault) && Look(store, LookFor::Other, fault) &&
           WriteLook(store, false, true, fault);
}

bool RecordRun(UndoStore& store, std::uint64_t time, const TreeChar* script,
               std::size_t scriptLength, RunCounts* counts, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
    if (!CheckNoJournal(store, fault) || !Look(store, LookFor::Record, fault))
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
    const std::string_view history = HistoryPath(store);
    FsStatus status = ReadWhole(*store.fs, FsRoot::Store, history, m.history, m.block);
    if (status == FsStatus::NotFound) {
        m.history.count = 0;
        ok = WriteHistoryHeader(ByteSink{ BytesWrite, &m.history });
    } else if (status != FsStatus::Ok) {
        ok = FsFail(store, fault, status, FsRoot::Store, history);
    }
    if (ok && !WriteRun(ByteSink{ BytesWrite, &m.history }, time, View(name), files.items, files.count))
        ok = NoMemory(store, fault);
    files.Free();
    name.Free();
    ok = ok && WriteWhole(store, HistoryPath(store), View(m.history), true, fault) &&
         WriteLook(store, false, true, fault);
    if (ok && counts)
        *counts = counted;
    return ok;
}

bool ListRuns(UndoStore& store, RunList& list, StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    m.planned = false;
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
    UndoMemory& m = *store.memory;
    m.planned = false;
    plan = UndoPlan{};
    bool damaged = false;
    ReadProblem problem{};
    if (!CheckNoJournal(store, fault) || !Look(store, LookFor::Other, fault) ||
        !WriteLook(store, false, true, fault) ||
        !ReadRuns(store, damaged, problem, fault))
        return false;
    if (damaged)
        return DamagedRecord(store, fault, HistoryPath(store), problem);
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
        if (!sink.full || !ApplyUndo(m.state, run.files, run.fileCount, m.next))
            return NoMemory(store, fault);
        List<SnapshotEntry> swap = m.state;
        m.state = m.next;
        m.next = swap;
        for (std::size_t i = 0; i < run.fileCount; ++i)
            plan.files += run.files[i].isFolder ? 0 : 1;
        plan.steps += run.fileCount;
    }
    if (!CheckVersions(store, fault) || !CheckHeld(store, fault))
        return false;
    plan.runs = m.runs.items;
    plan.runCount = m.planRuns;
    plan.conflicts = m.conflicts.items;
    plan.conflictCount = m.conflicts.count;
    plan.damaged = m.damaged.items;
    plan.damagedCount = m.damaged.count;
    plan.held = m.held.items;
    plan.heldCount = m.held.count;
    if (m.damaged.count)
        return Fail(store, fault, StoreFaultKind::DamagedVersions);
    if (m.held.count)
        return Fail(store, fault, StoreFaultKind::Held);
    m.planned = true;
    return true;
}

bool CarryOutUndo(UndoStore& store, const UndoProgress* progress, std::size_t* undone,
                  StoreFault& fault)
{
    UndoMemory& m = *store.memory;
    if (undone)
        *undone = 0;
    if (!m.planned)
        return Fail(store, fault, StoreFaultKind::NothingToUndo);
    m.planned = false;
    m.known.count = 0;
    bool ok = true;
    for (std::size_t r = 0; ok && r < m.planRuns; ++r) {
        const StoredRun& run = m.runs.items[r];
        List<RunFile> steps{};
        ok = m.order.Reserve(run.fileCount) && steps.Reserve(run.fileCount) &&
             PlanUndo(run.files, run.fileCount, m.order.items);
        for (std::size_t i = 0; ok && i < run.fileCount; ++i)
            steps.items[steps.count++] = run.files[m.order.items[i]];
        ok = (ok && WriteJournal(WriterTo(m.journal), run.record, run.files, m.order.items, run.fileCount)) ||
             NoMemory(store, fault);
        FsFile journal = nullptr;
        ok = ok && BeginUndo(store, View(m.journal), run.record.offset, journal, fault) &&
             RunSteps(store, journal, steps.items, steps.count, 0, progress, fault);
        steps.Free();
        if (ok && undone)
            ++*undone;
    }
    if (!ok)
        return false;
    return LookAfterUndo(store, fault);
}

bool FinishUndo(UndoStore& store, StoreFault& fault)
{
    const TreeFs& fs = *store.fs;
    UndoMemory& m = *store.memory;
    m.planned = false;
    if (!JournalPath(store, m.path2))
        return NoMemory(store, fault);
    Bytes path{};
    if (!path.Append(m.path2.items, m.path2.count))
        return NoMemory(store, fault);
    bool ok = true;
    FsStatus status = ReadWhole(fs, FsRoot::Store, View(path), m.journal, m.block);
    if (status == FsStatus::NotFound) {
        path.Free();
        return true;
    }
    JournalRecord journal{};
    ReadProblem problem{};
    if (status != FsStatus::Ok)
        ok = FsFail(store, fault, status, FsRoot::Store, View(path));
    else if (!ReadJournal(View(m.journal), journal, problem))
        ok = DamagedRecord(store, fault, View(path), problem);
    bool damaged = false;
    const StoredRun* run = nullptr;
    ok = ok && ReadRuns(store, damaged, problem, fault);
    for (std::size_t i = 0; ok && i < m.runs.count; ++i)
        if (m.runs.items[i].record.offset == journal.runOffset && m.runs.items[i].record.time == journal.runTime)
            run = &m.runs.items[i];
    if (ok && !run)
        ok = DamagedRecord(store, fault, View(path),
                           ReadProblem{ 2, 0, "the journal names a run the history does not hold" });
    List<RunFile> steps{};
    if (ok) {
        ok = steps.Reserve(journal.steps.count) || NoMemory(store, fault);
        if (ok)
            steps.count = TakeRunFiles(journal.steps, steps.items, journal.steps.count);
    }
    m.known.count = 0;
    for (std::size_t i = 0; ok && i < journal.done; ++i)
        if (PutsBackBytes(steps.items[i]))
            ok = m.known.Push(Known{ steps.items[i].path, i, steps.items[i].before.size,
                                     steps.items[i].before.hash }) ||
                 NoMemory(store, fault);
    // The journal is written again, whole and open for the lines that
    // follow; without a done line that was cut off mid-way, so that the
    // lines appended next are whole.
    std::size_t whole = m.journal.count;
    while (journal.cutDoneLine && whole && m.journal.items[whole - 1] != '\n')
        --whole;
    FsFile open = nullptr;
    ok = ok && BeginUndo(store, std::string_view(m.journal.items, whole), journal.runOffset, open, fault) &&
         RunSteps(store, open, steps.items, steps.count, journal.done, nullptr, fault) &&
         LookAfterUndo(store, fault);
    steps.Free();
    path.Free();
    return ok;
}
