#include "runner/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct QuoteCase {
    std::u16string name;
    bool safe;
    std::u16string command;
};

TEST(QuoteScriptCommand, WrapsSafeNamesInDoubledQuotesAndRefusesTheRest)
{
    const std::u16string longest(ScriptNameSize - 1, u'n');
    const std::vector<QuoteCase> cases = {
        {u"patch.bat", true, u"\"\"patch.bat\"\""},
        {u"my patch.bat", true, u"\"\"my patch.bat\"\""},
        {u"a&b.bat", true, u"\"\"a&b.bat\"\""},
        {u"(x.bat", true, u"\"\"(x.bat\"\""},
        {u"x).bat", true, u"\"\"x).bat\"\""},
        {u"a^b.bat", true, u"\"\"a^b.bat\"\""},
        {u"now!.bat", true, u"\"\"now!.bat\"\""},
        {u"a|b<c>d.bat", true, u"\"\"a|b<c>d.bat\"\""},
        // Names beyond the ANSI code page pass as they are, and characters
        // that share a low byte with '%' or '"' are no such thing.
        {u"\u65e5\u672c.bat", true, u"\"\"\u65e5\u672c.bat\"\""},
        {u"\u03a9 \uff58.bat", true, u"\"\"\u03a9 \uff58.bat\"\""},
        {u"\u0125\u0122.bat", true, u"\"\"\u0125\u0122.bat\"\""},
        {u"100%.bat", false, u""},
        {u"%PATH%.bat", false, u""},
        {u"\u65e5%.bat", false, u""},
        {u"a\"b.bat", false, u""},
        {u"", false, u""},
        // The longest name the list can hand over, and one character more:
        // the 800-byte buffer holds 400 characters with the terminator.
        {longest, true, u"\"\"" + longest + u"\"\""},
        {longest + u'n', false, u""},
    };
    EXPECT_EQ(ScriptNameSize, 400u);
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const std::u16string leftOver = u"left over";
        PathChar command[ScriptCommandSize];
        std::copy(leftOver.c_str(), leftOver.c_str() + leftOver.size() + 1, command);
        EXPECT_EQ(QuoteScriptCommand(c.name, command), c.safe);
        EXPECT_EQ(std::u16string(command), c.command);
    }
}

} // namespace
