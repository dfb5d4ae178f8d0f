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
wchar_t GameTree[PathBufferSize];
const GameEntry* PressedGame;

namespace {

// The install folder a game's lookup found, less the row's store
// sub-folder (Balance of Power's, inside the folder its key names).
bool TreeOf(const GameEntry& game, const wchar_t* folder, wchar_t (&tree)[PathBufferSize])
{
    std::wmemcpy(tree, folder, PathBufferSize);
    if (game.store->storeSubFolder[0] != '\0') {
        wchar_t* last = std::wcsrchr(tree, L'\\');
        if (last == nullptr)
            return false;
        *last = L'\0';
    }
    return ResolveFromStartupFolder(tree);
}

} // namespace

void SelectGame(HWND dialog, const GameEntry& game)
{
    // Every press replaces the folder, also when it fails: Run must never
    // act on the previous game's folder.
    PatchFolder[0] = L'\0';
    GameTree[0] = L'\0';
    PressedGame = &game;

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
    wchar_t tree[PathBufferSize];
    PatchFolderPaths paths;
    if (lookup == FolderTooLong || !TreeOf(game, folder, tree) || !ReadPatchFolderName(word) ||
        !AppendToPath(folder, word) ||
        !ResolveFromStartupFolder(folder) || !ComposePatchFolder(paths, folder)) {
        SendMessageW(ScriptList, LB_RESETCONTENT, 0, 0);
        ShowErrorBox(dialog, MsgPathTooLong);
        return;
    }

    std::wmemcpy(PatchFolder, paths.folder, PathBufferSize);
    std::wmemcpy(GameTree, tree, PathBufferSize);
    ListScripts(dialog, ScriptList, paths);
}
