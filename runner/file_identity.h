// Which file a name or a handle stands for, whatever name reached it: a
// short 8.3 name, a hard link, another spelling of the same path.
#ifndef KESHBAT_FILE_IDENTITY_H
#define KESHBAT_FILE_IDENTITY_H

#include <windows.h>

struct FileIdentity {
    DWORD volume;     // the volume's serial number
    DWORD indexHigh;  // the file's index on that volume
    DWORD indexLow;
};

// False when the file system does not say.
bool IdentityOfHandle(HANDLE file, FileIdentity& identity);

// The identity of the existing file or folder `path`, whoever holds it.
// False when it cannot be opened.
bool IdentityOfPath(const wchar_t* path, FileIdentity& identity);

bool SameFile(const FileIdentity& a, const FileIdentity& b);

#endif
