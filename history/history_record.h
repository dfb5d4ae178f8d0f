// The history of a tracked tree: one record per run, appended after the
// run, with every file and folder the run added, changed or deleted and
// what each was before and after, enough to put it back exactly.
#ifndef KESHBAT_HISTORY_RECORD_H
#define KESHBAT_HISTORY_RECORD_H

#include "text_io/byte_io.h"
#include "history/content_hash.h"
#include "history/record_text.h"
#include "history/snapshot.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct FileState {
    ContentHash hash;         // the stored version; zero for a folder
    std::uint64_t size;       // 0 for a folder
    std::uint64_t time;       // last write, in 100 ns units since 1601 (UTC)
    std::uint32_t attributes; // as Windows reports them
};

struct RunFile {
    std::string_view path; // relative to the tree, as record text
    bool isFolder;
    ChangeKind change;
    FileState before; // zero for Added
    FileState after;  // zero for Deleted
};

// A change as CompareSnapshots reports it, as a record's file.
RunFile RunFileOf(ChangeKind change, const SnapshotEntry* before, const SnapshotEntry* after);

// The order of a run's files: by path in byte order; one path twice only
// when a file became a folder or a folder a file, the deletion first.
bool InRunOrder(const RunFile& previous, const RunFile& next);

// A run's file lines, checked, for TakeRunFiles to hand out.
struct RunFileLines {
    std::string_view text;
    std::size_t count;
};

// Fills the first min(lines.count, room) of `files` with views into the
// text; returns how many.
std::size_t TakeRunFiles(const RunFileLines& lines, RunFile* files, std::size_t room);

struct RunRecord {
    std::size_t offset;     // of the record's first byte in the history
    std::size_t line;       // of its first line
    bool undone;
    std::uint64_t time;     // when it ran, in 100 ns units since 1601 (UTC)
    std::string_view script; // the script's file name, as record text
    RunFileLines files;
};

// The undone flag, '0' or '1', is the byte this far into its record, so
// marking a run undone overwrites one byte in place: a write that is
// whole or not done at all.
constexpr std::size_t UndoneFlagOffset = 4;

// The first line of a new history file.
bool WriteHistoryHeader(const ByteSink& writer);

// One run's record, to be appended, not undone. False when the writer
// failed, or `script` or a path is not record text, or the files are not
// in run order (a Deleted and an Added at one path only when one is a
// folder and the other not; a folder's state with no hash and no size):
// nothing is written that the reader would refuse.
bool WriteRun(const ByteSink& writer, std::uint64_t time, std::string_view script,
              const RunFile* files, std::size_t count);

struct HistoryReader {
    LineCursor lines; // set `lines.text` to the whole history
    bool started = false;
};

enum class ReadStatus { Record, End, Damaged };

// The next run record, oldest first, checked whole. End after the last;
// Damaged, with `problem` set, at the first damaged record or header, and
// again at every call after it (a record after damage is not trusted).
// A record cut off (no end line, or a last line with no line feed) is
// damage, never a shorter record.
ReadStatus NextRun(HistoryReader& reader, RunRecord& run, ReadProblem& problem);

// Shared with the journal: one file line, checked on its own (not its
// order). False with `problem` set when it is damaged.
bool ParseRunFile(const LineCursor& cursor, std::string_view line, RunFile& file,
                  ReadProblem& problem);
bool PutRunFile(const ByteSink& writer, const RunFile& file);

#endif
