// The one question `keshbat start --register` asks before it writes into
// a prefix's registry: every value, as it is now and as it would be.
#ifndef KESHBAT_LINUX_REGISTER_QUESTION_H
#define KESHBAT_LINUX_REGISTER_QUESTION_H

#include <iosfwd>
#include <string>
#include <vector>

// One "Install Path" value to write under HKLM\<key>.
struct RegistryWrite {
    std::string key;
    std::string value; // the new Windows path
    std::string old;   // the value KeshBat.exe reads there now
    bool hadOld = false;
};

// The lines shown before asking, ending in the question itself (no line
// end after it). Every outside text in them is escaped.
std::string RegisterQuestion(const std::string& prefix, const std::vector<RegistryWrite>& writes);

// Shows the question on `out` and reads one line from `in`: yes for an
// answer starting with y or Y.
bool AskRegister(const std::string& prefix, const std::vector<RegistryWrite>& writes,
                 std::istream& in, std::ostream& out);

#endif
