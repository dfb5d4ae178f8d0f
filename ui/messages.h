// Every text the tool shows the user, in one place so that they can be
// read and checked against each other. Plain wide constants, for the wide
// message boxes: no Windows header.
#ifndef KESHBAT_MESSAGES_H
#define KESHBAT_MESSAGES_H

inline constexpr wchar_t ErrorCaption[] = L"Error";

inline constexpr wchar_t MsgRegistryProblem[] = L"Problem reading game path from registry";
// Followed, on the next line, by the folder searched.
inline constexpr wchar_t MsgNoBatFiles[] = L"There doesn't seem to be any .bat files in this directory";
inline constexpr wchar_t MsgNoSelection[] = L"No .bat file selected";
inline constexpr wchar_t MsgPathTooLong[] =
    L"The patch folder path is too long: with the patch.ini folder name it "
    L"must stay under 260 characters.";

// Followed, on the next line, by the folder that could not be made current.
inline constexpr wchar_t MsgFolderUnreachable[] =
    L"The patch folder could not be opened, so nothing was run:";
inline constexpr wchar_t MsgUnsafeName[] =
    L"This script's name contains '%', which the command interpreter would "
    L"expand, so it cannot be run safely.\nRename the script without '%' and "
    L"try again.";
inline constexpr wchar_t MsgTempNameTaken[] =
    L"This script has the name of the temporary script __a.bat, which KeshBat "
    L"writes to run it, so nothing was run.\nRename the script and try again.";
inline constexpr wchar_t MsgTempScriptFailed[] =
    L"The temporary script __a.bat could not be written in the patch folder, "
    L"so nothing was run.\nCheck that the folder and any old __a.bat in it "
    L"can be written to.";
inline constexpr wchar_t MsgInterpreterFailed[] =
    L"The command interpreter could not be started, so nothing was run.\n"
    L"Check that the COMSPEC environment variable names cmd.exe.";

// Asked before a Run in a patch folder that only an administrator may
// change, with the program's name as caption.
inline constexpr wchar_t AdminCaption[] = L"KeshBat";
inline constexpr wchar_t MsgNeedsAdministrator[] =
    L"The patch folder cannot be changed without administrator rights, so its "
    L"scripts would fail.\nStart KeshBat again as administrator?\n\n"
    L"Yes: start again as administrator. No: run the script anyway. "
    L"Cancel: run nothing.";

// Undo: the question before the first protected Run of a game's folder,
// composed around the folder, its size and the room left for the copy,
// with the program's name as caption (AdminCaption).
inline constexpr wchar_t MsgKeepCopy[] =
    L"May KeshBat keep a copy of this game's files, so that every patch run "
    L"from it can be undone?";
inline constexpr wchar_t MsgKeepCopyFolder[] = L"The game's folder:";
inline constexpr wchar_t MsgKeepCopyHolds[] = L"It holds ";
inline constexpr wchar_t MsgKeepCopyFiles[] = L" files. The copy goes to:";
inline constexpr wchar_t MsgKeepCopyFree[] = L"whose drive has ";
inline constexpr wchar_t MsgKeepCopyFreeEnd[] = L" free.";
inline constexpr wchar_t MsgKeepCopySparse[] =
    L" of its files take less room on the disk than their size (sparse files): the copy"
    L" holds them at their full size, and an undo puts them back at full size.";
inline constexpr wchar_t MsgKeepCopyNo[] =
    L"No: run the script without a copy. KeshBat does not ask again about this "
    L"game until it is started again.";
// The copying window's line, around the bytes copied and the bytes in all.
inline constexpr wchar_t MsgCopying[] = L"Copying the game's files: ";
inline constexpr wchar_t MsgCopyingOf[] = L" of ";
inline constexpr wchar_t MsgCopyCancelling[] = L"Cancelling: removing what was copied...";
inline constexpr wchar_t MsgCopyCancelled[] =
    L"The copy was cancelled, so nothing was run. Nothing of it was kept.";
inline constexpr wchar_t MsgCopyFailed[] =
    L"The game's files could not be copied, so nothing was run. Nothing of the "
    L"copy was kept.";
inline constexpr wchar_t MsgLookFailed[] =
    L"KeshBat could not look at the game's files before the run, so nothing was run.";
inline constexpr wchar_t MsgRecordFailed[] =
    L"The script ran, but KeshBat could not record what it changed, so this run "
    L"cannot be undone.";
// What a fault names, on the lines after one of the texts above.
inline constexpr wchar_t MsgFaultDiskFull[] = L"The disk is full:";
inline constexpr wchar_t MsgFaultDenied[] = L"Access was denied:";
inline constexpr wchar_t MsgFaultHeld[] = L"A file is in use by another program:";
inline constexpr wchar_t MsgFaultFile[] = L"A file could not be read or written:";
inline constexpr wchar_t MsgFaultDamaged[] = L"The undo store's record is damaged:";
inline constexpr wchar_t MsgFaultMemory[] = L"Not enough memory.";
inline constexpr wchar_t MsgFaultBusy[] =
    L"Another program is changing this game's undo store now; try again when it is done:";
inline constexpr wchar_t MsgStoreBusyNow[] = L"This game's runs cannot be shown or undone now.";
inline constexpr wchar_t MsgHistoryMended[] =
    L"The undo history of this game was damaged (cut short, perhaps by a power cut). "
    L"KeshBat kept the runs before the damage, which can still be undone, and kept "
    L"the damaged part beside it in:";

// The history window.
inline constexpr wchar_t MsgNoGamePressed[] =
    L"No game pressed: press a game's button first. This window shows the runs "
    L"of the game last pressed.";
inline constexpr wchar_t MsgNoHistory[] = L"No run has been recorded for this game's folder:";
inline constexpr wchar_t MsgHistoryOf[] = L"Runs recorded for ";
inline constexpr wchar_t MsgHistoryDamaged[] =
    L"The history is damaged past the runs shown; they can still be undone.";
inline constexpr wchar_t MsgUndone[] = L"  (undone)";
inline constexpr wchar_t MsgAdded[] = L"added";
inline constexpr wchar_t MsgChanged[] = L"changed";
inline constexpr wchar_t MsgDeleted[] = L"deleted";
// The questions before an undo, owned by the history window, caption
// AdminCaption.
inline constexpr wchar_t MsgUndoRun[] = L"Undo the run of ";
inline constexpr wchar_t MsgUndoAll[] = L"Undo all ";
inline constexpr wchar_t MsgUndoAllRuns[] = L" runs, newest first, back to before the run of ";
inline constexpr wchar_t MsgUndoPutsBack[] = L"This puts back ";
inline constexpr wchar_t MsgUndoFiles[] = L" files.";
inline constexpr wchar_t MsgUndoConflicts[] =
    L"These were changed since, by the player or another program, and will be "
    L"overwritten:";
inline constexpr wchar_t MsgUndoMore[] = L"and more: ";
inline constexpr wchar_t MsgNothingToUndo[] = L"Every run of this game is undone already.";
inline constexpr wchar_t MsgUndoDamaged[] =
    L"The stored copies of these files are damaged, so nothing was changed:";
inline constexpr wchar_t MsgUndoHeld[] =
    L"These files are in use by another program (is the game running?), so "
    L"nothing was changed. Close it and try again:";
inline constexpr wchar_t MsgUndoNotStarted[] = L"Nothing was undone.";
inline constexpr wchar_t MsgUndoBlocked[] =
    L"The undo cannot put these back, so nothing was changed. A folder on their way "
    L"is gone, renamed, a file or a link now (KeshBat never writes through a link), "
    L"or the run removed a link, which KeshBat does not make again:";
inline constexpr wchar_t MsgUndoFailed[] =
    L"The undo could not be finished. KeshBat finishes it at its next start.";

// The question shown, with an empty caption, before a two-part script's
// tail is run. The wording, spelling included, is the patch authors' own.
inline constexpr wchar_t DisclaimerText[] =
    L"======================================================\n"
    L" WARNING: This Patch will modify your TIE/XVT/BOP/XWA files.\n"
    L" ======================================================\n"
    L" The Kesh, Dorv, Mirl or Creator of this patch take no\n"
    L" responsibility for any damage incured to your systems\n"
    L" or data. You agree that any and all responsibilty for\n"
    L" any damages incurred is your own. This patch is not\n"
    L" created, distrubuted or supported in any way by Lucas\n"
    L" Arts Entertainment Company. Use at your own risk.\n"
    L" ======================================================\n"
    L"\n"
    L" Click 'Yes' if you have read and agree with the above disclaimer";

#endif
