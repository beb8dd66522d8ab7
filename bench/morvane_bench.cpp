// The engine against OpenSSL's DES on the same 8 KiB buffers: <Case>/morvane runs
// transformBuffer on the machine's best path, <Case>/openssl the matching low-level libcrypto
// call, and <Case>TableRound/morvane, <Case>Portable/morvane, <Case>Avx2/morvane and
// <Case>Avx512/morvane the engine held to one path (the table round alone, the portable
// bitsliced batches that a processor without AVX2 runs, the AVX2 and AVX-512 batches; those
// the processor lacks are left out).
// KeySchedule times setting a key on each side; RekeyECB a new key followed by an 8 KiB ECB
// transform, so that key work a transform does on its first call is charged too; ResetRecord
// an 8-byte CBC record decrypted from the vector again each time.
// bench/ratios.sh turns the results into morvane/openssl ratios.
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/des_block.hpp"
#include "engine/modes.hpp"
#include "engine/vector_unit.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/context_settings.hpp"

namespace {

constexpr std::size_t BufferBytes = 8192;
constexpr morvane::Block Key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr morvane::Block Vector{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
constexpr long Length = static_cast<long>(BufferBytes);

std::vector<std::uint8_t> sampleBuffer() {
    std::vector<std::uint8_t> buffer(BufferBytes);
    for (std::size_t index = 0; index < buffer.size(); ++index) {
        buffer[index] = static_cast<std::uint8_t>(index * 131 + 7);
    }
    return buffer;
}

struct ModeCase {
    const char* name;
    std::int16_t mode;
    std::int16_t blockBits;
    bool encrypting;
};

void runMorvane(benchmark::State& state, ModeCase test, morvane::VectorLevel level) {
    morvane::CipherContext context{};
    context.mode = test.mode;
    context.blockBits = test.blockBits;
    context.encrypting = test.encrypting ? 1 : 0;
    context.bufferSize = static_cast<std::int16_t>(BufferBytes);
    context.key = Key;
    morvane::buildKeySchedule(context, Key);
    context.iv = context.chain = Vector;
    morvane::allowVectorUnit(level);
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        morvane::transformBuffer(context, buffer.data(), buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    morvane::allowVectorUnit(morvane::VectorLevel::Avx512);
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

// OpenSSL's call for each mode over the whole buffer in place.
void opensslTransform(const ModeCase& test, std::uint8_t* buffer, OpensslKey& key) {
    const int direction = test.encrypting ? DES_ENCRYPT : DES_DECRYPT;
    switch (test.mode) {
        case morvane::ModeEcb:
            for (std::size_t offset = 0; offset < BufferBytes; offset += 8) {
                auto* block = reinterpret_cast<DES_cblock*>(buffer + offset);
                DES_ecb_encrypt(block, block, &key.schedule, direction);
            }
            break;
        case morvane::ModeCbc:
            DES_ncbc_encrypt(buffer, buffer, Length, &key.schedule, &key.chain, direction);
            break;
        case morvane::ModeCfb:  // length in bytes
            DES_cfb_encrypt(buffer, buffer, test.blockBits, Length, &key.schedule, &key.chain,
                            direction);
            break;
        default:  // OFB: length in units
            DES_ofb_encrypt(buffer, buffer, test.blockBits, Length / (test.blockBits / 8),
                            &key.schedule, &key.chain);
            break;
    }
}

void runOpenssl(benchmark::State& state, ModeCase test) {
    OpensslKey key;
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        opensslTransform(test, buffer.data(), key);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferBytes));
}

constexpr std::array<ModeCase, 9> ModeCases{{
    {"ECB", morvane::ModeEcb, 0, true},
    {"CBCEncrypt", morvane::ModeCbc, 0, true},
    {"CBCDecrypt", morvane::ModeCbc, 0, false},
    {"CFB8Encrypt", morvane::ModeCfb, 8, true},
    {"CFB8Decrypt", morvane::ModeCfb, 8, false},
    {"CFB64Encrypt", morvane::ModeCfb, 64, true},
    {"CFB64Decrypt", morvane::ModeCfb, 64, false},
    {"OFB8", morvane::ModeOfb, 8, true},
    {"OFB64", morvane::ModeOfb, 64, true},
}};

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

// A new key, then one 8 KiB ECB encryption with it; "bytes" are the buffer's.
void RekeyEcbMorvane(benchmark::State& state) {
    morvane::CipherContext context{};
    context.mode = morvane::ModeEcb;
    context.encrypting = 1;
    context.bufferSize = static_cast<std::int16_t>(BufferBytes);
    morvane::Block key = Key;
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        morvane::buildKeySchedule(context, key);
        morvane::transformBuffer(context, buffer.data(), buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        ++key[7];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferBytes));
}
void RekeyEcbOpenssl(benchmark::State& state) {
    DES_key_schedule schedule;
    DES_cblock key;
    std::copy(Key.begin(), Key.end(), key);
    std::vector<std::uint8_t> buffer = sampleBuffer();
    for (auto _ : state) {
        DES_set_key_unchecked(&key, &schedule);
        for (std::size_t offset = 0; offset < BufferBytes; offset += 8) {
            auto* block = reinterpret_cast<DES_cblock*>(buffer.data() + offset);
            DES_ecb_encrypt(block, block, &schedule, DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        ++key[7];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferBytes));
}

// A record at a time, each from the vector again: MVRESET, then one 8-byte CBC decryption on an
// instance as a program holds it; OpenSSL's DES_ncbc_encrypt from a fresh copy of the vector.
void ResetRecordMorvane(benchmark::State& state) {
    const std::int16_t handle = morvane::allocateContext(1);
    morvane::setMode(handle, morvane::ModeCbc);
    morvane::setBufferSize(handle, 8);
    morvane::setInitVector(handle, Vector.data());
    morvane::loadKey(handle, Key.data(), 0);
    morvane::CipherContext& context = *morvane::contextOf(handle);
    context.encrypting = 0;
    std::vector<std::uint8_t> record = sampleBuffer();
    record.resize(8);
    for (auto _ : state) {
        morvane::resetContext(handle);
        morvane::transformBuffer(context, record.data(), record.data());
        benchmark::DoNotOptimize(record.data());
        benchmark::ClobberMemory();
    }
    morvane::releaseContext(handle);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 8));
}
void ResetRecordOpenssl(benchmark::State& state) {
    OpensslKey key;
    std::vector<std::uint8_t> record = sampleBuffer();
    record.resize(8);
    for (auto _ : state) {
        DES_cblock chain;
        std::copy(Vector.begin(), Vector.end(), chain);
        DES_ncbc_encrypt(record.data(), record.data(), 8, &key.schedule, &chain, DES_DECRYPT);
        benchmark::DoNotOptimize(record.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 8));
}

// The path a case is held to, as the case names it: the portable level a processor without AVX2
// runs is the bitsliced one, so it is "Portable", and the table round alone is named as such.
std::string pathName(morvane::VectorLevel level) {
    switch (level) {
        case morvane::VectorLevel::Portable:
            return "TableRound";
        case morvane::VectorLevel::PortableSliced:
            return "Portable";
        default:
            return morvane::vectorLevelName(level);
    }
}

const bool Registered = [] {
    using morvane::VectorLevel;
    const VectorLevel best = morvane::vectorLevelPresent();
    for (const ModeCase& test : ModeCases) {
        const std::string name = test.name;
        benchmark::RegisterBenchmark((name + "/morvane").c_str(), runMorvane, test, best);
        benchmark::RegisterBenchmark((name + "/openssl").c_str(), runOpenssl, test);
        for (VectorLevel level : {VectorLevel::Portable, VectorLevel::PortableSliced,
                                  VectorLevel::Avx2, VectorLevel::Avx512}) {
            if (level <= best) {
                benchmark::RegisterBenchmark((name + pathName(level) + "/morvane").c_str(),
                                             runMorvane, test, level);
            }
        }
    }
    benchmark::RegisterBenchmark("KeySchedule/morvane", KeyScheduleMorvane);
    benchmark::RegisterBenchmark("KeySchedule/openssl", KeyScheduleOpenssl);
    benchmark::RegisterBenchmark("RekeyECB/morvane", RekeyEcbMorvane);
    benchmark::RegisterBenchmark("RekeyECB/openssl", RekeyEcbOpenssl);
    benchmark::RegisterBenchmark("ResetRecord/morvane", ResetRecordMorvane);
    benchmark::RegisterBenchmark("ResetRecord/openssl", ResetRecordOpenssl);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
