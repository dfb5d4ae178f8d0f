#include "text_io/patch_ini_word.h"

#include <cstring>

namespace {

// In text mode the C runtime treats Ctrl-Z as the end of the file.
const unsigned CtrlZ = 0x1A;

const unsigned Replacement = 0xFFFD;

// A source's bytes one at a time, read a block at a time.
struct ByteReader {
    explicit ByteReader(const ByteSource& from) : source(from) {}

    ByteSource source;
    char block[512];
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;

    // Reads until the block holds `count` bytes or the source ends.
    void FillTo(std::size_t count)
    {
        while (end < count && !ended) {
            std::size_t got = source.read(source.context, block + end, sizeof block - end);
            if (got == 0 || got > sizeof block - end)
                ended = true;
            else
                end += got;
        }
    }

    bool Next(unsigned& byte)
    {
        if (next == end) {
            next = end = 0;
            FillTo(1);
            if (end == 0)
                return false;
        }
        byte = static_cast<unsigned char>(block[next++]);
        return true;
    }
};

// The word rules over the units that `next` hands out, bytes or UTF-16:
// the first `capacity` units of the first word are stored, and its whole
// length is returned.
template <typename Unit, typename NextUnit>
std::size_t FirstWord(NextUnit next, Unit* word, std::size_t capacity)
{
    std::size_t length = 0;
    unsigned unit;
    while (next(unit) && unit != CtrlZ) {
        if (IsWordSeparator(unit)) {
            if (length > 0)
                break;
            continue;
        }
        if (length < capacity)
            word[length] = static_cast<Unit>(unit);
        ++length;
    }
    return length;
}

// The part of a word of `length` units that is appended, its first
// `capacity` units kept in `word`: the units before its first NUL, or
// DoesNotFit when they run past what was kept.
template <typename Unit>
std::size_t AppendedLength(const Unit* word, std::size_t length, std::size_t capacity)
{
    const std::size_t kept = length < capacity ? length : capacity;
    for (std::size_t i = 0; i < kept; ++i)
        if (word[i] == 0)
            return i;
    return length <= capacity ? length : DoesNotFit;
}

// Terminates the word of `length` units in `word`, or empties it when it
// does not fit with its terminator.
bool Finish(PathChar (&word)[PathBufferSize], std::size_t length)
{
    if (length == DoesNotFit || length >= PathBufferSize) {
        word[0] = 0;
        return false;
    }
    word[length] = 0;
    return true;
}

} // namespace

bool IsWordSeparator(unsigned unit)
{
    return unit == ' ' || (unit >= 0x09 && unit <= 0x0D);
}

std::size_t ReadFirstWord(const ByteSource& source, char* word, std::size_t capacity)
{
    ByteReader reader(source);
    return FirstWord([&](unsigned& byte) { return reader.Next(byte); }, word, capacity);
}

bool ReadPatchFolderWord(const ByteSource* file, TextDecoder ansi,
                         PathChar (&word)[PathBufferSize])
{
    if (file == nullptr) {
        std::memcpy(word, DefaultPatchFolderName, sizeof DefaultPatchFolderName);
        return true;
    }
    const std::size_t capacity = PathBufferSize - 1;
    ByteReader reader(*file);
    reader.FillTo(sizeof Utf8Mark - 1);
    const ByteOrderMark mark = FindByteOrderMark(reader.block, reader.end);
    reader.next = mark.length;

    if (mark.encoding == TextEncoding::Utf16Le || mark.encoding == TextEncoding::Utf16Be) {
        const bool bigEndian = mark.encoding == TextEncoding::Utf16Be;
        auto nextUnit = [&](unsigned& unit) {
            unsigned first, second;
            if (!reader.Next(first))
                return false;
            if (!reader.Next(second))
                unit = Replacement;  // half a character at the end
            else
                unit = bigEndian ? first << 8 | second : second << 8 | first;
            return true;
        };
        // The whole buffer is kept: a NUL right after a word that just fits
        // ends it.
        const std::size_t length = FirstWord(nextUnit, word, PathBufferSize);
        return Finish(word, AppendedLength(word, length, PathBufferSize));
    }

    // No encoding needs more than three bytes a unit, so a word of more
    // bytes than this never fits; one byte more shows a NUL right after a
    // word that just fits.
    char bytes[3 * capacity + 1];
    const std::size_t length =
        FirstWord([&](unsigned& byte) { return reader.Next(byte); }, bytes, sizeof bytes);
    const std::size_t size = AppendedLength(bytes, length, sizeof bytes);
    if (size == DoesNotFit)
        return Finish(word, DoesNotFit);
    const bool utf8 = mark.encoding == TextEncoding::Utf8 || IsMultiByteUtf8(bytes, size);
    return Finish(word, (utf8 ? DecodeUtf8 : ansi)(bytes, size, word, capacity));
}
