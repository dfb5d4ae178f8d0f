// Runs sideways, to a folder on its own floor.
#include "patch/game_table.h"
