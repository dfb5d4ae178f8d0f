#include "runner/run_script.h"

#include "patch/select_game.h"
#include "text_io/win_file.h"
#include "runner/command_line.h"
#include "runner/device_name.h"
#include "runner/interpreter.h"
#include "runner/protected_folder.h"
#include "runner/script_text.h"
#include "runner/temp_script.h"
#include "runner/undo_guard.h"
#include "ui/message_box.h"
#include "ui/messages.h"
#include "ui/script_list.h"

namespace {

// The selected entry's text, bounded by the name buffer. Returns false
// when nothing is selected or the list is empty.
bool ReadSelectedName(wchar_t (&name)[ScriptNameSize])
{
    LRESULT index = SendMessageW(ScriptList, LB_GETCURSEL, 0, 0);
    LRESULT count = SendMessageW(ScriptList, LB_GETCOUNT, 0, 0);
    if (index == LB_ERR || count <= 0)
        return false;
    LRESULT length = SendMessageW(ScriptList, LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR || length >= static_cast<LRESULT>(ScriptNameSize))
        return false;
    return SendMessageW(ScriptList, LB_GETTEXT, index, reinterpret_cast<LPARAM>(name)) != LB_ERR;
}

// Runs the whole script, as its own file, with nothing else on the line.
// The interpreter gets the name in UTF-16, as the list shows it, so the
// very file listed runs. False when it did not start.
bool RunWholeScript(HWND dialog, const wchar_t* command)
{
    if (RunInInterpreter(command))
        return true;
    ShowErrorBox(dialog, MsgInterpreterFailed);
    return false;
}

// What a Run does once the script has been read and closed.
enum class Plan { Nothing, Whole, Tail };

// After the marker: the player's consent and the tail, written to `temp`.
Plan PrepareTail(HWND dialog, HANDLE file, ScriptReader& script, TempScript& temp)
{
    if (IsTempScript(file)) {
        ShowErrorBox(dialog, MsgTempNameTaken);
        return Plan::Nothing;
    }
    if (!AskDisclaimer(dialog))
        return Plan::Nothing;
    if (!WriteTempScript(script, temp)) {
        ShowErrorBox(dialog, MsgTempScriptFailed);
        return Plan::Nothing;
    }
    return Plan::Tail;
}

// Scans the open script for the marker: a script without one runs whole;
// for a two-part script the tail goes to the temporary script `temp`.
Plan ReadScript(HWND dialog, HANDLE file, TempScript& temp)
{
    // The blocks for the scan and the copy; without them nothing can run.
    const std::size_t size = ScriptBufferSize(TailCopyBlockSize);
    char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (buffer == nullptr)
        return Plan::Nothing;
    ScriptReader script = MakeScriptReader(FileSource(file), buffer, TailCopyBlockSize);
    Plan plan = SkipToMarker(script) ? PrepareTail(dialog, file, script, temp) : Plan::Whole;
    HeapFree(GetProcessHeap(), 0, buffer);
    return plan;
}

} // namespace

AfterRun RunSelectedScript(HWND dialog)
{
    wchar_t name[ScriptNameSize];
    if (!ReadSelectedName(name)) {
        ShowErrorBox(dialog, MsgNoSelection);
        return AfterRun::Stay;
    }

    // The list still shows the previous game's scripts after a failed
    // lookup; they must not run from some other folder.
    if (PatchFolder[0] == L'\0') {
        ShowErrorBox(dialog, MsgRegistryProblem);
        return AfterRun::Stay;
    }
    if (!SetCurrentDirectoryW(PatchFolder)) {
        ShowErrorBox(dialog, MsgFolderUnreachable, PatchFolder);
        return AfterRun::Stay;
    }
    switch (CheckPatchFolder(dialog)) {
    case FolderChoice::Run:
        break;
    case FolderChoice::Stop:
        return AfterRun::Stay;
    case FolderChoice::Exit:
        return AfterRun::Exit;
    }

    // A script that cannot be opened is passed over without a word. A name
    // Windows keeps for a device is one of those: opening it would open the
    // device, and reading a serial port blocks the dialog for good.
    if (IsDeviceName(name))
        return AfterRun::Stay;
    HANDLE file = OpenToRead(name);
    if (file == INVALID_HANDLE_VALUE)
        return AfterRun::Stay;
    TempScript temp = {};
    Plan plan = ReadScript(dialog, file, temp);
    // Closed before anything runs: a script may delete, rename or rewrite
    // itself, and nothing more is read from it.
    CloseHandle(file);

    const bool read = plan != Plan::Nothing;
    // A name no quoting makes safe is refused before anything is asked.
    wchar_t command[ScriptCommandSize];
    if (plan == Plan::Whole && !QuoteScriptCommand(name, command)) {
        ShowErrorBox(dialog, MsgUnsafeName);
        plan = Plan::Nothing;
    }

    // The game's folder is looked at just before the script runs and again
    // after it, so that the run can be undone.
    UndoSession undo = {};
    Guard guard = plan == Plan::Nothing ? Guard::Unprotected : GuardRun(dialog, undo);
    if (guard == Guard::Stop) {
        if (plan == Plan::Tail)
            RemoveTempScript(temp);
        plan = Plan::Nothing;
    }

    bool ran = false;
    if (plan == Plan::Whole)
        ran = RunWholeScript(dialog, command);
    if (plan == Plan::Tail) {
        ran = RunInInterpreter(TempScriptName);
        RemoveTempScript(temp);
        if (!ran)
            ShowErrorBox(dialog, MsgInterpreterFailed);
    }
    if (ran && guard == Guard::Protected)
        RecordGuardedRun(dialog, undo, name);
    CloseUndoSession(undo);
    if (read)
        DropQueuedInput();
    return AfterRun::Stay;
}
