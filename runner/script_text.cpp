#include "runner/script_text.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text_io/text_decode.h"

namespace {

const char CtrlZ = 0x1A;

// A marker line's bytes before its line feed: the marker, or the marker
// and the CR of a CR LF pair.
const char MarkerWithCr[] = ":cont\r";
const std::size_t MarkerLength = sizeof MarkerLine - 1;

// The first `byte` in [from, from + size), or nullptr. The exe's C runtime
// (msvcrt.dll) has a plain memchr: measured under Wine, searching a 100 MB
// tail with it took about as long as reading and writing the tail. With
// SSE2 (every x86-64 processor has it) this one compares 16 bytes at a
// time, four such compares a step, and looks for the byte itself only in
// the step that holds it; the exe is compiled for size, so the vectors are
// written out rather than left to the compiler.
const char* FindByte(const char* from, std::size_t size, char byte)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(byte);
    const std::size_t Step = 64;
    for (; i + Step <= size; i += Step) {
        const __m128i* block = reinterpret_cast<const __m128i*>(from + i);
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(block), wanted),
                         _mm_cmpeq_epi8(_mm_loadu_si128(block + 1), wanted)),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(block + 2), wanted),
                         _mm_cmpeq_epi8(_mm_loadu_si128(block + 3), wanted)));
        if (_mm_movemask_epi8(hit) != 0)
            break;
    }
#endif
    for (; i < size; ++i)
        if (from[i] == byte)
            return from + i;
    return nullptr;
}

// Whether [from, from + size) holds a line feed with no CR before it.
// from[-1] is the byte before the first one.
bool HasBareLineFeed(const char* from, std::size_t size)
{
    const char* const before = from - 1; // before[i] is the byte before from[i]
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    auto bareIn16 = [&](std::size_t at) {
        // A lane is set where a line feed stands and no CR before it.
        return _mm_andnot_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(before + at)), carriageReturn),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)), lineFeed));
    };
    for (; i + 32 <= size; i += 32)
        if (_mm_movemask_epi8(_mm_or_si128(bareIn16(i), bareIn16(i + 16))) != 0)
            return true;
#endif
    for (; i < size; ++i)
        if (from[i] == '\n' && before[i] != '\r')
            return true;
    return false;
}

// The `length` bytes of a line before its line feed make a marker line.
bool IsMarker(const char* line, std::size_t length)
{
    return (length == MarkerLength || length == sizeof MarkerWithCr - 1) &&
           std::memcmp(line, MarkerWithCr, length) == 0;
}

char* Data(ScriptReader& script)
{
    return script.buffer + 1;
}

// Makes sure unread bytes are in the block, reading the next block when
// this one is used up. Returns false at the end of the text.
bool FillBlock(ScriptReader& script)
{
    if (script.next < script.end)
        return true;
    script.next = script.end = 0;
    if (script.atEnd)
        return false;
    char* data = Data(script);
    std::size_t got = script.source.read(script.source.context, data, script.blockSize);
    if (got > script.blockSize)
        got = script.blockSize;
    if (const char* ctrlZ = FindByte(data, got, CtrlZ)) {
        got = static_cast<std::size_t>(ctrlZ - data);
        script.atEnd = true;
    }
    if (got == 0)
        script.atEnd = true;
    script.end = got;
    return got > 0;
}

bool Write(const ByteSink& out, const char* from, std::size_t size)
{
    return out.write(out.context, from, size);
}

// Copies [from, end) to `to`, which has room for twice as many bytes,
// writing each line feed as CR LF unless a CR already stands before it.
// `before` is the byte that preceded `from` in the text. Returns the
// number of bytes written.
std::size_t LineFeedsToCrLf(const char* from, const char* end, char before, char* to)
{
    char* const start = to;
    while (from < end) {
        const char* found = FindByte(from, static_cast<std::size_t>(end - from), '\n');
        const char* lineEnd = found ? found : end;
        std::memcpy(to, from, static_cast<std::size_t>(lineEnd - from));
        to += lineEnd - from;
        if (lineEnd > from)
            before = lineEnd[-1];
        if (lineEnd == end)
            break;
        if (before != '\r')
            *to++ = '\r';
        *to++ = '\n';
        before = '\n';
        from = lineEnd + 1;
    }
    return static_cast<std::size_t>(to - start);
}

} // namespace

ScriptReader MakeScriptReader(ByteSource source, char* buffer, std::size_t blockSize)
{
    return ScriptReader{ source, buffer, blockSize, 0, 0, false };
}

bool SkipToMarker(ScriptReader& script)
{
    // Only the first bytes of a line can make it a marker: those are kept,
    // and the length of the line is counted up to one byte more. The first
    // line may begin with a UTF-8 byte-order mark, which editors put there
    // and which is no part of the line.
    const std::size_t MarkLength = sizeof Utf8Mark - 1;
    char head[MarkLength + sizeof MarkerWithCr - 1];
    std::size_t length = 0;
    bool firstLine = script.end == 0 && !script.atEnd;
    while (FillBlock(script)) {
        const char* data = Data(script);
        const char* from = data + script.next;
        const char* end = data + script.end;
        const char* found = FindByte(from, static_cast<std::size_t>(end - from), '\n');
        const char* lineEnd = found ? found : end;
        for (const char* p = from; p < lineEnd && length <= sizeof head; ++p, ++length) {
            if (length < sizeof head)
                head[length] = *p;
        }
        script.next = static_cast<std::size_t>(lineEnd - data);
        if (!found)
            continue;
        ++script.next;
        if (IsMarker(head, length) ||
            (firstLine && length >= MarkLength && std::memcmp(head, Utf8Mark, MarkLength) == 0 &&
             IsMarker(head + MarkLength, length - MarkLength)))
            return true;
        length = 0;
        firstLine = false;
    }
    return false;
}

bool WriteTailScript(ScriptReader& script, const ByteSink& out)
{
    // Line by line, the tail comes out as its text with every line feed
    // written as CR LF (a CR already before it is the CR of that pair),
    // then one more CR LF for the line that reached the end. The rule is
    // applied to whole blocks; the bytes written are the same. Most
    // scripts already end their lines with CR LF: a block without a bare
    // line feed is written as it was read, without the conversion copy.
    bool written = Write(out, TempScriptHeader, sizeof TempScriptHeader - 1) &&
                   Write(out, "\r\n", 2);
    char* const converted = script.buffer + 1 + script.blockSize;
    // The byte before the tail: the marker's line feed, or none.
    char previous = script.next > 0 ? Data(script)[script.next - 1] : '\0';
    while (written && FillBlock(script)) {
        char* const from = Data(script) + script.next;
        const std::size_t length = script.end - script.next;
        // The byte in front of the block is spare, or already read: it
        // holds the byte before the block for the check.
        from[-1] = previous;
        if (!HasBareLineFeed(from, length))
            written = Write(out, from, length);
        else
            written = Write(out, converted, LineFeedsToCrLf(from, from + length, previous, converted));
        previous = from[length - 1];
        script.next = script.end;
    }
    return written && Write(out, "\r\n", 2);
}
