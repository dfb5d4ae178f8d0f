// Composes the texts of the undo windows and questions in a fixed buffer:
// a piece that does not fit is cut, and the text always ends in a
// terminator, so a long list of files shortens a box and never overflows.
#ifndef KESHBAT_TEXT_BUILDER_H
#define KESHBAT_TEXT_BUILDER_H

#include <cstddef>
#include <cstdint>

struct TextBuilder {
    wchar_t* text;
    std::size_t room;   // units, terminator included
    std::size_t length;
};

// Starts an empty text in `text`, `room` units long (at least 1).
TextBuilder StartText(wchar_t* text, std::size_t room);

// False once something did not fit (what fitted of it is kept).
bool Append(TextBuilder& builder, const wchar_t* piece);
bool Append(TextBuilder& builder, const wchar_t* piece, std::size_t length);

// A whole number with a comma every three digits: "5,000".
bool AppendNumber(TextBuilder& builder, std::uint64_t value);

// A size in bytes as a person reads it: "980 bytes", "12.5 KB", "500.0 MB",
// "1.2 GB" (units of 1,024).
bool AppendSize(TextBuilder& builder, std::uint64_t bytes);

// Units left before the text fills its room.
std::size_t RoomLeft(const TextBuilder& builder);

#endif
