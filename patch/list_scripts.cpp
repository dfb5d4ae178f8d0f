/*
 * Refills a list box with the names of files matching the folder's script pattern, or shows an
 * error naming the folder when the search finds nothing.
 */
#include "patch/list_scripts.h"

#include "ui/message_box.h"
#include "ui/messages.h"

void ListScripts(HWND dialog, HWND list, const PatchFolderPaths& paths)
{
    // Cleared before searching, so a failed search leaves the list empty.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(paths.pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        ShowErrorBox(dialog, MsgNoBatFiles, paths.folder);
        return;
    }

    // A folder may hold thousands of scripts: draw the list once, at the end.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    do {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on does not repaint by itself, so the list is invalidated.
    InvalidateRect(list, nullptr, TRUE);
}
