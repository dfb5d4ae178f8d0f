// The command handed to the command interpreter for a direct run.
#ifndef KESHBAT_COMMAND_LINE_H
#define KESHBAT_COMMAND_LINE_H

#include <cstddef>

#include "text_io/path_char.h"

// The buffer the selected list entry is read into: 800 bytes, so 400
// characters, terminator included. A longer entry counts as no selection;
// no Windows file name comes near it.
inline constexpr std::size_t ScriptNameSize = 800 / sizeof(PathChar);

// Room for any name from that buffer with its four quotes.
inline constexpr std::size_t ScriptCommandSize = ScriptNameSize + 4;

// Builds, in `command`, the command that makes the interpreter run exactly
// the script file `name` and nothing else. The interpreter is started as
// `cmd /c <command>`, and it strips the first and the last quote of what
// follows /c whenever more than two quotes are present, so the name is
// wrapped in doubled quotes: ""my patch.bat"" reaches it as "my patch.bat",
// in which spaces, &, (, ), ^ and the like are plain characters.
// Returns false, with `command` empty, for a name that no quoting makes
// safe: one with '%', which the interpreter expands even inside quotes, or
// with a quote of its own; and for a name longer than ScriptNameSize allows.
bool QuoteScriptCommand(PathView name, PathChar (&command)[ScriptCommandSize]);

#endif
