/*
 * Plans and journals the undo of one run. StepFor maps a file's change to a step whose enum value
 * is its phase; PlanUndo orders a run's files, which must be in run order, phase by phase, walking
 * backwards in the folder-removal phase so deeper paths come first, and InPlanOrder checks that
 * order when a journal is written or read. FindConflicts merges the run's files with a path-sorted
 * look taken now. A journal is a header, an undo line naming the run, the ordered steps, an end
 * line, then done lines appended as steps finish.
 */
#include "history/undo_plan.h"

namespace {

constexpr std::string_view Kind = "keshbat-journal";

int Phase(const RunFile& file)
{
    // The phase is UndoStep's enum value, so the enum's declaration order is the order the steps
    // run.
    return static_cast<int>(StepFor(file));
}

// Whether a run's file at index `i` is a deletion that an addition at the
// same path follows: what the run left there is that addition's to check.
bool ReplacedAt(const RunFile* files, std::size_t count, std::size_t i)
{
    // Run order puts the deletion directly before the addition at the same path.
    return files[i].change == ChangeKind::Deleted && i + 1 < count &&
           files[i + 1].path == files[i].path;
}

} // namespace

UndoStep StepFor(const RunFile& file)
{
    switch (file.change) {
    case ChangeKind::Added:
        return file.isFolder ? UndoStep::RemoveFolder : UndoStep::RemoveFile;
    case ChangeKind::Deleted:
        return file.isFolder ? UndoStep::MakeFolder : UndoStep::PutBackFile;
    case ChangeKind::Changed:
        break;
    }
    return file.isFolder ? UndoStep::PutBackAttributes : UndoStep::PutBackFile;
}

bool InPlanOrder(const RunFile& previous, const RunFile& next)
{
    if (Phase(previous) != Phase(next))
        return Phase(previous) < Phase(next);
    // Removals of folders run in descending path order: "a\b" comes before "a", which is its
    // prefix and sorts lower.
    if (StepFor(next) == UndoStep::RemoveFolder)
        return next.path < previous.path;
    return previous.path < next.path;
}

bool PlanUndo(const RunFile* files, std::size_t count, std::size_t* order)
{
    // Fails before anything is written into order.
    for (std::size_t i = 1; i < count; ++i)
        if (!InRunOrder(files[i - 1], files[i]))
            return false;
    std::size_t placed = 0;
    for (int phase = 0; phase <= static_cast<int>(UndoStep::PutBackAttributes); ++phase) {
        const bool deepestFirst = phase == static_cast<int>(UndoStep::RemoveFolder);
        for (std::size_t n = 0; n < count; ++n) {
            // Walking backwards, count 3 gives i = 2, 1, 0.
            const std::size_t i = deepestFirst ? count - 1 - n : n;
            if (Phase(files[i]) == phase)
                order[placed++] = i;
        }
    }
    return true;
}

std::size_t FindConflicts(const RunFile* files, std::size_t count, const SnapshotEntry* current,
                          std::size_t currentCount, const ConflictVisitor& visitor)
{
    for (std::size_t i = 1; i < count; ++i)
        if (!InRunOrder(files[i - 1], files[i]))
            return NotInOrder;
    if (!SortedByPath(current, currentCount))
        return NotInOrder;
    std::size_t found = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const RunFile& file = files[i];
        // at only moves forward, which is why both lists must be sorted by path.
        while (at < currentCount && current[at].path < file.path)
            ++at;
        const SnapshotEntry* now = at < currentCount && current[at].path == file.path ? &current[at] : nullptr;
        ConflictKind kind;
        // A replaced deletion is left to the addition after it, and an added folder is never a
        // conflict.
        if (ReplacedAt(files, count, i) || (file.isFolder && file.change == ChangeKind::Added)) {
            continue;
        } else if (file.change == ChangeKind::Deleted) {
            // A deleted folder that is a folder again now is no conflict: making it again accepts
            // Exists.
            if (!now || (file.isFolder && now->isFolder))
                continue;
            kind = ConflictKind::Present;
        } else if (!now) {
            kind = ConflictKind::Missing;
        } else if (now->isFolder != file.isFolder || (!file.isFolder && now->hash != file.after.hash)) {
            kind = ConflictKind::Changed;
        } else {
            continue;
        }
        ++found;
        visitor.conflict(kind, file, now, visitor.context);
    }
    return found;
}

bool WriteJournal(const ByteSink& writer, const RunRecord& run, const RunFile* files,
                  const std::size_t* order, std::size_t count)
{
    for (std::size_t i = 1; i < count; ++i)
        if (!InPlanOrder(files[order[i - 1]], files[order[i]]))
            return false;
    // The undo line is "undo", the run's record offset and its time, separated by tabs.
    if (!PutHeader(writer, Kind) || !Put(writer, "undo\t") || !PutNumber(writer, run.offset) ||
        !Put(writer, "\t") || !PutNumber(writer, run.time) || !Put(writer, "\n"))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!PutRunFile(writer, files[order[i]]))
            return false;
    return PutEnd(writer, count);
}

bool WriteStepDone(const ByteSink& writer, std::size_t done)
{
    return Put(writer, "done\t") && PutNumber(writer, done) && Put(writer, "\n");
}

bool ReadJournal(std::string_view text, JournalRecord& journal, ReadProblem& problem)
{
    LineCursor cursor{ text };
    if (!TakeHeader(cursor, Kind, problem))
        return false;
    journal = JournalRecord{};
    std::string_view line, word, offset, time, extra;
    if (NextLine(cursor, line) != LineStatus::Line)
        return Damaged(cursor, line, "the journal is cut off", problem);
    FieldCursor fields{ line };
    if (!NextField(fields, word) || word != "undo" || !NextField(fields, offset) ||
        !ParseNumber(offset, journal.runOffset) || !NextField(fields, time) ||
        !ParseNumber(time, journal.runTime) || NextField(fields, extra))
        return Damaged(cursor, line, "the undo line is damaged", problem);
    // Start of the first step line; the steps slice runs from here to the start of the end line.
    const std::size_t first = cursor.position;
    RunFile previous{}, file{};
    for (std::size_t count = 0;; ++count) {
        if (NextLine(cursor, line) != LineStatus::Line)
            return Damaged(cursor, line, "the journal is cut off", problem);
        if (StartsWith(line, "end\t")) {
            if (!TakeEnd(cursor, line, count, problem))
                return false;
            journal.steps = RunFileLines{ Slice(text, first, static_cast<std::size_t>(line.data() - text.data())), count };
            break;
        }
        if (!ParseRunFile(cursor, line, file, problem))
            return false;
        if (count && !InPlanOrder(previous, file))
            return Damaged(cursor, line, "the journal's steps are out of order", problem);
        previous = file;
    }
    // The done lines. A power cut can leave the last of them cut off, or
    // the file's tail as zeros or other bytes never written: whatever
    // follows the last whole, well-formed done line counts as steps not
    // done, which only does them again.
    journal.wholeBytes = cursor.position;
    for (;;) {
        const LineStatus status = NextLine(cursor, line);
        if (status == LineStatus::End)
            return true;
        std::uint64_t done = 0;
        fields = FieldCursor{ line };
        // A done line counts only when it is the next number in turn and within the step count:
        // after done 2, only "done\t3" is taken.
        const bool whole = status == LineStatus::Line && NextField(fields, word) && word == "done" &&
                           NextField(fields, offset) && ParseNumber(offset, done) &&
                           !NextField(fields, extra) && done == journal.done + 1 &&
                           done <= journal.steps.count;
        if (!whole) {
            journal.damagedTail = true;
            return true;
        }
        journal.done = static_cast<std::size_t>(done);
        // wholeBytes moves only past accepted done lines, so a rewrite of the journal up to it
        // drops any cut or garbled tail.
        journal.wholeBytes = cursor.position;
    }
}
