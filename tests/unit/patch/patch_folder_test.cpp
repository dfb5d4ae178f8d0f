/*
 * Checks that ComposePatchFolder, given a UTF-16 folder, either fills in both the folder and its
 * "\*.bat" search pattern or, when the pattern would not fit, leaves both empty. Each case starts
 * from a structure filled with 'P' bytes, so a field the call never wrote cannot read back as
 * empty.
 */
#include "patch/patch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "latin1.h"

namespace {

struct PatternCase {
    std::string label;
    std::u16string folder;
    bool fits;
    std::u16string pattern;
};

TEST(ComposePatchFolder, KeepsTheFolderAndItsBatPatternOrNeither)
{
    // 253 characters plus the six of "\*.bat" make 259, the longest pattern these cases accept;
    // the 254-character folder is refused.
    const std::u16string f253 = Latin1(std::string(253, 'f'));
    const std::vector<PatternCase> cases = {
        {"ordinary", u"C:\\Games\\XWA\\Hangar", true, u"C:\\Games\\XWA\\Hangar\\*.bat"},
        {"beyond one byte", u"C:\\\u65e5\u672c\\\u03a9", true, u"C:\\\u65e5\u672c\\\u03a9\\*.bat"},
        {"empty folder", u"", true, u"\\*.bat"},
        {"259 characters exactly", f253, true, f253 + u"\\*.bat"},
        {"one too many", Latin1(std::string(254, 'f')), false, u""},
        {"folder alone fills the buffer", Latin1(std::string(259, 'f')), false, u""},
        {"folder longer than any buffer", Latin1(std::string(400, 'f')), false, u""},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.label);
        PatchFolderPaths paths;
        std::memset(&paths, 'P', sizeof paths);
        EXPECT_EQ(ComposePatchFolder(paths, c.folder.c_str()), c.fits);
        EXPECT_EQ(std::u16string(paths.pattern), c.pattern);
        EXPECT_EQ(std::u16string(paths.folder), c.fits ? c.folder : u"");
    }
}

} // namespace
