// What the Run button does: run the selected script from the patch folder.
#ifndef KESHBAT_RUN_SCRIPT_H
#define KESHBAT_RUN_SCRIPT_H

#include <windows.h>

// What the program does once a Run is over.
enum class AfterRun {
    Stay,  // back to the dialog
    Exit,  // end: KeshBat has started again as administrator
};

// Runs the script selected in ScriptList through the command interpreter,
// with PatchFolder as the working directory (left so afterwards). A script
// with a marker line runs only its tail, from "__a.bat", and only once the
// user has accepted the disclaimer. In a folder only an administrator may
// change, the player is first asked whether to start again as
// administrator. `dialog` owns the message boxes.
AfterRun RunSelectedScript(HWND dialog);

#endif
