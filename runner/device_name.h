// Script names that Windows takes for devices.
#ifndef KESHBAT_DEVICE_NAME_H
#define KESHBAT_DEVICE_NAME_H

#include "text_io/path_char.h"

// True when opening `name` would open a device instead of a file: CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (and with a superscript 1, 2
// or 3 as the digit), CONIN$ and CONOUT$, in any
// case and whatever extension follows ("com1.bat" is the serial port).
// Such a file can only come from outside Windows, and reading the device
// may block for good, so it is never opened as a script.
bool IsDeviceName(PathView name);

#endif
