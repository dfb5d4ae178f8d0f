/*
 * Tests the content hash. HashBlocks must give the same XXH3-128 value and byte count however the
 * source splits its reads and however small the buffer is. CopyAndHash must copy exactly the bytes
 * it hashes, and leave the hash untouched when a write fails. HexToHash must accept only the 32
 * lowercase hex digits that HashToHex writes.
 */
#include "history/content_hash.h"

#include "history_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const ContentHash& hash)
{
    // HashToHex writes HashHexLength digits with no terminating zero, so the string is built from
    // the size of the array.
    char digits[HashHexLength];
    HashToHex(hash, digits);
    return std::string(digits, sizeof digits);
}

// The bytes i*7 + i/251 for i below a million: no block size divides its
// pattern.
std::string Pattern()
{
    // Each byte is the low 8 bits of i*7 + i/251; for example, i = 251 gives 1757 + 1 = 1758,
    // stored as 1758 - 1536 = 222.
    std::string bytes(1000000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// Expected values are XXH3-128 as xxHash's one-shot function gives them.
TEST(HashBlocks, GivesXxh3OfTheBytesWhateverTheBlocks)
{
    const std::string big = Pattern();
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const std::vector<Case> cases = {
        {"", "99aa06d3014798d86001c324468d497f"},
        {"abc", "06b05ab6733a618578af5f94892f3950"},
        {"KeshBat", "644bbe23014eefd2ab5558e1bc2eee44"},
        {big, "aa38d5563cebea1d774ca1f121240067"},
    };
    for (const Case& c : cases) {
        // Reads of 1, 7, 4096 and whole-input-plus-one bytes come out shorter than, around and
        // longer than the 3- and 65536-byte buffers.
        for (std::size_t chunk : { std::size_t{ 1 }, std::size_t{ 7 }, std::size_t{ 4096 }, c.bytes.size() + 1 }) {
            // Only the three short strings are read one byte at a time.
            if (chunk == 1 && c.bytes.size() > 100000)
                continue;
            for (std::size_t bufferSize : { std::size_t{ 3 }, std::size_t{ 65536 } }) {
                StringSource blocks{ c.bytes, chunk };
                std::vector<char> buffer(bufferSize);
                // The size starts at 1, so the check below shows that HashBlocks sets the size
                // rather than adding to it; the empty input must bring it to 0.
                std::uint64_t size = 1;
                ContentHash hash = HashBlocks(blocks.Bytes(), buffer.data(), buffer.size(), size);
                EXPECT_EQ(Hex(hash), c.hex) << c.bytes.size() << " bytes by " << chunk << "/" << bufferSize;
                EXPECT_EQ(size, c.bytes.size());
            }
        }
    }
}

TEST(CopyAndHash, CopiesWhatItHashesAndStopsAtAFailedWrite)
{
    const std::string big = Pattern();
    std::vector<char> buffer(4096);
    StringSource blocks{ big, 1000 };
    StringSink copy;
    ContentHash hash{};
    std::uint64_t size = 0;
    ASSERT_TRUE(CopyAndHash(blocks.Bytes(), copy.Bytes(), buffer.data(), buffer.size(), hash, size));
    EXPECT_EQ(copy.bytes, big);
    EXPECT_EQ(Hex(hash), "aa38d5563cebea1d774ca1f121240067");
    EXPECT_EQ(size, big.size());

    StringSource again{ big, 1000 };
    StringSink full;
    // With 1000-byte reads and 2500 bytes of room, two writes fit, for 2000 bytes. The third would
    // reach 3000, so it fails and writes nothing.
    full.room = 2500; // a disk that fills up on the third block
    hash = ContentHash{ 1, 2 };
    EXPECT_FALSE(CopyAndHash(again.Bytes(), full.Bytes(), buffer.data(), buffer.size(), hash, size));
    EXPECT_EQ(full.bytes, big.substr(0, 2000));
    EXPECT_EQ(hash, (ContentHash{ 1, 2 }));
}

TEST(HexToHash, TakesOnlyTheSpellingHashToHexWrites)
{
    const ContentHash hash{ 0x0123456789abcdefULL, 0xfedcba9876543210ULL };
    EXPECT_EQ(Hex(hash), "0123456789abcdeffedcba9876543210");
    ContentHash back{};
    ASSERT_TRUE(HexToHash("0123456789abcdeffedcba9876543210", back));
    EXPECT_EQ(back, hash);
    // Each of these is refused: empty, 31 digits, 33 digits, uppercase, a non-hex letter, and a
    // space inside.
    for (const char* bad : { "", "0123456789abcdeffedcba987654321", "0123456789abcdeffedcba98765432100",
                             "0123456789ABCDEFfedcba9876543210", "0123456789abcdeffedcba987654321g",
                             "0123456789abcdef fedcba987654321" }) {
        // Reset before each try, so the check shows that a refused string leaves the output hash
        // as it was.
        back = ContentHash{ 7, 7 };
        EXPECT_FALSE(HexToHash(bad, back)) << bad;
        EXPECT_EQ(back, (ContentHash{ 7, 7 })) << bad;
    }
}

} // namespace
