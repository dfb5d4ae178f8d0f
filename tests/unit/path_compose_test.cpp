/*
 * Tests the narrow path helpers. AppendToPath must append a NUL-terminated tail only when the
 * result and its terminator fit in PathBufferSize, and otherwise leave every byte of the buffer as
 * it was. ComposePatchFolder must keep a folder and its "\*.bat" pattern together, or neither.
 * IsAbsolutePath must accept a drive letter with a colon and either separator, and paths that
 * start with two separators, and reject drive-relative, root-relative and relative forms. Each
 * table case runs under SCOPED_TRACE, so a failure names its label.
 */
#include "patch/path_compose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A path buffer holding `text`, with filler after the terminator so that a
// write past it shows.
struct PathBuffer {
    char bytes[PathBufferSize];

    // The 'Q' filler after the copied text and its terminator lets the memcmp below catch a write
    // anywhere in the buffer. The text must be shorter than PathBufferSize.
    explicit PathBuffer(const std::string& text)
    {
        std::memset(bytes, 'Q', sizeof bytes);
        std::memcpy(bytes, text.c_str(), text.size() + 1);
    }
};

std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

struct AppendCase {
    std::string label;
    std::string path;
    std::string tail; // may hold a NUL: only what comes before it is appended
    bool fits;
    std::string result;
};

TEST(AppendToPath, AppendsOnlyWhatFitsWithItsTerminator)
{
    // The cases assume a 260-byte buffer: 200 + 59 = 259 characters plus the terminator fill it
    // exactly, while 200 + 60 needs one byte more and must fail.
    const std::vector<AppendCase> cases = {
        {"ordinary", "C:\\Games\\XWA", "\\Hangar", true, "C:\\Games\\XWA\\Hangar"},
        {"trailing backslash kept", "D:\\XvT\\", "\\KeshPatch", true, "D:\\XvT\\\\KeshPatch"},
        {"empty tail", Repeat('a', 259), "", true, Repeat('a', 259)},
        {"259 characters exactly", Repeat('a', 200), Repeat('b', 59), true,
         Repeat('a', 200) + Repeat('b', 59)},
        {"one too many", Repeat('a', 200), Repeat('b', 60), false, Repeat('a', 200)},
        {"full path, one more byte", Repeat('a', 259), "x", false, Repeat('a', 259)},
        {"empty path, tail fills it", "", Repeat('b', 259), true, Repeat('b', 259)},
        {"empty path, tail too long", "", Repeat('b', 260), false, ""},
        {"tail ends at its NUL", "C:\\XWA", "\\My\0Patch"s, true, "C:\\XWA\\My"},
        {"bytes after the NUL do not count", Repeat('a', 250),
         "\\My\0"s + Repeat('x', 40), true, Repeat('a', 250) + "\\My"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.label);
        PathBuffer buffer(c.path);
        // A byte-for-byte copy taken before the call, filler included, so a failed append can be
        // checked against the whole buffer.
        PathBuffer before = buffer;
        std::string tail = c.tail; // c_str() gives the NUL-terminated view
        EXPECT_EQ(AppendToPath(buffer.bytes, tail.c_str()), c.fits);
        EXPECT_EQ(std::string(buffer.bytes), c.result);
        if (!c.fits) {
            EXPECT_EQ(std::memcmp(buffer.bytes, before.bytes, PathBufferSize), 0)
                << "the buffer changed on failure";
        }
    }
}

struct PatternCase {
    std::string label;
    std::string folder;
    bool fits;
    std::string pattern;
};

TEST(ComposePatchFolder, KeepsTheFolderAndItsBatPatternOrNeither)
{
    // The pattern adds the six characters of "\*.bat", so a 253-character folder gives 259 and a
    // 254-character folder is refused. On refusal both fields must read back empty, not as the 'P'
    // filler.
    const std::vector<PatternCase> cases = {
        {"ordinary", "C:\\Games\\XWA\\Hangar", true, "C:\\Games\\XWA\\Hangar\\*.bat"},
        {"empty folder", "", true, "\\*.bat"},
        {"259 characters exactly", Repeat('f', 253), true, Repeat('f', 253) + "\\*.bat"},
        {"one too many", Repeat('f', 254), false, ""},
        {"folder alone fills the buffer", Repeat('f', 259), false, ""},
        {"folder longer than any buffer", Repeat('f', 400), false, ""},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.label);
        PatchFolderPaths paths;
        std::memset(&paths, 'P', sizeof paths);
        EXPECT_EQ(ComposePatchFolder(paths, c.folder.c_str()), c.fits);
        EXPECT_EQ(std::string(paths.pattern), c.pattern);
        EXPECT_EQ(std::string(paths.folder), c.fits ? c.folder : "");
    }
}

struct AbsoluteCase {
    std::string path;
    bool absolute;
};

TEST(IsAbsolutePath, KnowsPathsThatNeedNoWorkingDirectory)
{
    // A drive path needs an ASCII letter of either case, a colon and a separator. A bare colon, a
    // relative tail after it, or a single leading separator still depends on a working directory,
    // and a digit is no drive letter.
    const std::vector<AbsoluteCase> cases = {
        {"C:\\", true},
        {"C:\\Games\\XWA", true},
        {"z:\\x", true},
        {"C:/Games/XWA", true},
        {"\\\\server\\share\\XWA", true},
        {"//server/share/XWA", true},
        {"\\\\?\\C:\\Games", true},
        {"C:", false},
        {"C:Games", false},
        {"\\Games\\XWA", false},
        {"/Games", false},
        {"Games\\XWA", false},
        {".\\XWA", false},
        {"..\\XWA", false},
        {"1:\\Games", false},
        {"\\", false},
        {"", false},
    };
    for (const AbsoluteCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsAbsolutePath(c.path.c_str()), c.absolute);
    }
}

} // namespace
