// One ground floor into the other.
#  include "text_io/path_char.h"
