/*
 * Writes and reads a store's tree record: a header, then one line with the tree's path. The writer
 * copies a drive head as it stands, drops trailing separators and escapes the rest with
 * EncodeTreeName into a malloc'd buffer sized for the worst case, writing "?" when the path cannot
 * be encoded. The reader takes exactly one line after the header, requires the drive head and
 * decodes the rest with DecodeTreeName after it.
 */
#include "history/tree_record.h"

#include "history/record_text.h"

#include <cstdlib>

namespace {

constexpr std::string_view Kind = "keshbat-tree";
constexpr std::size_t DriveLength = 3; // "C:\"

// A drive path's head, as the record writes it and reads it back: any
// ASCII character, a colon, a backslash.
template <class Unit>
bool IsDrive(const Unit* units, std::size_t length)
{
    // The drive letter must be below 0x80 so that one unit becomes one byte and reads back as the
    // same unit.
    return length >= DriveLength && units[1] == ':' && units[2] == '\\' &&
           static_cast<unsigned>(units[0]) < 0x80;
}

} // namespace

bool WriteTreeRecord(const ByteSink& writer, const TreeChar* tree, std::size_t length)
{
    if (!PutHeader(writer, Kind))
        return false;
    std::size_t drive = 0;
    if (IsDrive(tree, length)) {
        const char head[] = { static_cast<char>(tree[0]), ':', '\\' };
        if (!writer.write(writer.context, head, DriveLength))
            return false;
        drive = DriveLength;
    }
    // Trimming stops at the drive head, so "C:\Games\" (9 units) becomes "C:\Games" (8) while
    // "C:\" keeps its backslash.
    while (length > drive && (tree[length - 1] == '\\' || tree[length - 1] == '/'))
        --length;
    if (length > drive) {
        const std::size_t units = length - drive;
        // Keeps units times RecordBytesPerUnit from wrapping before malloc.
        if (units > static_cast<std::size_t>(-1) / RecordBytesPerUnit)
            return false;
        const std::size_t room = units * RecordBytesPerUnit;
        char* text = static_cast<char*>(std::malloc(room));
        if (text == nullptr)
            return false;
        const std::size_t n = EncodeTreeName(tree + drive, units, true, text, room);
        // A "?" right after the drive head is the one line the reader refuses.
        const bool put = n == RecordTooLong ? Put(writer, "?")
                                            : writer.write(writer.context, text, n);
        std::free(text);
        if (!put)
            return false;
    }
    return Put(writer, "\n");
}

bool ReadTreeRecord(std::string_view bytes, TreeChar* out, std::size_t room, std::size_t& length)
{
    length = 0;
    LineCursor cursor{ bytes };
    ReadProblem problem;
    std::string_view line, after;
    // Exactly one line must follow the header. room must hold the drive head before anything is
    // written to out.
    if (!TakeHeader(cursor, Kind, problem) || NextLine(cursor, line) != LineStatus::Line ||
        NextLine(cursor, after) != LineStatus::End || !IsDrive(line.data(), line.size()) ||
        room < DriveLength)
        return false;
    for (std::size_t i = 0; i < DriveLength; ++i)
        out[i] = static_cast<TreeChar>(line[i]);
    // "C:\?" is the writer's mark for a path it could not name ('?' is in
    // no Windows name), not a path.
    const std::string_view rest = Slice(line, DriveLength, line.size());
    if (rest == "?")
        return false;
    std::size_t units = 0;
    if (!rest.empty()) {
        units = DecodeTreeName(rest, true, out + DriveLength, room - DriveLength);
        if (units == RecordTooLong)
            return false;
    }
    // "C:\" with nothing after it decodes to the three drive units alone.
    length = DriveLength + units;
    return true;
}
