// Undoing a run: the steps that put its files back, in an order that
// works on a real file system, the conflicts to name before asking, and
// the journal that lets the next start finish an undo that was cut short.
#ifndef KESHBAT_UNDO_PLAN_H
#define KESHBAT_UNDO_PLAN_H

#include "text_io/byte_io.h"
#include "history/history_record.h"
#include "history/record_text.h"
#include "history/snapshot.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// What undoing one of a run's files does, in the order the steps run:
// every file the run added goes first, so that the folders it made are
// empty when their turn comes (deepest first); the folders it removed come
// back before the files that were in them (shallowest first). Every step
// can be done again with the same result, so an interrupted undo is
// finished by doing again the steps not known to be done.
enum class UndoStep {
    RemoveFile,        // an added file
    RemoveFolder,      // a folder the run made, only if it is empty
    MakeFolder,        // a folder the run removed, with its attributes
    PutBackFile,       // a changed or deleted file: its old bytes, time, attributes
    PutBackAttributes, // a folder whose attributes the run changed
};

UndoStep StepFor(const RunFile& file);

// The attributes an undo puts back: read-only, hidden, system and
// archive, the ones a script can set (attrib) and Windows lets a program
// set back.
constexpr std::uint32_t RestoredAttributes = 0x1 | 0x2 | 0x4 | 0x20;

// Fills `order` with the indices of `files` (a run's, in run order) in the
// order their steps run. False when the files are not in run order.
bool PlanUndo(const RunFile* files, std::size_t count, std::size_t* order);

// Whether `steps` follow one another as PlanUndo orders them.
bool InPlanOrder(const RunFile& previous, const RunFile& next);

enum class ConflictKind {
    Changed, // the run left a file there; another file or a folder is there now
    Missing, // the run left a file or folder there; nothing is there now
    Present, // the run deleted what was there; something is there now
};

struct ConflictVisitor {
    // `current` is null for Missing.
    void (*conflict)(ConflictKind kind, const RunFile& file, const SnapshotEntry* current,
                     void* context);
    void* context;
};

constexpr std::size_t NotInOrder = static_cast<std::size_t>(-1);

// The run's files that are not as the run left them, by a look at the
// tree taken now (`current`, SortedByPath, hashes known). A file's content
// decides, not its time: an undo only overwrites what someone else wrote.
// A folder the run made is never a conflict: it is removed only if empty.
// Returns how many were reported, or NotInOrder when either list is out
// of order.
std::size_t FindConflicts(const RunFile* files, std::size_t count, const SnapshotEntry* current,
                          std::size_t currentCount, const ConflictVisitor& visitor);

// The journal of an undo under way, written whole (beside and renamed into
// place) before the first step, with a "done" line appended after each
// step, and removed once the run is marked undone.
struct JournalRecord {
    std::uint64_t runOffset; // the run's record offset in the history
    std::uint64_t runTime;   // its time, to check that the record is the one
    RunFileLines steps;      // the run's files in the order of their steps
    std::size_t done;        // how many steps are known to be done
    std::size_t wholeBytes;  // of the text, up to the last whole done line
    bool damagedTail;        // bytes after that (a cut or garbled line), not counted
};

bool WriteJournal(const ByteSink& writer, const RunRecord& run, const RunFile* files,
                  const std::size_t* order, std::size_t count);

// Appended once step number `done` (from 1) has been carried out.
bool WriteStepDone(const ByteSink& writer, std::size_t done);

// False, with `problem` set, when the plan is damaged or cut off. After
// the plan, the done lines count up to the first that is not whole, well
// formed and in turn; the rest (what a power cut leaves: a cut line,
// zeros) is `damagedTail`, and its steps are done again.
bool ReadJournal(std::string_view text, JournalRecord& journal, ReadProblem& problem);

#endif
