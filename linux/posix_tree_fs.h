// The undo engine's file calls on Linux, over the folders Wine maps a
// prefix's Windows paths to: record paths become UTF-8 names (as Wine
// names files on Linux), and what Wine reports of a file is reported the
// same way (attributes from the write bits, a leading dot and the
// user.DOSATTRIB attribute; times in 100 ns units since 1601), so that a
// look here matches the exe's look there.
#ifndef KESHBAT_LINUX_POSIX_TREE_FS_H
#define KESHBAT_LINUX_POSIX_TREE_FS_H

#include "history/tree_fs.h"
#include "history/tree_path.h"

#include <string>
#include <string_view>
#include <vector>

struct PosixRoots {
    std::string tree;  // the game's folder
    std::string store; // <Local AppData>/KeshBat/undo
};

// The calls over `roots`, which must outlive them.
TreeFs PosixTreeFs(const PosixRoots& roots);

// The Linux path of a record path under `root`; false when a part is not
// record text or names what UTF-8 cannot (a lone surrogate).
bool LinuxPathOfRecord(const std::string& root, std::string_view path, std::string& linuxPath);

// UTF-8 as UTF-16 units; a byte that starts no UTF-8 sequence is refused,
// or taken as U+FFFD with `replace`.
bool Utf16Of(std::string_view utf8, std::vector<TreeChar>& units, bool replace);

// A single Linux name as record text; false when it is not UTF-8 or no
// record can carry it.
bool RecordNameOf(std::string_view name, std::string& record);

#endif
