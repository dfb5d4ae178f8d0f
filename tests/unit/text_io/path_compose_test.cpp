/*
 * Tests how paths are joined, how absolute paths are recognised and how paths are placed in a
 * folder. PathBuffer puts the starting text into a buffer with 'Q' filler after its terminator, so
 * CheckAppend can see any write past the end and any change made by a failed AppendToPath.
 * AppendCases sizes each case from the buffer size. That lets the same table run on byte buffers
 * of Utf8PathSize and on UTF-16 buffers of PathBufferSize, with Latin1 widening each byte to one
 * unit so that lengths stay equal. PlaceInFolder starts from an output buffer holding junk, so a
 * failure must leave it empty.
 */
#include "text_io/path_compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "latin1.h"

namespace {

using namespace std::string_literals;

// A path buffer holding `text`, with filler after the terminator so that a
// write past it shows.
template <typename Char, std::size_t Size = PathBufferSize>
struct PathBuffer {
    Char units[Size];

    explicit PathBuffer(const std::basic_string<Char>& text)
    {
        // Filling every unit before copying the text makes the units after the terminator known,
        // so a memcmp shows any write beyond it. The text with its terminator must fit in Size, or
        // the copy runs past the array.
        std::fill(units, units + Size, Char('Q'));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, units);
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

// One case on buffers of one character type: UTF-16 paths of Windows,
// UTF-8 paths of the stores' files.
template <typename Char, std::size_t Size = (sizeof(Char) == 1 ? Utf8PathSize : PathBufferSize)>
void CheckAppend(const std::basic_string<Char>& path, const std::basic_string<Char>& tail,
                 bool fits, const std::basic_string<Char>& result)
{
    PathBuffer<Char, Size> buffer(path);
    // This copy is taken before the call so that a failed append can be checked byte for byte,
    // filler included, and not only up to the terminator.
    const PathBuffer<Char, Size> before = buffer;
    EXPECT_EQ(AppendToPath(buffer.units, tail.c_str()), fits);
    EXPECT_EQ(std::basic_string<Char>(buffer.units), result);
    if (!fits) {
        EXPECT_EQ(std::memcmp(buffer.units, before.units, sizeof buffer.units), 0)
            << "the buffer changed on failure";
    }
}

// The limit is in characters of the buffer, for the wide paths of the
// program as for the byte paths of the stores' files.
std::vector<AppendCase> AppendCases(std::size_t size)
{
    // Take size as S, so n is S-1. "the longest that fits" gives 200 + (S-201) = S-1 characters
    // plus the terminator, which fills the buffer exactly. "one too many" asks for S characters,
    // so the path must stay as it was.
    const std::size_t n = size - 1;  // the longest path that fits
    return {
        {"ordinary", "C:\\Games\\XWA", "\\Hangar", true, "C:\\Games\\XWA\\Hangar"},
        {"trailing backslash kept", "D:\\XvT\\", "\\KeshPatch", true, "D:\\XvT\\\\KeshPatch"},
        {"empty tail", Repeat('a', n), "", true, Repeat('a', n)},
        {"the longest that fits", Repeat('a', 200), Repeat('b', n - 200), true,
         Repeat('a', 200) + Repeat('b', n - 200)},
        {"one too many", Repeat('a', 200), Repeat('b', n - 199), false, Repeat('a', 200)},
        {"full path, one more byte", Repeat('a', n), "x", false, Repeat('a', n)},
        {"empty path, tail fills it", "", Repeat('b', n), true, Repeat('b', n)},
        {"empty path, tail too long", "", Repeat('b', size), false, ""},
        {"tail ends at its NUL", "C:\\XWA", "\\My\0Patch"s, true, "C:\\XWA\\My"},
        {"bytes after the NUL do not count", Repeat('a', n - 9),
         "\\My\0"s + Repeat('x', 40), true, Repeat('a', n - 9) + "\\My"},
    };
}

TEST(AppendToPath, AppendsOnlyWhatFitsWithItsTerminator)
{
    for (const AppendCase& c : AppendCases(Utf8PathSize)) {
        SCOPED_TRACE("bytes: " + c.label);
        CheckAppend(c.path, c.tail, c.fits, c.result);
    }
    // Latin1 maps each byte to one unit, so the limits in the table hold unchanged for wide
    // buffers.
    for (const AppendCase& c : AppendCases(PathBufferSize)) {
        SCOPED_TRACE("UTF-16: " + c.label);
        CheckAppend(Latin1(c.path), Latin1(c.tail), c.fits, Latin1(c.result));
    }
    SCOPED_TRACE("characters beyond one byte");
    // The folder is 6 + 251 = 257 units. Two more units make 259, which fits, and three make 260,
    // which does not. So the limit counts UTF-16 units, not the several UTF-8 bytes each of these
    // characters would take.
    const std::u16string folder = u"C:\\\u65e5\u672c\\" + std::u16string(251, u'\u03a9');
    CheckAppend(folder, std::u16string(u"\\\uff58"), true, folder + u"\\\uff58");
    CheckAppend(folder, std::u16string(u"\\\uff58\uff58"), false, folder);
}

struct AbsoluteCase {
    std::string path;
    bool absolute;
};

TEST(IsAbsolutePath, KnowsPathsThatNeedNoWorkingDirectory)
{
    // Only a letter drive followed by a slash or backslash, or a double separator in front, is
    // absolute. A drive with no separator, a path that starts at the root, and a digit or
    // non-ASCII byte used as the drive are not.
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
        {"\xc3:\\Games", false},
        {"\\", false},
        {"", false},
    };
    for (const AbsoluteCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsAbsolutePath(Latin1(c.path).c_str()), c.absolute);
    }
}

struct PlaceCase {
    std::string folder;
    std::string path;
    std::string placed; // empty: does not fit
};

TEST(PlaceInFolder, PlacesRelativePathsAsTheFolderWereTheWorkingDirectory)
{
    // deep is 3 + 251 = 254 characters. Adding "\game" makes 259, which fits, and adding "\games"
    // makes 260, which fails.
    const std::string deep = "C:\\" + Repeat('d', 251);
    // A path starting at the root takes the folder's drive or its UNC share. A drive-relative path
    // on the folder's own drive, compared regardless of case, joins the folder, while one on
    // another drive is kept as it is. ".." is kept, not resolved, and a trailing backslash on the
    // folder is not doubled.
    const std::vector<PlaceCase> cases = {
        {"C:\\KeshBat", "..\\game", "C:\\KeshBat\\..\\game"},
        {"C:\\KeshBat", "game\\sub", "C:\\KeshBat\\game\\sub"},
        {"C:\\", "game", "C:\\game"},
        {"C:\\KeshBat\\", "game", "C:\\KeshBat\\game"},
        {"C:\\KeshBat", "\\Games\\XWA", "C:\\Games\\XWA"},
        {"c:\\KeshBat", "C:game", "c:\\KeshBat\\game"},
        {"C:\\KeshBat", "d:game", "d:game"},
        {"C:\\KeshBat", "D:\\Games", "D:\\Games"},
        {"C:\\KeshBat", "\\\\nas\\games", "\\\\nas\\games"},
        {"\\\\nas\\share\\KeshBat", "\\XWA", "\\\\nas\\share\\XWA"},
        {"\\\\nas\\share\\KeshBat", "..\\XWA", "\\\\nas\\share\\KeshBat\\..\\XWA"},
        {"\\\\nas\\share", "\\XWA", "\\\\nas\\share\\XWA"},
        {"\\\\nas\\share\\KeshBat", "C:game", "C:game"},
        {deep, "game", deep + "\\game"},
        {deep, "games", ""},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.path);
        PathBuffer<PathChar> out(Latin1("junk"));
        EXPECT_EQ(PlaceInFolder(Latin1(c.folder).c_str(), Latin1(c.path).c_str(), out.units),
                  !c.placed.empty());
        // A case that does not fit expects an empty string here, so the junk must have been
        // cleared.
        EXPECT_EQ(std::basic_string<PathChar>(out.units), Latin1(c.placed));
    }
}

} // namespace
