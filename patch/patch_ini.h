// patch.ini: the name of the patch folder inside a game's installation.
#ifndef KESHBAT_PATCH_INI_H
#define KESHBAT_PATCH_INI_H

#include "text_io/path_compose.h"

// Puts into `word` the first word of patch.ini, "\KeshPatch" when the file
// cannot be opened, or an empty string when it holds no word; the text may
// be saved in any of the encodings editors use (see ReadPatchFolderWord).
// Returns false when the word is too long for any path. patch.ini is read
// from the start-up folder: a Run makes the patch folder the working
// directory, and reading patch.ini from there would silently switch the
// next game press to another folder.
bool ReadPatchFolderName(wchar_t (&word)[PathBufferSize]);

#endif
