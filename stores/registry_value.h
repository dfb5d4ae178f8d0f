// Turns the raw bytes of the "Install Path" registry value into a path.
#ifndef KESHBAT_REGISTRY_VALUE_H
#define KESHBAT_REGISTRY_VALUE_H

#include "text_io/path_compose.h"

// `value` holds the `size` bytes that the registry query copied into a
// PathBufferSize buffer that was zeroed beforehand. The path is the text up
// to the first NUL. A value stored without a terminator is accepted when it
// left room for one (the zeroed character after it ends the text); a value
// that fills the whole buffer with no NUL is rejected, as is an empty path,
// which names no installation. On success the buffer holds a terminated,
// non-empty path.
//
// The string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come as UTF-16,
// in the wide buffer; an odd last byte makes a character with the zeroed
// byte after it. A value of any other type is its bytes as stored, which
// the tool has always read as text in the ANSI code page: the byte buffer,
// bounded by 260 bytes as before.
bool TerminateInstallPath(PathChar (&value)[PathBufferSize], unsigned long size);
bool TerminateInstallPath(char (&value)[PathBufferSize], unsigned long size);

// Some installers store the path in double quotes. No Windows path can
// hold a quote, so one pair around the whole path is removed; anything
// else is left as it is. Returns false when nothing is left.
bool UnquoteInstallPath(PathChar (&path)[PathBufferSize]);

#endif
