/*
 * Computes, compares and spells the 128-bit content hashes with xxHash's streaming XXH3-128
 * functions. The hash state lives inside the caller's ContentHasher buffer rather than on the
 * heap, so StartHash must run before AddToHash or FinishHash touch it. HashBlocks and CopyAndHash
 * both pull chunks from a ByteSource into the caller's buffer until a read returns 0, and feed
 * each chunk to one hasher. CopyAndHash also hands each chunk to a ByteSink before hashing it.
 */
#include "history/content_hash.h"

// Header-only, so the exe needs no DLL; the inline hints are left to the
// compiler, which keeps the hash's code a third smaller at no cost worth
// measuring beside a disk's speed.
#define XXH_INLINE_ALL
#define XXH_NO_INLINE_HINTS 1
#include <xxhash.h>

#include <new>

// These checks guarantee that the placement new in StartHash fits inside ContentHasher::state and
// lands on a suitably aligned address.
static_assert(sizeof(XXH3_state_t) <= sizeof(ContentHasher::state), "hash state does not fit");
static_assert(alignof(XXH3_state_t) <= alignof(ContentHasher), "hash state is aligned wider");

namespace {

XXH3_state_t* State(ContentHasher& hasher)
{
    return reinterpret_cast<XXH3_state_t*>(hasher.state);
}

const XXH3_state_t* State(const ContentHasher& hasher)
{
    return reinterpret_cast<const XXH3_state_t*>(hasher.state);
}

const char Digits[] = "0123456789abcdef";

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool operator==(const ContentHash& a, const ContentHash& b)
{
    return a.high == b.high && a.low == b.low;
}

bool operator!=(const ContentHash& a, const ContentHash& b)
{
    return !(a == b);
}

void HashToHex(const ContentHash& hash, char* out)
{
    for (int i = 0; i < 16; ++i) {
        // Each step takes one 4-bit digit, starting from the top of each half. For example, a high
        // half of 0xA000000000000000 gives out[0] = 'a' and then fifteen '0' digits.
        out[i] = Digits[(hash.high >> (60 - 4 * i)) & 15];
        out[16 + i] = Digits[(hash.low >> (60 - 4 * i)) & 15];
    }
}

bool HexToHash(std::string_view hex, ContentHash& hash)
{
    if (hex.size() != HashHexLength)
        return false;
    std::uint64_t halves[2] = { 0, 0 };
    for (std::size_t i = 0; i < HashHexLength; ++i) {
        int value = DigitValue(hex[i]);
        if (value < 0)
            return false;
        // i / 16 sends digits 0 to 15 into the high half and digits 16 to 31 into the low half.
        // Each digit shifts in from the right, so "000…0f" ends with 15 in the low half.
        halves[i / 16] = halves[i / 16] << 4 | static_cast<std::uint64_t>(value);
    }
    hash = ContentHash{ halves[0], halves[1] };
    return true;
}

void StartHash(ContentHasher& hasher)
{
    // Constructs the state object in the buffer before the reset, so that a ContentHasher can be
    // restarted by calling StartHash again.
    new (hasher.state) XXH3_state_t;
    XXH3_128bits_reset(State(hasher));
}

void AddToHash(ContentHasher& hasher, const void* bytes, std::size_t size)
{
    // Zero-length chunks are skipped, so an empty add never reaches the library.
    if (size)
        XXH3_128bits_update(State(hasher), bytes, size);
}

ContentHash FinishHash(const ContentHasher& hasher)
{
    XXH128_hash_t hash = XXH3_128bits_digest(State(hasher));
    // high64 goes to high, which matches HashToHex and HexToHash writing and reading the high half
    // first.
    return ContentHash{ hash.high64, hash.low64 };
}

ContentHash HashBlocks(const ByteSource& reader, char* buffer, std::size_t bufferSize,
                       std::uint64_t& size)
{
    ContentHasher hasher;
    StartHash(hasher);
    size = 0;
    // A read of 0 ends the loop, so a read error simply yields the hash of the bytes read before
    // it.
    for (std::size_t n; (n = reader.read(reader.context, buffer, bufferSize)) != 0; size += n)
        AddToHash(hasher, buffer, n);
    return FinishHash(hasher);
}

bool CopyAndHash(const ByteSource& reader, const ByteSink& writer, char* buffer,
                 std::size_t bufferSize, ContentHash& hash, std::uint64_t& size)
{
    ContentHasher hasher;
    StartHash(hasher);
    std::uint64_t total = 0;
    for (std::size_t n; (n = reader.read(reader.context, buffer, bufferSize)) != 0; total += n) {
        // Returns before `hash` and `size` are assigned, so a failed copy leaves both as the
        // caller had them.
        if (!writer.write(writer.context, buffer, n))
            return false;
        AddToHash(hasher, buffer, n);
    }
    hash = FinishHash(hasher);
    size = total;
    return true;
}
