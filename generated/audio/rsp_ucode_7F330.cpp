// The audio microcode as a native interpreter of the audio command list: it fetches the list in
// blocks into the command buffer of DMEM, keeps the SETBUFF, SETVOL, SEGMENT and SETLOOP state
// where the microcode keeps it, and runs each command on DMEM's sample area and on RDRAM.
//
// Every DMEM address is taken modulo 4096; RDRAM transfers use the address's low 24 bits with the
// low 3 cleared, and bytes outside the 8 MB of RDRAM read as zero and are not written.
//
// The state records named by the commands, in RDRAM (each within the size the library allocates):
// - ADPCM (32 bytes): the last 16 output samples, in order.
// - RESAMPLE (32 bytes): the last 4 input samples (the interpolation history), then the
//   fractional read position (u16, units of 1/32768).
// - ENVMIXER (80 bytes): the current volumes (s32, 16.16), the targets (s16), the rates (u32,
//   16.16), the dry and wet amounts (s16) and the sample count into the current 8-sample step.
// - POLEF (8 bytes): the last 4 output samples.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kravel/kravel.h"
#include "kravel/rsp.h"

namespace {

constexpr std::uint32_t sample_area = 0x5C0;
constexpr std::uint32_t command_buffer = 0x380;
constexpr std::int64_t block_bytes = 320;
constexpr std::uint32_t coefficients = 0x4C0;   // codebook or filter table (LOADADPCM)
constexpr std::uint32_t rdram_bytes = 0x800000;

// The microcode's own state in DMEM.
namespace at {
constexpr std::uint32_t segments = 0x320;
constexpr std::uint32_t in = 0x360, out = 0x362, count = 0x364;
constexpr std::uint32_t volume_left = 0x366, volume_right = 0x368;
constexpr std::uint32_t dry_right = 0x36A, wet_left = 0x36C, wet_right = 0x36E;
constexpr std::uint32_t loop_state = 0x370;   // the word of SETLOOP
constexpr std::uint32_t target_left = 0x370, rate_left = 0x372, target_right = 0x376, rate_right = 0x378;
constexpr std::uint32_t dry = 0x37C, wet = 0x37E;
constexpr std::uint32_t data_ptr = 0xFF0, data_size = 0xFF4;
} // namespace at

enum : std::uint32_t {
    op_adpcm = 1, op_clearbuff = 2, op_envmixer = 3, op_loadbuff = 4, op_resample = 5, op_savebuff = 6,
    op_segment = 7, op_setbuff = 8, op_setvol = 9, op_dmemmove = 10, op_loadadpcm = 11, op_mixer = 12,
    op_interleave = 13, op_polef = 14, op_setloop = 15,
};

constexpr std::uint32_t flag_init = 0x01, flag_loop = 0x02, flag_aux = 0x08;
constexpr std::uint32_t setvol_left = 0x02, setvol_vol = 0x04, setvol_aux = 0x08;

std::int16_t clamp16(std::int64_t v) { return std::int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
std::int16_t clamp16(std::int32_t v) { return std::int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

class Interpreter {
public:
    Interpreter(std::uint8_t* rdram, std::uint8_t* dmem) : rdram_(rdram), dmem_(dmem) {}

    int run() {
        const std::uint32_t p = get_word(at::data_ptr);
        std::int64_t left = get_word(at::data_size);
        std::int64_t in_buffer = std::min(left, block_bytes);
        std::uint32_t read = p;
        dma_read(command_buffer, p, std::uint32_t(in_buffer));
        std::uint32_t cmd = command_buffer;
        for (;;) {
            if (in_buffer > 0) {
                const std::uint32_t w0 = get_word(cmd);
                const std::uint32_t w1 = get_word(cmd + 4);
                cmd += 8;
                in_buffer -= 8;
                left -= 8;
                read += 8;
                if (!execute(w0, w1)) {
                    std::fprintf(stderr,
                                 "[ZORVA] rsp_ucode_7F330: audio command 0x%02X (0x%08X 0x%08X) before RDRAM 0x%08X "
                                 "has no handler\n",
                                 (w0 >> 24) & 0x7F, w0, w1, read & 0xFFFFFF);
                    return 3;
                }
            } else if (left > 0) {
                in_buffer = std::min(left, block_bytes);
                dma_read(command_buffer, read, std::uint32_t(in_buffer));
                cmd = command_buffer;
            } else {
                return 1;
            }
        }
    }

private:
    // DMEM -------------------------------------------------------------------------------------
    std::uint8_t& byte(std::uint32_t a) { return dmem_[(a & 0xFFF) ^ 3]; }
    std::uint32_t get_word(std::uint32_t a) const {
        std::uint32_t v;
        std::memcpy(&v, dmem_ + (a & 0xFFC), 4);
        return v;
    }
    void set_word(std::uint32_t a, std::uint32_t v) { std::memcpy(dmem_ + (a & 0xFFC), &v, 4); }
    std::uint16_t half(std::uint32_t a) {
        a &= 0xFFF;
        if ((a & 1) == 0) {
            std::uint16_t v;
            std::memcpy(&v, dmem_ + (a ^ 2), 2);
            return v;
        }
        return std::uint16_t(byte(a) << 8 | byte(a + 1));
    }
    void set_half(std::uint32_t a, std::uint16_t v) {
        a &= 0xFFF;
        if ((a & 1) == 0) {
            std::memcpy(dmem_ + (a ^ 2), &v, 2);
        } else {
            byte(a) = std::uint8_t(v >> 8);
            byte(a + 1) = std::uint8_t(v);
        }
    }
    void load(std::uint32_t a, std::int16_t* out, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; i++) out[i] = std::int16_t(half(a + 2 * i));
    }
    void store(std::uint32_t a, const std::int16_t* in, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; i++) set_half(a + 2 * i, std::uint16_t(in[i]));
    }

    // Sample access for one command: Direct where every buffer it touches is even and ends
    // before the end of DMEM, Wrapped (each address modulo 4096, odd ones byte by byte) otherwise;
    // both visit the samples in the same order, so the results are the same.
    struct Direct {
        std::uint8_t* d;
        std::int16_t get(std::uint32_t a) const {
            std::int16_t v;
            std::memcpy(&v, d + (a ^ 2), 2);
            return v;
        }
        void set(std::uint32_t a, std::int16_t v) const { std::memcpy(d + (a ^ 2), &v, 2); }
    };
    struct Wrapped {
        Interpreter* m;
        std::int16_t get(std::uint32_t a) const { return std::int16_t(m->half(a)); }
        void set(std::uint32_t a, std::int16_t v) const { m->set_half(a, std::uint16_t(v)); }
    };
    static bool direct(std::uint32_t a, std::uint32_t bytes) { return (a & 1) == 0 && a + bytes <= 0x1000; }
    template <typename Body>
    void with_access(bool fits, Body body) {
        if (fits) {
            body(Direct{dmem_});
        } else {
            body(Wrapped{this});
        }
    }

    // A buffer field of a command: an offset into the sample area.
    static std::uint32_t buffer(std::uint32_t field) { return (field + sample_area) & 0xFFF; }

    // RDRAM -------------------------------------------------------------------------------------
    std::uint32_t resolve(std::uint32_t w1) { return get_word(at::segments + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF); }
    std::uint8_t rdram_byte(std::uint32_t physical) {
        return physical < rdram_bytes ? rdram_[physical ^ 3] : 0;
    }
    // Word by word where DMEM and RDRAM line up and neither end is passed, else byte by byte.
    void dma_read(std::uint32_t dmem_address, std::uint32_t rdram_address, std::uint32_t length) {
        const std::uint32_t from = rdram_address & 0xFFFFF8;
        // Beyond 4096 bytes the transfer wraps over itself: only its last 4096 bytes remain.
        const std::uint32_t skip = length > 0x1000 ? length - 0x1000 : 0;
        std::uint32_t i = skip;
        const std::uint32_t d = (dmem_address + skip) & 0xFFF;
        if ((d & 3) == 0 && ((from + skip) & 3) == 0 && d + (length - skip) <= 0x1000 && from + length <= rdram_bytes) {
            const std::uint32_t words = (length - skip) & ~3u;
            std::memcpy(dmem_ + d, rdram_ + from + skip, words);
            i += words;
        }
        for (; i < length; i++) byte(dmem_address + i) = rdram_byte(from + i);
    }
    void dma_write(std::uint32_t dmem_address, std::uint32_t rdram_address, std::uint32_t length) {
        const std::uint32_t to = rdram_address & 0xFFFFF8;
        std::uint32_t i = 0;
        const std::uint32_t d = dmem_address & 0xFFF;
        if ((d & 3) == 0 && d + length <= 0x1000 && to + length <= rdram_bytes) {
            const std::uint32_t words = length & ~3u;
            std::memcpy(rdram_ + to, dmem_ + d, words);
            i = words;
        }
        for (; i < length; i++) {
            if (to + i < rdram_bytes) rdram_[(to + i) ^ 3] = byte(dmem_address + i);
        }
    }
    // 16-bit values of a state record.
    void read_state(std::uint32_t rdram_address, std::int16_t* out, std::size_t n) {
        const std::uint32_t from = rdram_address & 0xFFFFF8;
        if (from + 2 * n <= rdram_bytes) {
            // Each 16-bit value of a word-aligned record lies whole at its address XOR 2.
            for (std::size_t i = 0; i < n; i++) std::memcpy(out + i, rdram_ + ((from + 2 * i) ^ 2), 2);
            return;
        }
        for (std::size_t i = 0; i < n; i++) {
            const std::uint32_t a = from + 2 * std::uint32_t(i);
            out[i] = std::int16_t(rdram_byte(a) << 8 | rdram_byte(a + 1));
        }
    }
    void write_state(std::uint32_t rdram_address, const std::int16_t* in, std::size_t n) {
        const std::uint32_t to = rdram_address & 0xFFFFF8;
        if (to + 2 * n <= rdram_bytes) {
            for (std::size_t i = 0; i < n; i++) std::memcpy(rdram_ + ((to + 2 * i) ^ 2), in + i, 2);
            return;
        }
        for (std::size_t i = 0; i < n; i++) {
            const std::uint32_t a = to + 2 * std::uint32_t(i);
            if (a + 1 < rdram_bytes) {
                rdram_[a ^ 3] = std::uint8_t(std::uint16_t(in[i]) >> 8);
                rdram_[(a + 1) ^ 3] = std::uint8_t(in[i]);
            }
        }
    }

    // Commands ----------------------------------------------------------------------------------
    bool execute(std::uint32_t w0, std::uint32_t w1) {
        switch ((w0 >> 24) & 0x7F) {
        case op_adpcm: adpcm(w0, w1); return true;
        case op_clearbuff: {
            const std::uint32_t a = buffer(w0 & 0xFFFF);
            const std::uint32_t n = w1 & 0xFFFF;
            std::uint32_t i = 0;
            if ((a & 3) == 0 && a + n <= 0x1000) {
                i = n & ~3u;
                std::memset(dmem_ + a, 0, i);
            }
            for (; i < n; i++) byte(a + i) = 0;
            return true;
        }
        case op_envmixer: envmixer(w0, w1); return true;
        case op_loadbuff: dma_read(half(at::in), resolve(w1), half(at::count)); return true;
        case op_resample: resample(w0, w1); return true;
        case op_savebuff: dma_write(half(at::out), resolve(w1), half(at::count)); return true;
        case op_segment: set_word(at::segments + 4 * (w1 >> 24), w1 & 0xFFFFFF); return true;
        case op_setbuff:
            if ((w0 >> 16) & flag_aux) {
                set_half(at::dry_right, std::uint16_t((w0 & 0xFFFF) + sample_area));
                set_half(at::wet_left, std::uint16_t((w1 >> 16) + sample_area));
                set_half(at::wet_right, std::uint16_t((w1 & 0xFFFF) + sample_area));
            } else {
                set_half(at::in, std::uint16_t((w0 & 0xFFFF) + sample_area));
                set_half(at::out, std::uint16_t((w1 >> 16) + sample_area));
                set_half(at::count, std::uint16_t(w1));
            }
            return true;
        case op_setvol: setvol(w0, w1); return true;
        case op_dmemmove: {
            const std::uint32_t from = buffer(w0 & 0xFFFF);
            const std::uint32_t to = buffer(w1 >> 16);
            const std::uint32_t n = w1 & 0xFFFF;
            // As a move: an overlap never copies what was already copied (DMEM is 4096 bytes).
            if ((from & 3) == 0 && (to & 3) == 0 && (n & 3) == 0 && from + n <= 0x1000 && to + n <= 0x1000) {
                std::memmove(dmem_ + to, dmem_ + from, n);
                return true;
            }
            std::uint8_t copy[0x1000];
            const std::uint32_t kept = std::min<std::uint32_t>(n, 0x1000);
            for (std::uint32_t i = 0; i < kept; i++) copy[i] = byte(from + i);
            for (std::uint32_t i = 0; i < n; i++) byte(to + i) = copy[i % 0x1000];
            return true;
        }
        case op_loadadpcm: dma_read(coefficients, resolve(w1), w0 & 0xFFFFFF); return true;
        case op_mixer: mixer(w0, w1); return true;
        case op_interleave: interleave(w1); return true;
        case op_polef: polef(w0, w1); return true;
        case op_setloop: set_word(at::loop_state, resolve(w1)); return true;
        default: return false;
        }
    }

    // Eight samples of a frame from four bytes of nibbles after the samples x2 and x1:
    // y[i] = (c0[i] x2 + c1[i] x1 + sum over j < i of c1[i-1-j] r[j] + 2048 r[i]) >> 11,
    // r[j] the nibble times 2^scale (cut to 16 bits).
    static void nibbles(const std::uint8_t* bytes, int scale, std::int64_t* r) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            const int nibble = (i & 1) ? (bytes[i / 2] & 15) : (bytes[i / 2] >> 4);
            r[i] = clamp16(std::int64_t((nibble ^ 8) - 8) * (std::int64_t(1) << scale));
        }
    }
    static void decode_group(const std::uint8_t* bytes, int scale, const std::int16_t* book, std::int64_t x2,
                             std::int64_t x1, std::int16_t* y) {
        const std::int16_t* c0 = book;
        const std::int16_t* c1 = book + 8;
        std::int64_t r[8];
        nibbles(bytes, scale, r);
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            std::int64_t acc = c0[i] * x2 + c1[i] * x1 + (r[i] << 11);
#pragma GCC unroll 8
            for (int j = 0; j < i; j++) acc += c1[i - 1 - j] * r[j];
            y[i] = clamp16(acc >> 11);
        }
    }

#if defined(__SSE2__)
    // The same sums as five multiply-adds of 16-bit pairs: the terms (x2, x1), (r0, r1), ...,
    // (r6, r7), each output's coefficients of a pair side by side (outputs 0-3 in `low`, 4-7 in
    // `high`). Exact where no output's coefficients sum (in magnitude) to 65536 or more: then
    // no sum of 16-bit products leaves 32 bits. Elsewhere decode_group does the sums in 64 bits.
    struct GroupMatrix {
        __m128i low[5], high[5];
        bool exact = false;
    };
    static void make_matrix(const std::int16_t* book, GroupMatrix& m) {
        const std::int16_t* c0 = book;
        const std::int16_t* c1 = book + 8;
        alignas(16) std::int16_t low[5][8], high[5][8];
        std::int64_t worst = 0;
        for (int i = 0; i < 8; i++) {
            std::int16_t coefficient[10];
            coefficient[0] = c0[i];
            coefficient[1] = c1[i];
            for (int j = 0; j < 8; j++) coefficient[2 + j] = j < i ? c1[i - 1 - j] : j == i ? 2048 : 0;
            std::int64_t sum = 0;
            for (std::int16_t c : coefficient) sum += c < 0 ? -std::int64_t(c) : std::int64_t(c);
            worst = std::max(worst, sum);
            std::int16_t(*row)[8] = i < 4 ? low : high;
            const int lane = i & 3;
            for (int p = 0; p < 5; p++) {
                row[p][2 * lane] = coefficient[2 * p];
                row[p][2 * lane + 1] = coefficient[2 * p + 1];
            }
        }
        for (int p = 0; p < 5; p++) {
            m.low[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(low[p]));
            m.high[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(high[p]));
        }
        m.exact = worst < 65536;
    }
    // The residuals of a frame's 8 nibble bytes, each nibble at the top of its 16-bit lane: the
    // first group's 8 in `first`, the second's in `second`.
    static void nibble_lanes(const std::uint8_t* bytes, __m128i& first, __m128i& second) {
        const __m128i b = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
        const __m128i high = _mm_and_si128(b, _mm_set1_epi16(std::int16_t(0xF000)));
        const __m128i low = _mm_slli_epi16(b, 4);
        first = _mm_unpacklo_epi16(high, low);
        second = _mm_unpackhi_epi16(high, low);
    }
    // Nibbles at the top of their lanes times 2^scale, cut to 16 bits (shift = 28 - scale).
    static __m128i residuals(__m128i lanes, __m128i shift) {
        const __m128i zero = _mm_setzero_si128();
        return _mm_packs_epi32(_mm_sra_epi32(_mm_unpacklo_epi16(zero, lanes), shift),
                               _mm_sra_epi32(_mm_unpackhi_epi16(zero, lanes), shift));
    }
    // One group from its residuals and the pair (x2, x1) in every 32-bit lane.
    static __m128i decode_group(__m128i r, __m128i x, const GroupMatrix& m) {
        const __m128i t1 = _mm_shuffle_epi32(r, 0x00), t2 = _mm_shuffle_epi32(r, 0x55);
        const __m128i t3 = _mm_shuffle_epi32(r, 0xAA), t4 = _mm_shuffle_epi32(r, 0xFF);
        __m128i low = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(m.low[1], t1), _mm_madd_epi16(m.low[2], t2)),
                                    _mm_add_epi32(_mm_madd_epi16(m.low[3], t3), _mm_madd_epi16(m.low[4], t4)));
        __m128i high = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(m.high[1], t1), _mm_madd_epi16(m.high[2], t2)),
                                     _mm_add_epi32(_mm_madd_epi16(m.high[3], t3), _mm_madd_epi16(m.high[4], t4)));
        // The history's terms last: the only ones that wait for the group before.
        low = _mm_add_epi32(low, _mm_madd_epi16(m.low[0], x));
        high = _mm_add_epi32(high, _mm_madd_epi16(m.high[0], x));
        // The shift, then the cut to 16 bits (a saturating pack).
        return _mm_packs_epi32(_mm_srai_epi32(low, 11), _mm_srai_epi32(high, 11));
    }
    // Each book's matrix, made again only when the book's bytes in DMEM change.
    struct BookCache {
        __m128i raw[16][2];
        GroupMatrix matrix[16];
        std::uint32_t valid = 0;
    };
    static BookCache& book_cache() {
        static thread_local BookCache cache;
        return cache;
    }
    const GroupMatrix& matrix_of(BookCache& cache, std::uint32_t index) {
        const __m128i* at = reinterpret_cast<const __m128i*>(dmem_ + coefficients + 32 * index);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        const bool same = (cache.valid >> index & 1) &&
                          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, cache.raw[index][0]),
                                                          _mm_cmpeq_epi8(b, cache.raw[index][1]))) == 0xFFFF;
        if (!same) {
            std::int16_t book[16];
            load(coefficients + 32 * index, book, 16);
            make_matrix(book, cache.matrix[index]);
            cache.raw[index][0] = a;
            cache.raw[index][1] = b;
            cache.valid |= 1u << index;
        }
        return cache.matrix[index];
    }
    // DMEM keeps each word's bytes reversed (byte A at A ^ 3): a block in N64 byte order.
    static __m128i swap_bytes(__m128i v) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    // Eight samples from word-aligned DMEM in sample order, and back (the halves of each word swap).
    static __m128i swap_halves(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); }
    // (a x b) >> 15 in each 16-bit lane, where the result lies within 16 bits.
    static __m128i mul_shift15(__m128i a, __m128i b) {
        return _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(a, b), 15), _mm_slli_epi16(_mm_mulhi_epi16(a, b), 1));
    }
#endif

    // ADPCM: the starting state's 16 samples, then one decoded 16-sample frame per 9 input bytes
    // (one per 32 bytes of count, and one for a remainder); the last 16 samples become the state.
    void adpcm(std::uint32_t w0, std::uint32_t w1) {
        const std::uint32_t flags = (w0 >> 16) & 0xFF;
        const std::uint32_t state = resolve(w1);
        const std::uint32_t in = half(at::in);
        const std::uint32_t out = half(at::out);
        const std::uint32_t count = half(at::count);
        std::int16_t last[16] = {};
        if (flags & flag_loop) {
            read_state(get_word(at::loop_state), last, 16);
        } else if (!(flags & flag_init)) {
            read_state(state, last, 16);
        }
        const std::uint32_t frames = count / 32 + (count % 32 != 0 ? 1 : 0);
        for (std::uint32_t i = 0; i < 16; i++) set_half(out + 2 * i, std::uint16_t(last[i]));
#if defined(__SSE2__)
        const bool output_direct = direct(out, 32 + 32 * frames);
        const bool output_words = output_direct && (out & 3) == 0;
        // Where the input neither wraps nor meets the output, it is read in N64 byte order at once;
        // otherwise each frame's bytes are read after the frame before is written.
        alignas(16) std::uint8_t ordered[0x1000 + 16];
        const std::uint8_t* input = nullptr;
        if (output_direct && in + 9 * frames <= 0x1000 && (in + 9 * frames <= out || out + 32 + 32 * frames <= in)) {
            const std::uint32_t first = in & ~3u, end = (in + 9 * frames + 3) & ~3u;
            std::uint32_t a = first;
            for (; a + 16 <= end; a += 16) {
                _mm_store_si128(reinterpret_cast<__m128i*>(ordered + (a - first)),
                                swap_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_ + a))));
            }
            for (; a < end; a += 4) {
                const std::uint32_t word = __builtin_bswap32(get_word(a));
                std::memcpy(ordered + (a - first), &word, 4);
            }
            input = ordered + (in & 3);
        }
        BookCache& cache = book_cache();
        // A book the output cannot reach is checked once.
        const bool books_kept = output_direct && (out + 32 + 32 * frames <= coefficients || out >= coefficients + 0x200);
        std::uint32_t checked = 0;
        __m128i x = _mm_set1_epi32(std::int32_t(std::uint32_t(std::uint16_t(last[14])) |
                                                std::uint32_t(std::uint16_t(last[15])) << 16));
        __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + 8));
        for (std::uint32_t f = 0; f < frames; f++) {
            std::uint8_t gathered[9];
            const std::uint8_t* bytes = input ? input + 9 * f : gathered;
            if (!input) {
                for (std::uint32_t k = 0; k < 9; k++) gathered[k] = byte(in + 9 * f + k);
            }
            const std::uint8_t header = bytes[0];
            const std::uint32_t index = header & 15;
            const GroupMatrix& matrix = (checked >> index & 1) ? cache.matrix[index] : matrix_of(cache, index);
            if (books_kept) checked |= 1u << index;
            if (matrix.exact) {
                __m128i first, second;
                nibble_lanes(bytes + 1, first, second);
                const __m128i shift = _mm_cvtsi32_si128(28 - (header >> 4));
                const __m128i r0 = residuals(first, shift), r1 = residuals(second, shift);
                y0 = decode_group(r0, x, matrix);
                y1 = decode_group(r1, _mm_shuffle_epi32(y0, 0xFF), matrix);
            } else {
                std::int16_t book[16], frame[16];
                load(coefficients + 32 * index, book, 16);
                const std::int32_t pair = _mm_cvtsi128_si32(x);
                decode_group(bytes + 1, header >> 4, book, std::int16_t(pair), std::int16_t(pair >> 16), frame);
                decode_group(bytes + 5, header >> 4, book, frame[6], frame[7], frame + 8);
                y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame));
                y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 8));
            }
            x = _mm_shuffle_epi32(y1, 0xFF);
            const std::uint32_t at = out + 32 + 32 * f;
            if (output_words) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem_ + at), swap_halves(y0));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem_ + at + 16), swap_halves(y1));
            } else {
                std::int16_t frame[16];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(frame), y0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + 8), y1);
                for (std::uint32_t i = 0; i < 16; i++) set_half(at + 2 * i, std::uint16_t(frame[i]));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last + 8), y1);
#else
        for (std::uint32_t f = 0; f < frames; f++) {
            const std::uint32_t src = in + 9 * f;
            const std::uint8_t header = byte(src);
            std::uint8_t bytes[8];
            for (std::uint32_t k = 0; k < 8; k++) bytes[k] = byte(src + 1 + k);
            std::int16_t frame[16];
            std::int16_t book[16];
            load(coefficients + 32 * std::uint32_t(header & 15), book, 16);
            decode_group(bytes, header >> 4, book, last[14], last[15], frame);
            decode_group(bytes + 4, header >> 4, book, frame[6], frame[7], frame + 8);
            for (std::uint32_t i = 0; i < 16; i++) set_half(out + 32 + 32 * f + 2 * i, std::uint16_t(frame[i]));
            std::memcpy(last, frame, sizeof last);
        }
#endif
        write_state(state, last, 16);
    }

    // RESAMPLE: a cubic (Catmull-Rom) interpolation over the 4-sample history and the input,
    // stepping by the 1.15 pitch; the output lags the input by 3 samples.
    void resample(std::uint32_t w0, std::uint32_t w1) {
        const std::uint32_t flags = (w0 >> 16) & 0xFF;
        const std::uint32_t pitch = w0 & 0xFFFF;
        const std::uint32_t state = resolve(w1);
        const std::uint32_t in = half(at::in);
        const std::uint32_t out = half(at::out);
        const std::uint32_t n = half(at::count) / 2;
        std::int16_t record[5] = {};
        if (!(flags & flag_init)) read_state(state, record, 5);
        std::uint32_t position = std::uint16_t(record[4]) & 0x7FFF;
        const std::uint32_t consumed = (position + n * pitch) >> 15;
        // The history and the input, all read before the output is written.
        std::vector<std::int16_t>& x = scratch();
        if (x.size() < std::size_t(consumed) + 16) x.resize(std::size_t(consumed) + 16);
        std::int16_t* const input = x.data() + 4;
        std::uint32_t j = 0;
#if defined(__SSE2__)
        // Whole words from the one holding the first sample: a start two bytes into a word puts
        // one sample before the input, which the history then covers.
        if (direct(in, 2 * consumed)) {
            const std::uint32_t before = (in & 3) / 2, first = in - 2 * before;
            std::uint32_t k = 0;
            for (; k + 8 <= consumed + before; k += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(input - before + k),
                                 swap_halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_ + first + 2 * k))));
            }
            j = k > 0 ? k - before : 0;
        }
#endif
        with_access(direct(in, 2 * consumed), [&](auto m) {
            for (; j < consumed; j++) input[j] = m.get(in + 2 * j);
        });
        std::copy(record, record + 4, x.begin());
        std::int16_t next[5];
        for (std::uint32_t i = 0; i < 4; i++) next[i] = x[consumed + i];
        next[4] = std::int16_t((position + n * pitch) & 0x7FFF);
        std::uint32_t i = 0;
#if defined(__SSE2__)
        // Eight outputs at a time, each from its four taps and its phase's four weights.
        const bool output_words = direct(out, 2 * n) && (out & 3) == 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i low = interpolate4(x.data(), position, pitch);
            const __m128i high = interpolate4(x.data(), position + 4 * pitch, pitch);
            position += 8 * pitch;
            const __m128i samples = _mm_packs_epi32(low, high);
            if (output_words) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem_ + out + 2 * i), swap_halves(samples));
            } else {
                std::int16_t values[8];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(values), samples);
                for (std::uint32_t k = 0; k < 8; k++) set_half(out + 2 * (i + k), std::uint16_t(values[k]));
            }
        }
#endif
        const auto& weights = interpolation_weights();
        with_access(direct(out, 2 * n), [&](auto m) {
            for (; i < n; i++) {
                const std::int16_t* tap = x.data() + (position >> 15);
                const std::array<std::int32_t, 4>& w = weights[(position & 0x7FFF) >> 6];
                // The weights' magnitudes sum to under 1.25: the sum stays within 32 bits.
                const std::int32_t acc = w[0] * tap[0] + w[1] * tap[1] + w[2] * tap[2] + w[3] * tap[3];
                m.set(out + 2 * i, clamp16((acc + 0x4000) >> 15));
                position += pitch;
            }
        });
        write_state(state, next, 5);
    }

    // A buffer of this thread kept between commands.
    static std::vector<std::int16_t>& scratch() {
        static thread_local std::vector<std::int16_t> buffer;
        return buffer;
    }

    static const std::array<std::array<std::int32_t, 4>, 512>& interpolation_weights() {
        static const auto table = [] {
            std::array<std::array<std::int32_t, 4>, 512> w{};
            for (int phase = 0; phase < 512; phase++) {
                const double t = phase / 512.0;
                const double t2 = t * t;
                const double t3 = t2 * t;
                const double f[4] = {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2,
                                     (t3 - t2) / 2};
                for (int k = 0; k < 4; k++) w[phase][k] = std::int32_t(f[k] * 32768.0 + (f[k] < 0 ? -0.5 : 0.5));
            }
            return w;
        }();
        return table;
    }

#if defined(__SSE2__)
    // The weights in 16 bits: the middle two less 16384 (they reach 32768), which a fixed
    // 16384 x (tap 1 + tap 2) puts back.
    static const std::array<std::array<std::int16_t, 4>, 512>& short_weights() {
        static const auto table = [] {
            std::array<std::array<std::int16_t, 4>, 512> w{};
            const auto& full = interpolation_weights();
            for (int phase = 0; phase < 512; phase++) {
                for (int k = 0; k < 4; k++) w[phase][k] = std::int16_t(full[phase][k] - (k == 1 || k == 2 ? 16384 : 0));
            }
            return w;
        }();
        return table;
    }
    // Four outputs from the read position on, before the cut to 16 bits. The 32-bit sums wrap
    // as two's complement, and the whole sum lies within 32 bits: it comes out exact.
    static __m128i interpolate4(const std::int16_t* x, std::uint32_t position, std::uint32_t pitch) {
        const auto& weights = short_weights();
        const __m128i middle = _mm_setr_epi16(0, 16384, 16384, 0, 0, 16384, 16384, 0);
        const auto two = [&](std::uint32_t a, std::uint32_t b) {
            const __m128i taps = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + (a >> 15))),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + (b >> 15))));
            const __m128i w = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights[(a & 0x7FFF) >> 6].data())),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights[(b & 0x7FFF) >> 6].data())));
            return _mm_add_epi32(_mm_madd_epi16(w, taps), _mm_madd_epi16(middle, taps));
        };
        const __m128 first = _mm_castsi128_ps(two(position, position + pitch));
        const __m128 second = _mm_castsi128_ps(two(position + 2 * pitch, position + 3 * pitch));
        const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, 0x88)),
                                           _mm_castps_si128(_mm_shuffle_ps(first, second, 0xDD)));
        return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(0x4000)), 15);
    }
#endif

    void setvol(std::uint32_t w0, std::uint32_t w1) {
        const std::uint32_t flags = (w0 >> 16) & 0xFF;
        const std::uint16_t v = std::uint16_t(w0);
        if (flags & setvol_aux) {
            set_half(at::dry, v);
            set_half(at::wet, std::uint16_t(w1));
        } else if (flags & setvol_vol) {
            set_half((flags & setvol_left) ? at::volume_left : at::volume_right, v);
        } else {
            const bool left = flags & setvol_left;
            set_half(left ? at::target_left : at::target_right, v);
            const std::uint32_t rate = left ? at::rate_left : at::rate_right;
            set_half(rate, std::uint16_t(w1 >> 16));
            set_half(rate + 2, std::uint16_t(w1));
        }
    }

    // One 8-sample step of a volume (16.16) towards its target, stopping there.
    static std::int32_t ramp(std::int32_t volume, std::uint32_t rate, std::int32_t target) {
        const std::int64_t goal = std::int64_t(target) << 16;
        const std::int64_t next = (std::int64_t(volume) * std::int64_t(rate)) >> 16;
        if (rate >= 0x10000) return std::int32_t(std::min(next, std::max(goal, std::int64_t(volume))));
        return std::int32_t(std::max(next, std::min(goal, std::int64_t(volume))));
    }

    // a and b are within 16 bits (plus one): their sum is within 32.
    static std::int16_t add_sat(std::int32_t a, std::int32_t b) { return clamp16(a + b); }

    // ENVMIXER: each sample times the current left and right volumes into dry left and right
    // (times the dry amount) and, with AUX, wet left and right (times the wet amount); every 8
    // samples each volume is multiplied by its rate until it reaches its target.
    void envmixer(std::uint32_t w0, std::uint32_t w1) {
        const std::uint32_t flags = (w0 >> 16) & 0xFF;
        const std::uint32_t state = resolve(w1);
        std::int32_t volume[2], target[2], dry, wet, phase = 0;
        std::uint32_t rate[2];
        std::int16_t record[13] = {};
        const auto w32 = [&](int i) {
            return std::uint32_t(std::uint16_t(record[i])) << 16 | std::uint16_t(record[i + 1]);
        };
        if (flags & flag_init) {
            volume[0] = std::int32_t(std::int16_t(half(at::volume_left))) * 65536;
            volume[1] = std::int32_t(std::int16_t(half(at::volume_right))) * 65536;
            target[0] = std::int16_t(half(at::target_left));
            target[1] = std::int16_t(half(at::target_right));
            rate[0] = std::uint32_t(half(at::rate_left)) << 16 | half(at::rate_left + 2);
            rate[1] = std::uint32_t(half(at::rate_right)) << 16 | half(at::rate_right + 2);
            dry = std::int16_t(half(at::dry));
            wet = std::int16_t(half(at::wet));
        } else {
            read_state(state, record, 13);
            volume[0] = std::int32_t(w32(0));
            volume[1] = std::int32_t(w32(2));
            target[0] = record[4];
            target[1] = record[5];
            rate[0] = w32(6);
            rate[1] = w32(8);
            dry = record[10];
            wet = record[11];
            phase = record[12] & 7;
        }
        const bool aux = flags & flag_aux;
        const std::uint32_t in = half(at::in);
        const std::uint32_t out[4] = {half(at::out), half(at::dry_right), half(at::wet_left), half(at::wet_right)};
        const std::uint32_t n = half(at::count) / 2;
        bool fits = direct(in, 2 * n);
        for (int k = 0; k < (aux ? 4 : 2); k++) fits = fits && direct(out[k], 2 * n);
        // A dry or wet amount of 0 adds nothing: that bus is left alone.
        const bool wet_sum = aux && wet != 0;
        // The buses this command adds to, each with its volume side and amount.
        std::uint32_t buses = 0, bus_out[4];
        int bus_side[4];
        std::int32_t bus_amount[4] = {};
        for (int k = 0; k < 4; k++) {
            if (k < 2 ? dry != 0 : wet_sum) {
                bus_out[buses] = out[k];
                bus_side[buses] = k & 1;
                bus_amount[buses] = k < 2 ? dry : wet;
                buses++;
            }
        }
        // In memory order: where every buffer starts at the same offset in its word and each is
        // another's equal or apart from it, sample j of each lies at the same place from its
        // start, so a run of 8 from a word's start is worked as it lies (the swap within words is the same
        // on every side) and each bus takes the run at once. The input's run is read first.
        bool in_place = fits;
        for (std::uint32_t k = 0; k < buses && in_place; k++) {
            const std::uint32_t all[5] = {in, bus_out[0], bus_out[1], bus_out[2], bus_out[3]};
            for (std::uint32_t q = 0; q <= buses && in_place; q++) {
                const std::uint32_t a = all[q], b = bus_out[k];
                in_place = (a & 3) == (b & 3) && (a == b || a + 2 * n <= b || b + 2 * n <= a);
            }
        }
#if defined(__SSE2__)
        const __m128i pair_amount[2] = {_mm_set1_epi16(std::int16_t(bus_amount[0])),
                                        _mm_set1_epi16(std::int16_t(buses > 2 ? bus_amount[2] : 0))};
#endif
        with_access(fits, [&](auto m) {
            for (std::uint32_t i = 0; i < n;) {
                // The samples up to the next rate step share the two volumes.
                const std::uint32_t end = std::min(n, i + std::uint32_t(8 - phase));
                const std::int32_t left = volume[0] >> 16, right = volume[1] >> 16;
#if defined(__SSE2__)
                // Both products of a sample stay within 16 bits unless a volume is -32768.
                if (in_place && end - i == 8 && ((in + 2 * i) & 3) == 0 && left != -32768 && right != -32768) {
                    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_ + in + 2 * i));
                    const __m128i left_part = mul_shift15(samples, _mm_set1_epi16(std::int16_t(left)));
                    const __m128i right_part = mul_shift15(samples, _mm_set1_epi16(std::int16_t(right)));
                    // The buses come in pairs, left then right, of one amount.
                    for (std::uint32_t k = 0; k < buses; k += 2) {
                        const __m128i amount = pair_amount[k / 2];
                        __m128i* at = reinterpret_cast<__m128i*>(dmem_ + bus_out[k] + 2 * i);
                        _mm_storeu_si128(at, _mm_adds_epi16(_mm_loadu_si128(at), mul_shift15(left_part, amount)));
                        at = reinterpret_cast<__m128i*>(dmem_ + bus_out[k + 1] + 2 * i);
                        _mm_storeu_si128(at, _mm_adds_epi16(_mm_loadu_si128(at), mul_shift15(right_part, amount)));
                    }
                    i = end;
                    phase = 0;
                    for (int side = 0; side < 2; side++) volume[side] = ramp(volume[side], rate[side], target[side]);
                    continue;
                }
#endif
                if (in_place && end - i == 8 && ((in + 2 * i) & 3) == 0) {
                    constexpr std::uint32_t count = 8;
                    std::int16_t samples[count];
                    std::memcpy(samples, dmem_ + in + 2 * i, sizeof samples);
                    for (std::uint32_t k = 0; k < buses; k++) {
                        std::int16_t mixed[count];
                        std::uint8_t* at = dmem_ + bus_out[k] + 2 * i;
                        std::memcpy(mixed, at, sizeof mixed);
                        const std::int32_t volume_of_side = bus_side[k] ? right : left, amount = bus_amount[k];
                        for (std::uint32_t j = 0; j < count; j++) {
                            mixed[j] = add_sat(mixed[j], (((samples[j] * volume_of_side) >> 15) * amount) >> 15);
                        }
                        std::memcpy(at, mixed, sizeof mixed);
                    }
                    phase += std::int32_t(count);
                    i = end;
                    if (phase == 8) {
                        phase = 0;
                        for (int side = 0; side < 2; side++) volume[side] = ramp(volume[side], rate[side], target[side]);
                    }
                    continue;
                }
                for (std::uint32_t j = i; j < end; j++) {
                    const std::int32_t s = m.get(in + 2 * j);
                    const std::int32_t l = (s * left) >> 15, r = (s * right) >> 15;
                    if (dry != 0) {
                        m.set(out[0] + 2 * j, add_sat(m.get(out[0] + 2 * j), (l * dry) >> 15));
                        m.set(out[1] + 2 * j, add_sat(m.get(out[1] + 2 * j), (r * dry) >> 15));
                    }
                    if (wet_sum) {
                        m.set(out[2] + 2 * j, add_sat(m.get(out[2] + 2 * j), (l * wet) >> 15));
                        m.set(out[3] + 2 * j, add_sat(m.get(out[3] + 2 * j), (r * wet) >> 15));
                    }
                }
                phase += std::int32_t(end - i);
                i = end;
                if (phase == 8) {
                    phase = 0;
                    for (int side = 0; side < 2; side++) volume[side] = ramp(volume[side], rate[side], target[side]);
                }
            }
        });
        const auto put32 = [&](int i, std::uint32_t v) {
            record[i] = std::int16_t(v >> 16);
            record[i + 1] = std::int16_t(v);
        };
        put32(0, std::uint32_t(volume[0]));
        put32(2, std::uint32_t(volume[1]));
        record[4] = std::int16_t(target[0]);
        record[5] = std::int16_t(target[1]);
        put32(6, rate[0]);
        put32(8, rate[1]);
        record[10] = std::int16_t(dry);
        record[11] = std::int16_t(wet);
        record[12] = std::int16_t(phase);
        write_state(state, record, 13);
    }

    // MIXER: out = out + (in x gain) >> 15, saturated to 16 bits.
    void mixer(std::uint32_t w0, std::uint32_t w1) {
        const std::int32_t g = std::int16_t(w0 & 0xFFFF);
        const std::uint32_t in = buffer(w1 >> 16);
        const std::uint32_t out = buffer(w1 & 0xFFFF);
        const std::uint32_t n = half(at::count) / 2;
        std::uint32_t i = 0;
#if defined(__SSE2__)
        // In memory order where both lie alike in their words and are the same or apart; the
        // product stays within 16 bits unless the gain is -32768.
        if (direct(in, 2 * n) && direct(out, 2 * n) && (in & 3) == 0 && (out & 3) == 0 && g != -32768 &&
            (in == out || in + 2 * n <= out || out + 2 * n <= in)) {
            const __m128i gain = _mm_set1_epi16(std::int16_t(g));
            for (; i + 8 <= n; i += 8) {
                __m128i* at = reinterpret_cast<__m128i*>(dmem_ + out + 2 * i);
                const __m128i part = mul_shift15(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_ + in + 2 * i)), gain);
                _mm_storeu_si128(at, _mm_adds_epi16(_mm_loadu_si128(at), part));
            }
        }
#endif
        with_access(direct(in, 2 * n) && direct(out, 2 * n), [&](auto m) {
            for (; i < n; i++) m.set(out + 2 * i, add_sat(m.get(out + 2 * i), (m.get(in + 2 * i) * g) >> 15));
        });
    }

    // INTERLEAVE: count bytes of each of the two buffers as stereo pairs, left first.
    void interleave(std::uint32_t w1) {
        const std::uint32_t left = buffer(w1 >> 16);
        const std::uint32_t right = buffer(w1 & 0xFFFF);
        const std::uint32_t out = half(at::out);
        const std::uint32_t n = half(at::count) / 2;
        with_access(direct(left, 2 * n) && direct(right, 2 * n) && direct(out, 4 * n), [&](auto m) {
            for (std::uint32_t i = 0; i < n; i++) {
                const std::int16_t l = m.get(left + 2 * i);
                const std::int16_t r = m.get(right + 2 * i);
                m.set(out + 4 * i, l);
                m.set(out + 4 * i + 2, r);
            }
        });
    }

    // POLEF: y[i] = gain x[i] + a y[i-1] in 8-sample groups through the 16-entry table (row 0
    // the weights of y[-2], row 1 those of y[-1]; entries in 2.14):
    // y[i] = (c0[i] y[-2] + c1[i] y[-1] + g x[i] + sum over j < i of c1[i-1-j] (g x[j] >> 14)) >> 14.
    void polef(std::uint32_t w0, std::uint32_t w1) {
        const std::uint32_t flags = (w0 >> 16) & 0xFF;
        const std::int64_t g = std::int16_t(w0 & 0xFFFF);
        const std::uint32_t state = resolve(w1);
        std::int16_t history[4] = {};
        if (!(flags & flag_init)) read_state(state, history, 4);
        std::int16_t table[16];
        load(coefficients, table, 16);
        const std::uint32_t in = half(at::in);
        const std::uint32_t out = half(at::out);
        const std::uint32_t n = half(at::count) / 2;
        for (std::uint32_t start = 0; start < n; start += 8) {
            const std::uint32_t group = std::min<std::uint32_t>(8, n - start);
            std::int64_t r[8];
            for (std::uint32_t i = 0; i < group; i++) r[i] = std::int16_t(half(in + 2 * (start + i))) * g;
            const std::int64_t y2 = history[2];
            const std::int64_t y1 = history[3];
            for (std::uint32_t i = 0; i < group; i++) {
                std::int64_t acc = table[i] * y2 + table[8 + i] * y1 + r[i];
                for (std::uint32_t j = 0; j < i; j++) acc += table[8 + i - 1 - j] * (r[j] >> 14);
                const std::int16_t y = clamp16(acc >> 14);
                set_half(out + 2 * (start + i), std::uint16_t(y));
                for (int h = 0; h < 3; h++) history[h] = history[h + 1];
                history[3] = y;
            }
        }
        write_state(state, history, 4);
    }

    std::uint8_t* rdram_;
    std::uint8_t* dmem_;
};

} // namespace

extern "C" int rsp_ucode_7F330(std::uint8_t* rdram, std::uint32_t ucode_address) {
    (void)ucode_address;
    return Interpreter(rdram, kravel::rsp::dmem()).run();
}
