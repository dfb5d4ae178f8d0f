// Outside text (paths from launchers' files and registries, folder names,
// file contents, the environment) on its way to a terminal: escaped so that
// no control sequence reaches it raw, and measured as the terminal shows it.
#ifndef KESHBAT_LINUX_TERMINAL_TEXT_H
#define KESHBAT_LINUX_TERMINAL_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// `text` as it may be printed: unchanged when it holds only printable
// characters in valid UTF-8; otherwise quoted as a shell reads it back,
// printable runs in '...' and the rest in $'...' with C escapes (\n, \t,
// ...) or octal bytes (\033), as GNU ls quotes names. Every C0 control,
// DEL, C1 control (U+0080 to U+009F) and byte that starts no valid UTF-8
// sequence is escaped, so a pasted path names the same bytes.
std::string Printable(std::string_view text);

// The columns a terminal gives `text`, which Printable has made safe: two
// for wide East Asian characters and emoji, none for combining marks and
// other zero-width characters, one for the rest.
std::size_t DisplayWidth(std::string_view text);

// The length of the valid UTF-8 sequence at `at` (no overlong form, no
// surrogate, nothing beyond U+10FFFF), with its code point in `c`; 0 when
// the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& c);

bool IsValidUtf8(std::string_view text);

#endif
