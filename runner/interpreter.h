// Handing a command to the command interpreter, and what the dialog does
// about the wait.
#ifndef KESHBAT_INTERPRETER_H
#define KESHBAT_INTERPRETER_H

// Runs `command` through cmd (the C runtime's _wsystem, as `cmd /c
// command`) and waits for it to end. The dialog answers nothing meanwhile,
// so the clicks and keys that reached it during the run are dropped
// afterwards: the second click of a double-click on Run must not run the
// script again once the first run ends.
void RunInInterpreter(const wchar_t* command);

#endif
