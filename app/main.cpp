// Program entry: the main dialog, then the message loop until WM_QUIT. The
// dialog and its list are Unicode windows: names reach the list, and come
// back from it, exactly as the file system holds them.
#include <windows.h>

#include "app/history_window.h"
#include "app/main_dialog.h"
#include "patch/startup_folder.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    Instance = instance;
    RememberStartupFolder();
    // Before anything can change a game's files: an undo cut short by a
    // crash or a kill is finished, so that no file is left half undone.
    FinishInterruptedUndos();

    DialogBoxParamW(instance, L"MAIN", nullptr, MainDialogProc, 0);

    // Closing the dialog posted WM_QUIT; drain the queue up to it and exit
    // with its code.
    MSG message;
    message.wParam = 0;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// The program starts here, not in the C runtime's start-up code: the exe
// builds no argument vector and runs no constructors of globals (it has
// none), and msvcrt.dll readies itself when it is loaded.
extern "C" void WINAPI KeshBatStart()
{
    ExitProcess(static_cast<UINT>(
        wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT)));
}
