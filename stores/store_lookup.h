// Where players have the games today when the keys of the games' own
// installers are missing: the records of Steam, of Windows' uninstall list
// and of GOG, and Balance of Power's own key, looked at in StoreLookupOrder.
#ifndef KESHBAT_STORE_LOOKUP_H
#define KESHBAT_STORE_LOOKUP_H

#include "stores/game_stores.h"
#include "text_io/path_compose.h"

// Looks for `game` in the stores' records. True when one names a folder
// that holds the game's program: then `folder` holds the game folder with
// any sub-folder of the row's already in it. False, with `folder` empty, when no record does; records
// that cannot be read count as absent.
bool FindStoreFolder(const GameStore& game, wchar_t (&folder)[PathBufferSize]);

#endif
