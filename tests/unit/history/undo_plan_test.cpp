/*
 * Checks the undo planner and its journal. PlanUndo orders a run's changed files, which must be
 * sorted by path, into undo steps that StepFor names. FindConflicts compares those files with a
 * fresh snapshot and reports, through a visitor, each file changed since the run. The journal
 * tests write the plan with WriteJournal, then "done" lines with WriteStepDone, and read it back
 * with ReadJournal and TakeRunFiles. A cut or damaged plan is refused with a line and a reason;
 * damage after the plan only lowers the count of steps done.
 */
#include "history/undo_plan.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three distinct fixed hashes stand for content before the run, after it, and from another writer;
// folders use the empty hash.
const ContentHash Old{ 1, 1 };
const ContentHash New{ 2, 2 };
const ContentHash Other{ 3, 3 };

// An added entry has no before side. Its after side has size 5, time 9 and attributes 0x20,
// against 4, 3 and 0x21 in Deleted, so the journal text shows which side each step carries.
RunFile Added(const char* path, bool isFolder = false)
{
    return RunFile{ path, isFolder, ChangeKind::Added, {}, { isFolder ? ContentHash{} : New, isFolder ? 0u : 5u, 9, 0x20 } };
}

RunFile Deleted(const char* path, bool isFolder = false)
{
    return RunFile{ path, isFolder, ChangeKind::Deleted, { isFolder ? ContentHash{} : Old, isFolder ? 0u : 4u, 3, 0x21 }, {} };
}

RunFile Changed(const char* path, bool isFolder = false)
{
    const ContentHash none{};
    return RunFile{ path, isFolder, ChangeKind::Changed, { isFolder ? none : Old, isFolder ? 0u : 4u, 3, 0x21 },
                    { isFolder ? none : New, isFolder ? 0u : 5u, 9, 0x20 } };
}

// Only path, hash and the folder flag vary; cases that need another time or attributes build a
// SnapshotEntry directly.
SnapshotEntry Now(const char* path, ContentHash hash, bool isFolder = false)
{
    return SnapshotEntry{ path, isFolder, 5, 9, 0x20, { 1, 1 }, hash };
}

std::vector<std::string> Steps(const std::vector<RunFile>& files)
{
    // The names follow the order of the UndoStep values, because StepFor's result indexes this
    // array.
    static const char* const names[] = { "remove file", "remove folder", "make folder", "put back file",
                                         "put back attributes" };
    std::vector<std::size_t> order(files.size());
    // PlanUndo fills order with indexes into files, one per file, in the order the steps run.
    EXPECT_TRUE(PlanUndo(files.data(), files.size(), order.data()));
    std::vector<std::string> steps;
    for (std::size_t i : order)
        steps.push_back(std::string(names[static_cast<int>(StepFor(files[i]))]) + " " + std::string(files[i].path));
    return steps;
}

TEST(PlanUndo, EmptiesFoldersBeforeRemovingThemAndMakesFoldersBeforeFillingThem)
{
    struct Case {
        const char* label;
        std::vector<RunFile> files;
        std::vector<std::string> steps;
    };
    // Undo first removes what the run added: files before folders, deeper folders first. It then
    // makes removed folders shallowest first, and finally puts back files and attributes. Where a
    // path was both deleted and added, the added thing is removed before the old one returns. A
    // changed folder only gets its attributes back.
    const std::vector<Case> cases = {
        {"move into a new sub-folder",
         {Deleted("a.txt"), Added("n", true), Added("n\\a.txt")},
         {"remove file n\\a.txt", "remove folder n", "put back file a.txt"}},
        {"xcopy /s of a tree: deepest folder first",
         {Added("t", true), Added("t\\a", true), Added("t\\a\\b", true), Added("t\\a\\b\\f"), Added("t\\g")},
         {"remove file t\\a\\b\\f", "remove file t\\g", "remove folder t\\a\\b", "remove folder t\\a",
          "remove folder t"}},
        {"rmdir /s: shallowest folder first",
         {Deleted("d", true), Deleted("d\\e", true), Deleted("d\\e\\f"), Deleted("d\\g")},
         {"make folder d", "make folder d\\e", "put back file d\\e\\f", "put back file d\\g"}},
        {"a file became a folder",
         {Deleted("x"), Added("x", true), Added("x\\y")},
         {"remove file x\\y", "remove folder x", "put back file x"}},
        {"a folder became a file",
         {Deleted("x", true), Added("x"), Deleted("x\\y")},
         {"remove file x", "make folder x", "put back file x\\y"}},
        {"copy /y, >>, attrib +r and attrib +h on a folder",
         {Changed("a"), Changed("b"), Changed("d", true)},
         {"put back file a", "put back file b", "put back attributes d"}},
        {"a run that changed nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Steps(c.files), c.steps) << c.label;

    // PlanUndo requires input sorted by path and returns false here because "b" comes before "a".
    const std::vector<RunFile> unsorted = { Added("b"), Added("a") };
    std::vector<std::size_t> order(2);
    EXPECT_FALSE(PlanUndo(unsorted.data(), unsorted.size(), order.data()));
}

TEST(FindConflicts, NamesWhatSomeoneElseWroteSinceTheRun)
{
    struct Case {
        const char* label;
        std::vector<RunFile> files;
        std::vector<SnapshotEntry> now;
        std::vector<std::string> conflicts;
    };
    // Only a different hash or a swap between file and folder counts as a change; time and
    // attributes do not. A missing added file is "missing", and a file at a path the run deleted
    // is "present". A folder remade where the run removed one, or new files inside a folder the
    // run made, are not conflicts. The returned count must equal the number of visitor calls.
    const std::vector<Case> cases = {
        {"all as the run left it",
         {Added("a"), Changed("b"), Deleted("c"), Added("n", true), Deleted("r", true)},
         {Now("a", New), Now("b", New), Now("n", {}, true)},
         {}},
        {"only the time or attributes moved", {Changed("b")}, {SnapshotEntry{ "b", false, 5, 77, 0x21, { 9, 9 }, New }}, {}},
        {"the game rewrote a file the run changed", {Changed("b")}, {Now("b", Other)}, {"changed b"}},
        {"the player edited a file the run added", {Added("a")}, {Now("a", Other)}, {"changed a"}},
        {"a folder where the run left a file", {Added("a")}, {Now("a", {}, true)}, {"changed a"}},
        {"a file the run added is gone", {Added("a")}, {}, {"missing a"}},
        {"a file where the run deleted one", {Deleted("c")}, {Now("c", Other)}, {"present c"}},
        {"a file where the run removed a folder", {Deleted("r", true)}, {Now("r", Other)}, {"present r"}},
        {"a folder made again where the run removed one", {Deleted("r", true)}, {Now("r", {}, true)}, {}},
        {"a folder the run made, now holding more", {Added("n", true)}, {Now("n", {}, true), Now("n\\z", Other)}, {}},
        {"a file became a folder, as the run left it", {Deleted("x"), Added("x", true)}, {Now("x", {}, true)}, {}},
        {"a folder became a file, since edited", {Deleted("x", true), Added("x")}, {Now("x", Other)}, {"changed x"}},
        {"unrelated files around", {Changed("m")}, {Now("a", Other), Now("m", New), Now("z", Other)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        ConflictVisitor visitor{
            [](ConflictKind kind, const RunFile& file, const SnapshotEntry*, void* context) {
                static const char* const words[] = { "changed", "missing", "present" };
                static_cast<std::vector<std::string>*>(context)->push_back(
                    std::string(words[static_cast<int>(kind)]) + " " + std::string(file.path));
            },
            &seen,
        };
        EXPECT_EQ(FindConflicts(c.files.data(), c.files.size(), c.now.data(), c.now.size(), visitor),
                  c.conflicts.size()) << c.label;
        EXPECT_EQ(seen, c.conflicts) << c.label;
    }
}

// A journal for the plan of "move into a new sub-folder".
std::string Journal(std::size_t doneLines)
{
    const std::vector<RunFile> files = { Deleted("a.txt"), Added("n", true), Added("n\\a.txt") };
    std::vector<std::size_t> order(files.size());
    EXPECT_TRUE(PlanUndo(files.data(), files.size(), order.data()));
    RunRecord run{};
    // These fixed values appear unchanged on the journal's undo line, as PlanText shows.
    run.offset = 18;
    run.time = 133500000000000000ULL;
    StringSink sink;
    EXPECT_TRUE(WriteJournal(sink.Bytes(), run, files.data(), order.data(), order.size()));
    for (std::size_t done = 1; done <= doneLines; ++done)
        EXPECT_TRUE(WriteStepDone(sink.Bytes(), done));
    return sink.bytes;
}

// Expected journal text: a header; the run's offset and time; one tab-separated line per step in
// plan order; and an end line counting the steps. Each step line carries both sides of the file,
// with '-' for a missing side, hashes as 32 hex digits (Old's 1,1 as two 16-digit halves) and
// attributes in decimal (0x20 is 32). Each "done" line after it is 7 bytes for step numbers below
// 10.
const std::string PlanText =
    "keshbat-journal 1\n"
    "undo\t18\t133500000000000000\n"
    "f\tadded\tn\\a.txt\t-\t00000000000000020000000000000002\t5\t9\t32\n"
    "d\tadded\tn\t-\t00000000000000000000000000000000\t0\t9\t32\n"
    "f\tdeleted\ta.txt\t00000000000000010000000000000001\t4\t3\t33\t-\n"
    "end\t3\n";

TEST(Journal, HoldsThePlanAndCountsTheStepsDone)
{
    EXPECT_EQ(Journal(2), PlanText + "done\t1\ndone\t2\n");
    for (std::size_t done = 0; done <= 3; ++done) {
        const std::string text = Journal(done); // the record's views point into it
        JournalRecord journal{};
        ReadProblem problem{};
        // ASSERT stops the case here, because the checks below read the record's fields.
        ASSERT_TRUE(ReadJournal(text, journal, problem)) << problem.what;
        EXPECT_EQ(journal.runOffset, 18u);
        EXPECT_EQ(journal.runTime, 133500000000000000ULL);
        EXPECT_EQ(journal.done, done);
        EXPECT_FALSE(journal.damagedTail);
        EXPECT_EQ(journal.wholeBytes, text.size());
        std::vector<RunFile> steps(3);
        // TakeRunFiles turns the step lines back into RunFile values in plan order, so StepFor
        // gives the planned steps again.
        ASSERT_EQ(TakeRunFiles(journal.steps, steps.data(), steps.size()), 3u);
        EXPECT_EQ(StepFor(steps[0]), UndoStep::RemoveFile);
        EXPECT_EQ(steps[0].path, "n\\a.txt");
        EXPECT_EQ(StepFor(steps[1]), UndoStep::RemoveFolder);
        EXPECT_EQ(StepFor(steps[2]), UndoStep::PutBackFile);
        EXPECT_EQ(steps[2].before.attributes, 0x21u);
    }
}

// Killed at any byte of the journal's writing: the plan is whole or
// refused; a "done" line cut off counts as not done.
TEST(Journal, ACutPlanIsRefusedAndACutDoneLineIsNotCounted)
{
    const std::string whole = Journal(3);
    // Every prefix of the finished journal is read. Before PlanText is whole, ReadJournal refuses.
    // After it, only full 7-byte done lines count, and a partial one marks a damaged tail. For
    // example, a cut 10 bytes past the plan gives done 1, a damaged tail, and wholeBytes equal to
    // the plan plus 7.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        JournalRecord journal{};
        ReadProblem problem{};
        const bool read = ReadJournal(std::string_view(whole).substr(0, cut), journal, problem);
        EXPECT_EQ(read, cut >= PlanText.size()) << "cut at " << cut;
        if (!read)
            continue;
        const std::size_t doneBytes = cut - PlanText.size();
        EXPECT_EQ(journal.done, doneBytes / 7) << "cut at " << cut;
        EXPECT_EQ(journal.damagedTail, doneBytes % 7 != 0) << "cut at " << cut;
        EXPECT_EQ(journal.wholeBytes, PlanText.size() + doneBytes / 7 * 7) << "cut at " << cut;
    }
}

// What a power cut can leave after the plan (a cut line, zeros, a line
// never written whole, one out of turn): the steps from there on count
// as not done, so the next start does them again; the plan before it is
// kept.
TEST(ReadJournal, ADamagedTailCountsAsStepsNotDone)
{
    struct Case {
        std::string tail;
        std::size_t done;
        std::size_t wholeTail;
    };
    // Done lines must count up from 1 in order, with no leading zero. Reading stops at the first
    // line that breaks this, so done counts only the lines before it and wholeBytes ends there.
    // For example, "done 1" twice keeps the first 7 bytes and counts one step.
    const std::vector<Case> cases = {
        {"done\t2\n", 0, 0},
        {"done\t1\ndone\t1\n", 1, 7},
        {"done\t1\ndone\t2\ndone\t3\ndone\t4\n", 3, 21},
        {"done\t1\ndone\n", 1, 7},
        {"done\t1\nxx", 1, 7},
        {"done\t1\n" + std::string(4096, '\0'), 1, 7},
        {std::string(7, '\0') + "done\t1\n", 0, 0},
        {"done\t1\ndone\t2\x00\n", 1, 7},
        {"done\t01\n", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string text = PlanText + c.tail;
        JournalRecord journal{};
        ReadProblem problem{};
        ASSERT_TRUE(ReadJournal(text, journal, problem)) << problem.what;
        EXPECT_EQ(journal.done, c.done);
        EXPECT_TRUE(journal.damagedTail);
        EXPECT_EQ(journal.wholeBytes, PlanText.size() + c.wholeTail);
    }
}

TEST(ReadJournal, RefusesDamageAndSaysWhere)
{
    struct Case {
        std::string text;
        std::size_t line;
        std::string what;
    };
    const std::string undoLine = "keshbat-journal 1\nundo\t18\t5\n";
    const std::string removeFile = "f\tadded\tn\\a.txt\t-\t00000000000000020000000000000002\t5\t9\t32\n";
    const std::string removeFolder = "d\tadded\tn\t-\t00000000000000000000000000000000\t0\t9\t32\n";
    // Each damaged plan is refused with a reason and the line where reading stopped, counted from
    // 1. A journal cut before its end line is refused as a whole plan, unlike a cut done line.
    const std::vector<Case> cases = {
        {"keshbat-journal 1\nundo\t18\n", 2, "the undo line is damaged"},
        {undoLine + removeFolder + removeFile + "end\t2\n", 4, "the journal's steps are out of order"},
        {undoLine + removeFile + removeFolder + "end\t3\n", 5, "the end line counts other lines than there are"},
        {undoLine + removeFile + removeFolder, 4, "the journal is cut off"},
    };
    for (const Case& c : cases) {
        JournalRecord journal{};
        ReadProblem problem{};
        EXPECT_FALSE(ReadJournal(c.text, journal, problem)) << c.text;
        EXPECT_EQ(problem.what, c.what) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text;
    }
}

} // namespace
