#include "runner/interpreter.h"

#include <windows.h>

#include <cstdlib>

namespace {

// Removes this thread's queued messages in [first, last], for all of its
// windows: the dialog, its buttons and its list.
void DropMessages(UINT first, UINT last)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
    }
}

} // namespace

bool RunInInterpreter(const wchar_t* command)
{
    // -1 only when no process could be made; a script's own exit code,
    // whatever it is, comes back as the interpreter's.
    return _wsystem(command) != -1;
}

void DropQueuedInput()
{
    DropMessages(WM_MOUSEFIRST, WM_MOUSELAST);
    DropMessages(WM_KEYFIRST, WM_KEYLAST);
}
