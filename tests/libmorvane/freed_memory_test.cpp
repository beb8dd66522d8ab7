// What the library gives back to the heap holds no key and no plain text: this program's own
// operator new and delete, which the library binds to, search every block freed while a case
// watches for the case's secret bytes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "morvane/cipher.h"

namespace {

// A case hands blocksHolding a secret and a step to run; while the step runs, each block that
// reaches this program's operator delete is searched for those bytes before it goes to free. The
// forms of operator new and delete below lead to allocate, allocateAligned and release, so it does
// not matter which of them a caller binds to. The secret and both counters are set before Watching
// is turned on, since search reads them from inside delete. The tests then ask that some block was
// freed and that none held the secret.
std::atomic<bool> Watching{false};
const std::uint8_t* Secret = nullptr;
std::size_t SecretSize = 0;
std::atomic<int> BlocksHoldingTheSecret{0};
std::atomic<int> BlocksFreed{0};

// Runs inside operator delete, so it allocates nothing itself. The secret must not be empty:
// memmem finds an empty needle in every block.
void search(void* block) noexcept {
    if (block == nullptr || !Watching.load()) {
        return;
    }
    ++BlocksFreed;
    // The usable size can be larger than the size asked for, so the slack behind the object is
    // searched too.
    const std::size_t size = ::malloc_usable_size(block);
    if (::memmem(block, size, Secret, SecretSize) != nullptr) {
        ++BlocksHoldingTheSecret;
    }
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which would be taken here for a lack of memory, while operator
    // new must return a real pointer for size 0.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc gets a multiple of the alignment, with one unit more so that size 0 still has
    // a block: 20 bytes at 16 give 35 / 16 * 16 + 16 = 48.
    void* block = std::aligned_alloc(align, (size + align - 1) / align * align + align);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void release(void* block) noexcept {
    // The search comes first, as a block may not be read once it is freed.
    search(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}

namespace {

constexpr char Key[] = "3b3898371520f75e";
const std::uint8_t KeyBytes[] = {0x3b, 0x38, 0x98, 0x37, 0x15, 0x20, 0xf7, 0x5e};
constexpr char Vector[] = "f1e2d3c4b5a69788";

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        // The shift term keeps the bytes from repeating every 256: that far on, a byte is 32
        // higher. With seed 7, index 8 gives 7 + 296 + 1 = 304, stored as 48.
        bytes[index] = static_cast<std::uint8_t>(seed + index * 37 + (index >> 3));
    }
    return bytes;
}

// Runs `steps` with every freed block searched for `secret`; the number of blocks found holding
// it, and whether any block was freed at all.
template <typename Steps>
int blocksHolding(const std::vector<std::uint8_t>& secret, Steps&& steps) {
    Secret = secret.data();
    SecretSize = secret.size();
    BlocksHoldingTheSecret = 0;
    BlocksFreed = 0;
    Watching = true;
    steps();
    // Watching stops before the expectation below, so that what the test framework frees is not
    // counted.
    Watching = false;
    EXPECT_GT(BlocksFreed.load(), 0) << "nothing was freed: the case shows nothing";
    return BlocksHoldingTheSecret.load();
}

TEST(FreedMemory, AClosedCipherLeavesNoKey) {
    const std::vector<std::uint8_t> key(std::begin(KeyBytes), std::end(KeyBytes));
    const std::vector<std::uint8_t> data = pattern(4096, 1);  // long enough for the key's masks
    std::vector<std::uint8_t> out(data.size());
    mv_cipher* cipher = nullptr;
    const int found = blocksHolding(key, [&] {
        if (mv_cipher_open(&cipher, MV_MODE_CBC, 64, 1024, 0, Key, Vector) == MV_OK) {
            mv_cipher_encrypt(cipher, out.data(), data.data(), data.size());
        }
        // Closing belongs to the watched step. The key, data and out vectors live outside it, so
        // their own release is not searched.
        mv_cipher_close(cipher);
    });
    EXPECT_EQ(found, 0);
}

// Plain text the stream still held when it was closed: bytes that did not yet fill a record
// when encrypting, the last block held back when decrypting with pkcs7.
TEST(FreedMemory, AClosedStreamLeavesNoPlainText) {
    // Forty bytes are five whole blocks, so they encrypt without padding to forty bytes of cipher
    // text.
    const std::vector<std::uint8_t> plain = pattern(40, 7);
    std::vector<std::uint8_t> cipherText(MV_STREAM_ROOM(plain.size(), 64));
    std::size_t cipherSize = 0;
    {
        mv_stream* stream = nullptr;
        ASSERT_EQ(mv_stream_open(&stream, MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_NONE, 64, 0, Key,
                                 Vector),
                  MV_OK);
        std::size_t tail = 0;
        ASSERT_EQ(mv_stream_update(stream, cipherText.data(), cipherText.size(), &cipherSize,
                                   plain.data(), plain.size()),
                  MV_OK);
        ASSERT_EQ(mv_stream_final(stream, cipherText.data() + cipherSize,
                                  cipherText.size() - cipherSize, &tail),
                  MV_OK);
        cipherSize += tail;
        mv_stream_close(stream);
    }
    ASSERT_EQ(cipherSize, plain.size());
    const std::vector<std::uint8_t> lastBlock(plain.end() - 8, plain.end());
    const struct {
        const char* name;
        int direction;
        const std::vector<std::uint8_t>& input;
        const std::vector<std::uint8_t>& secret;
    } cases[] = {
        {"encrypting, less than a record", MV_ENCRYPT, plain, plain},
        {"decrypting, the last block", MV_DECRYPT, cipherText, lastBlock},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> out(MV_STREAM_ROOM(plain.size(), 8));
        std::size_t written = 0;
        mv_stream* stream = nullptr;
        int code = MV_OK;
        // mv_stream_final is left out on purpose: the stream is closed while it still holds bytes,
        // and the pkcs7 padding that this cipher text lacks is not reached.
        const int found = blocksHolding(row.secret, [&] {
            code = mv_stream_open(&stream, row.direction, MV_MODE_CBC, 64, MV_PADDING_PKCS7,
                                  row.direction == MV_ENCRYPT ? 64 : 8, 0, Key, Vector);
            if (code == MV_OK) {
                code = mv_stream_update(stream, out.data(), out.size(), &written, row.input.data(),
                                        plain.size());
            }
            mv_stream_close(stream);
        });
        EXPECT_EQ(code, MV_OK);
        // Encrypting, 40 bytes do not fill a record of 64, so nothing is written; decrypting in
        // records of 8, 32 bytes come out and the last 8 are held.
        EXPECT_EQ(written, row.direction == MV_ENCRYPT ? 0u : plain.size() - 8);
        EXPECT_EQ(found, 0);
    }
}

}  // namespace
