/*
 * Fills a caller's fixed buffer piece by piece: Append cuts each piece to the room left and writes
 * the terminator after it, so the buffer always holds a finished string. StartText must come first
 * to set the length and terminator. Numbers and sizes are built right to left in a local array,
 * then appended like any other piece.
 */
#include "ui/text_builder.h"

TextBuilder StartText(wchar_t* text, std::size_t room)
{
    text[0] = L'\0';
    return TextBuilder{ text, room, 0 };
}

bool Append(TextBuilder& builder, const wchar_t* piece, std::size_t length)
{
    bool whole = true;
    // RoomLeft already holds one unit back, so even a cut piece leaves space for the terminator.
    if (length > RoomLeft(builder)) {
        length = RoomLeft(builder);
        whole = false;
    }
    for (std::size_t i = 0; i < length; ++i)
        builder.text[builder.length + i] = piece[i];
    builder.length += length;
    builder.text[builder.length] = L'\0';
    return whole;
}

bool Append(TextBuilder& builder, const wchar_t* piece)
{
    std::size_t length = 0;
    while (piece[length] != L'\0')
        ++length;
    return Append(builder, piece, length);
}

bool AppendNumber(TextBuilder& builder, std::uint64_t value)
{
    wchar_t digits[32];
    std::size_t at = sizeof digits / sizeof digits[0];
    unsigned group = 0;
    do {
        // Digits fill from the array's end, with a comma before every fourth one: 5000 gives 0, 0,
        // 0, then a comma and 5, which reads "5,000".
        if (group++ == 3) {
            digits[--at] = L',';
            group = 1;
        }
        digits[--at] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Append(builder, digits + at, sizeof digits / sizeof digits[0] - at);
}

bool AppendSize(TextBuilder& builder, std::uint64_t bytes)
{
    static const wchar_t* const units[] = { L" KB", L" MB", L" GB", L" TB" };
    if (bytes < 1024) {
        AppendNumber(builder, bytes);
        return Append(builder, bytes == 1 ? L" byte" : L" bytes");
    }
    // Tenths of the unit, rounded, so that 500 MB reads "500.0 MB".
    unsigned unit = 0;
    std::uint64_t scale = 1024;
    while (unit + 1 < sizeof units / sizeof units[0] && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    // Example: 1,536 bytes stays in KB (scale 1024), so (15360 + 512) / 1024 gives 15 tenths,
    // shown as "1.5 KB".
    std::uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    // Where bytes * 10 would overflow, the tenths come from dividing by scale / 10 instead,
    // without rounding.
    if (bytes > (~std::uint64_t{ 0 }) / 10)
        tenths = bytes / (scale / 10);
    AppendNumber(builder, tenths / 10);
    wchar_t fraction[2] = { L'.', static_cast<wchar_t>(L'0' + tenths % 10) };
    Append(builder, fraction, 2);
    return Append(builder, units[unit]);
}

std::size_t RoomLeft(const TextBuilder& builder)
{
    return builder.room - 1 - builder.length;
}
