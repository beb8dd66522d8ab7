// The engine against OpenSSL's DES on the same 8 KiB buffers: <Case>/morvane runs
// transformBuffer (or buildKeySchedule), <Case>/openssl the matching low-level libcrypto call.
// bench/ratios.sh turns the results into morvane/openssl ratios.
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/des_block.hpp"
#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"

namespace {

constexpr std::size_t BufferBytes = 8192;
constexpr std::int16_t BenchSlot = 0;
constexpr morvane::Block Key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr morvane::Block Vector{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

std::vector<std::uint8_t> sampleBuffer() {
    std::vector<std::uint8_t> buffer(BufferBytes);
    for (std::size_t index = 0; index < buffer.size(); ++index) {
        buffer[index] = static_cast<std::uint8_t>(index * 131 + 7);
    }
    return buffer;
}

// One instance in the bench's slot, set up as the control would leave it.
class BenchInstance {
  public:
    BenchInstance(std::int16_t mode, std::int16_t blockBits, bool encrypting) {
        context_.slot = BenchSlot;
        context_.mode = mode;
        context_.blockBits = blockBits;
        context_.encrypting = encrypting ? 1 : 0;
        context_.bufferSize = static_cast<std::int16_t>(BufferBytes);
        context_.key = Key;
        morvane::buildKeySchedule(context_, Key);
        context_.iv = context_.chain = Vector;
        morvane::CipherSlots[BenchSlot] = &context_;
    }
    ~BenchInstance() { morvane::CipherSlots[BenchSlot] = nullptr; }
    BenchInstance(const BenchInstance&) = delete;
    BenchInstance& operator=(const BenchInstance&) = delete;

  private:
    morvane::CipherContext context_{};
};

void runMorvane(benchmark::State& state, std::int16_t mode, std::int16_t blockBits,
                bool encrypting) {
    BenchInstance instance(mode, blockBits, encrypting);
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        morvane::transformBuffer(BenchSlot, buffer.data(), buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferBytes));
}

struct OpensslKey {
    OpensslKey() {
        DES_cblock keyBlock;
        std::copy(Key.begin(), Key.end(), keyBlock);
        DES_set_key_unchecked(&keyBlock, &schedule);
        std::copy(Vector.begin(), Vector.end(), chain);
    }
    DES_key_schedule schedule;
    DES_cblock chain;
};

template <typename Transform>
void runOpenssl(benchmark::State& state, Transform transform) {
    OpensslKey key;
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        transform(buffer.data(), key);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferBytes));
}

constexpr long Length = static_cast<long>(BufferBytes);

void opensslEcb(std::uint8_t* buffer, OpensslKey& key) {
    for (std::size_t offset = 0; offset < BufferBytes; offset += 8) {
        auto* block = reinterpret_cast<DES_cblock*>(buffer + offset);
        DES_ecb_encrypt(block, block, &key.schedule, DES_ENCRYPT);
    }
}

void EcbMorvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeEcb, 0, true);
}
void EcbOpenssl(benchmark::State& state) {
    runOpenssl(state, opensslEcb);
}

void CbcEncryptMorvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeCbc, 0, true);
}
void CbcEncryptOpenssl(benchmark::State& state) {
    runOpenssl(state, [](std::uint8_t* buffer, OpensslKey& key) {
        DES_ncbc_encrypt(buffer, buffer, Length, &key.schedule, &key.chain, DES_ENCRYPT);
    });
}

void CbcDecryptMorvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeCbc, 0, false);
}
void CbcDecryptOpenssl(benchmark::State& state) {
    runOpenssl(state, [](std::uint8_t* buffer, OpensslKey& key) {
        DES_ncbc_encrypt(buffer, buffer, Length, &key.schedule, &key.chain, DES_DECRYPT);
    });
}

void Cfb8Morvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeCfb, 8, true);
}
void Cfb8Openssl(benchmark::State& state) {
    runOpenssl(state, [](std::uint8_t* buffer, OpensslKey& key) {
        DES_cfb_encrypt(buffer, buffer, 8, Length, &key.schedule, &key.chain, DES_ENCRYPT);
    });
}

void Ofb8Morvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeOfb, 8, true);
}
void Ofb8Openssl(benchmark::State& state) {
    runOpenssl(state, [](std::uint8_t* buffer, OpensslKey& key) {
        DES_ofb_encrypt(buffer, buffer, 8, Length, &key.schedule, &key.chain);  // in units
    });
}

void Cfb64Morvane(benchmark::State& state) {
    runMorvane(state, morvane::ModeCfb, 64, true);
}
void Cfb64Openssl(benchmark::State& state) {
    runOpenssl(state, [](std::uint8_t* buffer, OpensslKey& key) {
        DES_cfb_encrypt(buffer, buffer, 64, Length, &key.schedule, &key.chain, DES_ENCRYPT);
    });
}

// One key load; "bytes" are the 8 key bytes.
void KeyScheduleMorvane(benchmark::State& state) {
    morvane::CipherContext context{};
    morvane::Block key = Key;
    for (auto _ : state) {
        morvane::buildKeySchedule(context, key);
        benchmark::DoNotOptimize(context.schedule);
        ++key[7];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 8));
}
void KeyScheduleOpenssl(benchmark::State& state) {
    DES_key_schedule schedule;
    DES_cblock key;
    std::copy(Key.begin(), Key.end(), key);
    for (auto _ : state) {
        DES_set_key_unchecked(&key, &schedule);
        benchmark::DoNotOptimize(schedule);
        ++key[7];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 8));
}

BENCHMARK(EcbMorvane)->Name("ECB/morvane");
BENCHMARK(EcbOpenssl)->Name("ECB/openssl");
BENCHMARK(CbcEncryptMorvane)->Name("CBCEncrypt/morvane");
BENCHMARK(CbcEncryptOpenssl)->Name("CBCEncrypt/openssl");
BENCHMARK(CbcDecryptMorvane)->Name("CBCDecrypt/morvane");
BENCHMARK(CbcDecryptOpenssl)->Name("CBCDecrypt/openssl");
BENCHMARK(Cfb8Morvane)->Name("CFB8/morvane");
BENCHMARK(Cfb8Openssl)->Name("CFB8/openssl");
BENCHMARK(Ofb8Morvane)->Name("OFB8/morvane");
BENCHMARK(Ofb8Openssl)->Name("OFB8/openssl");
BENCHMARK(Cfb64Morvane)->Name("CFB64/morvane");
BENCHMARK(Cfb64Openssl)->Name("CFB64/openssl");
BENCHMARK(KeyScheduleMorvane)->Name("KeySchedule/morvane");
BENCHMARK(KeyScheduleOpenssl)->Name("KeySchedule/openssl");

}  // namespace

BENCHMARK_MAIN();
