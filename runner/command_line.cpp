#include "runner/command_line.h"

#include <cstring>

bool QuoteScriptCommand(std::string_view name, char (&command)[ScriptCommandSize])
{
    command[0] = '\0';
    if (name.empty() || name.size() >= ScriptNameSize ||
        name.find_first_of("%\"") != std::string_view::npos)
        return false;
    std::memcpy(command, "\"\"", 2);
    std::memcpy(command + 2, name.data(), name.size());
    std::memcpy(command + 2 + name.size(), "\"\"", 3);
    return true;
}
