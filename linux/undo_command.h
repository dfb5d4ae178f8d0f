// `keshbat history` and `keshbat undo`: a game's runs as KeshBat.exe
// recorded them in the prefix's undo store, and undoing them from Linux
// with the same engine, rules and journal, without starting Wine.
#ifndef KESHBAT_LINUX_UNDO_COMMAND_H
#define KESHBAT_LINUX_UNDO_COMMAND_H

#include "linux/found.h"

#include <iosfwd>
#include <string>

// The prefix's "Local AppData" as a Windows path, from its user.reg shell
// folders ("Shell Folders", else "User Shell Folders" with %USERPROFILE%
// taken from the profile list in system.reg); "" when neither says.
std::string LocalAppDataOf(const std::string& prefix);

struct HistoryOptions {
    std::string game;   // "" for the one game with a history
    std::string prefix; // --prefix
    bool json = false;
};

// The runs, newest first, on `data`; messages on standard error. The exit
// code: 0 listed (no history is an empty list), 1 failed, 2 a choice to make.
int History(const Home& home, const HistoryOptions& options, std::ostream& data);

struct UndoOptions {
    std::string game;
    std::string prefix;
    bool all = false;
    bool yes = false;
};

// Undoes the newest run (or all of them), asking on `question`/`answer`
// when `terminal` (an answer not starting with y or Y is no), refusing
// without one unless `yes`. An undo that was cut short is finished
// instead, and nothing more is undone. Refused while Wine runs in the
// prefix. The exit code: 0 done, 1 failed or answered no, 2 misuse or a
// choice to make.
int Undo(const Home& home, const UndoOptions& options, bool terminal, std::istream& answer,
         std::ostream& question);

#endif
