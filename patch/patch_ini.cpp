/*
 * Opens patch.ini from the start-up folder and hands its bytes to ReadPatchFolderWord, or a null
 * source when no file could be opened.
 */
#include "patch/patch_ini.h"

#include "patch/startup_folder.h"
#include "text_io/ansi_text.h"
#include "text_io/patch_ini_word.h"
#include "text_io/win_file.h"

bool ReadPatchFolderName(wchar_t (&word)[PathBufferSize])
{
    wchar_t path[PathBufferSize];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (InStartupFolder(L"patch.ini", path))
        file = OpenToRead(path);
    // A start-up path too long for the name leaves `file` invalid too, so it falls back just like
    // a missing file.
    if (file == INVALID_HANDLE_VALUE)
        return ReadPatchFolderWord(nullptr, DecodeAnsi, word);
    const ByteSource source = FileSource(file);
    const bool fits = ReadPatchFolderWord(&source, DecodeAnsi, word);
    // Closed whatever the word gave.
    CloseHandle(file);
    return fits;
}
