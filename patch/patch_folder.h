// The patch folder a game button found, and the pattern that lists its
// scripts, composed together so that a folder is used only when both fit.
#ifndef KESHBAT_PATCH_FOLDER_H
#define KESHBAT_PATCH_FOLDER_H

#include "text_io/path_compose.h"

// What the listing appends to the patch folder to find its scripts.
inline constexpr PathChar ScriptPattern[] = PATH_TEXT("\\*.bat");

struct PatchFolderPaths {
    PathChar folder[PathBufferSize];
    PathChar pattern[PathBufferSize];  // folder + "\*.bat"
};

// Sets `paths` to `folder` and its search pattern. A folder that leaves no
// room for the pattern cannot be listed, so it cannot be used: then both
// are empty strings and the result is false.
bool ComposePatchFolder(PatchFolderPaths& paths, const PathChar* folder);

#endif
