/*
 * Tests snapshots of a tree. CompareSnapshots walks a before and an after list, both sorted by
 * path, side by side. It reports each added, changed or deleted file or folder to a visitor,
 * counts each kind, and writes the stored hash into every unchanged file of the after list.
 * WriteSnapshot and ReadSnapshot turn an entry list into text and back. They refuse unsorted
 * lists, and ReadSnapshot names each kind of damage with its line and offset.
 */
#include "history/snapshot.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SnapshotEntry File(const char* path, std::uint64_t size, std::uint64_t time, std::uint32_t attributes = 0x20,
                   std::uint64_t index = 1, ContentHash hash = ContentHash{})
{
    // Every identity here has 7 as its first part, so the tests tell entries apart only by the
    // index. The hash defaults to zero.
    return SnapshotEntry{ path, false, size, time, attributes, EntryIdentity{ 7, index }, hash };
}

SnapshotEntry Folder(const char* path, std::uint64_t time, std::uint32_t attributes = 0x10, std::uint64_t index = 2)
{
    // Folders always have size 0 and a zero hash.
    return SnapshotEntry{ path, true, 0, time, attributes, EntryIdentity{ 7, index }, ContentHash{} };
}

// The changes as "kind path" lines, and the hash each unchanged file took.
std::vector<std::string> Compare(const std::vector<SnapshotEntry>& before, std::vector<SnapshotEntry>& after,
                                 SnapshotComparison& result)
{
    std::vector<std::string> seen;
    // The visitor gets the change kind and the before and after entries, either of which may be
    // null. words[] is indexed by the numeric value of the kind, so its order must follow
    // ChangeKind.
    SnapshotCompareVisitor visitor{
        [](ChangeKind kind, const SnapshotEntry* b, SnapshotEntry* a, void* context) {
            static const char* const words[] = { "added", "changed", "deleted" };
            // A deleted entry has no after side, so its path and kind come from the before entry.
            const SnapshotEntry* e = a ? a : b;
            static_cast<std::vector<std::string>*>(context)->push_back(
                std::string(words[static_cast<int>(kind)]) + (e->isFolder ? " folder " : " file ") + std::string(e->path));
        },
        &seen,
    };
    // after is passed as a mutable list because CompareSnapshots writes stored hashes into it.
    result = CompareSnapshots(before.data(), before.size(), after.data(), after.size(), visitor);
    return seen;
}

TEST(CompareSnapshots, FindsWhatChangedAndKeepsTheHashOfWhatDidNot)
{
    const ContentHash stored{ 11, 22 };
    struct Case {
        const char* label;
        std::vector<SnapshotEntry> before, after;
        std::vector<std::string> changes;
    };
    // Reports follow path order, and at a single path the delete comes before the add. A new
    // identity index with the same size and time counts as a change. A rename shows as a delete
    // and an add. Names are compared by their bytes, so A (0x41) is reported before a (0x61). A
    // folder's time and identity changing alone is not reported, but a change to its attributes
    // is. Removing a folder reports the folder first, then each file inside it.
    const std::vector<Case> cases = {
        {"nothing changed", {File("a", 5, 100, 0x20, 1, stored)}, {File("a", 5, 100)}, {}},
        {"size", {File("a", 5, 100)}, {File("a", 6, 100)}, {"changed file a"}},
        {"time", {File("a", 5, 100)}, {File("a", 5, 101)}, {"changed file a"}},
        {"attrib +r", {File("a", 5, 100, 0x20)}, {File("a", 5, 100, 0x21)}, {"changed file a"}},
        {"replaced by a copy with its time kept", {File("a", 5, 100, 0x20, 1)}, {File("a", 5, 100, 0x20, 9)},
         {"changed file a"}},
        {"ren a b", {File("a", 5, 100, 0x20, 1)}, {File("b", 5, 100, 0x20, 1)}, {"deleted file a", "added file b"}},
        {"ren a A (names are compared as written)", {File("a", 5, 100)}, {File("A", 5, 100)},
         {"added file A", "deleted file a"}},
        {"del", {File("a", 5, 100), File("b", 1, 1)}, {File("b", 1, 1)}, {"deleted file a"}},
        {"mkdir and move into it", {File("a", 5, 100)}, {Folder("n", 3), File("n\\a", 5, 100)},
         {"deleted file a", "added folder n", "added file n\\a"}},
        {"a folder's time moves with its files", {Folder("d", 1), File("d\\x", 1, 1)},
         {Folder("d", 9, 0x10, 3), File("d\\x", 1, 1), File("d\\y", 1, 1)}, {"added file d\\y"}},
        {"attrib +h on a folder", {Folder("d", 1, 0x10)}, {Folder("d", 1, 0x12)}, {"changed folder d"}},
        {"a file became a folder", {File("x", 1, 1)}, {Folder("x", 2)}, {"deleted file x", "added folder x"}},
        {"a folder became a file", {Folder("x", 2)}, {File("x", 1, 1)}, {"deleted folder x", "added file x"}},
        {"rmdir /s", {Folder("d", 1), File("d\\x", 1, 1)}, {}, {"deleted folder d", "deleted file d\\x"}},
    };
    for (const Case& c : cases) {
        std::vector<SnapshotEntry> after = c.after;
        SnapshotComparison result{};
        EXPECT_EQ(Compare(c.before, after, result), c.changes) << c.label;
        EXPECT_TRUE(result.sorted) << c.label;
        std::size_t counted = 0;
        // Counts the reports starting with added. The three counts in the result must also add up
        // to the number of reports.
        for (const std::string& change : c.changes)
            counted += change.rfind("added", 0) == 0 ? 1 : 0;
        EXPECT_EQ(result.added, counted) << c.label;
        EXPECT_EQ(result.added + result.changed + result.deleted, c.changes.size()) << c.label;
    }
    // File a keeps its size and time, so it takes the stored hash. File b went from 5 to 6 bytes,
    // so its hash stays zero.
    std::vector<SnapshotEntry> after = { File("a", 5, 100), File("b", 6, 100) };
    SnapshotComparison result{};
    Compare({ File("a", 5, 100, 0x20, 1, stored), File("b", 5, 100, 0x20, 1, stored) }, after, result);
    EXPECT_EQ(after[0].hash, stored);
    EXPECT_EQ(after[1].hash, (ContentHash{})) << "a changed file is hashed anew, not given the old hash";
}

TEST(CompareSnapshots, RefusesListsOutOfOrderAndReportsNothing)
{
    // One list is out of order in each pair: b before a in the before list, and a twice in the
    // after list, so a duplicate path counts as out of order.
    for (const auto& [before, after] : std::vector<std::pair<std::vector<SnapshotEntry>, std::vector<SnapshotEntry>>>{
             {{File("b", 1, 1), File("a", 1, 1)}, {}},
             {{}, {File("a", 1, 1), File("a", 1, 1)}},
         }) {
        std::vector<SnapshotEntry> copy = after;
        SnapshotComparison result{};
        // A refusal reports no change at all and clears sorted.
        EXPECT_TRUE(Compare(before, copy, result).empty());
        EXPECT_FALSE(result.sorted);
    }
}

// Each line holds f or d, the path as its bytes, a size for files only, time, attributes, the
// identity as two numbers and a hash for files only. The end line counts the entries. The third
// entry holds the largest 64-bit index and the same hash as the empty-input case in the hash
// tests.
const std::string Written =
    "keshbat-snapshot 1\n"
    "f\tREADME.TXT\t12\t133500000000000000\t33\t7\t1\t0000000000000001000000000000000a\n"
    "d\tSp\xc3\xa9" "cial\t133500000000000001\t16\t7\t2\n"
    "f\tSp\xc3\xa9" "cial\\100%25.txt\t0\t3\t32\t7\t18446744073709551615\t99aa06d3014798d86001c324468d497f\n"
    "end\t3\n";

std::vector<SnapshotEntry> WrittenEntries()
{
    return {
        SnapshotEntry{ "README.TXT", false, 12, 133500000000000000ULL, 33, { 7, 1 }, { 1, 10 } },
        SnapshotEntry{ "Sp\xc3\xa9" "cial", true, 0, 133500000000000001ULL, 16, { 7, 2 }, {} },
        SnapshotEntry{ "Sp\xc3\xa9" "cial\\100%25.txt", false, 0, 3, 32, { 7, UINT64_MAX },
                       { 0x99aa06d3014798d8ULL, 0x6001c324468d497fULL } },
    };
}

TEST(Snapshot, WritesTheFormatAndReadsItBack)
{
    const std::vector<SnapshotEntry> entries = WrittenEntries();
    StringSink sink;
    ASSERT_TRUE(WriteSnapshot(sink.Bytes(), entries.data(), entries.size()));
    EXPECT_EQ(sink.bytes, Written);

    std::size_t count = 0;
    ReadProblem problem{};
    // With no room, ReadSnapshot still succeeds and sets count to 3, the number of entries in the
    // text.
    ASSERT_TRUE(ReadSnapshot(Written, nullptr, 0, count, problem));
    ASSERT_EQ(count, 3u);
    std::vector<SnapshotEntry> back(2);
    ASSERT_TRUE(ReadSnapshot(Written, back.data(), back.size(), count, problem)) << "room for two of three";
    back.resize(3);
    ASSERT_TRUE(ReadSnapshot(Written, back.data(), back.size(), count, problem));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].path, entries[i].path);
        EXPECT_EQ(back[i].isFolder, entries[i].isFolder);
        EXPECT_EQ(back[i].size, entries[i].size);
        EXPECT_EQ(back[i].time, entries[i].time);
        EXPECT_EQ(back[i].attributes, entries[i].attributes);
        // Only the identity's index is compared; the first part is 7 in every entry here.
        EXPECT_EQ(back[i].identity.index, entries[i].identity.index);
        EXPECT_EQ(back[i].hash, entries[i].hash);
    }

    // The folder path starts with S (0x53), which sorts after R (0x52) in README.TXT. So the list
    // is out of order, and WriteSnapshot refuses it before writing any byte.
    std::vector<SnapshotEntry> unsorted = { entries[1], entries[0] };
    StringSink refused;
    EXPECT_FALSE(WriteSnapshot(refused.Bytes(), unsorted.data(), unsorted.size()));
    EXPECT_TRUE(refused.bytes.empty());
    StringSink full;
    // 40 bytes hold the 19-byte header but not the whole text, so a write fails and WriteSnapshot
    // returns false.
    full.room = 40;
    EXPECT_FALSE(WriteSnapshot(full.Bytes(), entries.data(), entries.size()));
}

TEST(ReadSnapshot, RefusesDamageAndSaysWhere)
{
    const std::string head = "keshbat-snapshot 1\n";
    const std::string a = "f\ta\t1\t2\t32\t7\t1\t0000000000000001000000000000000a\n";
    const std::string b = "d\tb\t2\t16\t7\t2\n";
    struct Case {
        std::string text;
        std::size_t line;
        std::size_t offset;
        std::string what;
    };
    const std::size_t bAt = head.size() + a.size();
    const std::vector<Case> cases = {
        {"", 0, 0, "the file is empty"},
        {"keshbat-history 1\n", 1, 0, "not a file of this kind"},
        {"keshbat-snapshot 2\nend\t0\n", 1, 0, "written in a format this version does not know"},
        {"keshbat-snapshot 1", 1, 0, "the first line is damaged"},
        {head + a + b, 3, bAt + b.size(), "the snapshot has no end line"},
        {head + a + b + "end\t2", 4, bAt + b.size(), "the snapshot is cut off"},
        {head + a + b.substr(0, 5), 3, bAt, "the snapshot is cut off"},
        {head + a + b + "end\t3\n", 4, bAt + b.size(), "the end line counts other lines than there are"},
        {head + b + a + "end\t2\n", 3, head.size() + b.size(), "entries are out of order"},
        {head + a + a + "end\t2\n", 3, bAt, "entries are out of order"},
        {head + a + b + "end\t2\nf\n", 5, bAt + b.size() + 6, "text follows the end line"},
        {head + "f\ta\t01\t2\t32\t7\t1\t0000000000000001000000000000000a\nend\t1\n", 2, head.size(),
         "an entry's number is damaged"},
        {head + "f\ta\t1\t2\t4294967296\t7\t1\t0000000000000001000000000000000a\nend\t1\n", 2, head.size(),
         "an entry's attributes are out of range"},
        {head + "f\ta\t1\t2\t32\t7\t1\t0000000000000001000000000000000A\nend\t1\n", 2, head.size(),
         "an entry's hash is damaged"},
        {head + "d\tb\t2\t16\t7\t2\t0000000000000001000000000000000a\nend\t1\n", 2, head.size(),
         "an entry has more fields than it should"},
        {head + "f\t..\\a\t1\t2\t32\t7\t1\t0000000000000001000000000000000a\nend\t1\n", 2, head.size(),
         "an entry's path is damaged"},
        {head + "x\ta\nend\t1\n", 2, head.size(), "an entry is neither a file nor a folder"},
        {head + "f\ta\t1\t2\r\nend\t1\n", 2, head.size(), "an entry's number is damaged"},
    };
    for (const Case& c : cases) {
        // count starts at 99 and must still be 99 afterwards, so a refused read leaves it
        // unchanged.
        std::size_t count = 99;
        ReadProblem problem{};
        // Four slots is more than any case needs, so each refusal comes from the text and not from
        // a lack of room.
        std::vector<SnapshotEntry> room(4);
        EXPECT_FALSE(ReadSnapshot(c.text, room.data(), room.size(), count, problem)) << c.text;
        EXPECT_EQ(count, 99u) << c.text;
        EXPECT_EQ(problem.what, c.what) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text;
        EXPECT_EQ(problem.offset, c.offset) << c.text;
    }
}

} // namespace
