/*
 * Fills a folder path and its script search pattern, returning false with both left empty when an
 * append fails.
 */
#include "patch/patch_folder.h"

bool ComposePatchFolder(PatchFolderPaths& paths, const PathChar* folder)
{
    paths.folder[0] = paths.pattern[0] = 0;
    if (AppendToPath(paths.pattern, folder) && AppendToPath(paths.pattern, ScriptPattern)) {
        AppendToPath(paths.folder, folder); // shorter than the pattern: it fits
        return true;
    }
    // Drops any half-appended pattern.
    paths.pattern[0] = 0;
    return false;
}
