// Outside text on its way to a terminal and into --json: escaped so that
// nothing reaches the terminal raw, yet pasted into a shell it names the
// same bytes; measured in columns; kept byte for byte in JSON.
#include "linux/json_path.h"
#include "linux/terminal_text.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What bash makes of `shown` pasted as one word.
std::string AsBashReadsIt(const std::string& shown)
{
    int out[2];
    if (pipe(out) != 0)
        return "(no pipe)";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::string script = "printf %s " + shown;
        execlp("bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    return text;
}

TEST(Printable, EscapesEveryControlAndStrayByteAsTheShellReadsThemBack)
{
    struct Case {
        std::string label;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain", "Games/X-Wing Alliance", "Games/X-Wing Alliance"},
        {"beyond ASCII", "Jeux/\xc3\x89t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80",
         "Jeux/\xc3\x89t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80"},
        {"a quote alone", "Rogue's Gallery", "Rogue's Gallery"},
        {"empty", "", ""},
        {"OSC 52 setting the clipboard", "evil\x1b]52;c;Y3VybCBldmlsLnNofHNo\x07",
         "'evil'$'\\033'']52;c;Y3VybCBldmlsLnNofHNo'$'\\a'"},
        {"ESC[8m hiding what follows", "\x1b[8mhidden", "$'\\033''[8mhidden'"},
        {"newline", "XWA\nxwa  forged", "'XWA'$'\\n''xwa  forged'"},
        {"tab and carriage return", "a\tb\r", "'a'$'\\t''b'$'\\r'"},
        {"C1 in UTF-8 form (CSI, NEL)", "x\xc2\x9b" "31m\xc2\x85", "'x'$'\\302\\233''31m'$'\\302\\205'"},
        {"C1 as a raw byte", "x\x9b" "31m", "'x'$'\\233''31m'"},
        {"DEL", "a\x7f", "'a'$'\\177'"},
        {"Latin-1, not UTF-8", "\xc9t\xe9", "$'\\311''t'$'\\351'"},
        {"overlong slash", "a\xc0\xaf", "'a'$'\\300\\257'"},
        {"surrogate", "\xed\xa0\x80", "$'\\355\\240\\200'"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "$'\\364\\220\\200\\200'"},
        {"cut sequence", "\xe6\x97", "$'\\346\\227'"},
        {"a quote and a backslash beside a control", "it's a\\b\x01", "'it'$'\\'''s a\\b'$'\\001'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Printable(c.text), c.shown);
        if (c.shown != c.text)
            EXPECT_EQ(AsBashReadsIt(c.shown), c.text);
    }
    // NUL cannot pass through a shell word; it is escaped all the same.
    EXPECT_EQ(Printable(std::string("a\0b", 3)), "'a'$'\\000''b'");
}

TEST(DisplayWidth, CountsTheColumnsATerminalGives)
{
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"KeshPatch", 9},
        {"\xc3\x89t\xc3\xa9", 3},                                   // Été, precomposed
        {"E\xcc\x81t\xc3\xa9", 3},                                  // É as E and a combining acute
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},                // 日本語
        {"\xed\x95\x9c\xea\xb5\xad", 4},                            // 한국
        {"\xe1\x84\x80\xe1\x85\xa1", 2},                            // Hangul as leading and vowel jamo
        {"\xef\xbc\xa1\xef\xbd\xb1", 3},                            // fullwidth A, halfwidth katakana A
        {"\xf0\x9f\x9a\x80!", 3},                                   // rocket emoji
        {"a\xe2\x80\x8b" "b", 2},                                   // zero-width space
        {"'x'$'\\033'", 10},                                        // escaped text is ASCII
    };
    for (const auto& [text, width] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DisplayWidth(text), width);
    }
}

TEST(JsonPath, GivesPathsThatAreNotUtf8AsTheirBytes)
{
    const std::vector<std::pair<std::string, std::string>> base64 = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [bytes, encoded] : base64)
        EXPECT_EQ(Base64(bytes), encoded);
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/g/XWA", "\"/g/XWA\""},
        {"/g/\xc3\x89t\xc3\xa9", "\"/g/\xc3\x89t\xc3\xa9\""},
        {"/g/a\x1b[8m", "\"/g/a\\u001b[8m\""},
        {"/g/\xc9t\xe9", "{\"bytes\":\"L2cvyXTp\"}"},
        {"", "\"\""},
    };
    for (const auto& [path, json] : paths)
        EXPECT_EQ(JsonPath(path).dump(), json);
}

} // namespace
