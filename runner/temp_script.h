// The temporary script a two-part script's tail runs from: "__a.bat" in
// the patch folder, which is the working directory while a script runs.
#ifndef KESHBAT_TEMP_SCRIPT_H
#define KESHBAT_TEMP_SCRIPT_H

#include <windows.h>

#include "runner/script_text.h"

inline constexpr wchar_t TempScriptName[] = L"__a.bat";

// A written temporary script, held until RemoveTempScript.
struct TempScript {
    HANDLE hold;  // read-only, sharing reads only: readers yes, writers no
    HANDLE lock;  // this folder's temporary script is ours among KeshBats
};

// True when the open `script` is the very file "__a.bat" names, under
// whatever name it was opened (its short name, a hard link): writing the
// tail would then cut the script it is read from.
bool IsTempScript(HANDLE script);

// Writes the tail of `script` into a fresh "__a.bat" and keeps it held.
// While it is held any program may read it, the interpreter and the
// tail's own `type "%~f0"` included, but none may write, rename or remove
// it, and another KeshBat in the same folder writes no tail of its own.
// False when the file cannot be made, written or held (another KeshBat's
// tail running here, a read-only or held leftover, a folder of that name,
// a full disk), with nothing of ours left behind.
bool WriteTempScript(ScriptReader& script, TempScript& temp);

// Lets go of the temporary script once the interpreter is done with it,
// and removes it.
void RemoveTempScript(TempScript& temp);

#endif
