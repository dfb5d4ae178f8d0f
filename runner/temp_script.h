// The temporary script a two-part script's tail runs from: "__a.bat" in
// the patch folder, which is the working directory while a script runs.
#ifndef KESHBAT_TEMP_SCRIPT_H
#define KESHBAT_TEMP_SCRIPT_H

#include <windows.h>

#include "runner/script_text.h"

inline constexpr wchar_t TempScriptName[] = L"__a.bat";

// True when the open `script` is the very file "__a.bat" names, under
// whatever name it was opened (its short name, a hard link): writing the
// tail would then cut the script it is read from.
bool IsTempScript(HANDLE script);

// Writes the tail of `script` into a fresh "__a.bat" and returns it still
// open. While it stays open others may read it, as the command interpreter
// does, but neither write, rename nor remove it: another KeshBat in the
// same folder cannot swap the tail under a running interpreter. Returns
// INVALID_HANDLE_VALUE when the file cannot be made or written (a
// read-only or held leftover, a folder of that name, a full disk), with
// nothing of ours left behind.
HANDLE WriteTempScript(ScriptReader& script);

// Closes the temporary script once the interpreter is done with it, and
// removes it.
void RemoveTempScript(HANDLE temp);

#endif
