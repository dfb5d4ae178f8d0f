// Fills the script list with the .bat files of a folder.
#ifndef KESHBAT_LIST_SCRIPTS_H
#define KESHBAT_LIST_SCRIPTS_H

#include <windows.h>

#include "patch/patch_folder.h"

// Empties `list`, then adds the name of every entry that matches the
// folder's pattern ("\*.bat"), as the file system holds it; the list box
// keeps them sorted. `dialog` owns the error box, naming the folder, shown
// when nothing matches or the folder does not exist.
void ListScripts(HWND dialog, HWND list, const PatchFolderPaths& paths);

#endif
