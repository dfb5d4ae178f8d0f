#include "runner/temp_script.h"

#include "text_io/win_file.h"
#include "runner/file_identity.h"

bool IsTempScript(HANDLE script)
{
    FileIdentity selected, temp;
    return IdentityOfHandle(script, selected) && IdentityOfPath(TempScriptName, temp) &&
           SameFile(selected, temp);
}

HANDLE WriteTempScript(ScriptReader& script)
{
    // A leftover marked read-only is refused as Windows refuses to write
    // it, also where the file system would let this process overwrite it
    // and then leave it behind, undeletable.
    if (IsReadOnly(TempScriptName))
        return INVALID_HANDLE_VALUE;
    // Held with read sharing only; a second writer, such as another
    // KeshBat, is refused here.
    HANDLE temp = CreateToWrite(TempScriptName);
    if (temp == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    if (WriteTailScript(script, FileSink(temp)))
        return temp;
    // A half-written tail must never run later: the file is ours, remove it.
    RemoveTempScript(temp);
    return INVALID_HANDLE_VALUE;
}

void RemoveTempScript(HANDLE temp)
{
    // Between the two calls another KeshBat may make the file anew; it
    // then holds it unshared, and the removal fails harmlessly.
    CloseHandle(temp);
    RemoveFile(TempScriptName);
}
