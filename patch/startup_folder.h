// The working directory the program was started in. A Run leaves the
// working directory at the patch folder, so whatever is meant relative to
// where the user started the tool is resolved against this folder instead.
#ifndef KESHBAT_STARTUP_FOLDER_H
#define KESHBAT_STARTUP_FOLDER_H

#include "text_io/path_compose.h"

// Called once, first thing, by the program entry.
void RememberStartupFolder();

// The start-up folder, for a program started again from it; nullptr when
// it could not be read.
const wchar_t* StartupFolderPath();

// Puts `name` (a bare file name) in the start-up folder into `path`.
// Returns false when it does not fit.
bool InStartupFolder(const wchar_t* name, wchar_t (&path)[PathBufferSize]);

// Makes a relative `path` absolute against the start-up folder; an
// absolute one (see IsAbsolutePath) is left exactly as it is. Returns
// false when the result would not fit.
bool ResolveFromStartupFolder(wchar_t (&path)[PathBufferSize]);

#endif
