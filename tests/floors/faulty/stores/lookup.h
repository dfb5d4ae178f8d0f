// Runs up a floor.
#include "patch/game_table.h"
