// Handing a command to the command interpreter, and what the dialog does
// about the wait.
#ifndef KESHBAT_INTERPRETER_H
#define KESHBAT_INTERPRETER_H

// Runs `command` through cmd (the C runtime's _wsystem, as `cmd /c
// command`, cmd being what COMSPEC names) and waits for it to end. The
// dialog answers nothing meanwhile. False when the interpreter could not
// be started at all; what the command itself returns is not looked at.
bool RunInInterpreter(const wchar_t* command);

// Drops the clicks and keys that reached the dialog while a run blocked
// it: the second click of a double-click on Run must not run the script
// again once the first run ends. Called when the run is over, its
// temporary script removed: looking at the queue also answers messages
// other programs sent meanwhile, and they must find the run ended.
void DropQueuedInput();

#endif
