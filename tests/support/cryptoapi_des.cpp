// The reference on Windows, where there is no OpenSSL: the system's own DES, from the CryptoAPI
// base provider, one block at a time in ECB, with the modes over it as FIPS 81 defines them.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <stdexcept>

#include "tests/support/des_reference.hpp"

namespace morvane::test_support {

namespace {

// The same numbers as DesSetting::mode, which the switch in referenceDes compares them with.
constexpr int ModeEcb = 0;
constexpr int ModeCbc = 1;
constexpr int ModeCfb = 2;
constexpr int ModeOfb = 3;
constexpr std::size_t BlockBytes = 8;
constexpr int BitsPerByte = 8;

using Block = std::array<std::uint8_t, BlockBytes>;

// The provider, acquired once for the test program: acquiring one is slow.
HCRYPTPROV provider() {
    // The static is initialised on the first call only. If acquiring throws, it stays
    // uninitialised and the next call tries again. CRYPT_VERIFYCONTEXT asks for no stored key
    // container, so none has to exist on the machine.
    static const HCRYPTPROV acquired = [] {
        HCRYPTPROV handle = 0;
        if (::CryptAcquireContextW(&handle, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                                   CRYPT_VERIFYCONTEXT) == 0) {
            throw std::runtime_error("the CryptoAPI provider is not available");
        }
        return handle;
    }();
    return acquired;
}

// One DES key in the provider, used in ECB without padding.
class SystemDes {
  public:
    explicit SystemDes(std::span<const std::uint8_t, BlockBytes> key) {
        // The layout CryptImportKey reads for a plaintext key: the header, the key length, then
        // the key bytes directly after it, 8 + 4 + 8 = 20 bytes with no gap.
        struct {
            BLOBHEADER header;
            DWORD size;
            BYTE key[BlockBytes];
        } blob{};
        blob.header.bType = PLAINTEXTKEYBLOB;
        blob.header.bVersion = CUR_BLOB_VERSION;
        blob.header.aiKeyAlg = CALG_DES;
        blob.size = BlockBytes;
        std::copy(key.begin(), key.end(), blob.key);
        const BOOL imported =
            ::CryptImportKey(provider(), reinterpret_cast<BYTE*>(&blob), sizeof(blob), 0, 0, &key_);
        ::SecureZeroMemory(&blob, sizeof(blob));
        // The provider starts a block cipher key in CBC. ECB has to be set so that each block
        // stands alone and referenceDes can do the chaining itself.
        DWORD mode = CRYPT_MODE_ECB;
        if (imported == 0 ||
            ::CryptSetKeyParam(key_, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0) == 0) {
            // The destructor doesn't run when a constructor throws, so a key that was imported but
            // refused the mode is released here.
            release();
            throw std::runtime_error("the CryptoAPI provider refused the DES key");
        }
    }
    ~SystemDes() { release(); }
    // A copy would hold the same handle, and the key would be destroyed twice.
    SystemDes(const SystemDes&) = delete;
    SystemDes& operator=(const SystemDes&) = delete;

    // The block is passed by value because the provider works in place. FALSE says that this is
    // not the final block, so no padding is added and 8 bytes stay 8.
    Block encrypt(Block block) const {
        DWORD length = BlockBytes;
        if (::CryptEncrypt(key_, 0, FALSE, 0, block.data(), &length, BlockBytes) == 0) {
            throw std::runtime_error("CryptEncrypt failed");
        }
        return block;
    }
    Block decrypt(Block block) const {
        DWORD length = BlockBytes;
        if (::CryptDecrypt(key_, 0, FALSE, 0, block.data(), &length) == 0) {
            throw std::runtime_error("CryptDecrypt failed");
        }
        return block;
    }

  private:
    void release() {
        if (key_ != 0) {
            ::CryptDestroyKey(key_);
            key_ = 0;
        }
    }

    HCRYPTKEY key_ = 0;
};

// The caller must make sure that 8 bytes are left from the offset on; nothing is checked here.
Block blockAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Block block{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), BlockBytes, block.begin());
    return block;
}

// The feedback register after a unit: its bytes move left by the unit, the unit comes in last.
void shiftIn(Block& chain, std::span<const std::uint8_t> unit) {
    // With a unit of 1, bytes 1 to 7 move to 0 to 6 and the new byte lands at 7. With a unit of 8
    // nothing moves and the whole register is replaced. The unit must not be longer than the
    // register.
    std::copy(chain.begin() + static_cast<std::ptrdiff_t>(unit.size()), chain.end(), chain.begin());
    std::copy(unit.begin(), unit.end(), chain.end() - static_cast<std::ptrdiff_t>(unit.size()));
}

}  // namespace

Bytes referenceDes(DesSetting setting, std::span<const std::uint8_t, 8> key,
                   std::span<std::uint8_t, 8> chainBytes, bool encrypting,
                   std::span<const std::uint8_t> input) {
    const SystemDes des(key);
    Block chain{};
    std::copy(chainBytes.begin(), chainBytes.end(), chain.begin());
    Bytes output(input.size());
    // CFB and OFB advance by the feedback width, so 16 bits make a unit of 2 bytes; ECB and CBC
    // advance by whole blocks.
    const std::size_t unit = setting.mode == ModeCfb || setting.mode == ModeOfb
                                 ? static_cast<std::size_t>(setting.feedbackBits / BitsPerByte)
                                 : BlockBytes;
    for (std::size_t offset = 0; offset + unit <= input.size(); offset += unit) {
        const auto in = input.subspan(offset, unit);
        const auto out = std::span(output).subspan(offset, unit);
        switch (setting.mode) {
            case ModeEcb: {
                const Block done = encrypting ? des.encrypt(blockAt(input, offset))
                                              : des.decrypt(blockAt(input, offset));
                std::copy(done.begin(), done.end(), out.begin());
                break;
            }
            case ModeCbc: {
                const Block block = blockAt(input, offset);
                if (encrypting) {
                    Block mixed{};
                    for (std::size_t index = 0; index < BlockBytes; ++index) {
                        mixed[index] = static_cast<std::uint8_t>(block[index] ^ chain[index]);
                    }
                    // The ciphertext is both the output and the value mixed into the next block.
                    chain = des.encrypt(mixed);
                    std::copy(chain.begin(), chain.end(), out.begin());
                } else {
                    const Block plain = des.decrypt(block);
                    for (std::size_t index = 0; index < BlockBytes; ++index) {
                        out[index] = static_cast<std::uint8_t>(plain[index] ^ chain[index]);
                    }
                    // The next block needs this ciphertext, so it replaces the old chain only
                    // after the old one has been used above.
                    chain = block;
                }
                break;
            }
            case ModeCfb:
            case ModeOfb: {
                // The register is encrypted even when decrypting, since both directions XOR the
                // data with the same stream. Only the first unit bytes of it are used.
                const Block stream = des.encrypt(chain);
                for (std::size_t index = 0; index < unit; ++index) {
                    out[index] = static_cast<std::uint8_t>(in[index] ^ stream[index]);
                }
                if (setting.mode == ModeOfb) {
                    shiftIn(chain, std::span(stream).first(unit));
                } else {
                    // CFB feeds back ciphertext, which is the output when encrypting and the input
                    // when decrypting; OFB feeds back the stream and never sees the data.
                    shiftIn(chain, encrypting ? std::span<const std::uint8_t>(out) : in);
                }
                break;
            }
            default:
                throw std::invalid_argument("no such mode");
        }
    }
    if (setting.mode != ModeEcb) {
        std::copy(chain.begin(), chain.end(), chainBytes.begin());
    }
    return output;
}

std::array<std::uint8_t, 8> referenceBlock(std::span<const std::uint8_t, 8> key,
                                           std::array<std::uint8_t, 8> block, bool encrypting) {
    const SystemDes des(key);
    return encrypting ? des.encrypt(block) : des.decrypt(block);
}

}  // namespace morvane::test_support
