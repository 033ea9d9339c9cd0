#include "dlr/textures/tmem_hasher.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace DLR {
namespace {

// Gathered bytes before the stream moves to the XXH3 state: room for the texels of both RGBA32
// passes, or the texels and a whole palette, with the parameter tail, so that most tiles end in
// one one-shot XXH3 call over the gathered bytes.
constexpr uint32_t GatherSize = 8192 + 64;
// Rows are copied in whole words, which may write up to this many bytes past the gathered end.
constexpr uint32_t GatherSlack = 16;
// Feeds at least this long go to the XXH3 state as they lie instead of being copied.
constexpr uint32_t DirectFeed = 1024;

// The palette entries that the texels use, 64 to a word.
struct PaletteSet {
    uint64_t words[4] = {0, 0, 0, 0};
};

// The palette entries a 4-bit byte uses: both nibbles.
constexpr std::array<uint16_t, 256> NibbleBits = [] {
    std::array<uint16_t, 256> bits{};
    for (uint32_t b = 0; b < 256; b++) {
        bits[b] = uint16_t((1u << (b & 15)) | (1u << (b >> 4)));
    }
    return bits;
}();

// The palette entries of a 4-bit tile that the bytes use, added to `used`. Once all 16 entries
// are marked, no byte can change the set; random bytes use all 16 after about 27 bytes, so the
// test comes every 16.
uint32_t markNibbleBytes(const uint8_t *data, uint32_t length, uint32_t used) {
    uint32_t i = 0;
    while (i < length && used != 0xFFFF) {
        const uint32_t stop = std::min(length, i + 16);
        uint32_t a = 0, b = 0, c = 0, d = 0;
        for (; i + 4 <= stop; i += 4) {
            a |= NibbleBits[data[i]];
            b |= NibbleBits[data[i + 1]];
            c |= NibbleBits[data[i + 2]];
            d |= NibbleBits[data[i + 3]];
        }
        for (; i < stop; i++) {
            a |= NibbleBits[data[i]];
        }
        used |= (a | b) | (c | d);
    }
    return used;
}

// A short copy of any length in 16-byte pieces: an inlined copy of variable length would be a
// string move, whose start-up costs more than the copy of a palette or a few rows (so GCC must
// not turn the loop back into one).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
inline void copyBytes(uint8_t *out, const uint8_t *from, uint32_t length) {
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    }
#endif
    for (; i + 8 <= length; i += 8) {
        std::memcpy(out + i, from + i, 8);
    }
    for (; i < length; i++) {
        out[i] = from[i];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DLR_TMEM_WORD_ROW_KERNEL 1

// XXH3-64 (seed 0, default secret) of a stream longer than 240 bytes made of whole words (rows,
// contiguous texels, palette entries) and the parameter tail, read where they lie: each 64-byte
// stripe is loaded straight into the accumulators' lanes, a row or a word at a time, so nothing
// is copied into a buffer (a copy read back in wider loads than it was written costs a stall
// per stripe).
constexpr uint64_t Prime32_1 = 0x9E3779B1u;
constexpr uint64_t Prime32_2 = 0x85EBCA77u;
constexpr uint64_t Prime32_3 = 0xC2B2AE3Du;
constexpr uint64_t Prime64_1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t Prime64_2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t Prime64_3 = 0x165667B19E3779F9ull;
constexpr uint64_t Prime64_4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t Prime64_5 = 0x27D4EB2F165667C5ull;
constexpr uint32_t SecretSize = 192;
constexpr uint32_t StripeSize = 64;
constexpr uint32_t StripesPerBlock = (SecretSize - StripeSize) / 8;
constexpr uint32_t LastStripeSecret = SecretSize - StripeSize - 7;
constexpr uint32_t MergeSecret = 11;
// Streams up to this long take XXH3's short paths, which the kernel does not cover.
constexpr uint32_t LongStreamMin = 241;

// XXH3's default secret, as the library derives it from seed 0.
const uint8_t *defaultSecret() {
    static const std::array<uint8_t, SecretSize> secret = [] {
        std::array<uint8_t, SecretSize> s{};
        XXH3_generateSecret_fromSeed(s.data(), 0);
        return s;
    }();
    return secret.data();
}

bool hasAVX2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// The kernel, built for AVX2 and run only where the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

uint64_t fold64(uint64_t a, uint64_t b) {
    const unsigned __int128 product = (unsigned __int128)a * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

// One stripe, its eight words in two vectors, into the accumulators.
inline void accumulateStripe(__m256i &acc0, __m256i &acc1, __m256i data0, __m256i data1, const uint8_t *secret) {
    const auto lane = [](__m256i &acc, __m256i data, const uint8_t *key) {
        const __m256i mixed = _mm256_xor_si256(data, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key)));
        const __m256i product = _mm256_mul_epu32(mixed, _mm256_shuffle_epi32(mixed, _MM_SHUFFLE(0, 3, 0, 1)));
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2)), product));
    };
    lane(acc0, data0, secret);
    lane(acc1, data1, secret + 32);
}

// The accumulators' scramble at the end of each block of stripes.
inline void scramble(__m256i &acc, const uint8_t *key) {
    const __m256i prime = _mm256_set1_epi64x(int64_t(Prime32_1));
    __m256i a = _mm256_xor_si256(acc, _mm256_srli_epi64(acc, 47));
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key)));
    const __m256i low = _mm256_mul_epu32(a, prime);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), prime);
    acc = _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

// Four rows as four lanes.
inline __m256i fourRows(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3) {
    const auto pair = [](const uint8_t *a, const uint8_t *b) {
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a))),
                         reinterpret_cast<const double *>(b)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(r0, r1)), pair(r2, r3), 1);
}

// The digest of the accumulators of a stream of `length` bytes.
uint64_t mergeAccumulators(__m256i acc0, __m256i acc1, uint64_t length, const uint8_t *secret) {
    alignas(32) uint64_t acc[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(acc), acc0);
    _mm256_store_si256(reinterpret_cast<__m256i *>(acc + 4), acc1);
    uint64_t result = length * Prime64_1;
    for (uint32_t i = 0; i < 4; i++) {
        uint64_t k0, k1;
        std::memcpy(&k0, secret + MergeSecret + 16 * i, 8);
        std::memcpy(&k1, secret + MergeSecret + 16 * i + 8, 8);
        result += fold64(acc[2 * i] ^ k0, acc[2 * i + 1] ^ k1);
    }
    result ^= result >> 37;
    result *= 0x165667919E3779F9ull;
    return result ^ (result >> 32);
}

// The palette entries of a 4-bit tile that its one-word rows use (row i at region + ((start +
// i * stride) AND mask)), four rows at a time, up to the first four after which all 16 are
// used: each nibble picks its entry's bit from a byte table, entries 0 to 7 in one vector and
// 8 to 15 in another.
uint32_t markNibbleRows(const uint8_t *region, uint32_t start, uint32_t stride, uint32_t mask, uint32_t rows) {
    const __m256i lowEntries = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8,
                                                16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i highEntries = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i nibble = _mm256_set1_epi8(15);
    const auto row = [&](uint32_t i) { return region + ((start + i * stride) & mask); };
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    uint32_t used = 0;
    uint32_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        const __m256i v = fourRows(row(i), row(i + 1), row(i + 2), row(i + 3));
        const __m256i a = _mm256_and_si256(v, nibble), b = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        low = _mm256_or_si256(low, _mm256_or_si256(_mm256_shuffle_epi8(lowEntries, a),
                                                   _mm256_shuffle_epi8(lowEntries, b)));
        high = _mm256_or_si256(high, _mm256_or_si256(_mm256_shuffle_epi8(highEntries, a),
                                                     _mm256_shuffle_epi8(highEntries, b)));
        // Entries 0 to 7 in the low byte of each 16-bit lane, 8 to 15 in the high byte, folded.
        __m256i both = _mm256_or_si256(_mm256_unpacklo_epi8(low, high), _mm256_unpackhi_epi8(low, high));
        __m128i fold = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        fold = _mm_or_si128(fold, _mm_shuffle_epi32(fold, _MM_SHUFFLE(1, 0, 3, 2)));
        fold = _mm_or_si128(fold, _mm_shuffle_epi32(fold, _MM_SHUFFLE(2, 3, 0, 1)));
        fold = _mm_or_si128(fold, _mm_srli_epi32(fold, 16));
        used = uint32_t(_mm_cvtsi128_si32(fold)) & 0xFFFF;
        if (used == 0xFFFF) {
            return used;
        }
    }
    for (; i < rows; i++) {
        const uint8_t *r = row(i);
        for (uint32_t k = 0; k < 8; k++) {
            used |= NibbleBits[r[k]];
        }
    }
    return used;
}

// The palette entries of an 8-bit tile that `length` bytes use (a multiple of 32), added to
// `used` (entry e is bit e AND 63 of word e >> 6). Four passes over the bytes, each for four
// values of the high nibble: a byte whose high nibble matches sets the bit of its low nibble,
// taken from a byte table (entries 0 to 7 in one vector, 8 to 15 in another).
void markBytes(const uint8_t *data, uint32_t length, uint64_t used[4]) {
    const __m256i lowEntries = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8,
                                                16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i highEntries = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i nibble = _mm256_set1_epi8(15);
    for (uint32_t pass = 0; pass < 4; pass++) {
        const __m256i h0 = _mm256_set1_epi8(char(4 * pass)), h1 = _mm256_set1_epi8(char(4 * pass + 1));
        const __m256i h2 = _mm256_set1_epi8(char(4 * pass + 2)), h3 = _mm256_set1_epi8(char(4 * pass + 3));
        __m256i l0 = _mm256_setzero_si256(), l1 = l0, l2 = l0, l3 = l0, u0 = l0, u1 = l0, u2 = l0, u3 = l0;
        for (uint32_t i = 0; i < length; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
            const __m256i low = _mm256_and_si256(v, nibble);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
            const __m256i bl = _mm256_shuffle_epi8(lowEntries, low), bh = _mm256_shuffle_epi8(highEntries, low);
            __m256i m = _mm256_cmpeq_epi8(high, h0);
            l0 = _mm256_or_si256(l0, _mm256_and_si256(m, bl));
            u0 = _mm256_or_si256(u0, _mm256_and_si256(m, bh));
            m = _mm256_cmpeq_epi8(high, h1);
            l1 = _mm256_or_si256(l1, _mm256_and_si256(m, bl));
            u1 = _mm256_or_si256(u1, _mm256_and_si256(m, bh));
            m = _mm256_cmpeq_epi8(high, h2);
            l2 = _mm256_or_si256(l2, _mm256_and_si256(m, bl));
            u2 = _mm256_or_si256(u2, _mm256_and_si256(m, bh));
            m = _mm256_cmpeq_epi8(high, h3);
            l3 = _mm256_or_si256(l3, _mm256_and_si256(m, bl));
            u3 = _mm256_or_si256(u3, _mm256_and_si256(m, bh));
        }
        // Each high nibble's 16 bits: low entries in the low byte of each 16-bit lane, high
        // entries in the high byte, folded across the lanes.
        const auto fold = [](__m256i l, __m256i u) {
            const __m256i both = _mm256_or_si256(_mm256_unpacklo_epi8(l, u), _mm256_unpackhi_epi8(l, u));
            __m128i f = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
            f = _mm_or_si128(f, _mm_shuffle_epi32(f, _MM_SHUFFLE(1, 0, 3, 2)));
            f = _mm_or_si128(f, _mm_shuffle_epi32(f, _MM_SHUFFLE(2, 3, 0, 1)));
            f = _mm_or_si128(f, _mm_srli_epi32(f, 16));
            return uint64_t(uint32_t(_mm_cvtsi128_si32(f)) & 0xFFFF);
        };
        used[pass] |= fold(l0, u0) | (fold(l1, u1) << 16) | (fold(l2, u2) << 32) | (fold(l3, u3) << 48);
    }
}

// `count` stripes of eight rows `stride` apart from `row` on, with consecutive keys.
inline void stripesOfRows(__m256i &acc0, __m256i &acc1, const uint8_t *row, size_t stride, const uint8_t *key,
                          uint32_t count) {
    const size_t stride3 = 3 * stride;
    for (uint32_t c = 0; c < count; c++) {
        const uint8_t *half = row + 4 * stride;
        accumulateStripe(acc0, acc1, fourRows(row, row + stride, row + 2 * stride, row + stride3),
                         fourRows(half, half + stride, half + 2 * stride, half + stride3), key);
        row += 8 * stride;
        key += 8;
    }
}

// The stream: `rows` words, row i at region + ((start + i * stride) AND mask) (offsets whole
// words, so no row runs past the region's end), then the words that `extra` points at, the
// last of which holds only four bytes of the stream (a 12-byte tail ends every stream, so its
// length is 4 more than a multiple of 8). The stream is longer than 240 bytes. Every stripe is
// loaded a word at a time, where the words lie: a word the caller has just written is read back
// as it was stored.
uint64_t hashWordsLong(const uint8_t *region, uint32_t start, uint32_t stride, uint32_t mask, uint32_t rows,
                       const uint8_t *const *extra, uint32_t extraCount) {
    const uint8_t *secret = defaultSecret();
    const uint32_t words = rows + extraCount - 1;  // whole words
    const uint64_t length = uint64_t(words) * 8 + 4;
    const uint64_t stripes = (length - 1) / StripeSize;
    const auto word = [&](uint32_t j) {
        return (j < rows) ? region + ((start + j * stride) & mask) : extra[j - rows];
    };
    __m256i acc0 = _mm256_set_epi64x(int64_t(Prime64_3), int64_t(Prime64_2), int64_t(Prime64_1), int64_t(Prime32_3));
    __m256i acc1 = _mm256_set_epi64x(int64_t(Prime32_1), int64_t(Prime64_5), int64_t(Prime32_2), int64_t(Prime64_4));
    const auto endStripe = [&](uint64_t done) {
        if ((done % StripesPerBlock) == 0) {
            scramble(acc0, secret + SecretSize - StripeSize);
            scramble(acc1, secret + SecretSize - StripeSize + 32);
        }
    };
    // Stripes of eight rows: runs of them that lie before the region's end and within one
    // block are read through one pointer.
    const uint64_t rowStripes = std::min<uint64_t>(stripes, rows / 8);
    const uint64_t wrapSize = uint64_t(mask) + 1;
    const uint64_t reach = 7 * uint64_t(stride) + 8;  // bytes from a stripe's first row to its end
    uint64_t s = 0;
    uint32_t at = start;
    while (s < rowStripes) {
        const uint32_t offset = at & mask;
        const uint64_t run =
            std::min({(wrapSize - offset >= reach) ? (wrapSize - offset - reach) / (8 * uint64_t(stride)) + 1 : 0,
                      rowStripes - s, StripesPerBlock - s % StripesPerBlock});
        if (run == 0) {
            const uint8_t *r[8];
            for (uint32_t k = 0; k < 8; k++) {
                r[k] = region + ((at + k * stride) & mask);
            }
            accumulateStripe(acc0, acc1, fourRows(r[0], r[1], r[2], r[3]), fourRows(r[4], r[5], r[6], r[7]),
                             secret + 8 * (s % StripesPerBlock));
            at += 8 * stride;
            endStripe(++s);
            continue;
        }
        stripesOfRows(acc0, acc1, region + offset, stride, secret + 8 * (s % StripesPerBlock), uint32_t(run));
        at += uint32_t(run) * 8 * stride;
        s += run;
        endStripe(s);
    }
    // Stripes that reach past the rows.
    for (; s < stripes; s++) {
        const uint32_t first = uint32_t(s) * 8;
        const uint8_t *mixed[8];
        const uint8_t *const *r = mixed;
        if (first >= rows) {
            r = extra + (first - rows);
        }
        else {
            for (uint32_t k = 0; k < 8; k++) {
                mixed[k] = word(first + k);
            }
        }
        accumulateStripe(acc0, acc1, fourRows(r[0], r[1], r[2], r[3]), fourRows(r[4], r[5], r[6], r[7]),
                         secret + 8 * (s % StripesPerBlock));
        endStripe(s + 1);
    }
    // The last 64 bytes begin 4 bytes into word `words` - 8: nine words shifted by 4 bytes.
    const auto pair = [&](uint32_t j) {
        return _mm_castpd_si128(_mm_loadh_pd(
            _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(word(j)))),
            reinterpret_cast<const double *>(word(j + 1))));
    };
    const uint32_t last = words - 8;
    const __m128i x0 = pair(last), x1 = pair(last + 2), x2 = pair(last + 4), x3 = pair(last + 6);
    const __m128i x4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(word(words)));
    const __m256i data0 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(x1, x0, 4)),
                                                  _mm_alignr_epi8(x2, x1, 4), 1);
    const __m256i data1 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(x3, x2, 4)),
                                                  _mm_alignr_epi8(x4, x3, 4), 1);
    accumulateStripe(acc0, acc1, data0, data1, secret + LastStripeSecret);

    return mergeAccumulators(acc0, acc1, length, secret);
}

// Rows `stride` apart from region + start of 1 << rowShift words each, the offsets taken AND
// mask (so a row that runs past the region's end continues at its start): one-word rows, rows
// of 2, 4 or 8 words, or (stride 8) words that lie in a row.
struct WordRun {
    const uint8_t *region;
    uint32_t start, stride, mask, count;
    uint32_t rowShift;
};

// `count` stripes of 64 contiguous bytes from `from` on, with consecutive keys.
inline void contiguousStripes(__m256i &acc0, __m256i &acc1, const uint8_t *from, const uint8_t *key, uint32_t count) {
    for (uint32_t c = 0; c < count; c++) {
        accumulateStripe(acc0, acc1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 32)), key);
        from += StripeSize;
        key += 8;
    }
}

// `count` stripes of rows of 1 << Shift words (2, 4 or 8) `stride` apart from `row` on, with
// consecutive keys: a stripe is 8 >> Shift rows.
template <uint32_t Shift>
inline void stripesOfWideRows(__m256i &acc0, __m256i &acc1, const uint8_t *row, size_t stride, const uint8_t *key,
                              uint32_t count) {
    for (uint32_t c = 0; c < count; c++) {
        __m256i data0, data1;
        if constexpr (Shift == 3) {
            data0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
            data1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 32));
        }
        else if constexpr (Shift == 2) {
            data0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
            data1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + stride));
        }
        else {
            const auto half = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
            data0 = _mm256_inserti128_si256(_mm256_castsi128_si256(half(row)), half(row + stride), 1);
            data1 = _mm256_inserti128_si256(_mm256_castsi128_si256(half(row + 2 * stride)), half(row + 3 * stride), 1);
        }
        accumulateStripe(acc0, acc1, data0, data1, key);
        row += (8 >> Shift) * stride;
        key += 8;
    }
}

// XXH3-64 of the words of `runs` in order (none empty), the last of which holds only four
// bytes of the stream; the stream is longer than 240 bytes. Stripes within one run are read
// through one pointer; a stripe across runs, and the last, a word at a time. WideRows: runs
// may have rows of several words (else every run's rowShift is 0).
template <bool WideRows>
uint64_t hashRunsLong(const WordRun *runs, uint32_t runCount) {
    const uint8_t *secret = defaultSecret();
    uint64_t total = 0;
    for (uint32_t r = 0; r < runCount; r++) {
        total += runs[r].count;
    }
    const uint64_t length = (total - 1) * 8 + 4;
    const uint64_t stripes = (length - 1) / StripeSize;
    const auto word = [&](uint32_t r, uint32_t i) {
        const WordRun &run = runs[r];
        if constexpr (WideRows) {
            const uint32_t rowWords = (1u << run.rowShift) - 1;
            return run.region + ((run.start + (i >> run.rowShift) * run.stride + ((i & rowWords) << 3)) & run.mask);
        }
        return run.region + ((run.start + i * run.stride) & run.mask);
    };
    __m256i acc0 = _mm256_set_epi64x(int64_t(Prime64_3), int64_t(Prime64_2), int64_t(Prime64_1), int64_t(Prime32_3));
    __m256i acc1 = _mm256_set_epi64x(int64_t(Prime32_1), int64_t(Prime64_5), int64_t(Prime32_2), int64_t(Prime64_4));
    uint64_t s = 0;
    uint32_t r = 0, i = 0;  // the run and word of stripe s's first word
    // One stripe whose eight words run from word i of run r, each read on its own.
    const auto stripeOfWords = [&](uint32_t r, uint32_t i, const uint8_t *key) {
        const uint8_t *w[8];
        for (uint32_t k = 0; k < 8; k++) {
            w[k] = word(r, i + k);
        }
        accumulateStripe(acc0, acc1, fourRows(w[0], w[1], w[2], w[3]), fourRows(w[4], w[5], w[6], w[7]), key);
    };
    while (s < stripes) {
        const WordRun &run = runs[r];
        const uint8_t *key = secret + 8 * (s % StripesPerBlock);
        uint64_t done = 1;
        if (WideRows && (run.rowShift != 0) && (run.count - i >= 8) && ((i & ((1u << run.rowShift) - 1)) == 0)) {
            // Whole rows of 2, 4 or 8 words: runs of stripes whose rows lie before the region's
            // end through one pointer, a stripe with a row that reaches it a word at a time.
            const uint32_t rows = 8 >> run.rowShift;
            const uint32_t offset = (run.start + (i >> run.rowShift) * run.stride) & run.mask;
            const uint64_t wrapSize = uint64_t(run.mask) + 1;
            const uint64_t reach = uint64_t(rows - 1) * run.stride + (8u << run.rowShift);
            done = std::min({(wrapSize - offset >= reach)
                                 ? (wrapSize - offset - reach) / (uint64_t(rows) * run.stride) + 1
                                 : 0,
                             uint64_t((run.count - i) / 8), stripes - s, StripesPerBlock - s % StripesPerBlock});
            const uint8_t *row = run.region + offset;
            if (done == 0) {
                stripeOfWords(r, i, key);
                done = 1;
            }
            else if (run.rowShift == 1) {
                stripesOfWideRows<1>(acc0, acc1, row, run.stride, key, uint32_t(done));
            }
            else if (run.rowShift == 2) {
                stripesOfWideRows<2>(acc0, acc1, row, run.stride, key, uint32_t(done));
            }
            else {
                stripesOfWideRows<3>(acc0, acc1, row, run.stride, key, uint32_t(done));
            }
            i += uint32_t(done) * 8;
            if (i == run.count) {
                r++;
                i = 0;
            }
        }
        else if ((run.rowShift == 0) && (run.count - i >= 8)) {
            const uint32_t offset = (run.start + i * run.stride) & run.mask;
            const uint64_t wrapSize = uint64_t(run.mask) + 1;
            const uint64_t reach = 7 * uint64_t(run.stride) + 8;
            done = std::min({(wrapSize - offset >= reach) ? (wrapSize - offset - reach) / (8 * uint64_t(run.stride)) + 1
                                                          : 0,
                             uint64_t((run.count - i) / 8), stripes - s, StripesPerBlock - s % StripesPerBlock});
            if (done == 0) {
                stripeOfWords(r, i, key);
                done = 1;
            }
            else if (run.stride == 8) {
                contiguousStripes(acc0, acc1, run.region + offset, key, uint32_t(done));
            }
            else {
                stripesOfRows(acc0, acc1, run.region + offset, run.stride, key, uint32_t(done));
            }
            i += uint32_t(done) * 8;
            if (i == run.count) {
                r++;
                i = 0;
            }
        }
        else {
            const uint8_t *w[8];
            for (uint32_t k = 0; k < 8; k++) {
                w[k] = word(r, i);
                if (++i == runs[r].count) {
                    r++;
                    i = 0;
                }
            }
            accumulateStripe(acc0, acc1, fourRows(w[0], w[1], w[2], w[3]), fourRows(w[4], w[5], w[6], w[7]), key);
        }
        s += done;
        if ((s % StripesPerBlock) == 0) {
            scramble(acc0, secret + SecretSize - StripeSize);
            scramble(acc1, secret + SecretSize - StripeSize + 32);
        }
    }
    // The last 64 bytes begin 4 bytes into the ninth word from the end.
    const uint8_t *w[9];
    uint32_t lr = runCount - 1, li = runs[lr].count;
    for (uint32_t k = 9; k-- > 0;) {
        while (li == 0) {
            li = runs[--lr].count;
        }
        w[k] = word(lr, --li);
    }
    const auto pair = [](const uint8_t *a, const uint8_t *b) {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a))),
                                             reinterpret_cast<const double *>(b)));
    };
    const __m128i x0 = pair(w[0], w[1]), x1 = pair(w[2], w[3]), x2 = pair(w[4], w[5]), x3 = pair(w[6], w[7]);
    const __m128i x4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w[8]));
    accumulateStripe(acc0, acc1,
                     _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(x1, x0, 4)),
                                             _mm_alignr_epi8(x2, x1, 4), 1),
                     _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(x3, x2, 4)),
                                             _mm_alignr_epi8(x4, x3, 4), 1),
                     secret + LastStripeSecret);
    return mergeAccumulators(acc0, acc1, length, secret);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The stream of one tile hash: gathered bytes, the XXH3 state once they overflow, and the
// palette entries the texel bytes use. The stream is the concatenation of what is fed, so
// gathering does not change the digest.
class TileStream {
public:
    TileStream(const uint8_t *tmem, uint32_t wrapSize, bool markPalette, bool fourBit)
        : tmem(tmem), wrapSize(wrapSize), marking(markPalette), fourBit(fourBit) {
        if (marking && !fourBit) {
            // Sixteen stores: an inlined memset of this size would be a string store.
#if defined(__SSE2__)
            for (uint32_t i = 0; i < sizeof(seen); i += 16) {
                _mm_store_si128(reinterpret_cast<__m128i *>(seen + i), _mm_setzero_si128());
            }
#else
            std::memset(seen, 0, sizeof(seen));
#endif
            std::memset(vectorSeen, 0, sizeof(vectorSeen));
        }
    }

    // Bytes that lie within TMEM as they are.
    void bytes(const uint8_t *data, uint32_t length) {
        if (length >= DirectFeed) {
            flush();
            if (marking) {
                mark(data, length);
            }
            startStreaming();
            XXH3_64bits_update(&state, data, length);
            return;
        }
        if (length > GatherSize - size) {
            flush();
        }
        copyBytes(buffer + size, data, length);
        size += length;
    }

    template <uint32_t N>
    void fixed(const uint8_t *data) {
        if (N > GatherSize - size) {
            flush();
        }
        std::memcpy(buffer + size, data, N);
        size += N;
    }

    // Writing gathered bytes in place: up to end() (plus the slack), then setCursor.
    uint8_t *cursor() { return buffer + size; }
    const uint8_t *end() const { return buffer + GatherSize; }
    void setCursor(uint8_t *at) { size = uint32_t(at - buffer); }

    // Texel bytes at base + offset, the offset taken within the wrap region.
    void wrapped(uint32_t base, uint32_t offset, uint32_t length) {
        offset &= wrapSize - 1;
        while (length > 0) {
            const uint32_t run = std::min(length, wrapSize - offset);
            bytes(tmem + base + offset, run);
            length -= run;
            offset = 0;
        }
    }

    // One feed of the texel passes: the wrap rule, then the odd-row rule.
    void feed(uint32_t start, uint32_t base, uint32_t length, bool oddRule) {
        uint64_t f = start;
        uint64_t l = length;
        if (f + l > wrapSize) {
            bytes(tmem + base + f, uint32_t(wrapSize - f));
            l = std::min(l - (wrapSize - f), f);
            f = 0;
        }
        if (oddRule) {
            const uint64_t whole = l & ~uint64_t(7);
            bytes(tmem + base + f, uint32_t(whole));
            f += whole;
            // The partial last word may reach past the region's end.
            const uint32_t k = uint32_t(l & 7);
            if (k >= 5) {
                wrapped(base, uint32_t(f), k - 4);
                wrapped(base, uint32_t(f + 4), 4);
            }
            else if (k >= 1) {
                wrapped(base, uint32_t(f + 4), k);
            }
            return;
        }
        bytes(tmem + base + f, uint32_t(l));
    }

    // The texel passes are over: the rest of the stream marks nothing.
    PaletteSet endTexels() {
        PaletteSet used;
        if (!marking) {
            return used;
        }
        mark(buffer + marked, size - marked);
        marked = size;
        marking = false;
        if (fourBit) {
            used.words[0] = nibbles;
            return used;
        }
        for (uint32_t w = 0; w < 4; w++) {
            uint64_t bits = 0;
            for (uint32_t b = 0; b < 64; b += 16) {
#if defined(__SSE2__)
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(seen + 64 * w + b));
                const uint32_t clear = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
                bits |= uint64_t(~clear & 0xFFFFu) << b;
#else
                for (uint32_t k = 0; k < 16; k++) {
                    bits |= uint64_t(seen[64 * w + b + k] != 0) << (b + k);
                }
#endif
            }
            used.words[w] = bits | vectorSeen[w];
        }
        return used;
    }

    void flush() {
        if (size == 0) {
            return;
        }
        if (marking) {
            mark(buffer + marked, size - marked);
        }
        startStreaming();
        XXH3_64bits_update(&state, buffer, size);
        size = 0;
        marked = 0;
    }

    uint64_t digest() {
        if (!streaming) {
            return XXH3_64bits(buffer, size);
        }
        flush();
        return XXH3_64bits_digest(&state);
    }

private:
    void mark(const uint8_t *data, uint32_t length) {
        if (fourBit) {
            markNibbles(data, length);
            return;
        }
        uint32_t i = 0;
#if defined(DLR_TMEM_WORD_ROW_KERNEL)
        if ((length >= 256) && hasAVX2()) {
            i = length & ~31u;
            markBytes(data, i, vectorSeen);
        }
#endif
        // Eight bytes a load; each store is independent of the others.
        for (; i + 8 <= length; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            for (uint32_t k = 0; k < 64; k += 8) {
                seen[(w >> k) & 255] = 1;
            }
        }
        for (; i < length; i++) {
            seen[data[i]] = 1;
        }
    }
    void markNibbles(const uint8_t *data, uint32_t length) { nibbles = markNibbleBytes(data, length, nibbles); }
    void startStreaming() {
        if (!streaming) {
            XXH3_64bits_reset(&state);
            streaming = true;
        }
    }

    const uint8_t *tmem;
    uint32_t wrapSize;
    bool marking;
    bool fourBit;
    bool streaming = false;
    uint32_t nibbles = 0;
    uint32_t size = 0;
    uint32_t marked = 0;
    alignas(16) uint8_t seen[256];
    // Entries that the vector marking found, 64 to a word.
    uint64_t vectorSeen[4];
    alignas(64) uint8_t buffer[GatherSize + GatherSlack];
    XXH3_state_t state;
};

// Rows of one word. Between two passes over the region's end the rows lie `stride` apart, so a
// run of them is read through one pointer (no masking, no chain of additions a row), four at a
// time, with one 16-byte store per pair, as XXH3 reads them back. Offsets are whole words, so a
// row of one word never runs past the region's end.
uint8_t *copyWordRows(uint8_t *out, const uint8_t *region, uint32_t &at, uint32_t stride, uint32_t mask,
                      uint32_t count) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const auto word = [](const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); };
    const size_t step = stride;
    // Strides this wide give runs too short to pay for the division.
    while ((i < count) && (stride <= (mask + 1) / 8)) {
        const uint32_t offset = at & mask;
        // Rows up to the region's end; all of them when the last lies before it.
        const uint32_t left = count - i;
        const uint32_t run = (uint64_t(offset) + uint64_t(left - 1) * stride + 8 <= uint64_t(mask) + 1)
                                 ? left
                                 : std::min(left, (mask - 7 - offset) / stride + 1);
        const uint8_t *row = region + offset;
        uint32_t k = 0;
        for (; k + 4 <= run; k += 4) {
            const __m128i r0 = word(row), r1 = word(row + step), r2 = word(row + 2 * step), r3 = word(row + 3 * step);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi64(r0, r1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpacklo_epi64(r2, r3));
            row += 4 * step;
            out += 32;
        }
        for (; k < run; k++) {
            std::memcpy(out, row, 8);
            row += step;
            out += 8;
        }
        i += run;
        at += run * stride;
    }
#endif
    for (; i < count; i++) {
        std::memcpy(out, region + (at & mask), 8);
        at += stride;
        out += 8;
    }
    return out;
}


// The rows of one pass. Rows that lie within the region are copied straight into the gathered
// bytes; a row that runs past its end goes through the wrap rule, an odd row with a partial last
// word through the odd-row rule. N is the row length when fixed, 0 for any length below
// DirectFeed.
template <uint32_t N>
void copyRows(TileStream &stream, const uint8_t *region, uint32_t base, uint32_t start, uint32_t rowBytes,
              uint32_t stride, uint32_t mask, uint32_t height, bool oddRule) {
    const uint32_t length = (N != 0) ? N : rowBytes;
    const uint32_t wrapSize = mask + 1;
    uint32_t i = 0;
    while (i < height) {
        uint8_t *out = stream.cursor();
        const uint32_t room = uint32_t(stream.end() - out) / length;
        if (room == 0) {
            stream.flush();
            continue;
        }
        const uint32_t stop = i + std::min(room, height - i);
        // Modulo 2^32, as start + i * stride.
        uint32_t at = start + i * stride;
        if constexpr (N == 8) {
            // Offsets are whole words: a row of one word never runs past the region's end.
            stream.setCursor(copyWordRows(out, region, at, stride, mask, stop - i));
            i = stop;
            continue;
        }
        for (; i < stop; i++, at += stride) {
            const uint32_t offset = at & mask;
            if ((offset + length > wrapSize) || (oddRule && ((i & 1) != 0))) {
                break;
            }
            if constexpr (N != 0) {
                std::memcpy(out, region + offset, N);
            }
            else {
                // Whole words: the offset and the region's end are multiples of 8, so the last
                // word stays within the region; the bytes past the row are overwritten or left
                // past the gathered end.
                for (uint32_t j = 0; j < length; j += 8) {
                    std::memcpy(out + j, region + offset + j, 8);
                }
            }
            out += length;
        }
        stream.setCursor(out);
        if (i < stop) {
            stream.feed(at & mask, base, length, oddRule && ((i & 1) != 0));
            i++;
        }
    }
}

void rows(TileStream &stream, const uint8_t *tmem, uint32_t base, uint32_t start, uint32_t rowBytes, uint32_t stride,
          uint32_t mask, uint32_t height, bool oddRule) {
    const uint8_t *region = tmem + base;
    // Only rows with a partial last word come under the odd-row rule.
    oddRule = oddRule && ((rowBytes & 7) != 0);
    if (rowBytes >= DirectFeed) {
        for (uint32_t i = 0; i < height; i++) {
            stream.feed((start + i * stride) & mask, base, rowBytes, oddRule && ((i & 1) != 0));
        }
        return;
    }
    switch (rowBytes) {
    case 8: return copyRows<8>(stream, region, base, start, rowBytes, stride, mask, height, false);
    case 16: return copyRows<16>(stream, region, base, start, rowBytes, stride, mask, height, false);
    case 32: return copyRows<32>(stream, region, base, start, rowBytes, stride, mask, height, false);
    case 64: return copyRows<64>(stream, region, base, start, rowBytes, stride, mask, height, false);
    default: return copyRows<0>(stream, region, base, start, rowBytes, stride, mask, height, oddRule);
    }
}

// The parameter tail, little-endian: width, height, tlut, line, siz, fmt.
void writeTail(uint8_t *out, const TileDescriptor &tile, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint64_t low = uint64_t(width) | (uint64_t(height) << 16) | (uint64_t(tlut) << 32);
    const uint32_t high = uint32_t(tile.line) | (uint32_t(tile.siz) << 16) | (uint32_t(tile.fmt) << 24);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 4);
    }
    else {
        for (uint32_t i = 0; i < 8; i++) out[i] = uint8_t(low >> (8 * i));
        for (uint32_t i = 0; i < 4; i++) out[8 + i] = uint8_t(high >> (8 * i));
    }
}


#if defined(DLR_TMEM_WORD_ROW_KERNEL)
// The parameter tail as the kernel's last two words: 8 bytes and 4.
struct TailWords {
    uint64_t words[2];
    TailWords(const TileDescriptor &tile, uint16_t width, uint16_t height, uint32_t tlut) {
        uint8_t bytes[16] = {};
        writeTail(bytes, tile, width, height, tlut);
        std::memcpy(words, bytes, sizeof(words));
    }
};

// One-word rows of one pass without a TLUT: the rows and the tail.
__attribute__((noinline)) uint64_t hashPlainWordRows(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width,
                                                     uint16_t height, uint32_t start, uint32_t stride, uint32_t mask) {
    const TailWords tail(tile, width, height, 0);
    const uint8_t *const extra[2] = {reinterpret_cast<const uint8_t *>(&tail.words[0]),
                                     reinterpret_cast<const uint8_t *>(&tail.words[1])};
    return hashWordsLong(tmem, start, stride, mask, height, extra, 2);
}

// One-word rows of a 4-bit tile with a TLUT: the rows, the palette entries they use (all 16
// before version 5) and the tail; `taken` false when the stream is too short for the kernel.
__attribute__((noinline)) uint64_t hashNibbleWordRows(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width,
                                                      uint16_t height, uint32_t tlut, uint32_t version,
                                                      uint32_t start, uint32_t stride, uint32_t mask, bool &taken) {
    const uint8_t *palette = tmem + 2048 + 128 * (tile.palette & 15u);
    const uint32_t used = (version >= 5) ? markNibbleRows(tmem, start, stride, mask, height) : 0xFFFF;
    const TailWords tail(tile, width, height, tlut);
    const uint8_t *extra[16 + 2];
    uint32_t count = 0;
    if (used == 0xFFFF) {
        for (; count < 16; count++) {
            extra[count] = palette + 8 * count;
        }
    }
    else {
        for (uint32_t bits = used; bits != 0; bits &= bits - 1) {
            extra[count++] = palette + 8 * std::countr_zero(bits);
        }
    }
    extra[count++] = reinterpret_cast<const uint8_t *>(&tail.words[0]);
    extra[count++] = reinterpret_cast<const uint8_t *>(&tail.words[1]);
    taken = (uint32_t(height) + count - 1) * 8 + 4 >= LongStreamMin;
    return taken ? hashWordsLong(tmem, start, stride, mask, height, extra, count) : 0;
}

// The passes of a tile without a TLUT, then the tail.
__attribute__((noinline)) uint64_t hashPlainRuns(WordRun *runs, uint32_t passes, const TileDescriptor &tile,
                                                 uint16_t width, uint16_t height) {
    const TailWords tail(tile, width, height, 0);
    runs[passes] = {reinterpret_cast<const uint8_t *>(tail.words), 0, 8, ~0u, 2, 0};
    return hashRunsLong<true>(runs, passes + 1);
}

// Texels of 8 bits or more with a TLUT, which from version 3 on one contiguous feed reads within
// the lower half without wrapping, `length` (a multiple of 8) from `start`: the texel words, the
// palette entries they use (all 256 before version 5) and the tail; `taken` false when the
// stream is too short for the kernel.
__attribute__((noinline)) uint64_t hashIndexedBlock(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width,
                                                    uint16_t height, uint32_t tlut, uint32_t version, uint32_t start,
                                                    uint32_t length, bool &taken) {
    uint64_t used[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    if (version >= 5) {
        used[0] = used[1] = used[2] = used[3] = 0;
        const uint32_t vector = length & ~31u;
        markBytes(tmem + start, vector, used);
        for (uint32_t i = vector; i < length; i++) {
            const uint8_t b = tmem[start + i];
            used[b >> 6] |= uint64_t(1) << (b & 63);
        }
    }
    // The texels, each run of used entries, the tail.
    WordRun runs[1 + 128 + 1];
    uint32_t count = 0;
    runs[count++] = {tmem, start, 8, 2047, length / 8, 0};
    // The next entry from k on whose use is `value`, or 256.
    const auto next = [&](uint32_t k, bool value) {
        while (k < 256) {
            const uint64_t bits = (value ? used[k >> 6] : ~used[k >> 6]) >> (k & 63);
            if (bits != 0) {
                return std::min(256u, k + uint32_t(std::countr_zero(bits)));
            }
            k = (k | 63) + 1;
        }
        return 256u;
    };
    uint32_t entries = 0;
    for (uint32_t k = next(0, true); k < 256;) {
        const uint32_t first = k;
        k = next(k, false);
        runs[count++] = {tmem + 2048 + 8 * first, 0, 8, ~0u, k - first, 0};
        entries += k - first;
        k = next(k, true);
    }
    const TailWords tail(tile, width, height, tlut);
    runs[count++] = {reinterpret_cast<const uint8_t *>(tail.words), 0, 8, ~0u, 2, 0};
    taken = length + 8 * entries + 12 >= LongStreamMin;
    return taken ? hashRunsLong<false>(runs, count) : 0;
}
#endif

// Every tile the word-row kernel does not take.
__attribute__((noinline)) uint64_t hashTile(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width,
                                            uint16_t height, uint32_t tlut, uint32_t version) {
    const bool rgba32 = (tile.fmt == 0) && (tile.siz == 3);
    const bool halfMode = rgba32 || ((version >= 3) && (tlut != 0));
    const uint32_t wrapSize = halfMode ? 2048 : 4096;
    const uint32_t mask = wrapSize - 1;
    const uint32_t shift = rgba32 ? 2 : (tile.siz & 3u);
    uint32_t rowBytes = (uint32_t(width) << shift) >> 1;
    if (rowBytes == 0) {
        rowBytes = 1;
    }
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
    const bool rowForm = (version >= 2) && (stride > rowBytes);
    const uint32_t passes = rgba32 ? 2 : 1;

    // One-word rows without a TLUT, the narrowest tiles: no wrap, odd-row or palette rule
    // applies, so the rows and the tail are gathered straight into one buffer.
    if ((tlut == 0) && rowForm && (rowBytes == 8) && (passes * uint32_t(height) * 8 + 12 <= GatherSize)) {
        alignas(64) uint8_t gathered[GatherSize];
        uint8_t *out = gathered;
        for (uint32_t base = 0; base < passes * 2048; base += 2048) {
            uint32_t at = start;
            out = copyWordRows(out, tmem + base, at, stride, mask, height);
        }
        writeTail(out, tile, width, height, tlut);
        return XXH3_64bits(gathered, size_t(out - gathered) + 12);
    }

    // One-word rows of a 4-bit tile with a TLUT: the rows, the palette entries they use (or the
    // whole palette before version 5) and the tail gathered the same way.
    if ((tlut != 0) && (tile.siz == 0) && rowForm && (rowBytes == 8) && (uint32_t(height) * 8 + 128 + 12 <= GatherSize)) {
        alignas(64) uint8_t gathered[GatherSize];
        uint32_t at = start;
        uint8_t *out = copyWordRows(gathered, tmem, at, stride, mask, height);
        const uint8_t *palette = tmem + 2048 + 128 * (tile.palette & 15u);
        const uint32_t used = (version >= 5) ? markNibbleBytes(gathered, uint32_t(out - gathered), 0) : 0xFFFF;
        if (used == 0xFFFF) {
            copyBytes(out, palette, 128);
            out += 128;
        }
        else {
            for (uint32_t k = 0; k < 16; k++) {
                if ((used & (1u << k)) != 0) {
                    std::memcpy(out, palette + 8 * k, 8);
                    out += 8;
                }
            }
        }
        writeTail(out, tile, width, height, tlut);
        return XXH3_64bits(gathered, size_t(out - gathered) + 12);
    }

    const bool markPalette = (version >= 5) && (tlut != 0);
    TileStream stream(tmem, wrapSize, markPalette, tile.siz == 0);
    const bool oddRule = version >= 4;
    const uint32_t contiguousLength = stride * (uint32_t(height) - 1) + rowBytes;  // modulo 2^32
    // The lower pass, then for RGBA32 the upper pass over the same offsets.
    for (uint32_t base = 0; base <= (rgba32 ? 2048u : 0u); base += 2048) {
        if (rowForm) {
            rows(stream, tmem, base, start, rowBytes, stride, mask, height, oddRule);
        }
        else {
            stream.feed(start, base, contiguousLength, false);
        }
    }

    if (tlut != 0) {
        const PaletteSet used = stream.endTexels();
        const uint32_t paletteBase = (tile.siz == 0) ? (2048 + 128 * (tile.palette & 15u)) : 2048;
        if (version < 5) {
            stream.bytes(tmem + paletteBase, (tile.siz == 0) ? 128 : 2048);
        }
        else {
            // Each run of used entries is one piece; the stream is the same.
            const uint32_t entries = (tile.siz == 0) ? 16 : 256;
            // The next entry from k on whose use is `value`, or `entries`.
            const auto next = [&](uint32_t k, bool value) {
                while (k < entries) {
                    const uint64_t word = value ? used.words[k >> 6] : ~used.words[k >> 6];
                    const uint64_t rest = word >> (k & 63);
                    if (rest != 0) {
                        return std::min(entries, k + uint32_t(std::countr_zero(rest)));
                    }
                    k = (k | 63) + 1;
                }
                return entries;
            };
            uint32_t k = next(0, true);
            while (k < entries) {
                const uint32_t first = k;
                k = next(k, false);
                stream.bytes(tmem + paletteBase + 8 * first, 8 * (k - first));
                k = next(k, true);
            }
        }
    }

    uint8_t tail[12];
    writeTail(tail, tile, width, height, tlut);
    stream.fixed<sizeof(tail)>(tail);
    return stream.digest();
}

} // namespace

uint64_t TMEMHasher::hash(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height,
                          uint32_t tlut, uint32_t version) {
#if defined(DLR_TMEM_WORD_ROW_KERNEL)
    // One-word rows (8-bit tiles 8 texels wide, 4-bit 16) of one pass, in row form, long enough
    // for XXH3's long path: no wrap or odd-row rule applies, so the kernel reads the rows as
    // they lie.
    const bool oneWordRows = ((uint32_t(width) << (tile.siz & 3u)) >> 1) == 8;
    if (oneWordRows && (version >= 2) && (tile.line > 1) && !((tile.fmt == 0) && (tile.siz == 3)) &&
        (uint32_t(height) * 8 + 12 >= LongStreamMin) && hasAVX2()) {
        const uint32_t mask = ((version >= 3) && (tlut != 0)) ? 2047 : 4095;
        const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
        const uint32_t stride = uint32_t(tile.line) * 8;
        if (tlut == 0) {
            return hashPlainWordRows(tmem, tile, width, height, start, stride, mask);
        }
        if (tile.siz == 0) {
            bool taken = false;
            const uint64_t value =
                hashNibbleWordRows(tmem, tile, width, height, tlut, version, start, stride, mask, taken);
            if (taken) {
                return value;
            }
        }
    }
    // Tiles without a TLUT whose passes are rows of 1 (both halves), 2, 4 or 8 words, or one
    // contiguous block that does not reach the region's end.
    if ((tlut == 0) && hasAVX2()) {
        const bool rgba32 = (tile.fmt == 0) && (tile.siz == 3);
        const uint32_t mask = rgba32 ? 2047 : 4095;
        const uint32_t rowBytes = std::max((uint32_t(width) << (rgba32 ? 2 : (tile.siz & 3u))) >> 1, 1u);
        const uint32_t stride = uint32_t(tile.line) * 8;
        const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
        const uint32_t passes = rgba32 ? 2 : 1;
        WordRun runs[3];
        uint64_t bytes = 0;
        bool taken = false;
        if ((version >= 2) && (stride > rowBytes)) {
            const uint32_t shift = (rowBytes == 16) ? 1 : (rowBytes == 32) ? 2 : (rowBytes == 64) ? 3 : 0;
            if ((shift != 0) || (rgba32 && (rowBytes == 8))) {
                for (uint32_t p = 0; p < passes; p++) {
                    runs[p] = {tmem + 2048 * p, start, stride, mask, uint32_t(height) << shift, shift};
                }
                bytes = uint64_t(passes) * height * rowBytes;
                taken = height != 0;
            }
        }
        else {
            const uint32_t length = stride * (uint32_t(height) - 1) + rowBytes;  // modulo 2^32
            if ((length >= 8) && ((length & 7) == 0) && (start + uint64_t(length) <= mask + 1)) {
                for (uint32_t p = 0; p < passes; p++) {
                    runs[p] = {tmem + 2048 * p, start, 8, mask, length / 8, 0};
                }
                bytes = uint64_t(passes) * length;
                taken = true;
            }
        }
        if (taken && (bytes + 12 >= LongStreamMin)) {
            return hashPlainRuns(runs, passes, tile, width, height);
        }
    }
    // Texels of 8 bits or more with a TLUT read as one contiguous feed in the lower half.
    if ((tlut != 0) && (tile.siz != 0) && !((tile.fmt == 0) && (tile.siz == 3)) && (version >= 3) && hasAVX2()) {
        const uint32_t rowBytes = std::max((uint32_t(width) << (tile.siz & 3u)) >> 1, 1u);
        const uint32_t stride = uint32_t(tile.line) * 8;
        const uint32_t start = (uint32_t(tile.tmem) * 8) & 2047;
        const uint32_t length = stride * (uint32_t(height) - 1) + rowBytes;  // modulo 2^32
        if ((stride <= rowBytes) && (length >= 8) && ((length & 7) == 0) && (start + uint64_t(length) <= 2048)) {
            bool taken = false;
            const uint64_t value = hashIndexedBlock(tmem, tile, width, height, tlut, version, start, length, taken);
            if (taken) {
                return value;
            }
        }
    }
#endif
    return hashTile(tmem, tile, width, height, tlut, version);
}

uint64_t TMEMHasher::hashRange(const uint8_t *tmem, uint16_t offset, uint16_t length) {
    // A range past TMEM's end (the 4-bit palette range of palette 15) is clipped.
    const uint32_t begin = std::min<uint32_t>(offset, TMEMSize);
    const uint16_t clipped = uint16_t(std::min<uint32_t>(length, TMEMSize - begin));
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, tmem + begin, clipped);
    const uint8_t tail[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(clipped), uint8_t(clipped >> 8)};
    XXH3_64bits_update(&state, tail, sizeof(tail));
    return XXH3_64bits_digest(&state);
}

} // namespace DLR
