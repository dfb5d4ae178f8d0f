// keshbat's file calls that the engine needs beyond reading and writing:
// the store's lock, which another keshbat and a KeshBat.exe under Wine
// (whose server holds a process lock on the byte) must both meet, and the
// flushes.
#include "linux/posix_tree_fs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder holding a tree root with sub/ and a.txt, and an empty
// store root. fs_ is a TreeFs built over those roots, and every call goes through its function
// members with fs_.context.
class PosixTreeFsCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the six X's in place, so the pattern has to be a writable array and not
        // a literal. The name is copied into dir_ before pattern goes out of scope.
        char pattern[] = "/tmp/keshbat-fs-XXXXXX";
        dir_ = mkdtemp(pattern);
        roots_ = PosixRoots{ dir_ + "/game", dir_ + "/undo" };
        fs::create_directories(roots_.tree + "/sub");
        fs::create_directories(roots_.store);
        // a.txt is the regular file the flush cases expect Ok for as a file and NotFound for as a
        // folder.
        std::ofstream(roots_.tree + "/a.txt") << "a";
        fs_ = PosixTreeFs(roots_);
    }
    // remove_all also takes the lock file. The fork test has killed and reaped its child before
    // this runs.
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the lock file whole and in binary, so a test sees exactly what the last holder left,
    // including whether an older, longer text was cut away.
    std::string LockText() const
    {
        std::ifstream in(roots_.store + "/lock", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The lock as Wine's server holds LockFileEx's byte: a process lock.
    int HoldAsWine(const char* text)
    {
        // The test process itself takes this process lock. fs_.lock, called from the same process,
        // must still report it as Held.
        const int fd = open((roots_.store + "/lock").c_str(), O_RDWR | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        // The text goes at offset 0, ahead of the one locked byte, so a refused locker can still
        // read who holds it.
        EXPECT_EQ(pwrite(fd, text, std::strlen(text), 0), static_cast<ssize_t>(std::strlen(text)));
        struct flock byte{};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_start = static_cast<off_t>(StoreLockOffset);
        byte.l_len = 1;
        // F_SETLK does not wait. The descriptor is returned so that the caller decides when
        // closing it drops the lock.
        EXPECT_EQ(fcntl(fd, F_SETLK, &byte), 0);
        return fd;
    }

    std::string dir_;
    PosixRoots roots_;
    TreeFs fs_{};
};

TEST_F(PosixTreeFsCalls, ASecondLockIsHeldAndToldWhoHoldsIt)
{
    // What an earlier holder wrote, longer than this one's text.
    std::ofstream(roots_.store + "/lock") << "KeshBat.exe, process 4294967295, and then some";
    // The text each holder writes: "keshbat, process " followed by its pid.
    const std::string mine = "keshbat, process " + std::to_string(getpid());
    FsFile first = nullptr;
    char holder[64];
    // Seeded with 99, so the check below proves that a successful lock sets it to 0.
    std::size_t got = 99;
    ASSERT_EQ(fs_.lock(fs_.context, "lock", &first, holder, sizeof holder, &got), FsStatus::Ok);
    EXPECT_EQ(got, 0u);
    // The earlier, longer text is replaced whole, so no tail of it survives after this holder's
    // text.
    EXPECT_EQ(LockText(), mine);

    FsFile second = nullptr;
    // A second lock from the same process is refused while the first is held.
    EXPECT_EQ(fs_.lock(fs_.context, "lock", &second, holder, sizeof holder, &got), FsStatus::Held);
    EXPECT_EQ(std::string(holder, got), mine);
    // Told no more than there is room for.
    EXPECT_EQ(fs_.lock(fs_.context, "lock", &second, holder, 7, &got), FsStatus::Held);
    // With room for 7 bytes, "keshbat, process N" comes back as "keshbat", and got is 7.
    EXPECT_EQ(std::string(holder, got), "keshbat");
    // Refused attempts let go of nothing.
    EXPECT_EQ(fs_.lock(fs_.context, "lock", &second, holder, sizeof holder, &got), FsStatus::Held);

    fs_.unlock(fs_.context, first);
    // Once the first is unlocked, the same FsFile that was refused three times takes the lock and
    // writes its own text again.
    ASSERT_EQ(fs_.lock(fs_.context, "lock", &second, holder, sizeof holder, &got), FsStatus::Ok);
    EXPECT_EQ(LockText(), mine);
    fs_.unlock(fs_.context, second);
}

TEST_F(PosixTreeFsCalls, TheLockMeetsAProcessLockOnItsByteBothWays)
{
    const int wine = HoldAsWine("KeshBat.exe, process 32");
    FsFile lock = nullptr;
    char holder[64];
    std::size_t got = 0;
    // Wine's side holds the byte, and the holder text is read from the bytes before it.
    EXPECT_EQ(fs_.lock(fs_.context, "lock", &lock, holder, sizeof holder, &got), FsStatus::Held);
    EXPECT_EQ(std::string(holder, got), "KeshBat.exe, process 32");
    // Closing the descriptor drops the process lock, which clears the way for the other direction.
    close(wine);

    ASSERT_EQ(fs_.lock(fs_.context, "lock", &lock, holder, sizeof holder, &got), FsStatus::Ok);
    const int other = open((roots_.store + "/lock").c_str(), O_RDWR);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(StoreLockOffset);
    byte.l_len = 1;
    // While keshbat holds its lock, a process lock on the same byte fails at once.
    EXPECT_EQ(fcntl(other, F_SETLK, &byte), -1);
    // POSIX lets a conflicting F_SETLK fail with either EAGAIN or EACCES, so both are accepted.
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
    // The text before the locked byte is free to read.
    char text[64];
    EXPECT_GT(pread(other, text, sizeof text, 0), 0);
    close(other);
    fs_.unlock(fs_.context, lock);
}

TEST_F(PosixTreeFsCalls, TheLockGoesWithItsProcess)
{
    int ready[2];
    // The parent reads one byte from this pipe, so it tries the lock only after the child has
    // taken it or failed.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FsFile lock = nullptr;
        char holder[8];
        std::size_t got = 0;
        // said is 1 only when the child's lock returned Ok.
        const char said = fs_.lock(fs_.context, "lock", &lock, holder, sizeof holder, &got) == FsStatus::Ok;
        if (write(ready[1], &said, 1) == 1)
            pause(); // killed, never unlocking
        // _exit keeps the child from going on into the rest of the test body and gtest's exit
        // handling.
        _exit(1);
    }
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 1);
    FsFile lock = nullptr;
    char holder[64];
    std::size_t got = 0;
    EXPECT_EQ(fs_.lock(fs_.context, "lock", &lock, holder, sizeof holder, &got), FsStatus::Held);
    // The holder text names the child's pid, not this process's.
    EXPECT_EQ(std::string(holder, got), "keshbat, process " + std::to_string(child));
    // SIGKILL leaves the child no chance to unlock. Only the end of its process can free the lock.
    kill(child, SIGKILL);
    // Reaping the child makes sure it is gone before the lock is tried again.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(fs_.lock(fs_.context, "lock", &lock, holder, sizeof holder, &got), FsStatus::Ok);
    fs_.unlock(fs_.context, lock);
}

TEST_F(PosixTreeFsCalls, ALockWhereNoStoreRootIsSaysSo)
{
    FsFile lock = nullptr;
    char holder[8];
    std::size_t got = 0;
    // Names are backslash-separated. A folder missing under the store gives NotFound.
    EXPECT_EQ(fs_.lock(fs_.context, "none\\lock", &lock, holder, sizeof holder, &got), FsStatus::NotFound);
    // A ".." part is refused as BadName, even where it would lead back inside the store.
    EXPECT_EQ(fs_.lock(fs_.context, "a\\..\\lock", &lock, holder, sizeof holder, &got), FsStatus::BadName);
}

TEST_F(PosixTreeFsCalls, FlushesOfWhatIsThereAndWhatIsNot)
{
    fs::create_symlink(roots_.tree + "/a.txt", roots_.tree + "/link.txt");
    struct Case {
        bool folder;
        FsRoot root;
        const char* path;
        FsStatus expected;
    };
    // An empty path names the root itself. A file path through a missing folder is NotFound, like
    // a missing file.
    const Case cases[] = {
        { false, FsRoot::Tree, "a.txt", FsStatus::Ok },
        { false, FsRoot::Tree, "none.txt", FsStatus::NotFound },
        { false, FsRoot::Tree, "none\\a.txt", FsStatus::NotFound },
        { false, FsRoot::Tree, "link.txt", FsStatus::Failed }, // a link is not followed
        { false, FsRoot::Store, "none", FsStatus::NotFound },
        { true, FsRoot::Tree, "", FsStatus::Ok },
        { true, FsRoot::Tree, "sub", FsStatus::Ok },
        { true, FsRoot::Store, "", FsStatus::Ok },
        { true, FsRoot::Tree, "none", FsStatus::NotFound },
        { true, FsRoot::Tree, "a.txt", FsStatus::NotFound },
        { true, FsRoot::Tree, "a\\..\\sub", FsStatus::BadName },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder ? "folder " : "file ") + c.path);
        // The same table drives both calls, with folder choosing flushFolder over flushFile.
        const FsStatus status = c.folder ? fs_.flushFolder(fs_.context, c.root, c.path)
                                         : fs_.flushFile(fs_.context, c.root, c.path);
        EXPECT_EQ(status, c.expected);
    }
}

} // namespace
