// The file system as the undo engine sees it: a handful of calls on files
// named by record-text paths (tree_path.h) under two roots, the tracked
// tree and the folder that holds every tree's store. Each program maps
// those paths to its own names (the exe to UTF-16 under the Windows path,
// keshbat to UTF-8 bytes under the Linux folder Wine maps that path to),
// so the engine's rules are written once and run on both.
//
// Every call is synchronous and returns an FsStatus. No call reports a
// partial success: a call that fails changed nothing the engine relies on.
#ifndef KESHBAT_TREE_FS_H
#define KESHBAT_TREE_FS_H

#include "history/snapshot.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class FsRoot {
    Tree,  // the game's install folder, as found
    Store, // %LOCALAPPDATA%\KeshBat\undo: every tree's store folder lies in it
};

enum class FsStatus {
    Ok,
    NotFound, // the path, or a folder on the way to it, is not there
    Exists,   // makeFolder: something is there already
    NotEmpty, // removeFolder: the folder still holds something
    Held,     // in use by another program (a running game): try again later
    NoSpace,  // the disk is full
    Denied,   // not allowed (a read-only medium, a folder one may not write)
    BadName,  // a name the implementation cannot carry as record text, or back
    Stopped,  // a visitor or writer said stop
    Link,     // a link this layer cannot act on as a name (a Unix link under Wine): changing nothing
    Failed,   // anything else
};

// The attribute of a folder entry that is a link (a junction, a symbolic
// link, or a Unix link to a folder as Wine shows one): removing it removes
// the link, and the engine never enters it to remove what it holds.
constexpr std::uint32_t FsReparsePoint = 0x400;

// One entry of a folder. The name is a single name as record text, valid
// for the duration of the visit only.
struct FsEntry {
    std::string_view name;
    bool isFolder;
    std::uint64_t size;       // 0 for a folder
    std::uint64_t time;       // last write, in 100 ns units since 1601 (UTC)
    std::uint32_t attributes; // FILE_ATTRIBUTE_* bits as Windows reports them
    EntryIdentity identity;
    bool sparse;              // a file that takes less room on the disk than its size
};

struct FsListVisitor {
    // Once per entry, in no particular order; "." and ".." are not
    // entries. False stops the listing, which then returns Stopped.
    bool (*entry)(const FsEntry& entry, void* context);
    void* context;
    // Once per entry whose name no record can carry (a Linux name that is
    // not UTF-8), with its raw bytes; the listing goes on without it. May
    // be null: such names are then passed over unsaid.
    void (*skipped)(std::string_view rawName, void* context);
};

// An open file; what it points at is the implementation's.
using FsFile = void*;

// The calls. `path` is relative to `root`; the empty path is the root
// itself. Paths the engine passes are record text with no empty part.
struct TreeFs {
    void* context;

    // When true, the implementation cannot tell a volume's serial number
    // as Windows would (keshbat under a prefix): the engine then takes
    // each entry's volume from the last look and compares by index alone.
    bool volumeFromRecords;

    // The entries of one folder, not recursing. An entry whose name cannot
    // be record text goes to `visitor.skipped`, not `entry`. A link (to a
    // file or a folder), where the layer can tell one, has FsReparsePoint
    // in its attributes and the kind of what it leads to; the engine never
    // lists or reads through it.
    FsStatus (*list)(void* context, FsRoot root, std::string_view folder,
                     const FsListVisitor& visitor);

    // Reading a file from the start, in blocks. `got` 0 is the end.
    FsStatus (*openRead)(void* context, FsRoot root, std::string_view path, FsFile* file);
    FsStatus (*read)(void* context, FsFile file, char* to, std::size_t size, std::size_t* got);
    void (*closeRead)(void* context, FsFile file);

    // A new file at `path`, replacing any file there (clearing its
    // read-only attribute first). The engine writes only to names beside
    // their final ones, and renames them into place when whole.
    FsStatus (*create)(void* context, FsRoot root, std::string_view path, FsFile* file);
    FsStatus (*write)(void* context, FsFile file, const char* from, std::size_t size);
    // Room for `size` bytes set aside for a created file before it is
    // written, so that the system places its bytes as they come (on
    // Linux's ext4, a file renamed over another is otherwise written out
    // at the rename). May be null: nothing is set aside.
    FsStatus (*reserve)(void* context, FsFile file, std::uint64_t size);
    // Puts the bytes written so far to a created file, still open, on the
    // disk: the journal's plan before its first step, while the journal
    // stays open for the lines that follow.
    FsStatus (*flush)(void* context, FsFile file);
    // Closes a created file; with `flush`, its bytes are on the disk
    // before this returns Ok. Called once for every created file, also
    // after a failed write (then without `flush`).
    FsStatus (*closeWrite)(void* context, FsFile file, bool flush);
    // Sets a created file's last-write time and its attributes (those of
    // RestoredAttributes in `attributes`, none other) before it is closed:
    // one call where setting them by name takes several.
    FsStatus (*stamp)(void* context, FsFile file, std::uint64_t time, std::uint32_t attributes);
    // Renames a created file, still open, to `to` as rename does: one
    // call where a rename by name takes several under Wine.
    FsStatus (*renameOpen)(void* context, FsFile file, FsRoot root, std::string_view to);

    // Writes `size` bytes at `offset` of an existing file,
    // flushed with `flush`: the undone flag of a run.
    FsStatus (*writeAt)(void* context, FsRoot root, std::string_view path, std::uint64_t offset,
                        const char* from, std::size_t size, bool flush);

    // Renames a file or folder within one root, replacing a file at `to`
    // (clearing its read-only attribute first), keeping `from`'s bytes,
    // time and attributes.
    FsStatus (*rename)(void* context, FsRoot root, std::string_view from, std::string_view to);

    // Removes a file, read-only or not. NotFound when it is not there.
    FsStatus (*removeFile)(void* context, FsRoot root, std::string_view path);
    // Makes one folder (its parent must be there), except the empty path:
    // the root is made with every missing folder above it. Exists when a
    // file or folder is there.
    FsStatus (*makeFolder)(void* context, FsRoot root, std::string_view path);
    // Removes an empty folder. NotEmpty, changing nothing, when it is not.
    FsStatus (*removeFolder)(void* context, FsRoot root, std::string_view path);

    // Sets the read-only, hidden, system and archive attributes of a file
    // or folder (RestoredAttributes) to those in `attributes`.
    FsStatus (*setAttributes)(void* context, FsRoot root, std::string_view path,
                              std::uint32_t attributes);

    // Whether the file could be replaced or removed now, changing nothing:
    // Held when another program has it open in a way that forbids it.
    // NotFound when it is not there.
    FsStatus (*canReplace)(void* context, FsRoot root, std::string_view path);

    // Bytes free for this user on the disk that holds `root`.
    FsStatus (*freeSpace)(void* context, FsRoot root, std::uint64_t* bytes);

    // Puts an existing file's bytes on the disk (a stored version before
    // a record names it, a file an undo put back before its journal goes).
    FsStatus (*flushFile)(void* context, FsRoot root, std::string_view path);
    // Puts a folder's names on the disk: a rename in it survives a power
    // cut once this returns Ok. Ok, doing nothing, where the system keeps
    // names durable by itself.
    FsStatus (*flushFolder)(void* context, FsRoot root, std::string_view folder);

    // Takes the lock of a store: the file `path` of the store root (made
    // when missing), locked by this program alone until `unlock`, or until
    // the program ends however it ends. The byte at StoreLockOffset is
    // what is locked, across programs: LockFileEx under Windows and Wine,
    // an open-file-description lock (F_OFD_SETLK) on Linux, which Wine's
    // own locks meet. The holder writes its name and process at the
    // file's start ("KeshBat.exe, process 1234"). Held when another holds
    // the lock: `holder` then gets what that one wrote (at most `room`
    // bytes, `*got` of them), for the player.
    FsStatus (*lock)(void* context, std::string_view path, FsFile* lock, char* holder,
                     std::size_t room, std::size_t* got);
    void (*unlock)(void* context, FsFile lock);
};

// The byte of a store's lock file that its lock covers: past the text the
// holder writes, so that reading who holds it never meets the lock.
constexpr std::uint64_t StoreLockOffset = 1 << 16;

#endif
