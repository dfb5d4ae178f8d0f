/*
 * Tests the undo history's text. WriteRun writes a run line, then one tab-separated line for each
 * file or folder, then an end line that counts them. NextRun reads the runs back one at a time,
 * giving each run's offset so that its undone flag can be set in place. The tests also check four
 * things: a cut file gives only runs written whole, each kind of damage is named with its line and
 * offset, WriteRun writes nothing the reader would refuse, and RunFileOf builds a RunFile from
 * snapshot entries.
 */
#include "history/history_record.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ContentHash Old{ 0x1111111111111111ULL, 0x2222222222222222ULL };
const ContentHash New{ 0x3333333333333333ULL, 0x4444444444444444ULL };

// The entries are in the path order the writer needs. The same path x appears twice: deleted as a
// file, then added as a folder. Folders carry a zero hash and size.
std::vector<RunFile> FirstRun()
{
    return {
        RunFile{ "DATA", true, ChangeKind::Changed, { {}, 0, 5, 0x10 }, { {}, 0, 5, 0x11 } },
        RunFile{ "DATA\\new.lfd", false, ChangeKind::Added, {}, { New, 9, 7, 0x20 } },
        RunFile{ "TIE95.EXE", false, ChangeKind::Changed, { Old, 100, 3, 0x21 }, { New, 120, 8, 0x20 } },
        RunFile{ "x", false, ChangeKind::Deleted, { Old, 1, 2, 0x20 }, {} },
        RunFile{ "x", true, ChangeKind::Added, {}, { {}, 0, 9, 0x10 } },
    };
}

const std::string Header = "keshbat-history 1\n";
// The run line holds the undone flag (0), the time and the script name exactly as given. Each file
// line holds d or f, the change and the path, then the before and after states as hash, size, time
// and attributes in decimal. A missing side is written as -, so 0x21 becomes 33 and an added file
// starts with -.
const std::string FirstRunText =
    "run\t0\t133500000000000000\tbop%25.bat\n"
    "d\tchanged\tDATA\t00000000000000000000000000000000\t0\t5\t16\t00000000000000000000000000000000\t0\t5\t17\n"
    "f\tadded\tDATA\\new.lfd\t-\t33333333333333334444444444444444\t9\t7\t32\n"
    "f\tchanged\tTIE95.EXE\t11111111111111112222222222222222\t100\t3\t33\t33333333333333334444444444444444\t120\t8\t32\n"
    "f\tdeleted\tx\t11111111111111112222222222222222\t1\t2\t32\t-\n"
    "d\tadded\tx\t-\t00000000000000000000000000000000\t0\t9\t16\n"
    "end\t5\n";
const std::string EmptyRunText = "run\t0\t133500000000000009\tnothing.bat\nend\t0\n";

std::string TwoRuns()
{
    StringSink sink;
    const std::vector<RunFile> files = FirstRun();
    EXPECT_TRUE(WriteHistoryHeader(sink.Bytes()));
    EXPECT_TRUE(WriteRun(sink.Bytes(), 133500000000000000ULL, "bop%25.bat", files.data(), files.size()));
    EXPECT_TRUE(WriteRun(sink.Bytes(), 133500000000000009ULL, "nothing.bat", nullptr, 0));
    return sink.bytes;
}

bool SameFile(const RunFile& a, const RunFile& b)
{
    auto same = [](const FileState& x, const FileState& y) {
        return x.hash == y.hash && x.size == y.size && x.time == y.time && x.attributes == y.attributes;
    };
    return a.path == b.path && a.isFolder == b.isFolder && a.change == b.change && same(a.before, b.before) &&
           same(a.after, b.after);
}

TEST(History, WritesRunsAndReadsThemBack)
{
    const std::string text = TwoRuns();
    ASSERT_EQ(text, Header + FirstRunText + EmptyRunText);

    HistoryReader reader{ LineCursor{ text } };
    RunRecord run{};
    ReadProblem problem{};
    ASSERT_EQ(NextRun(reader, run, problem), ReadStatus::Record);
    EXPECT_EQ(run.offset, Header.size());
    EXPECT_EQ(run.line, 2u);
    EXPECT_FALSE(run.undone);
    EXPECT_EQ(run.time, 133500000000000000ULL);
    EXPECT_EQ(run.script, "bop%25.bat");
    ASSERT_EQ(run.files.count, 5u);
    std::vector<RunFile> files(5);
    // With room for three of the five files it returns 3; given room for all, it returns 5, in
    // FirstRun's order.
    ASSERT_EQ(TakeRunFiles(run.files, files.data(), 3), 3u) << "never more than the room";
    ASSERT_EQ(TakeRunFiles(run.files, files.data(), files.size()), 5u);
    const std::vector<RunFile> written = FirstRun();
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(SameFile(files[i], written[i])) << i;

    ASSERT_EQ(NextRun(reader, run, problem), ReadStatus::Record);
    EXPECT_EQ(run.script, "nothing.bat");
    EXPECT_EQ(run.files.count, 0u);
    EXPECT_EQ(NextRun(reader, run, problem), ReadStatus::End);
}

TEST(History, MarkingUndoneIsOneByteInPlace)
{
    std::string text = TwoRuns();
    HistoryReader reader{ LineCursor{ text } };
    RunRecord run{};
    ReadProblem problem{};
    ASSERT_EQ(NextRun(reader, run, problem), ReadStatus::Record);
    ASSERT_EQ(NextRun(reader, run, problem), ReadStatus::Record);
    // UndoneFlagOffset is counted from the run's offset and points at the run line's 0 flag.
    // Changing that one byte to 1 keeps the length of the text, so every other offset stays valid.
    ASSERT_EQ(text[run.offset + UndoneFlagOffset], '0');
    text[run.offset + UndoneFlagOffset] = '1';

    HistoryReader again{ LineCursor{ text } };
    std::vector<bool> undone;
    while (NextRun(again, run, problem) == ReadStatus::Record)
        undone.push_back(run.undone);
    EXPECT_EQ(undone, (std::vector<bool>{ false, true }));
}

// Cut anywhere, the history gives exactly the runs written whole before
// the cut, then damage (or its end, when the cut falls between runs).
TEST(History, ACutNeverGivesAShorterRun)
{
    const std::string text = TwoRuns();
    const std::size_t firstEnd = Header.size() + FirstRunText.size();
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        HistoryReader reader{ LineCursor{ std::string_view(text).substr(0, cut) } };
        RunRecord run{};
        ReadProblem problem{};
        std::size_t whole = 0;
        ReadStatus status;
        while ((status = NextRun(reader, run, problem)) == ReadStatus::Record)
            ++whole;
        // A cut counts as 0 whole runs until the first run's end line is complete, 1 until the
        // second run's end line is complete, and 2 only for the whole text.
        const std::size_t expected = cut >= text.size() ? 2 : cut >= firstEnd ? 1 : 0;
        EXPECT_EQ(whole, expected) << "cut at " << cut;
        // End comes only when the cut falls right after the header, after the first run, or at the
        // very end. A cut at 0, which leaves an empty text, is Damaged.
        const bool atBoundary = cut == Header.size() || cut == firstEnd || cut == text.size();
        EXPECT_EQ(status, atBoundary ? ReadStatus::End : ReadStatus::Damaged) << "cut at " << cut;
        if (status == ReadStatus::Damaged) {
            EXPECT_LE(problem.offset, cut);
            // Once the reader has answered Damaged, it keeps answering Damaged instead of moving
            // on to a later run.
            EXPECT_EQ(NextRun(reader, run, problem), ReadStatus::Damaged) << "damage stays damage";
        }
    }
}

TEST(NextRun, RefusesDamagedRecordsAndSaysWhere)
{
    // A well-formed file line and run line; each case below breaks one part of them. fileAt is
    // where the first file line starts.
    const std::string file = "f\tadded\ta\t-\t33333333333333334444444444444444\t9\t7\t32\n";
    const std::string runLine = "run\t0\t5\tp.bat\n";
    const std::size_t fileAt = Header.size() + runLine.size();
    struct Case {
        std::string text;
        std::size_t line;
        std::size_t offset;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"keshbat-journal 1\n", 1, 0, "not a file of this kind"},
        {Header + "end\t0\n", 2, Header.size(), "a run does not start with its run line"},
        {Header + "run\t2\t5\tp.bat\nend\t0\n", 2, Header.size(), "a run line is damaged"},
        {Header + "run\t0\t5\tsub\\p.bat\nend\t0\n", 2, Header.size(), "a run line is damaged"},
        {Header + "run\t0\t5\tp.bat\textra\nend\t0\n", 2, Header.size(), "a run line is damaged"},
        {Header + runLine + file + runLine + "end\t0\n", 4, fileAt + file.size(), "a run is cut off before the next one"},
        {Header + runLine + file + "end\t2\n", 4, fileAt + file.size(), "the end line counts other lines than there are"},
        {Header + runLine + file + "end\t1\tx\n", 4, fileAt + file.size(), "the end line is damaged"},
        {Header + runLine + file + file + "end\t2\n", 4, fileAt + file.size(), "a run's files are out of order"},
        {Header + runLine + "f\tmoved\ta\t-\t-\nend\t1\n", 3, fileAt, "a file's change is not added, changed or deleted"},
        {Header + runLine + "f\tadded\ta\t-\nend\t1\n", 3, fileAt, "a file's states are damaged"},
        {Header + runLine + "f\tadded\ta\t-\t33333333333333334444444444444444\t9\t7\nend\t1\n", 3, fileAt,
         "a file's states are damaged"},
        {Header + runLine + "f\tdeleted\ta\t-\t-\nend\t1\n", 3, fileAt, "a file's states are damaged"},
        {Header + runLine + "f\tadded\t..\\boot.ini\t-\t33333333333333334444444444444444\t9\t7\t32\nend\t1\n", 3,
         fileAt, "a file's path or folder state is damaged"},
        {Header + runLine + "d\tadded\tx\t-\t33333333333333334444444444444444\t0\t7\t16\nend\t1\n", 3, fileAt,
         "a file's path or folder state is damaged"},
        {Header + runLine + "f\tadded\ta\t-\t33333333333333334444444444444444\t9\t7\t4294967296\nend\t1\n", 3, fileAt,
         "a file's states are damaged"},
    };
    for (const Case& c : cases) {
        HistoryReader reader{ LineCursor{ c.text } };
        RunRecord run{};
        ReadProblem problem{};
        EXPECT_EQ(NextRun(reader, run, problem), ReadStatus::Damaged) << c.text;
        EXPECT_EQ(problem.what, c.what) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text;
        EXPECT_EQ(problem.offset, c.offset) << c.text;
    }
}

TEST(WriteRun, WritesNothingTheReaderWouldRefuse)
{
    std::vector<RunFile> files = FirstRun();
    struct Case {
        const char* label;
        std::vector<RunFile> files;
        const char* script;
    };
    std::vector<RunFile> swapped = files;
    std::swap(swapped[1], swapped[2]);
    std::vector<RunFile> folderWithHash = files;
    folderWithHash[0].after.hash = New;
    std::vector<RunFile> addedTwice = files;
    addedTwice[3].change = ChangeKind::Added;
    std::vector<RunFile> outside = files;
    outside[2].path = "..\\TIE95.EXE";
    // Each case changes one thing in the valid FirstRun list. WriteRun must return false with the
    // sink still empty, so that no half-written run is left behind.
    const std::vector<Case> cases = {
        {"files out of order", swapped, "p.bat"},
        {"a folder with a hash", folderWithHash, "p.bat"},
        {"one path added twice", addedTwice, "p.bat"},
        {"a path outside the tree", outside, "p.bat"},
        {"a script name with a folder", files, "a\\p.bat"},
    };
    for (const Case& c : cases) {
        StringSink sink;
        EXPECT_FALSE(WriteRun(sink.Bytes(), 1, c.script, c.files.data(), c.files.size())) << c.label;
        EXPECT_TRUE(sink.bytes.empty()) << c.label;
    }
}

TEST(RunFileOf, TakesEachSideFromTheLookThatHasIt)
{
    // The entry fields are path, folder flag, size, time, attributes, identity and hash. RunFileOf
    // takes hash, size, time and attributes into each side's state, and leaves the side with a
    // null entry empty.
    const SnapshotEntry before{ "a", false, 4, 10, 0x21, { 1, 2 }, Old };
    const SnapshotEntry after{ "a", false, 5, 11, 0x20, { 1, 3 }, New };
    const RunFile changed = RunFileOf(ChangeKind::Changed, &before, &after);
    EXPECT_TRUE(SameFile(changed, RunFile{ "a", false, ChangeKind::Changed, { Old, 4, 10, 0x21 }, { New, 5, 11, 0x20 } }));
    const RunFile added = RunFileOf(ChangeKind::Added, nullptr, &after);
    EXPECT_TRUE(SameFile(added, RunFile{ "a", false, ChangeKind::Added, {}, { New, 5, 11, 0x20 } }));
    const RunFile deleted = RunFileOf(ChangeKind::Deleted, &before, nullptr);
    EXPECT_TRUE(SameFile(deleted, RunFile{ "a", false, ChangeKind::Deleted, { Old, 4, 10, 0x21 }, {} }));
}

} // namespace
