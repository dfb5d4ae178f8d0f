// A store's record file (Steam's libraryfolders.vdf or an app manifest),
// read whole into memory or not at all, so that nothing is ever taken from
// a half-read file.
#ifndef KESHBAT_RECORD_FILE_H
#define KESHBAT_RECORD_FILE_H

#include <cstddef>
#include <string_view>

// Owns the bytes read; release them with FreeRecordFile.
struct RecordFile {
    char* bytes;
    std::size_t size;

    std::string_view Text() const { return {bytes, size}; }
};

// Reads the ordinary disk file `path` whole. False, with `file` empty, when
// it cannot be opened, is not a disk file (a pipe or a device could block
// the dialog for good), is larger than `cap`, or changes size while read.
bool ReadRecordFile(const wchar_t* path, std::size_t cap, RecordFile& file);

void FreeRecordFile(RecordFile& file);

#endif
