#include "runner/run_script.h"

#include <stdlib.h>

#include "patch/select_game.h"
#include "patch/win_file.h"
#include "runner/command_line.h"
#include "runner/device_name.h"
#include "runner/script_text.h"
#include "ui/message_box.h"
#include "ui/messages.h"
#include "ui/script_list.h"

namespace {

const wchar_t TempScriptName[] = L"__a.bat";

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
// very file listed runs.
void RunWholeScript(HWND dialog, const wchar_t* name)
{
    wchar_t command[ScriptCommandSize];
    if (!QuoteScriptCommand(name, command)) {
        ShowErrorBox(dialog, MsgUnsafeName);
        return;
    }
    _wsystem(command);
}

// Writes the tail into a fresh "__a.bat". On any failure nothing of ours
// is left behind, so a stale "__a.bat" from an earlier run is never run.
// A leftover marked read-only is refused as Windows refuses to write it,
// also where the file system would let this process overwrite it and then
// leave it behind, undeletable.
bool WriteTempScript(ScriptReader& script)
{
    if (IsReadOnly(TempScriptName))
        return false;
    HANDLE out = CreateToWrite(TempScriptName);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    bool written = WriteTailScript(script, FileSink(out));
    if (CloseHandle(out) && written)
        return true;
    RemoveFile(TempScriptName);
    return false;
}

// Scans the open script for the marker and runs what it says: the whole
// script, or after the disclaimer its tail.
void RunOpenScript(HWND dialog, const wchar_t* name, ScriptReader& script)
{
    if (!SkipToMarker(script)) {
        RunWholeScript(dialog, name);
        return;
    }
    if (!AskDisclaimer(dialog))
        return;
    if (!WriteTempScript(script)) {
        ShowErrorBox(dialog, MsgTempScriptFailed);
        return;
    }
    _wsystem(TempScriptName);
    RemoveFile(TempScriptName);
}

} // namespace

void RunSelectedScript(HWND dialog)
{
    wchar_t name[ScriptNameSize];
    if (!ReadSelectedName(name)) {
        ShowErrorBox(dialog, MsgNoSelection);
        return;
    }

    // The list still shows the previous game's scripts after a failed
    // lookup; they must not run from some other folder.
    if (PatchFolder[0] == L'\0') {
        ShowErrorBox(dialog, MsgRegistryProblem);
        return;
    }
    if (!SetCurrentDirectoryW(PatchFolder)) {
        ShowErrorBox(dialog, MsgFolderUnreachable, PatchFolder);
        return;
    }

    // A script that cannot be opened is passed over without a word. A name
    // Windows keeps for a device is one of those: opening it would open the
    // device, and reading a serial port blocks the dialog for good. The
    // script stays open, shared, while it runs, as the interpreter reads it.
    if (IsDeviceName(name))
        return;
    HANDLE file = OpenToRead(name);
    if (file == INVALID_HANDLE_VALUE)
        return;

    // The blocks for the scan and the copy; without them nothing can run.
    const std::size_t size = ScriptBufferSize(TailCopyBlockSize);
    char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (buffer != nullptr) {
        ScriptReader script = MakeScriptReader(FileSource(file), buffer, TailCopyBlockSize);
        RunOpenScript(dialog, name, script);
        HeapFree(GetProcessHeap(), 0, buffer);
    }
    CloseHandle(file);
}
