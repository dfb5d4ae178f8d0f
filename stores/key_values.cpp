#include "stores/key_values.h"

#include "text_io/ascii_case.h"

namespace {

enum class TokenKind { End, Open, Close, String, Condition, Malformed };

struct Token {
    TokenKind kind;
    std::string_view text;  // a string's bytes without its quotes, a conditional's without brackets
};

bool IsSeparator(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Bytes no text file written by Steam holds: they mark binary or damaged
// data, which is refused rather than half read.
bool IsForbidden(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F;
}

bool IsLineBreak(unsigned char byte)
{
    return byte == '\r' || byte == '\n';
}

// Bytes that end an unquoted token besides the separators.
bool IsDelimiter(unsigned char byte)
{
    return byte == '"' || byte == '{' || byte == '}' || byte == '[' || byte == ']';
}

// Walks the text one token at a time; every byte is looked at a bounded
// number of times, which keeps the reader linear.
struct Lexer {
    std::string_view text;
    std::size_t pos;

    unsigned char At(std::size_t i) const { return static_cast<unsigned char>(text[i]); }

    // The bytes from `start` to the current position; substr would bring
    // in an exception the bounds here never call for.
    std::string_view Slice(std::size_t start) const { return {text.data() + start, pos - start}; }

    // Skips separators and comments; false on a forbidden byte in a comment.
    bool SkipBlank()
    {
        while (pos < text.size()) {
            if (IsSeparator(At(pos))) {
                ++pos;
            } else if (At(pos) == '/' && pos + 1 < text.size() && At(pos + 1) == '/') {
                while (pos < text.size() && At(pos) != '\n') {
                    if (IsForbidden(At(pos)))
                        return false;
                    ++pos;
                }
            } else {
                break;
            }
        }
        return true;
    }

    // A string up to `close`, or a conditional up to `]`, on one line.
    // In a string a backslash takes the next byte with it, whatever it is,
    // as long as that byte could stand in the string on its own.
    Token Enclosed(unsigned char close, TokenKind kind)
    {
        const std::size_t start = ++pos;
        while (pos < text.size()) {
            const unsigned char byte = At(pos);
            if (byte == close) {
                const std::string_view inside = Slice(start);
                ++pos;
                return {kind, inside};
            }
            if (IsForbidden(byte) || IsLineBreak(byte))
                return {TokenKind::Malformed, {}};
            if (kind == TokenKind::String && byte == '\\' && pos + 1 < text.size() &&
                !IsForbidden(At(pos + 1)) && !IsLineBreak(At(pos + 1)))
                ++pos;
            ++pos;
        }
        return {TokenKind::Malformed, {}};
    }

    Token Unquoted()
    {
        const std::size_t start = pos;
        while (pos < text.size() && !IsSeparator(At(pos)) && !IsDelimiter(At(pos)) &&
               !IsForbidden(At(pos)))
            ++pos;
        return {TokenKind::String, Slice(start)};
    }

    Token Next()
    {
        if (!SkipBlank())
            return {TokenKind::Malformed, {}};
        if (pos == text.size())
            return {TokenKind::End, {}};
        const unsigned char byte = At(pos);
        if (IsForbidden(byte) || byte == ']')
            return {TokenKind::Malformed, {}};
        switch (byte) {
        case '{':
            ++pos;
            return {TokenKind::Open, {}};
        case '}':
            ++pos;
            return {TokenKind::Close, {}};
        case '"':
            return Enclosed('"', TokenKind::String);
        case '[':
            return Enclosed(']', TokenKind::Condition);
        default:
            return Unquoted();
        }
    }

    // Consumes the next token only when it is a conditional. Only a `[`
    // can start one, so any other token is left unread rather than read
    // twice; whatever is wrong after the blanks is found by the next read.
    void SkipCondition()
    {
        const std::size_t before = pos;
        if (!SkipBlank() || pos == text.size() || At(pos) != '[' ||
            Enclosed(']', TokenKind::Condition).kind != TokenKind::Condition)
            pos = before;
    }
};

const unsigned char ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool StartsWithByteOrderMark(std::string_view text)
{
    if (text.size() < sizeof ByteOrderMark)
        return false;
    for (std::size_t i = 0; i < sizeof ByteOrderMark; ++i)
        if (static_cast<unsigned char>(text[i]) != ByteOrderMark[i])
            return false;
    return true;
}

} // namespace

bool ReadKeyValues(std::string_view text, KeyValuesVisitor visit, void* context)
{
    Lexer lexer{text, StartsWithByteOrderMark(text) ? sizeof ByteOrderMark : 0};
    KeyValuesEntry entry{};
    for (;;) {
        const Token token = lexer.Next();
        if (token.kind == TokenKind::End)
            return entry.depth == 0;
        if (token.kind == TokenKind::Close) {
            if (entry.depth == 0)
                return false;
            entry.blocks[--entry.depth] = {};
            continue;
        }
        if (token.kind != TokenKind::String)
            return false;

        Token next = lexer.Next();
        if (next.kind == TokenKind::String) {
            entry.key = token.text;
            entry.value = next.text;
            if (visit != nullptr)
                visit(entry, context);
            lexer.SkipCondition();
            continue;
        }
        if (next.kind == TokenKind::Condition)
            next = lexer.Next();
        if (next.kind != TokenKind::Open || entry.depth == KeyValuesMaxDepth)
            return false;
        entry.blocks[entry.depth++] = token.text;
    }
}

bool UnescapeKeyValues(std::string_view raw, char* out, std::size_t size)
{
    if (size == 0)
        return false;
    std::size_t used = 0;
    auto put = [&](char byte) {
        if (used + 1 >= size)
            return false;
        out[used++] = byte;
        return true;
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        bool fits;
        if (raw[i] == '\0') {
            fits = false;
        } else if (raw[i] != '\\' || i + 1 == raw.size()) {
            fits = put(raw[i]);
        } else {
            const char escaped = raw[++i];
            switch (escaped) {
            case '\\':
            case '"':
                fits = put(escaped);
                break;
            case 'n':
                fits = put('\n');
                break;
            case 't':
                fits = put('\t');
                break;
            default:
                fits = escaped != '\0' && put('\\') && put(escaped);
                break;
            }
        }
        if (!fits) {
            out[0] = '\0';
            return false;
        }
    }
    out[used] = '\0';
    return true;
}

bool KeyValuesNameIs(std::string_view raw, std::string_view name)
{
    return SameAsciiNoCase(raw, name);
}
