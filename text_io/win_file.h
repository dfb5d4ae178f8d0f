// The program's file access, in one place: every file is opened, read,
// written and removed through these small functions, which are all that
// knows the Win32 file calls and how a file name is passed to them: wide,
// exactly as the file system holds it.
#ifndef KESHBAT_WIN_FILE_H
#define KESHBAT_WIN_FILE_H

#include <windows.h>

#include "text_io/byte_io.h"

// Opens an existing file for reading, shared for reading and writing, as
// an editor may have it open. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenToRead(const wchar_t* path);

// Creates `path` empty, replacing a file of that name, and keeps it to
// itself: others may open it to read, sharing writes, while the handle is
// open, but neither write nor delete it. INVALID_HANDLE_VALUE when it
// cannot be created, also when someone else has it open.
HANDLE CreateToWrite(const wchar_t* path);

// Opens an existing file for reading only, sharing reading only: while the
// handle is open any program may read the file, however it shares it, but
// none may write, rename or delete it. It cannot be opened while anyone
// has the file open for writing. INVALID_HANDLE_VALUE when it cannot.
HANDLE OpenToHold(const wchar_t* path);

// Opens `path` unshared, hidden and temporary, creating it when it does
// not exist. INVALID_HANDLE_VALUE when it cannot, with the reason in
// GetLastError.
HANDLE CreateProbe(const wchar_t* path);

// Opens an existing file or folder for its attributes only, which takes no
// part in sharing: it works whoever holds the file, and keeps nobody out.
HANDLE OpenToIdentify(const wchar_t* path);

// True when `path` exists and is marked read-only.
bool IsReadOnly(const wchar_t* path);

void RemoveFile(const wchar_t* path);

// The file's bytes for the portable core, from where `file` stands.
ByteSource FileSource(HANDLE file);
ByteSink FileSink(HANDLE file);

#endif
