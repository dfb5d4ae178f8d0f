// Fuzzes the KeyValues reader against a plain two-step reading of the
// format (all tokens first, then a recursive descent over them), and the
// Steam record readers built on it for their promises on malformed text.
#include "stores/key_values.h"
#include "stores/steam_records.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_fail.h"

extern const char FuzzTarget[] = "KeyValues";

namespace {

// One key and value with the keys of the blocks enclosing it, outermost first.
struct Pair {
    std::vector<std::string> blocks;
    std::string key;
    std::string value;

    bool operator==(const Pair& other) const
    {
        return blocks == other.blocks && key == other.key && value == other.value;
    }
};

// Condition is bracketed text; Bad marks the first byte no token can take and ends the list there.
enum class Kind { Text, Open, Close, Condition, Bad, End };

struct Tok {
    Kind kind;
    std::string text;
};

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool Control(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes are those below 0x20 other than the four blanks, plus DEL.
    return (u < 0x20 && !Blank(c)) || u == 0x7F;
}

bool Breaks(char c)
{
    return c == '\r' || c == '\n';
}

// Every token of `text`, ending in End, or in Bad at the first byte that
// no token can take.
std::vector<Tok> Tokens(const std::string& input)
{
    std::string text = input;
    // A UTF-8 byte order mark is dropped only at the very start of the text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<Tok> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && Blank(text[i]))
            ++i;
        if (i == n) {
            tokens.push_back({Kind::End, ""});
            return tokens;
        }
        // A comment runs to the line feed, which is then skipped as blank; '\r' is blank, not
        // Control, but any control byte inside a comment makes it Bad.
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = std::min(text.find('\n', i), n);
            for (std::size_t j = i; j < end; ++j)
                if (Control(text[j])) {
                    tokens.push_back({Kind::Bad, ""});
                    return tokens;
                }
            i = end;
            continue;
        }
        const char c = text[i];
        if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? Kind::Open : Kind::Close, ""});
            ++i;
        } else if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            std::string inside;
            std::size_t j = i + 1;
            bool closed = false;
            // Quoted text and conditions must close on their own line: a line break or control
            // byte before the closing character is Bad.
            while (j < n && !Control(text[j]) && !Breaks(text[j])) {
                if (text[j] == close) {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash carries the next byte with it, so "a\"b" is one token
                // holding a\"b; escapes stay raw here and are decoded only by unescaping.
                // Conditions take no escapes.
                if (c == '"' && text[j] == '\\' && j + 1 < n && !Control(text[j + 1]) &&
                    !Breaks(text[j + 1])) {
                    inside += text.substr(j, 2);
                    j += 2;
                } else {
                    inside += text[j++];
                }
            }
            if (!closed) {
                tokens.push_back({Kind::Bad, ""});
                return tokens;
            }
            tokens.push_back({c == '"' ? Kind::Text : Kind::Condition, inside});
            i = j + 1;
        } else if (c == ']' || Control(c)) {
            tokens.push_back({Kind::Bad, ""});
            return tokens;
        } else {
            // Unquoted text stops at a blank, a control byte or any of "{}[], so abc"def" gives
            // two Text tokens.
            std::size_t j = i;
            while (j < n && !Blank(text[j]) && !Control(text[j]) &&
                   std::strchr("\"{}[]", text[j]) == nullptr)
                ++j;
            tokens.push_back({Kind::Text, text.substr(i, j - i)});
            i = j;
        }
    }
}

struct Reference {
    std::vector<Tok> tokens;
    std::size_t at = 0;
    std::vector<Pair> pairs;

    // Reads items until the end (at the top) or the closing brace of the
    // block whose keys are in `blocks`.
    bool Items(std::vector<std::string>& blocks)
    {
        while (true) {
            // Reading ahead never passes the list's end: it always ends in End or Bad, and neither
            // is followed by another read.
            const Tok& first = tokens[at++];
            // End is well formed only at the top, Close only inside a block; a block not closed by
            // End, or a stray brace, makes the whole text malformed.
            if (first.kind == Kind::End)
                return blocks.empty();
            if (first.kind == Kind::Close)
                return !blocks.empty();
            if (first.kind != Kind::Text)
                return false;
            const Tok& second = tokens[at++];
            if (second.kind == Kind::Text) {
                pairs.push_back({blocks, first.text, second.text});
                // A condition after a value is allowed and skipped.
                if (tokens[at].kind == Kind::Condition)
                    ++at;
                continue;
            }
            // A condition may sit between a block's key and its opening brace.
            const Tok& open = second.kind == Kind::Condition ? tokens[at++] : second;
            // Opening a block when KeyValuesMaxDepth keys are already enclosing it is malformed,
            // so entries never carry more than that many block keys.
            if (open.kind != Kind::Open || blocks.size() == KeyValuesMaxDepth)
                return false;
            blocks.push_back(first.text);
            if (!Items(blocks))
                return false;
            blocks.pop_back();
        }
    }
};

std::string ReferenceUnescape(const std::string& raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            if (next == 'n')
                out += '\n';
            else if (next == 't')
                out += '\t';
            else if (next == '\\' || next == '"')
                out += next;
            else
                out += std::string("\\") + next;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The bounds of the input, so every view the reader hands out can be checked to point into it.
struct Seen {
    const char* begin;
    const char* end;
    std::vector<Pair> pairs;
};

bool Inside(const Seen& seen, std::string_view view)
{
    // An empty view may point anywhere and is accepted.
    return view.empty() || (view.data() >= seen.begin && view.data() + view.size() <= seen.end);
}

void Record(const KeyValuesEntry& entry, void* context)
{
    Seen& seen = *static_cast<Seen*>(context);
    // Checked before blocks[i] is read, so a bad depth fails here instead of reading out of range.
    if (entry.depth < 0 || entry.depth > KeyValuesMaxDepth)
        Fail("depth out of range");
    Pair pair;
    for (int i = 0; i < entry.depth; ++i) {
        if (!Inside(seen, entry.blocks[i]))
            Fail("a block key points outside the text");
        pair.blocks.emplace_back(entry.blocks[i]);
    }
    if (!Inside(seen, entry.key) || !Inside(seen, entry.value))
        Fail("a key or value points outside the text");
    // Keys and values are compared raw, escapes still in, as the reference's tokens keep them.
    pair.key = std::string(entry.key);
    pair.value = std::string(entry.value);
    seen.pairs.push_back(pair);
}

void CheckUnescape(const std::string& raw)
{
    const std::string expected = ReferenceUnescape(raw);
    // The buffer has a 'Q' past the space offered, so writing beyond the given size shows up.
    std::vector<char> out(expected.size() + 2, 'Q');
    // With room for the text and its terminator it must succeed, match the reference up to the NUL
    // and leave the sentinel alone.
    if (!UnescapeKeyValues(raw, out.data(), expected.size() + 1) || expected != out.data() ||
        out[expected.size() + 1] != 'Q')
        Fail("unescaping differs from the reference");
    // One byte short it must fail and leave an empty string.
    if (UnescapeKeyValues(raw, out.data(), expected.size()) ||
        (!expected.empty() && out[0] != '\0'))
        Fail("unescaping into a buffer one byte short succeeded or left text");
}

// Handed to the library list when the text is malformed, so any library taken from it fails the
// run.
void NoLibrary(const char*, void*)
{
    Fail("a library was taken from a malformed file");
}

void CheckLibrary(const char* library, void*)
{
    // Each library must be non-empty and end within Utf8PathSize bytes.
    const std::size_t length = strnlen(library, Utf8PathSize);
    if (length == 0 || length == Utf8PathSize)
        Fail("an empty or unterminated library path");
}

void CollectLibrary(const char* library, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(library);
}

// Records each library handed out, ignoring the bool argument, and answers false on each call.
bool CollectForApp(const char* library, bool, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(library);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Seen seen{text.data(), text.data() + text.size(), {}};
    const bool wellFormed = ReadKeyValues(text, Record, &seen);

    Reference reference{Tokens(std::string(text)), 0, {}};
    std::vector<std::string> blocks;
    const bool expected = reference.Items(blocks);
    if (wellFormed != expected)
        Fail("well-formedness differs from the reference");
    // Compared even for malformed text: the pairs visited before the reader gives up must be those
    // the reference collected before failing.
    if (!(seen.pairs == reference.pairs))
        Fail("the pairs differ from the reference");
    // Reading without a visitor must judge the same text the same way.
    if (ReadKeyValues(text, nullptr, nullptr) != wellFormed)
        Fail("the result depends on the visitor");

    for (const Pair& pair : seen.pairs) {
        CheckUnescape(pair.value);
        // The name test must be exact length and ASCII case-insensitive: "InstallDir" matches,
        // "installdirs" does not.
        if (KeyValuesNameIs(pair.key, "installdir") !=
            (pair.key.size() == 10 && strncasecmp(pair.key.c_str(), "installdir", 10) == 0))
            Fail("name comparison differs from the reference");
    }

    if (ReadSteamLibraries(text, wellFormed ? CheckLibrary : NoLibrary, nullptr) != wellFormed)
        Fail("the library list's result differs from the reader's");
    // Asked for one app, the same libraries, each once, only reordered.
    std::vector<std::string> inFileOrder, forApp;
    ReadSteamLibraries(text, CollectLibrary, &inFileOrder);
    if (ReadSteamLibrariesFor(text, 361670, CollectForApp, &forApp) != wellFormed)
        Fail("the result for one app differs from the reader's");
    std::sort(inFileOrder.begin(), inFileOrder.end());
    std::sort(forApp.begin(), forApp.end());
    if (forApp != inFileOrder)
        Fail("the libraries for one app are not those of the list");
    SteamAppManifest manifest;
    // A manifest is accepted only from well-formed text with a non-empty folder that ends within
    // Utf8PathSize; a refused one must leave appId 0, uninstalled false and an empty folder.
    if (ReadSteamAppManifest(text, manifest)) {
        if (!wellFormed || manifest.installDir[0] == '\0' ||
            strnlen(manifest.installDir, Utf8PathSize) == Utf8PathSize)
            Fail("an app manifest taken from a malformed file or without a folder");
    } else if (manifest.appId != 0 || manifest.uninstalled || manifest.installDir[0] != '\0') {
        Fail("a refused app manifest left data behind");
    }
    return 0;
}
