/*
 * Builds the confirmation text that lists each pending "Install Path" write under HKLM with its
 * current and new value, then shows it and takes one typed line as the answer.
 */
#include "linux/register_question.h"

#include "linux/terminal_text.h"

#include <istream>
#include <ostream>

std::string RegisterQuestion(const std::string& prefix, const std::vector<RegistryWrite>& writes)
{
    std::string text = "keshbat: in the prefix " + Printable(prefix) +
                       ", the value \"Install Path\" (32-bit view) would change:\n";
    for (const RegistryWrite& write : writes) {
        text += "  HKLM\\" + Printable(write.key) + "\n";
        text += "    now: " + (write.hadOld ? Printable(write.old) : std::string("(no value)")) + "\n";
        text += "    new: " + Printable(write.value) + "\n";
    }
    // One write asks in the singular; any other count, zero included, asks "Write these N
    // values?".
    text += writes.size() == 1 ? "Write this value? [y/N] "
                               : "Write these " + std::to_string(writes.size()) + " values? [y/N] ";
    return text;
}

bool AskRegister(const std::string& prefix, const std::vector<RegistryWrite>& writes,
                 std::istream& in, std::ostream& out)
{
    out << RegisterQuestion(prefix, writes) << std::flush;
    std::string answer;
    std::getline(in, answer);
    // An empty line or end of input counts as no, matching the [y/N] default; only the first
    // character is checked, so "yes" and "Yes" both count.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}
