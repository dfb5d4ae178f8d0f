/*
 * Reads a Wine registry text, which must begin with the line "WINE REGISTRY Version 2", and
 * reports each key and value to a visitor's callbacks. The text is read either whole from memory
 * or streamed from a ByteSource through a fixed window. Scanner keeps the state between lines: the
 * part of the file (header, head with its #arch line, keys), the current key, whether the visitor
 * wants it, whether it is broken, and a hex value carried on by trailing backslashes. A line
 * longer than the window goes through LongLineStart, LongLinePiece and LongLineEnd, with LongTail
 * checking the part that streams past. Damage keeps only the first damaged line but marks each
 * damaged key broken. Decode turns raw escapes into UTF-8 for DecodeWineString and WineKeyNameIs.
 */
#include "linux/wine_registry.h"

#include "linux/wine_line_scan.h"

#include "text_io/ascii_case.h"
#include "text_io/text_decode.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::string_view Header = "WINE REGISTRY Version 2";

// What a streamed read asks for at once: small enough that the bytes just
// copied in are still in the processor's cache when their lines are
// checked, and that only the window's first pages are ever touched (a
// line longer than this still grows into the rest).
constexpr std::size_t ReadSize = 64u << 10;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only for a byte IsHexDigit accepted: OR-ing in 0x20 lowers 'A'-'F', so 'F' becomes 'f' and gives
// 15.
unsigned HexValue(char c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Whether `text` holds `word` from `at` on, compared byte by byte: the
// length is a constant, so the loop unrolls and takes no call to memcmp
// (it is made on nearly every line).
template <std::size_t N>
bool HasAt(std::string_view text, std::size_t at, const char (&word)[N])
{
    // N counts the literal's closing NUL, so N - 1 bytes must remain after `at`; an `at` past the
    // end is no match.
    if (at > text.size() || text.size() - at < N - 1)
        return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (text[at + i] != word[i])
            return false;
    return true;
}

bool IsBlank(std::string_view line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// The index of the quote or bracket that closes a raw name or string
// starting at `from`, skipping backslash escapes; npos when the line ends
// first.
std::size_t FindClosing(std::string_view line, std::size_t from, char closing)
{
    return FindUnescaped(line, from, closing);
}

// 1 to 8 hex digits from `pos`, ended by `end`; false when malformed.
bool ParseHexNumber(std::string_view text, std::size_t& pos, char end, unsigned long& value)
{
    std::size_t start = pos;
    value = 0;
    // The loop stops after the eighth digit. A ninth digit then stands where `end` should be, so
    // the number fails.
    while (pos < text.size() && IsHexDigit(text[pos]) && pos - start < 8)
        value = value * 16 + HexValue(text[pos++]);
    // On success `pos` is left on the `end` byte, not past it. For "str(2):" from 4, value is 2
    // and pos is 5.
    return pos > start && pos < text.size() && text[pos] == end;
}

// Whether a line of hex: data holds only bytes, commas and blanks; sets
// `continues` when it ends in the backslash that carries it on.
bool IsHexText(std::string_view text, bool& continues)
{
    // The backslash is dropped only from this local view. The caller's value.data still ends in
    // it.
    continues = !text.empty() && text.back() == '\\';
    if (continues)
        text.remove_suffix(1);
    return IsHexListText(text);
}

// Parses the data after "name"= into `value`; `continues` as for IsHexText.
bool ParseData(std::string_view data, WineRegistryValue& value, bool& continues)
{
    continues = false;
    std::size_t pos = 0;
    // A str(N): prefix sets the type from N and must be followed by a quoted string.
    if (HasAt(data, 0, "str(")) {
        pos = 4;
        if (!ParseHexNumber(data, pos, ')', value.type) || !HasAt(data, pos, "):"))
            return false;
        pos += 2;
    } else {
        // A bare quoted string is type 1.
        value.type = 1;
    }
    if (pos < data.size() && data[pos] == '"') {
        std::size_t close = FindClosing(data, pos + 1, '"');
        // The closing quote must be the line's last byte; anything after it, or no closing quote
        // at all (npos), is malformed.
        if (close != data.size() - 1)
            return false;
        value.kind = WineValueKind::String;
        // The string's text is kept raw, escapes still in it, as a view into the line.
        value.data = data.substr(pos + 1, close - pos - 1);
        return true;
    }
    // A str(N): prefix followed by anything but a quote is malformed.
    if (pos > 0)
        return false;
    if (HasAt(data, 0, "dword:")) {
        std::string_view digits = data.substr(6);
        // A dword needs 1 to 8 hex digits and nothing else on the line.
        if (digits.empty() || digits.size() > 8)
            return false;
        for (char c : digits)
            if (!IsHexDigit(c))
                return false;
        value.kind = WineValueKind::Dword;
        value.type = 4;
        value.data = data.substr(6);
        return true;
    }
    if (HasAt(data, 0, "hex:")) {
        // hex: is type 3, while hex(N): takes its type from N.
        value.type = 3;
        pos = 4;
    } else if (HasAt(data, 0, "hex(")) {
        pos = 4;
        if (!ParseHexNumber(data, pos, ')', value.type) || !HasAt(data, pos, "):"))
            return false;
        pos += 2;
    } else {
        return false;
    }
    value.kind = WineValueKind::Hex;
    value.data = data.substr(pos);
    return IsHexText(value.data, continues);
}

// Parses one value line; false when it is no well-formed value.
bool ParseValue(std::string_view line, WineRegistryValue& value, bool& continues)
{
    std::size_t equals;
    // The caller has made sure the line is non-empty and starts with '@' or '"'.
    if (line[0] == '@') {
        value.isDefault = true;
        value.name = std::string_view();
        equals = 1;
    } else {
        // The name search starts after the opening quote. The name keeps its raw escapes.
        std::size_t close = FindClosing(line, 1, '"');
        if (close == std::string_view::npos)
            return false;
        value.isDefault = false;
        value.name = line.substr(1, close - 1);
        equals = close + 1;
    }
    // The '=' must follow the name directly; a blank before it is malformed.
    if (equals >= line.size() || line[equals] != '=')
        return false;
    return ParseData(line.substr(equals + 1), value, continues);
}

// What is wrong with a damaged line.
constexpr char NulByte[] = "a NUL byte";
// NoContinuation is reported against the line that left a hex value open, not the line where it
// was found missing.
constexpr char CutOff[] = "cut off: the file ends inside it";
constexpr char NoKeyEnd[] = "a key line with no ']'";
constexpr char NotALine[] = "neither a value, a comment nor a key";
constexpr char BadValue[] = "a malformed value";
constexpr char NoContinuation[] = "a hex value whose next line never comes";
constexpr char LongKey[] = "a key line longer than any key name";
constexpr char LongName[] = "a value name longer than any value name";

// Checks the part of a long line that may run on without end (a string's
// text, a hex list, a comment, blanks), one piece at a time.
class LongTail {
public:
    enum Kind { String, Hex, Comment, Blank };

    void Start(Kind kind)
    {
        kind_ = kind;
        escaped_ = closed_ = backslash_ = pendingCr_ = false;
        bad_ = false;
    }
    // A CR is held back one byte. A CR that ends the line before its LF is never taken, while a CR
    // with bytes after it is taken in place. pendingCr_ lasts across pieces.
    void Feed(std::string_view piece)
    {
        for (char c : piece) {
            if (pendingCr_) {
                pendingCr_ = false;
                Take('\r');
            }
            if (c == '\r')
                pendingCr_ = true;
            else
                Take(c);
        }
    }
    // At the line's end (a last CR is not part of the line): whether it
    // was well formed, and for a hex list whether it goes on.
    bool End(bool& continues)
    {
        // Only a hex list whose last byte taken was a backslash goes on.
        continues = kind_ == Hex && backslash_;
        if (kind_ == String)
            return !bad_ && closed_;
        return !bad_;
    }

private:
    void Take(char c)
    {
        switch (kind_) {
        case String:
            // After the closing quote, any further byte makes the string bad. A backslash makes
            // the next byte count as text.
            if (closed_)
                bad_ = true;
            else if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                closed_ = true;
            break;
        case Hex:
            // Any byte after a backslash is bad, so the backslash can only be the last byte.
            if (backslash_)
                bad_ = true;
            else if (c == '\\')
                backslash_ = true;
            else if (!IsHexDigit(c) && c != ',' && c != ' ' && c != '\t')
                bad_ = true;
            break;
        case Comment:
            break;
        case Blank:
            bad_ = bad_ || (c != ' ' && c != '\t');
            break;
        }
    }

    Kind kind_ = Comment;
    bool escaped_ = false, closed_ = false, backslash_ = false, pendingCr_ = false, bad_ = false;
};

// The reader's state between lines: which part of the file, which key,
// and a hex value that goes on.
class Scanner {
public:
    explicit Scanner(const WineRegistryVisitor& visitor) : visitor_(visitor) {}

    // A line without its line feed; `terminated` false for a last line
    // that had none. `hasNul` when it may hold a NUL byte.
    void Line(std::string_view line, bool terminated, bool hasNul)
    {
        // Every line counts, the header line too, so damagedLine is a line number within the file.
        ++number_;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (phase_ == Phase::Header) {
            // The header must match exactly and end in a line feed. Otherwise nothing more is read
            // and result_.read stays false.
            result_.read = line == Header && terminated;
            phase_ = result_.read ? Phase::Head : Phase::Done;
            return;
        }
        if (phase_ == Phase::Done)
            return;
        // A key line starts its key, whole or damaged.
        if (!line.empty() && line[0] == '[')
            return KeyLine(line, terminated, hasNul);
        // The line is searched for a NUL only when its text or window is known to hold one.
        if (hasNul && std::memchr(line.data(), '\0', line.size()))
            return Damage(NulByte, line);
        if (phase_ == Phase::Head)
            return HeadLine(line, terminated);
        // An unterminated last line inside the keys is damage. Head lines are handled by HeadLine
        // above.
        if (!terminated)
            return Damage(CutOff, line);
        // Once a key is broken, its remaining lines are skipped until the next key line.
        if (broken_)
            return;
        if (continuing_)
            return HexLine(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            return;
        // A line starting with a blank must be blank throughout.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!IsBlank(line))
                Damage(NotALine, line);
            return;
        }
        if (line[0] != '"' && line[0] != '@')
            return Damage(NotALine, line);
        WineRegistryValue value{};
        bool continues = false;
        if (!ParseValue(line, value, continues))
            return Damage(BadValue, line);
        // Continuation is tracked for unwanted keys too, so their following hex lines are still
        // checked and not taken for value lines.
        continuing_ = continues;
        continuedLine_ = number_;
        if (!wanted_)
            return;
        value.key = key_;
        value.whole = true;
        // A hex value that goes on is held until its last line, then reported once.
        if (continues)
            return StartHex(value, true);
        Report(value);
    }

    // A line longer than the window: its first `piece` (the window
    // whole), then the rest in pieces, then its end.
    void LongLineStart(std::string_view piece, bool hasNul)
    {
        ++number_;
        tailActive_ = false;
        // No header is that long, so the file is not read.
        if (phase_ == Phase::Header)
            phase_ = Phase::Done; // no header is that long
        if (phase_ == Phase::Done)
            return;
        if (hasNul && std::memchr(piece.data(), '\0', piece.size()))
            return Damage(NulByte, piece);
        // An overlong key line still ends the previous key and counts as a key, then breaks
        // itself.
        if (piece[0] == '[') {
            EndKey();
            phase_ = Phase::Keys;
            ++result_.keys;
            broken_ = false;
            wanted_ = false;
            return Damage(LongKey, piece);
        }
        // The broken-key skip holds only among the keys; in the head a long line is still checked.
        if (broken_ && phase_ == Phase::Keys)
            return;
        if (continuing_) {
            // The rest of this line is checked but not kept, so the held value is no longer whole.
            hexWhole_ = false;
            return StartTail(LongTail::Hex, piece);
        }
        // A comment's content is never checked, so its first piece is not fed.
        if (piece[0] == ';' || piece[0] == '#')
            return StartTail(LongTail::Comment, std::string_view());
        if (piece[0] == ' ' || piece[0] == '\t')
            return StartTail(LongTail::Blank, piece);
        if (phase_ == Phase::Head)
            return Damage(NotALine, piece);
        if (piece[0] != '"' && piece[0] != '@')
            return Damage(NotALine, piece);
        // The name and the data's type fit the window: only the data runs on.
        std::size_t equals = 1;
        if (piece[0] == '"') {
            std::size_t close = FindClosing(piece, 1, '"');
            // The name must close early enough to leave room in the window for the '=' and the
            // data's type prefix.
            if (close == std::string_view::npos || close + 16 > piece.size())
                return Damage(LongName, piece);
            equals = close + 1;
        }
        WineRegistryValue value{};
        value.isDefault = piece[0] == '@';
        // equals - 2 is the name's length: close - 1, the bytes between the quotes.
        value.name = value.isDefault ? std::string_view() : piece.substr(1, equals - 2);
        std::string_view data = piece.substr(equals + 1);
        if (piece[equals] != '=')
            return Damage(BadValue, piece);
        std::size_t at = 0;
        value.type = 1;
        value.kind = WineValueKind::String;
        // The comma operator sets `at` to 4 before the number is parsed. There is no dword branch:
        // a dword is never that long.
        if (HasAt(data, 0, "str(") && (at = 4, ParseHexNumber(data, at, ')', value.type)) &&
            HasAt(data, at, "):\"")) {
            at += 3;
        } else if (HasAt(data, 0, "\"")) {
            at = 1;
            value.type = 1;
        } else if (HasAt(data, 0, "hex:")) {
            at = 4;
            value.type = 3;
            value.kind = WineValueKind::Hex;
        } else if (HasAt(data, 0, "hex(") && (at = 4, ParseHexNumber(data, at, ')', value.type)) &&
                   HasAt(data, at, "):")) {
            at += 2;
            value.kind = WineValueKind::Hex;
        } else {
            return Damage(BadValue, piece);
        }
        StartTail(value.kind == WineValueKind::Hex ? LongTail::Hex : LongTail::String, data.substr(at));
        // Reported at once with whole false and only the window's part of the data. The tail is
        // checked later and may still break the key.
        if (wanted_) {
            value.key = key_;
            value.data = data.substr(at);
            value.whole = false;
            Report(value);
        }
    }

    void LongLinePiece(std::string_view piece, bool hasNul)
    {
        if (!tailActive_)
            return;
        if (hasNul && std::memchr(piece.data(), '\0', piece.size())) {
            tailActive_ = false;
            return Damage(NulByte, piece);
        }
        tail_.Feed(piece);
    }

    void LongLineEnd(bool terminated)
    {
        if (!tailActive_)
            return;
        tailActive_ = false;
        // The file ended inside the long line.
        if (!terminated)
            return Damage(CutOff, std::string_view());
        bool continues = false;
        if (!tail_.End(continues))
            return Damage(continuing_ ? BadValue : tailKind_ == LongTail::Blank ? NotALine : BadValue,
                          std::string_view());
        if (continuing_ || tailKind_ == LongTail::Hex) {
            // A long hex line: its value was reported in part already.
            if (wanted_ && !continuing_)
                hexReported_ = true;
            continuing_ = continues;
            continuedLine_ = number_;
            // A long continuation line that ends the value reports the held part, marked not
            // whole.
            if (!continues)
                FinishHex();
        }
    }

    WineRegistryResult Finish()
    {
        // The file's end closes the last key, as a key line would.
        if (phase_ == Phase::Keys)
            EndKey();
        return result_;
    }

private:
    enum class Phase { Header, Head, Keys, Done };

    void StartTail(LongTail::Kind kind, std::string_view first)
    {
        tailKind_ = kind;
        tail_.Start(kind);
        tail_.Feed(first);
        tailActive_ = true;
    }

    void HeadLine(std::string_view line, bool terminated)
    {
        // An unterminated head line is damage but is still read. In the head no key is broken.
        if (!terminated)
            Damage(CutOff, line);
        if (line == "#arch=win32")
            result_.arch = WineArch::Win32;
        else if (line == "#arch=win64")
            result_.arch = WineArch::Win64;
        else if (!line.empty() && line[0] != ';' && line[0] != '#' && !IsBlank(line))
            Damage(NotALine, line);
    }

    void KeyLine(std::string_view line, bool terminated, bool hasNul)
    {
        // The previous key, and any hex value still open in it, is closed first.
        EndKey();
        phase_ = Phase::Keys;
        ++result_.keys;
        broken_ = false;
        wanted_ = false;
        if (hasNul && std::memchr(line.data(), '\0', line.size()))
            return Damage(NulByte, line);
        if (!terminated)
            return Damage(CutOff, line);
        std::size_t close = FindClosing(line, 1, ']');
        if (close == std::string_view::npos)
            return Damage(NoKeyEnd, line);
        std::string_view key = line.substr(1, close - 1);
        // With no wantKey callback, every key is wanted.
        if (visitor_.wantKey && !visitor_.wantKey(key, visitor_.context))
            return;
        wanted_ = true;
        // Copied because in a streamed read the line's window is reused.
        key_.assign(key.data(), key.size());
    }

    void HexLine(std::string_view line)
    {
        bool continues = false;
        if (!IsHexText(line, continues))
            return Damage(BadValue, line);
        continuing_ = continues;
        continuedLine_ = number_;
        if (!wanted_)
            return;
        // Continuation lines are joined with '\n' while they fit in WineHexKept bytes. Past that,
        // the rest is dropped and the value is marked not whole.
        if (!hexReported_ && hexData_.size() + 1 + line.size() <= WineHexKept) {
            hexData_ += '\n';
            hexData_.append(line.data(), line.size());
        } else {
            hexWhole_ = false;
        }
        if (!continues)
            FinishHex();
    }

    void StartHex(const WineRegistryValue& value, bool continues)
    {
        continuing_ = continues;
        continuedLine_ = number_;
        hex_ = value;
        // The name is copied because the line it points into is gone by the time the value ends.
        hexName_.assign(value.name.data(), value.name.size());
        // At most WineHexKept bytes of the first line are kept; whole only when none were cut.
        hexData_.assign(value.data.data(), std::min(value.data.size(), WineHexKept));
        hexWhole_ = value.data.size() <= WineHexKept;
        hexReported_ = false;
    }

    void FinishHex()
    {
        if (!wanted_ || hexReported_)
            return;
        hex_.key = key_;
        hex_.name = hexName_;
        hex_.data = hexData_;
        hex_.whole = hexWhole_;
        Report(hex_);
    }

    void Report(const WineRegistryValue& value)
    {
        if (visitor_.value)
            visitor_.value(value, visitor_.context);
    }

    void EndKey()
    {
        // A key that ends while a hex value still expects more is damaged at the line that left
        // the value open. number_ is restored afterwards.
        if (continuing_ && !broken_) {
            const std::size_t line = number_;
            number_ = continuedLine_;
            Damage(NoContinuation, std::string_view());
            number_ = line;
        }
        continuing_ = false;
        // keyEnd goes only to wanted keys, with false when the key broke.
        if (wanted_ && visitor_.keyEnd)
            visitor_.keyEnd(!broken_, visitor_.context);
        wanted_ = false;
    }

    void Damage(const char* what, std::string_view)
    {
        // Only the first damage in the file is recorded, but later damage still breaks its own
        // key.
        if (result_.damagedLine == 0) {
            result_.damagedLine = number_;
            result_.damage = what;
        }
        // In the head there is no key to break. A key is counted damaged only once.
        if (phase_ == Phase::Keys && !broken_) {
            broken_ = true;
            ++result_.damagedKeys;
        }
        // Damage ends any hex continuation and any long-line tail check.
        continuing_ = false;
        tailActive_ = false;
    }

    const WineRegistryVisitor& visitor_;
    WineRegistryResult result_{ false, WineArch::Unknown, 0, 0, 0, "" };
    Phase phase_ = Phase::Header;
    std::size_t number_ = 0;
    bool wanted_ = false;
    bool broken_ = false;
    bool continuing_ = false;
    std::size_t continuedLine_ = 0;
    std::string key_;
    WineRegistryValue hex_{};
    std::string hexName_;
    std::string hexData_;
    bool hexWhole_ = true;
    bool hexReported_ = false;
    LongTail tail_;
    LongTail::Kind tailKind_ = LongTail::Comment;
    bool tailActive_ = false;
};

// Turns raw escapes into UTF-16 code units and literal bytes, and those
// into UTF-8, one byte at a time into `sink` (which returns false to stop).
template <typename Sink>
bool Decode(std::string_view raw, Sink& sink)
{
    Utf16ToUtf8 encoder;
    char bytes[6];
    auto put = [&](unsigned char byte) { return sink(static_cast<char>(byte)); };
    auto putBytes = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (!sink(bytes[i]))
                return false;
        return true;
    };
    auto flushHigh = [&]() { return putBytes(encoder.Flush(bytes)); };
    auto putUnit = [&](unsigned unit) { return putBytes(encoder.Put(unit, bytes)); };

    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        // A backslash at the very end is taken as a literal byte.
        if (c != '\\' || i + 1 == raw.size()) {
            // An ASCII byte goes through the encoder as a UTF-16 unit. A byte from 0x80 up is
            // copied as it is, after the encoder has emitted anything it still holds.
            if (!(c < 0x80 ? putUnit(c) : flushHigh() && put(c)))
                return false;
            continue;
        }
        char e = raw[++i];
        unsigned unit;
        switch (e) {
        case 'a': unit = 7; break;
        case 'b': unit = 8; break;
        case 't': unit = 9; break;
        case 'n': unit = 10; break;
        case 'v': unit = 11; break;
        case 'f': unit = 12; break;
        case 'r': unit = 13; break;
        case 'e': unit = 27; break;
        // \x takes 1 to 4 hex digits, so \x41 is 'A'; \x with no digit after it stands for 'x'.
        case 'x':
            unit = 0;
            if (i + 1 < raw.size() && IsHexDigit(raw[i + 1])) {
                for (int n = 0; n < 4 && i + 1 < raw.size() && IsHexDigit(raw[i + 1]); ++n)
                    unit = unit * 16 + HexValue(raw[++i]);
            } else {
                unit = 'x';
            }
            break;
        default:
            // Octal takes up to three digits: \101 is 65, 'A'.
            if (e >= '0' && e <= '7') {
                unit = e - '0';
                for (int n = 1; n < 3 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++n)
                    unit = unit * 8 + (raw[++i] - '0');
            } else if (static_cast<unsigned char>(e) >= 0x80) {
                if (!(flushHigh() && put(static_cast<unsigned char>(e))))
                    return false;
                continue;
            } else {
                unit = static_cast<unsigned char>(e);
            }
        }
        if (!putUnit(unit))
            return false;
    }
    // At the end, the encoder emits anything it still holds.
    return flushHigh();
}

} // namespace

WineRegistryResult ReadWineRegistry(std::string_view text, const WineRegistryVisitor& visitor)
{
    // Each wanted key's values are held until its end shows it well formed.
    struct Held {
        const WineRegistryVisitor& outer;
        std::vector<WineRegistryValue> values;
        // Held in a deque so that earlier strings stay in place as more are added. Only hex values
        // need copies, because the scanner reuses its hex buffers; other views point into `text`.
        std::deque<std::string> texts; // hex data, which the scanner reuses
    } held{ visitor, {}, {} };
    WineRegistryVisitor holding{
        visitor.wantKey,
        [](const WineRegistryValue& value, void* context) {
            Held& held = *static_cast<Held*>(context);
            held.values.push_back(value);
            if (value.kind == WineValueKind::Hex) {
                held.texts.emplace_back(value.data);
                held.values.back().data = held.texts.back();
                held.texts.emplace_back(value.name);
                held.values.back().name = held.texts.back();
            }
        },
        &held,
        [](bool wellFormed, void* context) {
            Held& held = *static_cast<Held*>(context);
            // A broken key's held values are dropped unreported, but keyEnd still tells the
            // visitor the key ended.
            if (wellFormed && held.outer.value)
                for (WineRegistryValue& value : held.values)
                    held.outer.value(value, held.outer.context);
            held.values.clear();
            held.texts.clear();
            if (held.outer.keyEnd)
                held.outer.keyEnd(wellFormed, held.outer.context);
        },
    };
    Scanner scanner(holding);
    // The whole text is searched for a NUL once, not once per line.
    const bool hasNul = std::memchr(text.data(), '\0', text.size()) != nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char* start = text.data() + pos;
        const char* feed = FindByte(start, text.data() + text.size(), '\n');
        const bool terminated = feed != text.data() + text.size();
        const std::size_t length = feed - start;
        // Moves past the line and its line feed; a last line without one ends the loop.
        pos += length + (terminated ? 1 : 0);
        scanner.Line(std::string_view(start, length), terminated, hasNul);
    }
    // The key names are views into the scanner's copy: report before it goes.
    return scanner.Finish();
}

WineRegistryResult ReadWineRegistry(const ByteSource& source, const WineRegistryVisitor& visitor,
                                    std::size_t window)
{
    Scanner scanner(visitor);
    // Any line that fits in the window is handled whole. A longer one takes the long-line path.
    std::unique_ptr<char[]> buffer(new char[window]);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false;
    bool hasNul = false;
    while (true) {
        const char* line = buffer.get() + begin;
        const char* feed = FindByte(line, buffer.get() + end, '\n');
        // A whole line is in the buffer. Its end is consumed and the rest is scanned again without
        // reading.
        if (feed != buffer.get() + end) {
            const std::size_t length = feed - line;
            scanner.Line(std::string_view(line, length), true, hasNul);
            begin += length + 1;
            continue;
        }
        if (ended) {
            // The source ended: whatever is left is an unterminated last line.
            if (begin < end)
                scanner.Line(std::string_view(buffer.get() + begin, end - begin), false, hasNul);
            break;
        }
        // The window is full and holds no line feed, so the line is longer than the window.
        if (begin == 0 && end == window) {
            // A line longer than the window: checked as it streams past.
            scanner.LongLineStart(std::string_view(buffer.get(), end), hasNul);
            bool terminated = false;
            while (!terminated) {
                // Each read overwrites the whole window, so the long line's earlier pieces are
                // gone.
                end = source.read(source.context, buffer.get(), window);
                if (end == 0)
                    break;
                hasNul = std::memchr(buffer.get(), '\0', end) != nullptr;
                // The piece runs up to the line feed, or to the end of what was read.
                begin = FindByte(buffer.get(), buffer.get() + end, '\n') - buffer.get();
                scanner.LongLinePiece(std::string_view(buffer.get(), begin), hasNul);
                terminated = begin != end;
                begin += terminated ? 1 : 0;
            }
            scanner.LongLineEnd(terminated);
            // The source ended inside the long line, so there is nothing more to read.
            if (!terminated)
                break;
            continue;
        }
        // The unfinished line is moved to the buffer's front, and the read fills in behind it.
        std::memmove(buffer.get(), buffer.get() + begin, end - begin);
        end -= begin;
        begin = 0;
        std::size_t got = source.read(source.context, buffer.get() + end, std::min(window - end, ReadSize));
        // A read of zero marks the end. The loop still hands out the lines already in the buffer.
        if (got == 0)
            ended = true;
        // A NUL is looked for once per read, not once per line.
        hasNul = std::memchr(buffer.get(), '\0', end + got) != nullptr;
        end += got;
    }
    return scanner.Finish();
}

std::size_t DecodeWineString(std::string_view raw, char* out, std::size_t size)
{
    std::size_t length = 0;
    auto sink = [&](char c) {
        // One byte is always left free for the closing NUL. Once a byte no longer fits, decoding
        // stops: with size 4, "abc" gives 3 but "abcd" fails.
        if (length + 1 >= size)
            return false;
        out[length++] = c;
        return true;
    };
    if (!Decode(raw, sink)) {
        // On overflow, `out` is left as an empty string and -1 is returned.
        if (size > 0)
            out[0] = '\0';
        return static_cast<std::size_t>(-1);
    }
    // With size 0 nothing is written, not even the NUL.
    if (size == 0)
        return static_cast<std::size_t>(-1);
    out[length] = '\0';
    return length;
}

bool WineKeyNameIs(std::string_view rawKey, std::string_view key)
{
    std::size_t matched = 0;
    bool same = true;
    auto sink = [&](char c) {
        // Compares ASCII letters without case and stops at the first mismatch, or at a decoded
        // byte past the end of `key`.
        if (matched == key.size() || LowerAscii(c) != LowerAscii(key[matched])) {
            same = false;
            return false;
        }
        ++matched;
        return true;
    };
    Decode(rawKey, sink);
    // Equal only when no byte differed and every byte of `key` was matched.
    return same && matched == key.size();
}
