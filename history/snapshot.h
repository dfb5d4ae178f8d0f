// The "last look" at a tracked tree: every file and folder with what tells
// a change without reading the file (size, last-write time, attributes,
// identity) and the hash of the version the store holds. Comparing a new
// look with the last one finds what changed; an unchanged file keeps its
// hash, so a look copies into the store only what changed.
#ifndef KESHBAT_SNAPSHOT_H
#define KESHBAT_SNAPSHOT_H

#include "text_io/byte_io.h"
#include "history/content_hash.h"
#include "history/record_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Which file an entry was, whatever its name: the volume's serial number
// and the file's index on it. A file replaced by another one of the same
// size and time (a copy with its time kept) differs here.
struct EntryIdentity {
    std::uint64_t volume;
    std::uint64_t index;
};

struct SnapshotEntry {
    std::string_view path;    // relative to the tree, as record text (tree_path.h)
    bool isFolder;
    std::uint64_t size;       // 0 for a folder
    std::uint64_t time;       // last write, in 100 ns units since 1601 (UTC)
    std::uint32_t attributes; // as Windows reports them
    EntryIdentity identity;
    ContentHash hash;         // of the stored version; zero for a folder
};

enum class ChangeKind { Added, Changed, Deleted };

// Whether paths rise strictly in byte order, the order every list of
// entries or files in the store is kept in.
bool SortedByPath(const SnapshotEntry* entries, std::size_t count);

struct SnapshotCompareVisitor {
    // Once per change, in path order (a deletion before an addition at the
    // same path). `before` is null for Added, `after` null for Deleted.
    void (*change)(ChangeKind kind, const SnapshotEntry* before, SnapshotEntry* after,
                   void* context);
    void* context;
};

struct SnapshotComparison {
    bool sorted; // false: a side was not SortedByPath, and nothing was reported
    std::size_t added;
    std::size_t changed;
    std::size_t deleted;
};

// The changes from `before` (the last look) to `after` (a new one, hashes
// not yet known). A file whose size, time, attributes or identity changed
// is Changed; one that did not takes the hash it had in `before`. A folder
// is Changed only by its attributes: its time moves with whatever is added
// to it or removed, and those are reported themselves. A file that became
// a folder, or a folder a file, is a deletion and an addition; so is a
// rename, which leaves one path and arrives at another.
SnapshotComparison CompareSnapshots(const SnapshotEntry* before, std::size_t beforeCount,
                                    SnapshotEntry* after, std::size_t afterCount,
                                    const SnapshotCompareVisitor& visitor);

// The snapshot file, whole (docs/undo-store.md). False when the writer
// failed, or the entries are not SortedByPath or hold a path that is not
// record text: nothing is written that the reader would refuse.
bool WriteSnapshot(const ByteSink& writer, const SnapshotEntry* entries, std::size_t count);

// Checks the whole text, then sets `count` and, when `entries` is not
// null, fills the first min(count, room) entries with views into `text`.
// Call once with null to learn the count. False, with `problem` set, for
// any damage: the snapshot is taken whole or not at all.
bool ReadSnapshot(std::string_view text, SnapshotEntry* entries, std::size_t room,
                  std::size_t& count, ReadProblem& problem);

#endif
