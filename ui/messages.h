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
