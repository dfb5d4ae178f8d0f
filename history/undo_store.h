// The undo engine: makes a tree's store, looks at the tree around each run
// and records what the run changed, lists the runs, and undoes them with
// the journal, over the calls of a TreeFs. Both programs drive it the same
// way; docs/undo-store.md is the layout and the rules.
//
// Memory: the engine allocates with std::malloc and keeps what it hands
// out (paths in a fault, runs, plans) in the UndoStore, valid until the
// next call on that store or CloseUndoStore. The caller owns the UndoStore
// and the TreeFs, which must outlive it. One store is used from one thread.
#ifndef KESHBAT_UNDO_STORE_H
#define KESHBAT_UNDO_STORE_H

#include "history/content_hash.h"
#include "history/history_record.h"
#include "history/record_text.h"
#include "history/tree_fs.h"
#include "history/tree_path.h"
#include "history/undo_plan.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// KeshBat's own short-lived files ("__a.bat", "~keshbat-probe.tmp" and the
// undo's "~keshbat-undo.tmp"), which no look ever sees, wherever they are.
bool IsOwnFile(std::string_view name);

enum class StoreFaultKind {
    None,
    NoStore,         // the tree has no store (or was never made whole)
    FileSystem,      // a call failed: `fs`, on `root` and `path`
    Damaged,         // a record of the store (`path`) is damaged, at `read`
    NoMemory,
    Cancelled,       // MakeStore's progress said stop; no store was kept
    NothingToUndo,   // every run is undone, or there is none
    DamagedVersions, // stored versions do not match their hash: plan.damaged
    Held,            // files in use by another program: plan.held (or `path`)
    Interrupted,     // an undo was cut short: FinishUndo before anything else
    Stopped,         // UndoProgress said stop; FinishUndo finishes the undo
    Busy,            // another program changes the store now: `holder` says which
    Blocked,         // the undo cannot do some of its steps: plan.blocked
};

// What went wrong, for a message. `path` is record text, relative to
// `root` (for a store's record, to the store root: "<tree>\history").
struct StoreFault {
    StoreFaultKind kind;
    FsStatus fs;
    FsRoot root;
    std::string_view path;
    ReadProblem read;
    std::string_view holder; // Busy: what the holder of the store's lock wrote
};

// A run of the history with its files, parsed.
struct StoredRun {
    RunRecord record;
    const RunFile* files; // run order
    std::size_t fileCount;
};

// Why a step of an undo cannot be done, found before anything changes.
enum class BlockReason {
    LinkOnPath,   // `where`, a folder on the way, is a link now: never written through
    FolderGone,   // `where`, a folder on the way, is not there (or not by that name)
    NotAFolder,   // `where`, a folder on the way, is a file now
    LinkToMake,   // the run removed or replaced a link, which KeshBat does not make
};

struct BlockedStep {
    BlockReason reason;
    const RunFile* file;
    std::string_view where; // record text, relative to the tree
};

struct UndoConflict {
    ConflictKind kind;
    const StoredRun* run;
    const RunFile* file;
};

// What an undo will do, for the one question before it.
struct UndoPlan {
    const StoredRun* runs; // to be undone, newest first
    std::size_t runCount;
    std::size_t files;     // files (not folders) it removes or puts back
    std::size_t steps;     // everything it does, folders included
    const UndoConflict* conflicts;
    std::size_t conflictCount;
    const RunFile* const* damaged; // stored versions missing or not matching their hash
    std::size_t damagedCount;
    const RunFile* const* held;    // tree files in use by another program
    std::size_t heldCount;
    const BlockedStep* blocked;    // steps that cannot be done (Blocked)
    std::size_t blockedCount;
};

struct UndoStore {
    // The engine's own; read none of it but through the calls below.
    const TreeFs* fs;
    char name[HashHexLength];
    struct UndoMemory* memory;
};

// Sets `store` up for the tree at `treePath`, its full Windows path as
// found (the name of its store is TreeStoreName of it). Touches no file.
// False when out of memory.
bool OpenUndoStore(UndoStore& store, const TreeFs& fs, const TreeChar* treePath,
                   std::size_t length);
void CloseUndoStore(UndoStore& store);

// The store's lock: one program at a time changes a store (makes it,
// looks, records, undoes, removes). Every call below that changes the
// store takes the lock itself when it is not held, and gives it back
// before it returns, except two that hand it on: a LookBeforeRun that
// succeeds keeps it for the RecordRun after the script, and a PrepareUndo
// that succeeds keeps it for the CarryOutUndo after the question, so that
// nothing changes the store between them. CloseUndoStore or ReleaseStore
// gives it back in any case. A call that finds it held elsewhere fails
// with Busy and changes nothing.
bool HoldStore(UndoStore& store, StoreFault& fault);
void ReleaseStore(UndoStore& store);

enum class StoreState {
    Absent,      // never made (a store that was being made is removed)
    Ready,
    Interrupted, // an undo was cut short: FinishUndo before anything else
};

// At start: removes what a cut-short MakeStore left and says what is there.
// An undo whose steps were all done is settled here (its files put on the
// disk, its journal removed); only one cut short is Interrupted.
bool CheckStore(UndoStore& store, StoreState& state, StoreFault& fault);

// Removes a store that was being made when its maker stopped, found by its
// folder `name` (record text ending in ".part") in the store root, with
// everything in it, as much as can be removed; never through a link to a
// folder. BadName, changing nothing, for any other name; Held, changing
// nothing, while a program holds that store's lock (it is making it now).
// For a program that sweeps the store root without knowing the trees.
FsStatus RemoveHalfMadeStore(const TreeFs& fs, std::string_view name);

// A history cut short (a power cut while it was replaced is the one way
// the engine leaves none, so this is damage from outside) is mended to its
// last whole run before anything records after it: the damaged rest is
// kept beside it as "history.damaged" for a person to read, and the runs
// before it stay undoable. RepairHistory does it on its own (the history
// window at its opening); LookBeforeRun and RecordRun do it themselves, so
// that a Run is never recorded onto a damaged line. A history of another
// format is never changed. After any of them, LastHistoryRepair says what
// was mended, once.
struct HistoryRepair {
    bool repaired;
    std::size_t keptRuns;
    ReadProblem problem;       // where the damage began
    std::string_view keptAs;   // store-root path of the damaged rest
};
bool RepairHistory(UndoStore& store, StoreFault& fault);
HistoryRepair LastHistoryRepair(UndoStore& store);

// Names the last look passed over because no record can hold them (a
// Linux name that is not UTF-8): they are left as they are, never undone.
// Each is the folder as record text, a '\\', then the name's raw bytes.
struct LeftOutNames {
    const std::string_view* names;
    std::size_t count;
};
LeftOutNames LeftOutOfLastLook(UndoStore& store);

// For the question before making a store.
struct TreeMeasure {
    std::uint64_t bytes;
    std::uint64_t files;
    std::uint64_t folders;
    std::uint64_t freeBytes; // on the disk that holds the store root
    std::uint64_t sparseFiles; // files the copy holds, and an undo puts back, at full size
};
bool MeasureTree(UndoStore& store, TreeMeasure& measure, StoreFault& fault);

// Called as bytes are copied; false stops (Cancelled).
struct StoreProgress {
    bool (*progress)(std::uint64_t doneBytes, std::uint64_t totalBytes, void* context);
    void* context;
};

// Copies every file's version into a new store, with the first snapshot;
// all of it in "<tree>.part", renamed to "<tree>" when whole. Cancelled or
// failed, the ".part" is removed and there is no store. `progress` may be
// null.
bool MakeStore(UndoStore& store, const StoreProgress* progress, StoreFault& fault);

// Before a run: stores the versions of files changed since the last look
// (outside changes included) and updates the snapshot.
bool LookBeforeRun(UndoStore& store, StoreFault& fault);

struct RunCounts {
    std::size_t added;
    std::size_t changed;
    std::size_t deleted;
};

// After a run: looks again, stores the new versions and appends the run's
// record (`time` in 100 ns units since 1601 UTC; `script` the script's
// file name). A run that changed nothing is recorded too, with no files.
// `counts` may be null.
bool RecordRun(UndoStore& store, std::uint64_t time, const TreeChar* script,
               std::size_t scriptLength, RunCounts* counts, StoreFault& fault);

// The history, newest first. An empty or missing history is no runs.
// Damaged history: the runs before the damage, `damaged` set and `problem`
// saying where.
struct RunList {
    const StoredRun* runs;
    std::size_t count;
    bool damaged;
    ReadProblem problem;
};
bool ListRuns(UndoStore& store, RunList& list, StoreFault& fault);

enum class UndoScope { Newest, All };

// Readies the undo of the newest run not yet undone (Newest), or of every
// run not undone, newest first (All), after a look that stores outside
// changes: how many files, the conflicts (files not as the runs left
// them, by content), stored versions that fail their hash, held files.
// False when nothing can be undone: NothingToUndo, Damaged history,
// Interrupted, DamagedVersions or Held (their lists in `plan`), ...
bool PrepareUndo(UndoStore& store, UndoScope scope, UndoPlan& plan, StoreFault& fault);

// Called after each step; false stops there (Stopped), leaving the journal
// for FinishUndo. Gives the exe a progress bar and the tests a kill.
struct UndoProgress {
    bool (*step)(std::size_t done, std::size_t total, void* context);
    void* context;
};

// Carries out the plan the last PrepareUndo of this store made, one run at
// a time: its journal written whole, each step done and marked done, the
// run marked undone, the journal removed; then a look updates the
// snapshot. On a fault, runs already undone stay undone and the one under
// way is finished by FinishUndo. `undone` (may be null) counts the runs.
bool CarryOutUndo(UndoStore& store, const UndoProgress* progress, std::size_t* undone,
                  StoreFault& fault);

// After a CarryOutUndo refused with DamagedVersions: every file whose
// stored version failed its hash as it was copied (nothing was changed).
struct DamagedVersionList {
    const RunFile* const* files;
    std::size_t count;
};
DamagedVersionList DamagedVersionsFound(UndoStore& store);

// Finishes an undo that was cut short, from its journal: does again every
// step not known done, marks the run undone, removes the journal. True and
// nothing done when there is no journal.
bool FinishUndo(UndoStore& store, StoreFault& fault);

#endif
