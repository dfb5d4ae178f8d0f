/*
 * Reads and writes the snapshot file and compares two looks at a tree. A snapshot is a header
 * line, then one line per entry in strictly rising path order, then an end line that counts the
 * entries. WriteSnapshot checks the entries before it puts anything, and ReadSnapshot checks the
 * whole text before it sets a count. CompareSnapshots walks both sorted lists at once, like a
 * merge, and hands each change to the caller's visitor.
 */
#include "history/snapshot.h"

#include "history/tree_path.h"

#include <cstdint>

namespace {

constexpr std::string_view Kind = "keshbat-snapshot";

// One entry line; false with `problem` set when it is damaged.
bool ParseEntry(const LineCursor& cursor, std::string_view line, SnapshotEntry& entry,
                ReadProblem& problem)
{
    // An entry line holds kind, path, size (files only), time, attributes, volume, index and hash
    // (files only), split by tabs, in the order WriteSnapshot puts them.
    FieldCursor fields{ line };
    std::string_view kind, path, field;
    if (!NextField(fields, kind) || (kind != "f" && kind != "d"))
        return Damaged(cursor, line, "an entry is neither a file nor a folder", problem);
    entry = SnapshotEntry{};
    entry.isFolder = kind == "d";
    if (!NextField(fields, path) || !IsTreeName(path, true))
        return Damaged(cursor, line, "an entry's path is damaged", problem);
    entry.path = path;
    std::uint64_t numbers[5] = { 0, 0, 0, 0, 0 }; // size, time, attributes, volume, index
    // A folder's line has no size field, so the loop starts at the time and the folder's size
    // stays 0.
    for (std::size_t i = entry.isFolder ? 1 : 0; i < 5; ++i)
        if (!NextField(fields, field) || !ParseNumber(field, numbers[i]))
            return Damaged(cursor, line, "an entry's number is damaged", problem);
    // Attributes are read as a 64-bit number and refused above 32 bits rather than cut down to
    // fit.
    if (numbers[2] > UINT32_MAX)
        return Damaged(cursor, line, "an entry's attributes are out of range", problem);
    if (!entry.isFolder && (!NextField(fields, field) || !HexToHash(field, entry.hash)))
        return Damaged(cursor, line, "an entry's hash is damaged", problem);
    if (NextField(fields, field))
        return Damaged(cursor, line, "an entry has more fields than it should", problem);
    entry.size = numbers[0];
    entry.time = numbers[1];
    entry.attributes = static_cast<std::uint32_t>(numbers[2]);
    entry.identity = EntryIdentity{ numbers[3], numbers[4] };
    return true;
}

bool SameState(const SnapshotEntry& a, const SnapshotEntry& b)
{
    // The hash is left out, since a new look has none yet; these fields decide whether the stored
    // one still holds.
    return a.size == b.size && a.time == b.time && a.attributes == b.attributes &&
           a.identity.volume == b.identity.volume && a.identity.index == b.identity.index;
}

} // namespace

bool SortedByPath(const SnapshotEntry* entries, std::size_t count)
{
    for (std::size_t i = 1; i < count; ++i)
        if (!(entries[i - 1].path < entries[i].path))
            return false;
    return true;
}

SnapshotComparison CompareSnapshots(const SnapshotEntry* before, std::size_t beforeCount,
                                    SnapshotEntry* after, std::size_t afterCount,
                                    const SnapshotCompareVisitor& visitor)
{
    SnapshotComparison result{ false, 0, 0, 0 };
    if (!SortedByPath(before, beforeCount) || !SortedByPath(after, afterCount))
        return result;
    result.sorted = true;
    auto report = [&](ChangeKind kind, const SnapshotEntry* b, SnapshotEntry* a) {
        ++(kind == ChangeKind::Added ? result.added : kind == ChangeKind::Changed ? result.changed
                                                                                  : result.deleted);
        visitor.change(kind, b, a, visitor.context);
    };
    std::size_t i = 0, j = 0;
    while (i < beforeCount || j < afterCount) {
        // A path only in `before`, or any path left once `after` is used up, is a deletion; a path
        // only in `after` is an addition.
        if (j == afterCount || (i < beforeCount && before[i].path < after[j].path)) {
            report(ChangeKind::Deleted, &before[i++], nullptr);
        } else if (i == beforeCount || after[j].path < before[i].path) {
            report(ChangeKind::Added, nullptr, &after[j++]);
        } else {
            const SnapshotEntry& b = before[i++];
            SnapshotEntry& a = after[j++];
            // Example: before holds file "a" and file "b", and after holds folder "b" and file
            // "c". The reports are a Deleted, b Deleted, b Added and c Added, so the counts are 2
            // added, 0 changed and 2 deleted.
            if (b.isFolder != a.isFolder) {
                report(ChangeKind::Deleted, &b, nullptr);
                report(ChangeKind::Added, nullptr, &a);
            } else if (a.isFolder ? a.attributes != b.attributes : !SameState(a, b)) {
                report(ChangeKind::Changed, &b, &a);
            } else {
                // An unchanged entry takes the hash it had before, which is why `after` is not
                // const.
                a.hash = b.hash;
            }
        }
    }
    return result;
}

bool WriteSnapshot(const ByteSink& writer, const SnapshotEntry* entries, std::size_t count)
{
    // Both checks come before the header, so a refused list writes nothing.
    if (!SortedByPath(entries, count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!IsTreeName(entries[i].path, true))
            return false;
    if (!PutHeader(writer, Kind))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const SnapshotEntry& e = entries[i];
        bool written = Put(writer, e.isFolder ? "d\t" : "f\t") && Put(writer, e.path) &&
                       (e.isFolder || (Put(writer, "\t") && PutNumber(writer, e.size))) &&
                       Put(writer, "\t") && PutNumber(writer, e.time) && Put(writer, "\t") &&
                       PutNumber(writer, e.attributes) && Put(writer, "\t") &&
                       PutNumber(writer, e.identity.volume) && Put(writer, "\t") &&
                       PutNumber(writer, e.identity.index) &&
                       (e.isFolder || (Put(writer, "\t") && PutHash(writer, e.hash))) &&
                       Put(writer, "\n");
        if (!written)
            return false;
    }
    return PutEnd(writer, count);
}

bool ReadSnapshot(std::string_view text, SnapshotEntry* entries, std::size_t room,
                  std::size_t& count, ReadProblem& problem)
{
    LineCursor cursor{ text };
    if (!TakeHeader(cursor, Kind, problem))
        return false;
    std::size_t found = 0;
    std::string_view previous;
    for (;;) {
        std::string_view line;
        const LineStatus status = NextLine(cursor, line);
        if (status == LineStatus::End)
            return Damaged(cursor, line, "the snapshot has no end line", problem);
        if (status == LineStatus::Cut)
            return Damaged(cursor, line, "the snapshot is cut off", problem);
        // Entry lines begin with "f" or "d" and a tab, so a line that begins with "end" and a tab
        // can only be the end line.
        if (StartsWith(line, "end\t")) {
            if (!TakeEnd(cursor, line, found, problem))
                return false;
            break;
        }
        SnapshotEntry entry;
        if (!ParseEntry(cursor, line, entry, problem))
            return false;
        // Paths must rise strictly: a path seen twice is damage, as is one out of order.
        if (found && !(previous < entry.path))
            return Damaged(cursor, line, "entries are out of order", problem);
        previous = entry.path;
        // Entries past `room` are still parsed and counted, so a call with null, or with too
        // little room, still learns the full count.
        if (entries && found < room)
            entries[found] = entry;
        ++found;
    }
    std::string_view after;
    // Anything after the end line is refused, even one blank line.
    if (NextLine(cursor, after) != LineStatus::End)
        return Damaged(cursor, after, "text follows the end line", problem);
    // `count` is set only here; after damage, `entries` may already hold views taken before it.
    count = found;
    return true;
}
