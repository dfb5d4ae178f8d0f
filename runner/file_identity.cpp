/*
 * Identifies a file by its volume serial number and its file index, read from an open handle; for
 * a path the file is opened, queried and closed again.
 */
#include "runner/file_identity.h"

#include "text_io/win_file.h"

bool IdentityOfHandle(HANDLE file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    identity = { info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow };
    return true;
}

bool IdentityOfPath(const wchar_t* path, FileIdentity& identity)
{
    HANDLE file = OpenToIdentify(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = IdentityOfHandle(file, identity);
    // The handle is closed whether or not the query succeeded.
    CloseHandle(file);
    return known;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    // All three must match, since the same index can appear on different volumes.
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
