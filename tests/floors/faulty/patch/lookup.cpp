// Runs down: allowed.
#include "stores/lookup.h"
#include "text_io/path_char.h"
#include <windows.h>
