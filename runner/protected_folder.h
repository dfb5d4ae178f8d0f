// Patch folders that only an administrator may change: a game installed
// under "C:\Program Files" on Windows with user account control. There a
// script fails line by line with "Access is denied", and the temporary
// script cannot be written, unless KeshBat runs as administrator.
#ifndef KESHBAT_PROTECTED_FOLDER_H
#define KESHBAT_PROTECTED_FOLDER_H

#include <windows.h>

// What a Run goes on to do after the check of its patch folder.
enum class FolderChoice {
    Run,   // the folder may be changed, or the player runs the script anyway
    Stop,  // the player cancelled: nothing runs
    Exit,  // KeshBat has started again as administrator: this one ends
};

// Checks the working directory (the patch folder) before a Run. When no
// file may be made in it and this process is not elevated, the player is
// asked, once per folder while KeshBat runs, whether to start KeshBat again
// as administrator; Yes does so, from the folder KeshBat was started in.
// `dialog` owns the question.
FolderChoice CheckPatchFolder(HWND dialog);

#endif
