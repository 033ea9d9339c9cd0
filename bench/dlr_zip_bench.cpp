// Reading the entries of a 64 MiB texture pack through the zip file system against the bare
// operation on the same bytes of the same mapping: memcpy for stored entries, raw zlib inflate
// for deflated ones and ZSTD_decompress for zstd ones. Each iteration runs the bare pass and the
// file-system pass in turn (the order alternating), so both see the same machine load; the
// "ratio" counter is bare time / file-system time (1.0: no cost over the bare operation; the
// target is at least 0.9).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "dlr/services/file_system_zip.h"
#include "platform/file_mapping.h"
#include "bench_support.h"

namespace {

// One entry is 1 MiB, which textureData fills as 512 x 512 pixels of four bytes. With 64 entries
// the pack stays far below 4 GiB, so every size and offset fits the 32-bit fields of the plain zip
// records.
constexpr size_t EntrySize = 1 << 20;
constexpr size_t EntryCount = 64;

// The values are the zip method numbers: Pack writes them unchanged into the records, and into the
// file name so that packs of different methods do not collide.
enum Method { Stored = 0, Deflate = 8, Zstd = 93 };

// Texture-like data: smooth gradients with noise, so that both compressors have work to do.
std::vector<uint8_t> textureData(uint32_t seed) {
    std::vector<uint8_t> data(EntrySize);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < EntrySize; i += 4) {
        const uint32_t x = (i / 4) % 512, y = (i / 4) / 512;
        // The sum wraps modulo 256 near the right edge: x = 511 gives 255 plus noise of up to 7,
        // so values there may restart from 0.
        data[i] = uint8_t(x / 2 + (rng() & 7));
        data[i + 1] = uint8_t(y / 4 + (rng() & 3));
        data[i + 2] = uint8_t((x ^ y) & 0xF0);
        data[i + 3] = 0xFF;
    }
    return data;
}

// Returns the bytes exactly as they lie in the pack. Both compressors write into a buffer of their
// worst-case size, which is then cut to the length produced.
std::vector<uint8_t> compress(Method method, const std::vector<uint8_t> &data) {
    if (method == Stored) {
        return data;
    }
    if (method == Zstd) {
        std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
        return out;
    }
    z_stream s{};
    // Negative window bits select raw deflate, without zlib header or checksum, which is what a
    // zip entry holds; bareInflate has to pass the same sign.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the parameters set by deflateInit2, so it comes after it. A buffer
    // of that size lets the single Z_FINISH call below complete the stream.
    std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())));
    s.next_in = const_cast<Bytef *>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Zip fields are little-endian, so the low byte goes first: 0x4B50 becomes 50 4B. put32 builds on
// this with the low half first.
void put16(std::string &out, uint16_t v) {
    out.push_back(char(v));
    out.push_back(char(v >> 8));
}
void put32(std::string &out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

// A pack of EntryCount entries, written with the published record layout.
struct Pack {
    std::filesystem::path path;
    std::vector<std::string> names;
    std::vector<uint64_t> dataOffsets, compressedSizes;

    Pack(Method method) {
        path = std::filesystem::temp_directory_path() /
               ("dlr_zip_bench_" + std::to_string(getpid()) + "_" + std::to_string(method) + ".dlz");
        std::string file, directory;
        for (size_t i = 0; i < EntryCount; i++) {
            const std::vector<uint8_t> data = textureData(uint32_t(i));
            const std::vector<uint8_t> packed = compress(method, data);
            const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
            const std::string name = "textures/" + std::to_string(i) + ".rgba";
            // Taken before the loop appends this entry's local header, since the central record
            // must point at the start of that header.
            const uint32_t local = uint32_t(file.size());
            // The local header and the central directory record share most fields in the same
            // order, so one pass writes both and the central-only fields are added under the flag.
            // The directory grows in its own string because it must follow all entry data.
            for (std::string *record : {&file, &directory}) {
                const bool central = record == &directory;
                put32(*record, central ? 0x02014B50 : 0x04034B50);
                if (central) put16(*record, 63);
                put16(*record, 63);
                put16(*record, 0);
                put16(*record, uint16_t(method));
                put32(*record, 0);
                put32(*record, crc);
                put32(*record, uint32_t(packed.size()));
                put32(*record, uint32_t(data.size()));
                put16(*record, uint16_t(name.size()));
                put16(*record, 0);
                if (central) {
                    put16(*record, 0);
                    put16(*record, 0);
                    put16(*record, 0);
                    put32(*record, 0);
                    put32(*record, local);
                }
                *record += name;
            }
            names.push_back(name);
            // The local header and name are already appended, so this is the first payload byte.
            // For entry 0 it is 45: a 30-byte header plus the 15 characters of textures/0.rgba.
            dataOffsets.push_back(file.size());
            compressedSizes.push_back(packed.size());
            file.append(reinterpret_cast<const char *>(packed.data()), packed.size());
        }
        // Must be read before the directory is appended, as the end record stores where the
        // directory begins.
        const uint32_t directoryOffset = uint32_t(file.size());
        file += directory;
        put32(file, 0x06054B50);
        put16(file, 0);
        put16(file, 0);
        put16(file, uint16_t(EntryCount));
        put16(file, uint16_t(EntryCount));
        put32(file, uint32_t(directory.size()));
        put32(file, directoryOffset);
        put16(file, 0);
        // The temporary stream is flushed and closed at the end of this statement, so the pack can
        // be opened as soon as the constructor returns.
        std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    }
    ~Pack() { std::filesystem::remove(path); }
};

// Succeeds only if the stream ends within EntrySize bytes of output; the destination must have
// room for that many.
bool bareInflate(const uint8_t *source, size_t size, uint8_t *destination) {
    z_stream s{};
    inflateInit2(&s, -MAX_WBITS);
    s.next_in = const_cast<Bytef *>(source);
    s.avail_in = uInt(size);
    s.next_out = destination;
    s.avail_out = uInt(EntrySize);
    const int result = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    return result == Z_STREAM_END;
}

void compare(benchmark::State &state, Method method) {
    // Declared first so that it is destroyed last: the file is removed after the mapping and the
    // file system are gone.
    const Pack pack(method);
    auto fileSystem = DLR::FileSystemZip::create(pack.path, "");
    platform::ReadOnlyFileMapping mapping;
    if (!fileSystem || !mapping.open(pack.path)) {
        state.SkipWithError("the pack did not open");
        return;
    }
    std::vector<uint8_t> buffer(EntrySize);
    // Decodes each entry straight from the mapping at the recorded offset into one reused buffer,
    // with no name lookup or checksum of its own. It stops at the first entry that fails.
    auto bare = [&] {
        for (size_t i = 0; i < EntryCount; i++) {
            const uint8_t *source = mapping.data() + pack.dataOffsets[i];
            bool ok = true;
            switch (method) {
            case Stored:
                std::memcpy(buffer.data(), source, EntrySize);
                break;
            case Deflate:
                ok = bareInflate(source, pack.compressedSizes[i], buffer.data());
                break;
            case Zstd:
                ok = ZSTD_decompress(buffer.data(), EntrySize, source, pack.compressedSizes[i]) == EntrySize;
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
            if (!ok) return false;
        }
        return true;
    };
    // The same entries in the same order and into the same buffer as the bare pass, but found by
    // name through the file system.
    auto load = [&] {
        for (size_t i = 0; i < EntryCount; i++) {
            if (!fileSystem->load(pack.names[i], buffer.data(), buffer.size())) return false;
            benchmark::DoNotOptimize(buffer.data());
        }
        return true;
    };
    if (!bare() || !load()) {  // also brings the whole file into memory
        state.SkipWithError("an entry did not read back");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double bareSeconds = 0, loadSeconds = 0;
    bool loadFirst = false;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; pass++) {
            // With loadFirst false, pass 0 is bare and pass 1 is load; with it true, they swap.
            // Each iteration therefore runs both exactly once.
            const bool isLoad = (pass == 0) == loadFirst;
            const auto start = Clock::now();
            // The results are dropped here because the untimed run before the loop has already
            // checked that both passes succeed on this pack.
            isLoad ? load() : bare();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (isLoad ? loadSeconds : bareSeconds) += seconds;
            // Only the file-system pass counts as the iteration's time, so the reported time, the
            // minimum run time and the bytes per second all describe that pass alone.
            if (isLoad) state.SetIterationTime(seconds);
        }
        loadFirst = !loadFirst;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(EntrySize * EntryCount));
    // Both sums cover the same number of passes, so their quotient compares equal work: 18 ms bare
    // against 20 ms loaded gives 0.9, just on target.
    state.counters["ratio"] = bareSeconds / loadSeconds;
    bench::Targets().atLeast("ratio", bareSeconds / loadSeconds, 0.9).report(state);
}

void BM_StoredVsMemcpy(benchmark::State &state) { compare(state, Stored); }
void BM_DeflateVsInflate(benchmark::State &state) { compare(state, Deflate); }
void BM_ZstdVsZstdDecompress(benchmark::State &state) { compare(state, Zstd); }

BENCHMARK(BM_StoredVsMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(1.0));
BENCHMARK(BM_DeflateVsInflate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(2.0));
BENCHMARK(BM_ZstdVsZstdDecompress)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(2.0));

} // namespace

BENCHMARK_MAIN();
