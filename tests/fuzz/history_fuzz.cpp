// Fuzzes the history reader against a plain reading of the format: lines
// split first, names decoded leniently and taken only when written again
// the one way they may be. Every record the reader takes must also be
// written back by WriteRun byte for byte.
#include "history/history_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Aborting is what makes the fuzzer stop on this input and report it as a failure; the message
// names which agreement broke.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "history: %s\n", what);
    std::abort();
}

// Always returns at least one part, and keeps empty pieces: "a\t\tb" gives "a", "", "b", and ""
// gives one empty part. A trailing separator leaves an empty last part, which Reference uses to
// tell a text ending in a line feed.
std::vector<std::string> Split(const std::string& s, char by)
{
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Accepts only the one decimal spelling of a value: no sign, no leading zero except "0" itself, at
// most 20 digits. A 20-digit string is compared as text against 2^64-1, which works because both
// have the same length, so std::stoull is never handed an out-of-range value.
bool Number(const std::string& s, std::uint64_t& value)
{
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0'))
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    if (s.size() == 20 && s > "18446744073709551615")
        return false;
    value = std::stoull(s);
    return true;
}

bool Hash(const std::string& s)
{
    // Exactly 32 lowercase hex digits; an uppercase digit makes the field damage.
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Takes either case: 'B' is found at 11 in the first string, 'b' at 11 in the second; anything
// else gives -1.
int HexDigit(char c)
{
    const std::string digits = "0123456789ABCDEF";
    std::size_t at = digits.find(c);
    if (at == std::string::npos)
        at = std::string("0123456789abcdef").find(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// UTF-16 units of record text read leniently: any hex case, any escaped
// value, any UTF-8 form a plain decoder accepts.
bool Lenient(const std::string& s, std::u16string& units)
{
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        if (c == '%') {
            // "%u" always means the four-digit form because 'u' is no hex digit: "%u00e9" gives
            // U+00E9, "%41" gives 'A'. Too few digits left, or a non-hex digit, fails the whole
            // name.
            std::size_t digits = i + 1 < s.size() && s[i + 1] == 'u' ? 4 : 2;
            std::size_t from = i + (digits == 4 ? 2 : 1);
            if (from + digits > s.size())
                return false;
            long v = 0;
            for (std::size_t k = 0; k < digits; ++k) {
                int d = HexDigit(s[from + k]);
                if (d < 0)
                    return false;
                v = v * 16 + d;
            }
            units += static_cast<char16_t>(v);
            i = from + digits;
            continue;
        }
        // The byte count comes from the lead byte alone; a continuation byte (0x80 to 0xBF) in
        // lead position gets 0 and fails.
        std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Bytes 0xF8 and up would otherwise pass as four-byte leads, so they are refused here.
        if (n == 0 || n > 4 || i + n > s.size() || c >= 0xF8)
            return false;
        // The lead byte keeps 7-n bits: for n=2, 0x7F>>2 is 0x1F, so C3 A9 gives (0x03<<6)|0x29 =
        // 0xE9. Overlong forms and encoded surrogates pass; Canonical's round trip refuses them
        // later.
        long cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (next & 0x3F);
        }
        if (cp > 0x10FFFF)
            return false;
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800+0x3D and 0xDC00+0x200.
        if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return true;
}

// Writes units the one way a name may appear: paired surrogates as four-byte UTF-8, lone
// surrogates as %uXXXX, control bytes, DEL and '%' as %XX, both in uppercase hex, and everything
// else as shortest UTF-8.
std::string Canonical(const std::u16string& units)
{
    char buffer[16];
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        unsigned u = units[i];
        bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            unsigned long cp = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (high || low) {
            // A lone surrogate such as 0xD800 becomes "%uD800", since UTF-8 cannot carry it.
            std::snprintf(buffer, sizeof buffer, "%%u%04X", u);
            out += buffer;
        } else if (u < 0x20 || u == 0x7F || u == '%') {
            // A tab becomes "%09" and '%' itself "%25"; printable ASCII is never escaped, so "%41"
            // for 'A' fails the round trip.
            std::snprintf(buffer, sizeof buffer, "%%%02X", u);
            out += buffer;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool Name(const std::string& s, bool isPath)
{
    std::u16string units;
    // Comparing the canonical rewrite with the input refuses lowercase escapes, overlong UTF-8 and
    // needless escapes, so each name has a single accepted spelling.
    if (s.empty() || !Lenient(s, units) || Canonical(units) != s)
        return false;
    std::u16string part;
    std::vector<std::u16string> parts(1);
    for (char16_t u : units) {
        // Script names may hold no backslash; in paths a backslash only separates parts, so
        // "a\\\\b", a leading or a trailing backslash leaves an empty part and fails below.
        if (u == u'/' || u == u':' || (u == u'\\' && !isPath))
            return false;
        if (u == u'\\')
            parts.emplace_back();
        else
            parts.back() += u;
    }
    for (const std::u16string& p : parts)
        if (p.empty() || p == u"." || p == u"..")
            return false;
    return true;
}

// Just what Ordered needs: the raw path text, whether the line began "d", and the change word.
struct File {
    std::string path;
    bool folder;
    std::string change;
};

// One file line as "kind change path before after" in the reader's terms,
// or false.
bool FileLine(const std::string& line, File& file, std::string& shown)
{
    std::vector<std::string> f = Split(line, '\t');
    // Kind, change, path and at least one state field are needed before the states are looked at.
    if (f.size() < 4 || (f[0] != "f" && f[0] != "d"))
        return false;
    if (f[1] != "added" && f[1] != "changed" && f[1] != "deleted")
        return false;
    file = File{ f[2], f[0] == "d", f[1] };
    std::size_t at = 3;
    std::string states;
    // The before state exists unless the file was added, the after state unless it was deleted; a
    // missing state is a single "-" field, a present one four: hash, size, time, attributes. So an
    // added or deleted line has 8 fields, a changed one 11.
    for (bool present : { f[1] != "added", f[1] != "deleted" }) {
        if (!present) {
            if (at >= f.size() || f[at] != "-")
                return false;
            states += " -";
            ++at;
            continue;
        }
        std::uint64_t size, time, attributes;
        if (at + 4 > f.size() || !Hash(f[at]) || !Number(f[at + 1], size) || !Number(f[at + 2], time) ||
            !Number(f[at + 3], attributes) || attributes > 0xFFFFFFFFu)
            return false;
        // A folder's states must carry an all-zero hash and size 0.
        if (file.folder && (f[at] != std::string(32, '0') || size != 0))
            return false;
        states += " " + f[at] + "/" + f[at + 1] + "/" + f[at + 2] + "/" + f[at + 3];
        at += 4;
    }
    // Extra trailing fields are damage; the path is checked last, after all fields are known to be
    // well formed.
    if (at != f.size() || !Name(f[2], true))
        return false;
    // Spaces and slashes here match what Show builds from a RunFile, so both readings compare as
    // plain strings.
    shown = f[0] + " " + f[1] + " " + f[2] + states;
    return true;
}

bool Ordered(const File& a, const File& b)
{
    // Files must be strictly sorted by path; the same path twice is allowed only as a deletion
    // followed by an addition of the other kind, a file replaced by a folder or the reverse.
    if (a.path != b.path)
        return a.path < b.path;
    return a.change == "deleted" && b.change == "added" && a.folder != b.folder;
}

// Line is 1-based and offset is the byte where the damaged line starts, as the reader's
// ReadProblem reports them.
struct Reading {
    std::vector<std::string> runs;
    bool damaged = false;
    std::size_t line = 0;
    std::size_t offset = 0;
};

Reading Reference(const std::string& text)
{
    Reading r;
    std::vector<std::string> lines = Split(text, '\n');
    // Text not ending in a line feed has a cut last line; whatever record reaches that line is
    // damage even if the line looks complete.
    const bool lastCut = !lines.back().empty();
    if (!lastCut)
        lines.pop_back(); // the empty piece after the final line feed
    std::vector<std::size_t> starts;
    // Each line starts one byte past the previous line and its line feed.
    for (std::size_t i = 0, at = 0; i < lines.size(); at += lines[i++].size() + 1)
        starts.push_back(at);
    auto cut = [&](std::size_t i) { return lastCut && i + 1 == lines.size(); };
    auto damage = [&](std::size_t i) {
        r.damaged = true;
        r.line = i < lines.size() ? i + 1 : lines.size();
        r.offset = i < lines.size() ? starts[i] : text.size();
        return r;
    };
    if (lines.empty() || cut(0) || lines[0] != "keshbat-history 1")
        return damage(0);
    std::size_t i = 1;
    while (i < lines.size()) {
        if (cut(i))
            return damage(i);
        std::vector<std::string> f = Split(lines[i], '\t');
        std::uint64_t time;
        // A run line has exactly four fields: "run", an undone flag of "0" or "1", a time, and a
        // script name.
        if (f.size() != 4 || f[0] != "run" || (f[1] != "0" && f[1] != "1") || !Number(f[2], time) ||
            !Name(f[3], false))
            return damage(i);
        std::string run = f[1] + " " + f[2] + " " + f[3] + ":";
        std::vector<File> files;
        // File lines continue until "end\t" followed by the number of files read; running out of
        // lines first is damage.
        for (++i;; ++i) {
            if (i == lines.size())
                return damage(i);
            if (cut(i))
                return damage(i);
            const std::string& line = lines[i];
            if (line.rfind("end\t", 0) == 0) {
                std::uint64_t count;
                if (!Number(line.substr(4), count) || count != files.size())
                    return damage(i);
                break;
            }
            File file;
            std::string shown;
            // A new run line before the previous run's end line is damage, as is any file out of
            // Ordered order.
            if (line.rfind("run\t", 0) == 0 || !FileLine(line, file, shown) ||
                (!files.empty() && !Ordered(files.back(), file)))
                return damage(i);
            files.push_back(file);
            run += " | " + shown;
        }
        r.runs.push_back(run);
        // Steps over the end line; a text holding only the header yields no runs and no damage.
        ++i;
    }
    return r;
}

std::string Show(const RunFile& file)
{
    static const char* const changes[] = { "added", "changed", "deleted" };
    // The change word is picked by ChangeKind's value.
    std::string shown = std::string(file.isFolder ? "d " : "f ") + changes[static_cast<int>(file.change)] + " " +
                        std::string(file.path);
    const bool present[] = { file.change != ChangeKind::Added, file.change != ChangeKind::Deleted };
    const FileState* states[] = { &file.before, &file.after };
    for (int k = 0; k < 2; ++k) {
        if (!present[k]) {
            shown += " -";
            continue;
        }
        char hex[HashHexLength];
        HashToHex(states[k]->hash, hex);
        // Exactly HashHexLength characters are taken from hex, so HashToHex need not end them with
        // a NUL.
        shown += " " + std::string(hex, sizeof hex) + "/" + std::to_string(states[k]->size) + "/" +
                 std::to_string(states[k]->time) + "/" + std::to_string(states[k]->attributes);
    }
    return shown;
}

// Gathers WriteRun's bytes in memory and never reports a failure.
struct Sink {
    std::string bytes;
    static bool Write(void* context, const char* from, std::size_t size)
    {
        static_cast<Sink*>(context)->bytes.append(from, size);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Reading got;
    HistoryReader reader{ LineCursor{ text } };
    RunRecord run{};
    ReadProblem problem{};
    ReadStatus status;
    while ((status = NextRun(reader, run, problem)) == ReadStatus::Record) {
        // One spare slot beyond the count lets a record that hands out more files than it counts
        // show up as a count mismatch instead of going unseen.
        std::vector<RunFile> files(run.files.count + 1);
        if (TakeRunFiles(run.files, files.data(), files.size()) != run.files.count)
            Fail("a record hands out another number of files than it counts");
        files.pop_back();
        std::string shown = std::string(run.undone ? "1" : "0") + " " + std::to_string(run.time) + " " +
                            std::string(run.script) + ":";
        for (const RunFile& file : files)
            shown += " | " + Show(file);
        got.runs.push_back(shown);

        Sink sink;
        if (!WriteRun(ByteSink{ Sink::Write, &sink }, run.time, run.script, files.data(), files.size()))
            Fail("WriteRun refuses a record the reader took");
        // WriteRun is given no undone flag, so the byte at UndoneFlagOffset is set to the record's
        // own before comparing.
        sink.bytes[UndoneFlagOffset] = run.undone ? '1' : '0';
        // The record's bytes in the input, starting at run.offset, must be exactly what WriteRun
        // produces from the taken fields.
        if (text.compare(run.offset, sink.bytes.size(), sink.bytes) != 0)
            Fail("a record the reader took is not written back the same");
    }
    if (status == ReadStatus::Damaged) {
        got.damaged = true;
        got.line = problem.line;
        got.offset = problem.offset;
        // Once damaged, the reader must keep answering Damaged and hand out nothing more.
        if (NextRun(reader, run, problem) != ReadStatus::Damaged)
            Fail("the reader goes on after damage");
    }
    Reading want = Reference(text);
    if (got.runs != want.runs)
        Fail("runs differ from the reference");
    if (got.damaged != want.damaged)
        Fail("damage found by one reading only");
    if (got.damaged && (got.line != want.line || got.offset != want.offset))
        Fail("damage reported at another place than the reference's");
    return 0;
}
