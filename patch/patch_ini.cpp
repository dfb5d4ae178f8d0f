#include "patch/patch_ini.h"

#include <cstring>

#include "patch/patch_ini_word.h"
#include "patch/startup_folder.h"
#include "patch/win_file.h"

bool ReadPatchFolderName(char (&word)[PathBufferSize])
{
    char path[PathBufferSize];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (InStartupFolder("patch.ini", path))
        file = OpenToRead(path);
    if (file == INVALID_HANDLE_VALUE) {
        std::memcpy(word, DefaultPatchFolderName, sizeof DefaultPatchFolderName);
        return true;
    }
    const std::size_t capacity = sizeof word - 1;
    std::size_t length = ReadFirstWord(FileSource(file), word, capacity);
    CloseHandle(file);

    // The word ends the path at its first NUL byte, if it has one: only a
    // longer word with none in the bytes kept cannot fit.
    std::size_t kept = length < capacity ? length : capacity;
    word[kept] = '\0';
    return length <= capacity || std::memchr(word, '\0', kept) != nullptr;
}
