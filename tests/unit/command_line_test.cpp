/*
 * Runs QuoteScriptCommand over a table of script names. A name, even with &, (, ), ^, !, |, < or
 * >, is accepted and written as it stands inside two pairs of double quotes. A name is refused,
 * leaving an empty command, if it has a percent sign or a double quote, is empty, or is
 * ScriptNameSize bytes long.
 */
#include "runner/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QuoteCase {
    std::string name;
    bool safe;
    std::string command;
};

TEST(QuoteScriptCommand, WrapsSafeNamesInDoubledQuotesAndRefusesTheRest)
{
    const std::vector<QuoteCase> cases = {
        {"patch.bat", true, "\"\"patch.bat\"\""},
        {"my patch.bat", true, "\"\"my patch.bat\"\""},
        {"a&b.bat", true, "\"\"a&b.bat\"\""},
        {"(x.bat", true, "\"\"(x.bat\"\""},
        {"x).bat", true, "\"\"x).bat\"\""},
        {"a^b.bat", true, "\"\"a^b.bat\"\""},
        {"now!.bat", true, "\"\"now!.bat\"\""},
        {"a|b<c>d.bat", true, "\"\"a|b<c>d.bat\"\""},
        {"100%.bat", false, ""},
        {"%PATH%.bat", false, ""},
        {"a\"b.bat", false, ""},
        {"", false, ""},
        // The longest name the list can hand over, and one byte more.
        {std::string(ScriptNameSize - 1, 'n'), true,
         "\"\"" + std::string(ScriptNameSize - 1, 'n') + "\"\""},
        {std::string(ScriptNameSize, 'n'), false, ""},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts out holding other text, so the empty command expected for a refusal
        // proves that QuoteScriptCommand clears the buffer rather than leaving it as it was.
        char command[ScriptCommandSize] = "left over";
        EXPECT_EQ(QuoteScriptCommand(c.name, command), c.safe);
        EXPECT_EQ(std::string(command), c.command);
    }
}

} // namespace
