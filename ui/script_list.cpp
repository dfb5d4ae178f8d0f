/*
 * Holds the script list box handle that the game buttons fill and Run reads.
 */
#include "ui/script_list.h"

HWND ScriptList;
