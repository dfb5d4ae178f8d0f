// The games as the Linux command sees them: the store table's facts
// (programs, Steam apps) and the registry keys KeshBat.exe reads, over
// Linux folders.
#ifndef KESHBAT_LINUX_GAMES_H
#define KESHBAT_LINUX_GAMES_H

#include "stores/game_stores.h"

#include <string>

// The game folder for `game` when `candidate`, a folder that a launcher's
// records name (for Balance of Power: the X-Wing vs. TIE Fighter folder),
// holds its program; "" otherwise. Names are matched without regard to
// case, as Wine does, and the result is the folder as spelt on disk.
std::string PickLinuxGameFolder(const GameStore& game, StoreSource source,
                                const std::string& candidate);

// Whether `folder` (as a registry value names it, suffix added) holds the
// game's program, directly or in its program sub-folder.
bool HoldsProgram(const GameStore& game, const std::string& folder);

// The key of a game's installer and the sub-folder added to the folder it
// names ("\\BalanceOfPower" or ""), by short name.
std::string GameRegistryKey(const std::string& game);
std::string GameSuffix(const std::string& game);

// A text of the core's tables, which are UTF-16 as KeshBat.exe hands them
// to Windows, in the UTF-8 of Linux names and Wine's registry files.
std::string Utf8Of(const PathChar* text);

#endif
