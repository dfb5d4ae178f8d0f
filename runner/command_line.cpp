/*
 * Wraps a script name in doubled quotes after rejecting names with '%' or '"'.
 */
#include "runner/command_line.h"

#include <cstring>

bool QuoteScriptCommand(PathView name, PathChar (&command)[ScriptCommandSize])
{
    command[0] = 0;
    if (name.empty() || name.size() >= ScriptNameSize ||
        name.find_first_of(PATH_TEXT("%\"")) != PathView::npos)
        return false;
    const PathChar quotes[] = PATH_TEXT("\"\"");
    // `quotes` holds two quotes and a terminator: the first copy takes the quotes only, the last
    // the terminator too, so "a.bat" becomes ""a.bat"" in name.size() + 5 characters.
    std::memcpy(command, quotes, 2 * sizeof(PathChar));
    std::memcpy(command + 2, name.data(), name.size() * sizeof(PathChar));
    std::memcpy(command + 2 + name.size(), quotes, sizeof quotes);
    return true;
}
