/*
 * Reads and writes the run records in the history text. The text starts with a header of kind
 * "keshbat-history". Each run then has a run line, one tab-separated line per file, and an end
 * line that carries the count of file lines. WriteRun checks the whole run before it writes
 * anything. NextRun walks the runs one at a time through a HistoryReader. It checks each file line
 * and its order, but hands back the file lines as an unparsed slice, which TakeRunFiles turns into
 * RunFile values later. Once damage is found, the reader's position is pushed past the end of the
 * text so that it stays stopped.
 */
#include "history/history_record.h"

#include "history/tree_path.h"

namespace {

constexpr std::string_view Kind = "keshbat-history";

// Each word's index is cast to ChangeKind and back, so this order must follow that enum's values.
constexpr std::string_view ChangeWords[] = { "added", "changed", "deleted" };

// An absent state is the single field "-". A present state is four fields: the hash, then size,
// time and attributes, for example "<32 hex digits>\t10\t5\t32".
bool ParseState(FieldCursor& fields, bool present, FileState& state)
{
    std::string_view field;
    state = FileState{};
    if (!NextField(fields, field))
        return false;
    if (!present)
        return field == "-";
    std::uint64_t numbers[3];
    for (std::uint64_t& number : numbers) {
        std::string_view digits;
        if (!NextField(fields, digits) || !ParseNumber(digits, number))
            return false;
    }
    // Attributes must fit in 32 bits, and the hash must be exactly 32 lowercase hex digits.
    if (numbers[2] > UINT32_MAX || !HexToHash(field, state.hash))
        return false;
    state.size = numbers[0];
    state.time = numbers[1];
    state.attributes = static_cast<std::uint32_t>(numbers[2]);
    return true;
}

bool PutState(const ByteSink& writer, bool present, const FileState& state)
{
    if (!present)
        return Put(writer, "-");
    return PutHash(writer, state.hash) && Put(writer, "\t") && PutNumber(writer, state.size) &&
           Put(writer, "\t") && PutNumber(writer, state.time) && Put(writer, "\t") &&
           PutNumber(writer, state.attributes);
}

// Only hash and size are checked for folders; a folder's time and attributes may hold any value.
bool FolderStateIsEmpty(const FileState& state)
{
    return state.hash == ContentHash{ 0, 0 } && state.size == 0;
}

// What the reader asks of a file beyond its fields.
bool Consistent(const RunFile& file)
{
    return IsTreeName(file.path, true) &&
           (!file.isFolder || (FolderStateIsEmpty(file.before) && FolderStateIsEmpty(file.after)));
}

FileState StateOf(const SnapshotEntry* entry)
{
    if (!entry)
        return FileState{};
    return FileState{ entry->hash, entry->size, entry->time, entry->attributes };
}

} // namespace

RunFile RunFileOf(ChangeKind change, const SnapshotEntry* before, const SnapshotEntry* after)
{
    // The later entry is preferred, so a changed file takes its path from its after entry; at
    // least one of the two pointers must be non-null.
    const SnapshotEntry* either = after ? after : before;
    return RunFile{ either->path, either->isFolder, change, StateOf(before), StateOf(after) };
}

bool InRunOrder(const RunFile& previous, const RunFile& next)
{
    // Paths must strictly increase. The one allowed repeat is the same path deleted and then added
    // as the other kind, such as a file replaced by a folder. Any other duplicate is out of order.
    if (previous.path != next.path)
        return previous.path < next.path;
    return previous.change == ChangeKind::Deleted && next.change == ChangeKind::Added &&
           previous.isFolder != next.isFolder;
}

bool ParseRunFile(const LineCursor& cursor, std::string_view line, RunFile& file,
                  ReadProblem& problem)
{
    FieldCursor fields{ line };
    std::string_view kind, change, path, extra;
    if (!NextField(fields, kind) || (kind != "f" && kind != "d"))
        return Damaged(cursor, line, "a line is neither a file nor a folder", problem);
    file = RunFile{};
    file.isFolder = kind == "d";
    if (!NextField(fields, change))
        return Damaged(cursor, line, "a file's change is missing", problem);
    std::size_t which = 0;
    while (which < 3 && change != ChangeWords[which])
        ++which;
    if (which == 3)
        return Damaged(cursor, line, "a file's change is not added, changed or deleted", problem);
    file.change = static_cast<ChangeKind>(which);
    if (!NextField(fields, path))
        return Damaged(cursor, line, "a file's path is missing", problem);
    file.path = path;
    // The before state is present unless the file was added, and the after state is present unless
    // it was deleted. A field left over after both states counts as damage.
    if (!ParseState(fields, file.change != ChangeKind::Added, file.before) ||
        !ParseState(fields, file.change != ChangeKind::Deleted, file.after) ||
        NextField(fields, extra))
        return Damaged(cursor, line, "a file's states are damaged", problem);
    if (!Consistent(file))
        return Damaged(cursor, line, "a file's path or folder state is damaged", problem);
    return true;
}

bool PutRunFile(const ByteSink& writer, const RunFile& file)
{
    return Put(writer, file.isFolder ? "d\t" : "f\t") &&
           Put(writer, ChangeWords[static_cast<int>(file.change)]) && Put(writer, "\t") &&
           Put(writer, file.path) && Put(writer, "\t") &&
           PutState(writer, file.change != ChangeKind::Added, file.before) && Put(writer, "\t") &&
           PutState(writer, file.change != ChangeKind::Deleted, file.after) && Put(writer, "\n");
}

std::size_t TakeRunFiles(const RunFileLines& lines, RunFile* files, std::size_t room)
{
    LineCursor cursor{ lines.text };
    ReadProblem ignored;
    std::size_t taken = 0;
    std::string_view line;
    // Stops at the first line that will not parse and returns how many were taken. The problem is
    // dropped because NextRun has already checked these lines.
    while (taken < room && taken < lines.count && NextLine(cursor, line) == LineStatus::Line &&
           ParseRunFile(cursor, line, files[taken], ignored))
        ++taken;
    return taken;
}

bool WriteHistoryHeader(const ByteSink& writer)
{
    return PutHeader(writer, Kind);
}

bool WriteRun(const ByteSink& writer, std::uint64_t time, std::string_view script,
              const RunFile* files, std::size_t count)
{
    // Every check runs before the first byte is written, so a refused run leaves the writer
    // untouched.
    if (!IsTreeName(script, false))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!Consistent(files[i]) || (i && !InRunOrder(files[i - 1], files[i])))
            return false;
    // New runs are always written with flag 0, which NextRun reads as not undone.
    if (!Put(writer, "run\t0\t") || !PutNumber(writer, time) || !Put(writer, "\t") ||
        !Put(writer, script) || !Put(writer, "\n"))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!PutRunFile(writer, files[i]))
            return false;
    return PutEnd(writer, count);
}

ReadStatus NextRun(HistoryReader& reader, RunRecord& run, ReadProblem& problem)
{
    LineCursor& cursor = reader.lines;
    auto damaged = [&](std::string_view line, const char* what) {
        Damaged(cursor, line, what, problem);
        // Putting the position past the end of the text makes the check below fail on every later
        // call.
        cursor.position = cursor.text.size() + 1; // every later call fails too
        return ReadStatus::Damaged;
    };
    if (cursor.position > cursor.text.size()) {
        problem = ReadProblem{ cursor.line, cursor.text.size(), "the history is damaged before" };
        return ReadStatus::Damaged;
    }
    // The header is read on the first call only.
    if (!reader.started) {
        if (!TakeHeader(cursor, Kind, problem)) {
            cursor.position = cursor.text.size() + 1;
            return ReadStatus::Damaged;
        }
        reader.started = true;
    }
    std::string_view line;
    LineStatus status = NextLine(cursor, line);
    if (status == LineStatus::End)
        return ReadStatus::End;
    if (status == LineStatus::Cut)
        return damaged(line, "the last run is cut off");
    FieldCursor fields{ line };
    std::string_view word, flag, time, script, extra;
    run = RunRecord{};
    // The offset in bytes of the run line within the whole history text.
    run.offset = static_cast<std::size_t>(line.data() - cursor.text.data());
    run.line = cursor.line;
    if (!NextField(fields, word) || word != "run")
        return damaged(line, "a run does not start with its run line");
    if (!NextField(fields, flag) || (flag != "0" && flag != "1") || !NextField(fields, time) ||
        !ParseNumber(time, run.time) || !NextField(fields, script) || !IsTreeName(script, false) ||
        NextField(fields, extra))
        return damaged(line, "a run line is damaged");
    run.undone = flag == "1";
    run.script = script;
    // Marks where the file lines start, just after the run line, for the slice below.
    const std::size_t first = cursor.position;
    RunFile previous{}, file{};
    for (std::size_t count = 0;; ++count) {
        status = NextLine(cursor, line);
        if (status != LineStatus::Line)
            return damaged(line, "the last run is cut off");
        if (StartsWith(line, "end\t")) {
            if (!TakeEnd(cursor, line, count, problem))
                return damaged(line, problem.what);
            // The slice runs from the first file line up to the start of the end line, so it holds
            // exactly `count` file lines.
            run.files = RunFileLines{ Slice(cursor.text, first, static_cast<std::size_t>(line.data() - cursor.text.data())), count };
            return ReadStatus::Record;
        }
        // Reaching another run line before an end line means the current run never ended.
        if (StartsWith(line, "run\t"))
            return damaged(line, "a run is cut off before the next one");
        if (!ParseRunFile(cursor, line, file, problem))
            return damaged(line, problem.what);
        if (count && !InRunOrder(previous, file))
            return damaged(line, "a run's files are out of order");
        previous = file;
    }
}
