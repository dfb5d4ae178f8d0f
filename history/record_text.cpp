/*
 * Splits a whole file's text into lines and tab-separated fields, reads and writes decimal numbers
 * and hashes, and checks the header and end lines that frame every store file. Readers take lines
 * in turn from a LineCursor over the whole text, and each line or field they get is a view into
 * that text; this is what lets Damaged work out a byte offset from any of them.
 */
#include "history/record_text.h"

#include <cstring>

LineStatus NextLine(LineCursor& cursor, std::string_view& line)
{
    const std::size_t left = cursor.text.size() - cursor.position;
    // At the end, the line is an empty view at the end of the text rather than a default one, so
    // that Damaged can still take its offset from it.
    if (left == 0) {
        line = Slice(cursor.text, cursor.position, cursor.position);
        return LineStatus::End;
    }
    const char* start = cursor.text.data() + cursor.position;
    const void* feed = std::memchr(start, '\n', left);
    // The line count rises for a cut line too, so a problem there names the line it is on; the
    // position does not move, so a further call returns Cut again.
    ++cursor.line;
    if (!feed) {
        line = std::string_view(start, left);
        return LineStatus::Cut;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    line = std::string_view(start, length);
    cursor.position += length + 1;
    return LineStatus::Line;
}

bool Damaged(const LineCursor& cursor, std::string_view line, const char* what,
             ReadProblem& problem)
{
    // The offset is how far the line's first byte is from the text's, so `line` must be a view
    // into `cursor.text`.
    problem = ReadProblem{ cursor.line, static_cast<std::size_t>(line.data() - cursor.text.data()), what };
    return false;
}

bool NextField(FieldCursor& cursor, std::string_view& field)
{
    if (cursor.done)
        return false;
    // A line with no tab is one field, and an empty line is one empty field; a trailing tab leaves
    // an empty last field, so "a<TAB>" gives "a" and then "".
    const std::size_t tab = cursor.rest.find('\t');
    if (tab == std::string_view::npos) {
        field = cursor.rest;
        cursor.done = true;
    } else {
        field = Slice(cursor.rest, 0, tab);
        cursor.rest = Slice(cursor.rest, tab + 1, cursor.rest.size());
    }
    return true;
}

bool ParseNumber(std::string_view field, std::uint64_t& value)
{
    // A leading zero is refused except in "0" itself, so every number has one spelling, the one
    // PutNumber writes; twenty digits is the length of UINT64_MAX.
    if (field.empty() || field.size() > 20 || (field[0] == '0' && field.size() > 1))
        return false;
    value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Stops before value * 10 + digit would pass UINT64_MAX: 18446744073709551615 is taken,
        // and 18446744073709551616 is refused here.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Slice(std::string_view text, std::size_t from, std::size_t to)
{
    return std::string_view(text.data() + from, to - from);
}

bool Put(const ByteSink& writer, std::string_view text)
{
    return writer.write(writer.context, text.data(), text.size());
}

bool PutNumber(const ByteSink& writer, std::uint64_t value)
{
    char digits[20];
    std::size_t start = sizeof digits;
    // Digits are put from the back of the buffer, and the do loop writes "0" for zero.
    do {
        digits[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return writer.write(writer.context, digits + start, sizeof digits - start);
}

bool PutHash(const ByteSink& writer, const ContentHash& hash)
{
    char hex[HashHexLength];
    HashToHex(hash, hex);
    return writer.write(writer.context, hex, sizeof hex);
}

const char* const OtherFormat = "written in a format this version does not know";

bool TakeHeader(LineCursor& cursor, std::string_view kind, ReadProblem& problem)
{
    std::string_view line;
    const LineStatus status = NextLine(cursor, line);
    if (status == LineStatus::End)
        return Damaged(cursor, line, "the file is empty", problem);
    // The kind is checked before the cut, so a file of another kind is reported as such even when
    // its first line has no line feed.
    if (!StartsWith(line, kind) || !StartsWith(Slice(line, kind.size(), line.size()), " "))
        return Damaged(cursor, line, "not a file of this kind", problem);
    std::uint64_t version;
    if (status == LineStatus::Cut || !ParseNumber(Slice(line, kind.size() + 1, line.size()), version))
        return Damaged(cursor, line, "the first line is damaged", problem);
    if (version != StoreFormatVersion)
        return Damaged(cursor, line, OtherFormat, problem);
    return true;
}

bool TakeEnd(LineCursor& cursor, std::string_view line, std::size_t count, ReadProblem& problem)
{
    FieldCursor fields{ line };
    std::string_view word, number;
    std::uint64_t value;
    // The line must be exactly two fields, "end" and a number: a third field, even an empty one,
    // is damage.
    if (!NextField(fields, word) || word != "end" || !NextField(fields, number) ||
        !ParseNumber(number, value) || NextField(fields, word))
        return Damaged(cursor, line, "the end line is damaged", problem);
    if (value != count)
        return Damaged(cursor, line, "the end line counts other lines than there are", problem);
    return true;
}

bool PutHeader(const ByteSink& writer, std::string_view kind)
{
    return Put(writer, kind) && Put(writer, " ") && PutNumber(writer, StoreFormatVersion) &&
           Put(writer, "\n");
}

bool PutEnd(const ByteSink& writer, std::size_t count)
{
    return Put(writer, "end\t") && PutNumber(writer, count) && Put(writer, "\n");
}
