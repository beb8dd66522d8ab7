// libmorvane against OpenSSL on many short records, each its own CBC chain from its own vector
// (a database column of separately encrypted fields): 1,000,000 records of 16 or 64 bytes.
//   Records<N><Direction>/morvane        mv_records_transform over all the records at once
//   Records<N><Direction>/openssl        DES_ncbc_encrypt per record, its vector copied in
//   Records<N><Direction>PerCall/morvane mv_records_transform per record, one record each
//   Records<N><Direction>PerCall/openssl EVP with one cipher context, re-initialised per record
// bench/ratios.sh turns the results into morvane/openssl ratios
// (MORVANE_BENCH_PROGRAM=build/default/bench/records_bench).
// StreamsECB/threads:N pushes 64 MiB through one ECB stream on each of N threads; the ratio of
// the bytes per second at 8 threads and at 1 is the speed-up.
#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvane/cipher.h"

namespace {

constexpr std::size_t RecordCount = 1000000;
// The same key twice, as the hex text morvane takes and as the bytes OpenSSL takes; change both
// together, or the two sides no longer work under one key.
constexpr char KeyText[] = "3b3898371520f75e";
constexpr std::array<unsigned char, 8> KeyBytes{0x3b, 0x38, 0x98, 0x37, 0x15, 0x20, 0xf7, 0x5e};

// Results go to out, so a repeated pass reads the same data. The records hold bare pointers into
// the three vectors beside them: resizing one could leave them dangling, and a copied Column would
// still point into the original. With 64-byte records the three take 64 + 64 + 8 million bytes.
struct Column {
    std::size_t recordBytes;
    std::vector<std::uint8_t> data;     // the records end to end
    std::vector<std::uint8_t> out;      // room for their results
    std::vector<std::uint8_t> vectors;  // 8 bytes per record
    std::vector<mv_record> records;

    explicit Column(std::size_t bytes)
        : recordBytes(bytes),
          data(bytes * RecordCount),
          out(bytes * RecordCount),
          vectors(8 * RecordCount),
          records(RecordCount) {
        for (std::size_t index = 0; index < data.size(); ++index) {
            // The cast keeps the low byte: index 2 gives 269, stored as 13.
            data[index] = static_cast<std::uint8_t>(index * 131 + 7);
        }
        for (std::size_t index = 0; index < vectors.size(); ++index) {
            // Record 1's vector starts at index 8, where 297 is stored as 41; record 0's starts
            // with 1. The bytes repeat after 256, so after 32 records.
            vectors[index] = static_cast<std::uint8_t>(index * 37 + 1);
        }
        for (std::size_t index = 0; index < RecordCount; ++index) {
            // With 16-byte records, record 3 reads at data + 48, writes at out + 48 and takes its
            // vector at vectors + 24.
            records[index] = {data.data() + index * bytes,
                              bytes,
                              out.data() + index * bytes,
                              bytes,
                              vectors.data() + 8 * index,
                              nullptr,
                              0,
                              0};
        }
    }
};

int directionOf(bool encrypt) {
    return encrypt ? MV_ENCRYPT : MV_DECRYPT;
}

void finish(benchmark::State& state, std::size_t bytes) {
    // Counts the record bytes and not the vectors: 16-byte records give 16,000,000 bytes and
    // 1,000,000 items an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * RecordCount));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RecordCount));
}

void batchMorvane(benchmark::State& state, std::size_t bytes, bool encrypt) {
    Column column(bytes);
    for (auto _ : state) {
        const int code =
            mv_records_transform(directionOf(encrypt), MV_MODE_CBC, 64, MV_PADDING_NONE, 0, KeyText,
                                 nullptr, column.records.data(), column.records.size());
        if (code != MV_OK) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(mv_error_name(code));
            break;
        }
        benchmark::DoNotOptimize(column.out.data());
    }
    finish(state, bytes);
}

void perCallMorvane(benchmark::State& state, std::size_t bytes, bool encrypt) {
    Column column(bytes);
    for (auto _ : state) {
        for (mv_record& record : column.records) {
            // The key text goes in with each record, so whatever a call does with it is paid a
            // million times an iteration.
            mv_records_transform(directionOf(encrypt), MV_MODE_CBC, 64, MV_PADDING_NONE, 0, KeyText,
                                 nullptr, &record, 1);
        }
        benchmark::DoNotOptimize(column.out.data());
    }
    finish(state, bytes);
}

void perRecordOpenssl(benchmark::State& state, std::size_t bytes, bool encrypt) {
    Column column(bytes);
    DES_cblock key;
    std::memcpy(key, KeyBytes.data(), 8);
    DES_key_schedule schedule;
    // Done once, outside the timed loop; the unchecked form tests neither parity nor weak keys.
    DES_set_key_unchecked(&key, &schedule);
    for (auto _ : state) {
        for (std::size_t index = 0; index < RecordCount; ++index) {
            DES_cblock chain;
            // DES_ncbc_encrypt writes the last cipher block back into the vector it is given;
            // without the copy the next iteration would start from changed vectors.
            std::memcpy(chain, column.vectors.data() + 8 * index, 8);
            DES_ncbc_encrypt(column.data.data() + index * bytes, column.out.data() + index * bytes,
                             static_cast<long>(bytes), &schedule, &chain,
                             encrypt ? DES_ENCRYPT : DES_DECRYPT);
        }
        benchmark::DoNotOptimize(column.out.data());
    }
    finish(state, bytes);
}

void perRecordEvp(benchmark::State& state, std::size_t bytes, bool encrypt) {
    // Static, so loaded once however often the benchmark runs. DES-CBC comes from the legacy
    // provider, and loading a provider by name stops OpenSSL from loading the default one by
    // itself, hence the second call.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    if (legacy == nullptr || standard == nullptr || cipher == nullptr) {
        state.SkipWithError("OpenSSL has no DES-CBC here (its legacy provider)");
        return;
    }
    Column column(bytes);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, cipher, nullptr, KeyBytes.data(), nullptr, encrypt ? 1 : 0);
    // With padding on, decryption would hold back the last block for a final call, giving 8 of 16
    // bytes. With it off, whole blocks come straight out of the update.
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        for (std::size_t index = 0; index < RecordCount; ++index) {
            int written = 0;
            // Null cipher and key keep those already set, and -1 keeps the direction, so a record
            // pays for a new vector but not for a new key schedule.
            EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, column.vectors.data() + 8 * index,
                              -1);
            EVP_CipherUpdate(context, column.out.data() + index * bytes, &written,
                             column.data.data() + index * bytes, static_cast<int>(bytes));
        }
        benchmark::DoNotOptimize(column.out.data());
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    finish(state, bytes);
}

// The total must stay a multiple of the piece, or the loop in streamsEcb would push more than is
// counted; here it makes 64 pieces of 1,048,576 bytes.
constexpr std::size_t StreamBytes = std::size_t{64} << 20;
constexpr std::size_t PieceBytes = std::size_t{1} << 20;

// One stream of its own on each thread, 64 MiB through it in 1 MiB pieces.
void streamsEcb(benchmark::State& state) {
    // Serves as both input and output, so the stream's extra room lies behind the 1 MiB of input.
    std::vector<std::uint8_t> piece(PieceBytes + MV_STREAM_ROOM(0, 0));
    for (std::size_t index = 0; index < PieceBytes; ++index) {
        piece[index] = static_cast<std::uint8_t>(index * 131 + 7);
    }
    for (auto _ : state) {
        mv_stream* stream = nullptr;
        mv_stream_open(&stream, MV_ENCRYPT, MV_MODE_ECB, 64, MV_PADDING_NONE, 0, 0, KeyText,
                       nullptr);
        for (std::size_t done = 0; done < StreamBytes; done += PieceBytes) {
            std::size_t written = 0;
            // Works in place: an update's input is what the one before it left in the piece.
            mv_stream_update(stream, piece.data(), piece.size(), &written, piece.data(),
                             PieceBytes);
        }
        std::size_t written = 0;
        mv_stream_final(stream, piece.data(), piece.size(), &written);
        mv_stream_close(stream);
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * StreamBytes));
}

// Initialised before main runs, so that the benchmarks are registered by then; the value only
// gives the lambda a reason to be called.
const bool Registered = [] {
    for (const std::size_t bytes : {std::size_t{16}, std::size_t{64}}) {
        for (const bool encrypt : {false, true}) {
            const std::string name =
                "Records" + std::to_string(bytes) + (encrypt ? "CBCEncrypt" : "CBCDecrypt");
            benchmark::RegisterBenchmark((name + "/morvane").c_str(), batchMorvane, bytes, encrypt)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/openssl").c_str(), perRecordOpenssl, bytes,
                                         encrypt)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "PerCall/morvane").c_str(), perCallMorvane, bytes,
                                         encrypt)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "PerCall/openssl").c_str(), perRecordEvp, bytes,
                                         encrypt)
                ->Unit(benchmark::kMillisecond);
        }
    }
    // UseRealTime bases the rates on wall-clock time, in which threads running side by side show
    // as a speed-up.
    benchmark::RegisterBenchmark("StreamsECB", streamsEcb)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
