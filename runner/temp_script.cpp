#include "runner/temp_script.h"

#include "patch/win_file.h"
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
    DWORD attributes = GetFileAttributesW(TempScriptName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return INVALID_HANDLE_VALUE;

    // Read sharing only. The interpreter asks for read access and shares
    // writing, which this handle needs; a second writer is refused, and so
    // is a removal, as neither writing nor deleting is shared.
    HANDLE temp = CreateFileW(TempScriptName, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    DeleteFileW(TempScriptName);
}
