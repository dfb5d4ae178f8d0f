#include "patch/select_game.h"

#include <cwchar>

#include "patch/list_scripts.h"
#include "patch/patch_ini.h"
#include "patch/registry_lookup.h"
#include "patch/startup_folder.h"
#include "ui/message_box.h"
#include "ui/messages.h"
#include "ui/script_list.h"

wchar_t PatchFolder[PathBufferSize];

void SelectGame(HWND dialog, const GameEntry& game)
{
    // Every press replaces the folder, also when it fails: Run must never
    // act on the previous game's folder.
    PatchFolder[0] = L'\0';

    wchar_t folder[PathBufferSize];
    FolderLookup lookup = LookupInstallFolder(game, folder);
    if (lookup == FolderMissing) {
        // The list keeps what it showed; Run refuses to act without a folder.
        ShowErrorBox(dialog, MsgRegistryProblem);
        return;
    }

    // The word is appended as it stands: patch.ini is expected to give it
    // its leading backslash. A relative install path is taken from where
    // the tool was started, not from wherever the last Run left us. The
    // folder must leave room for the search pattern too, or the listing
    // could not look inside it.
    wchar_t word[PathBufferSize];
    PatchFolderPaths paths;
    if (lookup == FolderTooLong || !ReadPatchFolderName(word) || !AppendToPath(folder, word) ||
        !ResolveFromStartupFolder(folder) || !ComposePatchFolder(paths, folder)) {
        SendMessageW(ScriptList, LB_RESETCONTENT, 0, 0);
        ShowErrorBox(dialog, MsgPathTooLong);
        return;
    }

    std::wmemcpy(PatchFolder, paths.folder, PathBufferSize);
    ListScripts(dialog, ScriptList, paths);
}
