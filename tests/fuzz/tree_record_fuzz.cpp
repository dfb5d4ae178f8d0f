// Fuzzes the store's "tree" record both ways. As bytes: whatever the
// reader takes, the writer writes back byte for byte, so the reader takes
// one spelling of each tree and nothing the writer could not have written.
// As UTF-16LE units: the writer's record of any path is either read back
// as that path, less its trailing separators, or marked as naming none.
#include "history/tree_record.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_fail.h"
#include "string_bytes.h"

extern const char FuzzTarget[] = "tree record";

namespace {

constexpr std::size_t Room = 4096;

void ReadThenWrite(std::string_view bytes)
{
    std::vector<TreeChar> tree(Room);
    std::size_t length = 1;
    if (!ReadTreeRecord(bytes, tree.data(), Room, length)) {
        if (length != 0)
            Fail("a refusal left a length");
        return;
    }
    if (length < 3 || length > Room)
        Fail("a tree shorter than a drive, or past the room");
    StringSink sink;
    if (!WriteTreeRecord(sink.Bytes(), tree.data(), length))
        Fail("the writer failed");
    if (sink.bytes != bytes)
        Fail("a record the reader took is not the one the writer writes");
    std::vector<TreeChar> tight(length);
    std::size_t again = 0;
    if (!ReadTreeRecord(bytes, tight.data(), length, again) || again != length ||
        std::memcmp(tight.data(), tree.data(), length * sizeof(TreeChar)) != 0)
        Fail("the record does not read the same in exactly its room");
    if (ReadTreeRecord(bytes, tight.data(), length - 1, again))
        Fail("the record was read into too little room");
}

void WriteThenRead(const std::uint8_t* data, std::size_t size)
{
    std::vector<TreeChar> tree(size / 2);
    for (std::size_t i = 0; i < tree.size(); ++i)
        tree[i] = static_cast<TreeChar>(data[2 * i] | data[2 * i + 1] << 8);
    StringSink sink;
    if (!WriteTreeRecord(sink.Bytes(), tree.data(), tree.size()))
        Fail("the writer failed on a writer that never fails");
    std::vector<TreeChar> back(Room);
    std::size_t length = 0;
    if (!ReadTreeRecord(sink.bytes, back.data(), Room, length)) {
        const std::size_t line = sink.bytes.find('\n') + 1;
        const std::string path = sink.bytes.substr(line, sink.bytes.size() - line - 1);
        const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
                           static_cast<unsigned char>(path[0]) < 0x80 && path[0] != '\n';
        if (drive && path.compare(3, std::string::npos, "?") != 0 && tree.size() <= Room)
            Fail("a record of a drive path, not marked, was not read back");
        return;
    }
    std::size_t expected = tree.size();
    while (expected > 3 && (tree[expected - 1] == '\\' || tree[expected - 1] == '/'))
        --expected;
    if (length != expected ||
        std::memcmp(back.data(), tree.data(), length * sizeof(TreeChar)) != 0)
        Fail("the path read back is not the one written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadThenWrite(std::string_view(reinterpret_cast<const char*>(data), size));
    WriteThenRead(data, size);
    return 0;
}
