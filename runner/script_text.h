// Patch scripts as text: the marker scan and the copy of the tail.
//
// Scripts are read as bytes with the C runtime's text-mode rules made
// explicit, so that they behave the same everywhere:
//   - a line ends at a line feed;
//   - a carriage return directly before that line feed is not part of the
//     line, a carriage return anywhere else is;
//   - a Ctrl-Z byte (0x1A) ends the text;
//   - a NUL byte is an ordinary byte of its line.
// A script may be hundreds of megabytes: it is read a block at a time and
// never held whole, and no line is ever stored.
#ifndef KESHBAT_SCRIPT_TEXT_H
#define KESHBAT_SCRIPT_TEXT_H

#include <cstddef>

#include "text_io/byte_io.h"

// The line that splits a two-part script: exactly this, same case, no blanks.
inline constexpr char MarkerLine[] = ":cont";

// The first line of the temporary script, before the tail.
inline constexpr char TempScriptHeader[] = "@echo off";

// The program reads scripts in blocks of this size: large blocks keep the
// copy of a huge tail close to a plain file copy. Tests pick tiny ones to
// put every byte at a block edge.
inline constexpr std::size_t TailCopyBlockSize = 1024 * 1024;

// The bytes of buffer a ScriptReader needs for blocks of `blockSize`
// bytes: the block with the byte before it, and room for a block whose
// every byte is a bare line feed written as CR LF.
constexpr std::size_t ScriptBufferSize(std::size_t blockSize)
{
    return 3 * blockSize + 1;
}

// A script being read through `source`. The caller owns `buffer`, of
// ScriptBufferSize(blockSize) bytes; the reader allocates nothing.
struct ScriptReader {
    ByteSource source;
    char* buffer;
    std::size_t blockSize;
    std::size_t next;  // the unread bytes of the block are buffer[1 + next, 1 + end)
    std::size_t end;
    bool atEnd;        // the source ran dry or a Ctrl-Z ended the text
};

ScriptReader MakeScriptReader(ByteSource source, char* buffer, std::size_t blockSize);

// Reads lines up to and including the first marker line. Returns true when
// one was found, ended by a line feed: a ":cont" on the last line with no
// line feed after it is no marker. A UTF-8 byte-order mark at the very
// start of the text, where a fresh reader stands, is no part of the first
// line. The reader then stands at the tail. Once at the end of the text,
// the reader stays there.
bool SkipToMarker(ScriptReader& script);

// Writes the temporary script for the rest of the text: "@echo off", then
// every remaining line, each ended by CR LF as text mode writes it. The
// last line read (the one that reached the end of the text) is written
// too, so a script ending in a line feed gives a final empty line. Returns
// false when a write failed; nothing more is written after that.
bool WriteTailScript(ScriptReader& script, const ByteSink& out);

#endif
