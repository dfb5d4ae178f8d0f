// Every message box the tool shows, so that they look alike and one file
// says how: boxes owned by the dialog, no icon but on a question whose Yes
// destroys the player's own work.
#ifndef KESHBAT_MESSAGE_BOX_H
#define KESHBAT_MESSAGE_BOX_H

#include <windows.h>

// Reports a failure: caption "Error", a single OK button.
void ShowErrorBox(HWND owner, const wchar_t* text);

// The same, with the folder it concerns on the next line, exactly as the
// tool composed it, so that the player sees where it looked.
void ShowErrorBox(HWND owner, const wchar_t* text, const wchar_t* folder);

// Asks the user to accept the disclaimer before a two-part script's tail
// runs: the patch authors' text, an empty caption, Yes and No. True for Yes.
bool AskDisclaimer(HWND owner);

// Asks whether to start again as administrator, for a patch folder only an
// administrator may change: Yes, No and Cancel. IDYES, IDNO or IDCANCEL.
int AskRestartAsAdministrator(HWND owner);

// Asks, before the first protected Run of a game's folder, whether KeshBat
// may keep a copy of its files: the folder, its size and files, where the
// copy goes and the room on that drive. Caption "KeshBat", Yes and No.
// True for Yes.
bool AskKeepCopy(HWND owner, const wchar_t* tree, unsigned long long bytes,
                 unsigned long long files, const wchar_t* storeRoot,
                 unsigned long long freeBytes, unsigned long long sparseFiles);

// A question with Yes and No and the program's name as caption; true for Yes.
bool AskYesNo(HWND owner, const wchar_t* text);

// The same for a question whose Yes overwrites what the player changed:
// the warning icon, and No the default button, so that an Enter pressed
// out of habit keeps the player's files.
bool AskYesNoWarning(HWND owner, const wchar_t* text);

// Tells of something done or not done, with the program's name as caption.
void ShowNote(HWND owner, const wchar_t* text);

#endif
