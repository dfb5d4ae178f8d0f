// The C++ library's throwers for the few of its calls the exe makes that
// check their arguments (string_view::substr past the end). Nothing in the
// exe catches, so the library's own would end the program the same way,
// after bringing in its exception machinery and demangler (about 150 KB).
#include <windows.h>

namespace std {

[[noreturn]] void __throw_out_of_range_fmt(const char*, ...)
{
    FatalAppExitW(0, L"KeshBat: internal error (a slice out of range).");
    ExitProcess(3);
}

} // namespace std
