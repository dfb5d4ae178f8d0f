/*
 * Encodes paths for JSON output, falling back to hand-written padded base64 when a path is not
 * valid UTF-8.
 */
#include "linux/json_path.h"

#include "linux/terminal_text.h"

nlohmann::json JsonPath(const std::string& path)
{
    if (IsValidUtf8(path))
        return path;
    return { { "bytes", Base64(path) } };
}

std::string Base64(std::string_view bytes)
{
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::size_t left = bytes.size() - at;
        unsigned long group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        for (std::size_t i = 0; i < 4; ++i)
            out += i <= left ? Digits[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
    return out;
}
