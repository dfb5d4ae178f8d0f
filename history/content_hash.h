// Versions of files are named by a 128-bit hash of their bytes: XXH3-128,
// fast enough that hashing while copying costs little beside the copy, and
// wide enough that two different versions of a tree's files never share a
// name in practice. The hash is no defence against someone forging a
// collision on purpose; nobody gains by fooling their own undo store.
#ifndef KESHBAT_CONTENT_HASH_H
#define KESHBAT_CONTENT_HASH_H

#include "text_io/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ContentHash {
    std::uint64_t high;
    std::uint64_t low;
};

bool operator==(const ContentHash& a, const ContentHash& b);
bool operator!=(const ContentHash& a, const ContentHash& b);

// Digits of a hash as text: high half first, lowercase, no terminator.
constexpr std::size_t HashHexLength = 32;

// Writes exactly HashHexLength digits to `out`.
void HashToHex(const ContentHash& hash, char* out);

// Exactly 32 lowercase hex digits; anything else (capitals too, so that a
// hash has one spelling and one object name) is refused.
bool HexToHash(std::string_view hex, ContentHash& hash);

// A hash being fed as bytes go by, so that a copy hashes what it copies
// without reading it twice. The state is kept here, not on the heap; its
// size and alignment are checked against the hash library's.
struct ContentHasher {
    alignas(64) unsigned char state[640];
};

void StartHash(ContentHasher& hasher);
void AddToHash(ContentHasher& hasher, const void* bytes, std::size_t size);
ContentHash FinishHash(const ContentHasher& hasher);

// Hashes every byte `reader` gives, `buffer` at a time; `size` is how many
// there were.
ContentHash HashBlocks(const ByteSource& reader, char* buffer, std::size_t bufferSize,
                       std::uint64_t& size);

// Copies every byte `reader` gives to `writer` and hashes it on the way.
// False as soon as a write fails; `hash` and `size` are then unset.
bool CopyAndHash(const ByteSource& reader, const ByteSink& writer, char* buffer,
                 std::size_t bufferSize, ContentHash& hash, std::uint64_t& size);

#endif
