// The line and field grammar shared by the undo store's files: lines end
// in a line feed, fields are split by one tab, numbers are decimal with no
// leading zero. Readers take the text whole and hand out views into it;
// writers put out a field at a time, so a caller's writer should buffer.
#ifndef KESHBAT_RECORD_TEXT_H
#define KESHBAT_RECORD_TEXT_H

#include "text_io/byte_io.h"
#include "history/content_hash.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where a reader stopped on damaged text, for a message that sends a
// reader to the place: the line (from 1), the byte offset of its first
// byte, and what was wrong there.
struct ReadProblem {
    std::size_t line;
    std::size_t offset;
    const char* what;
};

struct LineCursor {
    std::string_view text;
    std::size_t position = 0;
    std::size_t line = 0; // of the line last taken
};

enum class LineStatus { Line, End, Cut };

// The next line without its line feed. Cut: the text ends inside a line,
// which is then not handed out, since a record cut off mid-way must never
// be taken for a whole one.
LineStatus NextLine(LineCursor& cursor, std::string_view& line);

// Records the problem at the line last taken; returns false for the
// reader to pass on.
bool Damaged(const LineCursor& cursor, std::string_view line, const char* what,
             ReadProblem& problem);

// The fields of one line, taken from the front.
struct FieldCursor {
    std::string_view rest;
    bool done = false;
};

// False when the line has no field left.
bool NextField(FieldCursor& cursor, std::string_view& field);

bool ParseNumber(std::string_view field, std::uint64_t& value);

// Slicing that cannot throw (string_view's substr may, and would bring the
// C++ library's exception paths into the exe).
bool StartsWith(std::string_view text, std::string_view prefix);
std::string_view Slice(std::string_view text, std::size_t from, std::size_t to);

// The version of the store's layout and of every file's format, written
// on each file's first line after its kind: "keshbat-history 1".
constexpr std::uint64_t StoreFormatVersion = 1;

// Takes the first line; false unless it names `kind` and this version.
// A file of another version is refused with `OtherFormat` as its `what`,
// so that a reader can tell it from damage: a newer KeshBat's file is
// never written over.
bool TakeHeader(LineCursor& cursor, std::string_view kind, ReadProblem& problem);
extern const char* const OtherFormat;

// Checks a record's last line, "end<TAB>count"; false unless it is one
// and names `count`.
bool TakeEnd(LineCursor& cursor, std::string_view line, std::size_t count, ReadProblem& problem);

// Writing: each false when the writer failed.
bool Put(const ByteSink& writer, std::string_view text);
bool PutNumber(const ByteSink& writer, std::uint64_t value);
bool PutHash(const ByteSink& writer, const ContentHash& hash);
bool PutHeader(const ByteSink& writer, std::string_view kind);
bool PutEnd(const ByteSink& writer, std::size_t count);

#endif
