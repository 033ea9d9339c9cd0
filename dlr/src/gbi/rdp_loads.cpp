// TMEM loads: recorded when decoded, with the checks that depend on the moment of the load, and
// copied into TMEM when the State replays them. Bytes outside RDRAM read as zero.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dlr/gbi/format_string.h"
#include "dlr/gbi/rdp.h"
#include "dlr/gbi/state.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/workload.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"
#include "rdram_access.h"

namespace DLR {

namespace {

// Describes how one load addresses TMEM. The defaults treat it as 4096 bytes or 512 words; for
// RGBA32 tiles geometryOf halves each limit, because every texel is split between the lower and
// upper 2048 bytes and positions count within one half. startMask also clears the low three bits,
// so a load starts on a multiple of 8.
struct LoadGeometry {
    bool rgba32 = false;
    uint32_t startMask = 0xFF8;
    uint32_t wrapMask = 0xFFF;
    uint32_t rangeMask = 511;
    uint32_t capacityBytes = 4096;
};

// The tile descriptor decides the layout, not the texture image: a 32-bit image loaded through a
// 16-bit tile still uses the plain 4096-byte geometry.
LoadGeometry geometryOf(const TileDescriptor &tile) {
    LoadGeometry g;
    g.rgba32 = tile.fmt == 0 && tile.siz == 3;
    if (g.rgba32) {
        g.startMask = 0x7F8;
        g.wrapMask = 0x7FF;
        g.rangeMask = 255;
        g.capacityBytes = 2048;
    }
    return g;
}

// siz 0 to 3 stands for 4, 8, 16 and 32 bits per texel, so width << siz counts half bytes and the
// final shift gives bytes: 320 texels at siz 2 give 1280 >> 1 = 640. An odd width at siz 0 rounds
// down.
uint64_t rowBytesOf(const TextureImage &image) { return (uint64_t(image.width) << (image.siz & 3)) >> 1; }

// A null configuration counts as enabled, so the GPU copy paths are only turned off by an explicit
// setting.
bool copyWithGPU(const State *state) {
    const EmulatorConfiguration *config = state->setupRecord.emulatorConfig;
    return config == nullptr || config->copyWithGPU;
}

// The 8 bytes of the source word at N64 address `source`, in N64 order. A word-aligned source
// inside RDRAM is read as two host words; bytes outside RDRAM read as zero.
void sourceWord(const State *state, uint64_t source, uint8_t bytes[8]) {
    // RDRAM is held as host-order 32-bit words, so on a little-endian host each half must be
    // byte-swapped. The range check covers all 8 bytes before the memcpy; unaligned or partly
    // outside sources take the byte loop, which handles each address on its own.
    if ((source & 3) == 0 && rdramInside(state, source, 8)) {
        uint32_t words[2];
        std::memcpy(words, state->RDRAM + source, 8);
        if constexpr (std::endian::native == std::endian::little) {
            words[0] = __builtin_bswap32(words[0]);
            words[1] = __builtin_bswap32(words[1]);
        }
        std::memcpy(bytes, words, 8);
        return;
    }
    for (uint32_t j = 0; j < 8; j++) {
        bytes[j] = rdramByteOrZero(state, source + j);
    }
}

// Writes one 64-bit source word at TMEM position p (the odd-row swap applied); returns the next p.
// Positions are whole words of their half (8 bytes, 4 for RGBA32), so the swap moves whole halves.
uint32_t writeWord(State *state, std::array<uint8_t, RDP::TMEMBytes> &tmem, uint64_t source, uint32_t p, uint32_t odd,
                   bool rgba32) {
    uint8_t b[8];
    sourceWord(state, source, b);
    if (!rgba32) {
        // With p a multiple of 8, p ^ 4 merely exchanges the two 4-byte halves of the same word,
        // so two copies do the job and neither can run past the end of TMEM.
        if ((p & 7) == 0 && p < RDP::TMEMBytes) {
            std::memcpy(&tmem[p ^ odd], b, 4);
            std::memcpy(&tmem[(p + 4) ^ odd], b + 4, 4);
        }
        else {
            for (uint32_t j = 0; j < 8; j++) {
                tmem[((p + j) ^ odd) & 0xFFF] = b[j];
            }
        }
        return (p + 8) & 0xFFF;
    }
    // A source word holds two 32-bit texels. The first two bytes of each go to the lower half of
    // TMEM and the last two to the same offset plus 0x800. With p = 0 and odd = 0, b[0], b[1],
    // b[4], b[5] land at 0 to 3 and b[2], b[3], b[6], b[7] at 0x800 to 0x803, which is why p
    // advances by only 4.
    static constexpr uint32_t Low[4] = {0, 1, 4, 5};
    static constexpr uint32_t High[4] = {2, 3, 6, 7};
    for (uint32_t j = 0; j < 4; j++) {
        const uint32_t at = ((p + j) ^ odd) & 0x7FF;
        tmem[at] = b[Low[j]];
        tmem[at | 0x800] = b[High[j]];
    }
    return (p + 4) & 0x7FF;
}

#if defined(__SSE2__)
// Two source words (RDRAM host words) at a time: bytes swapped within each 16-bit lane, then the
// lanes of each word reordered by Order (0xB1 restores the N64 words, 0x1B also swaps the halves).
template <int Order> inline void swapWordPairs(uint8_t *to, const uint8_t *from, uint32_t pairs) {
    for (uint32_t j = 0; j < pairs; j++) {
        // Loads and stores are the unaligned kind because the source is only known to be aligned
        // to 4 bytes and the TMEM position to 8.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16 * j));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        // For N64 bytes 0 to 7, memory holds 3 2 1 0 7 6 5 4 and the lane swap above makes it 2 3
        // 0 1 6 7 4 5. Order 0xB1 then yields 0 1 2 3 4 5 6 7, and 0x1B yields 4 5 6 7 0 1 2 3.
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, Order), Order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 16 * j), v);
    }
}
#endif

// Copies `count` source words (RDRAM host words, N64 byte order restored) to the TMEM words from
// position `dest` on (a multiple of 8, wrapping at 4096), each with its halves swapped when odd
// is 4.
void copyBlockWords(uint8_t *tmem, uint32_t dest, uint32_t odd, const uint8_t *from, uint32_t count) {
    while (count > 0) {
        // Splits the copy at the end of TMEM: dest 4080 with 5 words copies 2, wraps to 0 and
        // copies the other 3. dest must be below 4096 on entry, since at exactly 4096 the segment
        // would be 0 and the loop would not advance.
        const uint32_t segment = std::min(count, (4096 - dest) / 8);
        uint32_t j = 0;
#if defined(__SSE2__)
        if constexpr (std::endian::native == std::endian::little) {
            // The vector path takes the even part of the segment; a single leftover word falls
            // through to the scalar loop, which starts at j.
            j = segment & ~1u;
            if (odd == 0) {
                swapWordPairs<0xB1>(tmem + dest, from, j / 2);
            }
            else {
                swapWordPairs<0x1B>(tmem + dest, from, j / 2);
            }
        }
#endif
        for (; j < segment; j++) {
            uint32_t halves[2];
            std::memcpy(halves, from + 8 * j, 8);
            if constexpr (std::endian::native == std::endian::little) {
                halves[0] = __builtin_bswap32(halves[0]);
                halves[1] = __builtin_bswap32(halves[1]);
            }
            // With odd = 4 the first half is stored at offset 4 and the second at offset 0,
            // matching what writeWord does for the same position.
            std::memcpy(tmem + ((dest + 8 * j) ^ odd), &halves[0], 4);
            std::memcpy(tmem + ((dest + 8 * j) ^ odd ^ 4), &halves[1], 4);
        }
        from += uint64_t(segment) * 8;
        count -= segment;
        dest = (dest + 8 * segment) & 0xFFF;
    }
}

#if defined(__x86_64__)
// The whole-line runs of a block load (each `run` words, then a line step) while a run is a
// multiple of 4 words that does not wrap: 32 bytes per byte shuffle, the odd-line swap in the
// shuffle. Advances dest, odd, from and returns the words copied. The caller checks for AVX2.
__attribute__((target("avx2"))) uint32_t copyBlockLinesAVX2(uint8_t *tmem, uint32_t &destAt, uint32_t &oddAt,
                                                           const uint8_t *&fromAt, uint32_t words, uint32_t run,
                                                           uint32_t lineBytes) {
    // The byte shuffle works inside each 128-bit lane, so both patterns repeat after 16 bytes.
    // Reversing groups of 4 bytes restores N64 order; reversing groups of 8 does that and
    // exchanges the halves of the word in one go.
    const __m256i even = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                          11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i swapped = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                             0, 15, 14, 13, 12, 11, 10, 9, 8);
    if (run % 4 != 0) {
        return 0;
    }
    uint32_t k = 0, dest = destAt, odd = oddAt;
    const uint8_t *from = fromAt;
    // Stops before a partial last run or one that would cross the end of TMEM, and leaves those to
    // the caller. k never exceeds words, so the subtraction cannot wrap; run must not be 0, or the
    // loop would not end.
    while (run <= words - k && dest + 8 * run <= 4096) {
        const __m256i order = (odd == 0) ? even : swapped;
        uint8_t *to = tmem + dest;
        for (uint32_t j = 0; j < run; j += 4) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 8 * j));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 8 * j), _mm256_shuffle_epi8(v, order));
        }
        from += uint64_t(run) * 8;
        k += run;
        // After its run a line moves on by the words written plus the line step, then wraps; odd
        // flips with it. The caller's own loop advances in the same way, so it can resume from the
        // values written back below.
        dest = (dest + 8 * run + lineBytes) & 0xFFF;
        odd ^= 4;
    }
    destAt = dest;
    oddAt = odd;
    fromAt = from;
    return k;
}

// Probed once during static initialisation, so block loads only test a flag.
const bool loadsHaveAVX2 = __builtin_cpu_supports("avx2");
#endif

// copyBlockWords for a run of an even count of words that does not wrap, inline; false for the
// other runs.
inline bool copyWordPairs(uint8_t *tmem, uint32_t dest, uint32_t odd, const uint8_t *from, uint32_t count) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        // Refuses before anything is written, so the caller can hand the same run to
        // copyBlockWords, which copes with odd counts and wrapping.
        if (count % 2 != 0 || dest + 8 * count > 4096) {
            return false;
        }
        if (odd == 0) {
            swapWordPairs<0xB1>(tmem + dest, from, count / 2);
        }
        else {
            swapWordPairs<0x1B>(tmem + dest, from, count / 2);
        }
        return true;
    }
#endif
    return false;
}

} // namespace

// Messages are kept only in developer mode and while a workload exists. The first argument must be
// the load's index, as it is also stored in indices[0]; the callers get it from nextLoadIndex.
void RDP::loadMessage(const char *format, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const UserConfiguration *user = state->setupRecord.userConfig;
    Workload *w = state->currentWorkload();
    if (user == nullptr || !user->developerMode || w == nullptr) {
        return;
    }
    WorkloadMessage message;
    message.kind = WorkloadMessage::LoadOperationMessage;
    message.text = formatString(format, a, b, c, d);
    message.indices[0] = a;
    w->validationMessages.push_back(std::move(message));
}

// Records the tile and texture image as they stand now, so that later changes to either do not
// affect the replay. The tile index must already be masked to 0 to 7, and the caller must have
// stored the load's coordinates in the tile first. The texture attribute is marked as updated even
// without a workload.
void RDP::appendLoadOperation(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (Workload *w = state->currentWorkload()) {
        LoadOperation op;
        op.type = type;
        op.tile = tiles[tile];
        op.textureImage = textureImage;
        op.tileIndex = tile;
        op.uls = uls;
        op.ult = ult;
        op.lrs = lrs;
        op.lrt = lrt;
        w->drawData.loadOperations.push_back(op);
    }
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Gives the index the load being decoded is about to receive, which holds only as long as it is
// asked for before appendLoadOperation pushes the entry.
static uint32_t nextLoadIndex(State *state) {
    const Workload *w = state->currentWorkload();
    return w != nullptr ? uint32_t(w->drawData.loadOperations.size()) : 0;
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor &t = tiles[tile];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    // The descriptor keeps the new coordinates even when the load itself is dropped here, with no
    // check run and nothing recorded.
    if (lrs < uls) {
        return;
    }
    if (t.siz != textureImage.siz) {
        loadMessage("Load Operation #%u: RDP::loadTile called with texture image siz %u and tile descriptor #%u with "
                    "siz %u. Pixel size mismatch might not work correctly.",
                    nextLoadIndex(state), textureImage.siz, tile, t.siz);
    }
    // The deferred pass only runs the overlap checks; TMEM is written by replayLoadOperation. It
    // comes before the append, so a submitCurrentPair it triggers happens ahead of this load being
    // recorded.
    loadTileOperation(t, textureImage, true);
    appendLoadOperation(LoadOperation::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    tile &= 7;
    TileDescriptor &t = tiles[tile];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    // A block load has no lower-right t, so the field carries dxt instead, and loadBlockOperation
    // reads it back from t.lrt.
    t.lrt = dxt;
    // Either a reversed range or a last texel of 2048 or more drops the load, after the descriptor
    // has been updated.
    if (lrs < uls || lrs >= 2048) {
        return;
    }
    if (t.siz != textureImage.siz) {
        loadMessage("Load Operation #%u: RDP::loadBlock called with texture image siz %u and tile descriptor #%u "
                    "with siz %u. Pixel size mismatch might not work correctly.",
                    nextLoadIndex(state), textureImage.siz, tile, t.siz);
    }
    loadBlockOperation(t, textureImage, true);
    appendLoadOperation(LoadOperation::Block, tile, uls, ult, lrs, dxt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor &t = tiles[tile];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    if (textureImage.siz != 2) {
        loadMessage("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs "
                    "that don't use 16-bit formats might not work correctly.",
                    nextLoadIndex(state), textureImage.siz);
    }
    if (t.siz != 0) {
        loadMessage("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. "
                    "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                    nextLoadIndex(state), tile, t.siz);
    }
    // Unlike the other two loads there is no early return for a reversed range: loadTLUTOperation
    // returns at once for it, both here and on replay, yet the load is still recorded.
    loadTLUTOperation(t, textureImage, true);
    appendLoadOperation(LoadOperation::TLUT, tile, uls, ult, lrs, lrt);
}

// Second half of the deferred scheme: uses the recorded tile and image rather than the current
// ones, so replay order alone decides the contents of TMEM.
void RDP::replayLoadOperation(const LoadOperation &operation) {
    switch (operation.type) {
    case LoadOperation::Tile: loadTileOperation(operation.tile, operation.textureImage, false); break;
    case LoadOperation::Block: loadBlockOperation(operation.tile, operation.textureImage, false); break;
    case LoadOperation::TLUT: loadTLUTOperation(operation.tile, operation.textureImage, false); break;
    default: return;
    }
    // Remembers the latest load for each starting TMEM word. Loads starting at the same word
    // replace one another, and an unknown type returns above without touching the table.
    loadOperationsByTMEM[operation.tile.tmem & 511] = operation;
}

// Runs in two modes. Deferred, it works out the source and TMEM extents and reports them to the
// overlap checks; otherwise it copies the rows into TMEM. Both share the address arithmetic below,
// so the checks and the copy agree on where the load starts and how large it is.
void RDP::loadTileOperation(const TileDescriptor &t, const TextureImage &image, bool deferred) {
    const LoadGeometry g = geometryOf(t);
    const uint32_t tsiz = t.siz & 3;
    const uint64_t rowBytes = rowBytesOf(image);
    // Tile coordinates carry two fractional bits, which are dropped here: 124 means texel 31.
    const uint32_t s0 = t.uls >> 2, t0 = t.ult >> 2, s1 = t.lrs >> 2, t1 = t.lrt >> 2;
    uint64_t source = uint64_t(image.address) + t0 * rowBytes + ((uint64_t(s0) << (image.siz & 3)) >> 1);
    // A 64-bit word holds 16 >> siz texels. At siz 2, s from 0 to 31 gives (31 >> 2) + 1 = 8
    // words. The mask makes differences wrap at 1024, so t1 two below t0 gives 1023 rows instead
    // of a huge count.
    const uint32_t words = (((s1 - s0) & 0x3FF) >> (4 - tsiz)) + 1;
    uint32_t rows = ((t1 - t0) & 0x3FF) + 1;
    const uint64_t end = source + rowBytes * (rows - 1) + uint64_t(words) * 8;
    const uint32_t lineBytes = uint32_t(t.line) * 8;
    if (deferred) {
        // Addresses are computed in 64 bits and clamped rather than truncated, so a range beyond
        // 32 bits cannot wrap round to low memory in the checks.
        const auto start32 = uint32_t(std::min<uint64_t>(source, UINT32_MAX));
        const auto end32 = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
        checkImageOverlap(start32, end32);
        // Extent in TMEM from the first row's start to the last row's end, in 64-bit words. For 8
        // words per row, a line of 8 and 32 rows it is (64 + 64 * 31) >> 3 = 256. An RGBA32 word
        // takes only 4 bytes in each half.
        const uint32_t tmemWords = uint32_t(((uint64_t(words) << (g.rgba32 ? 2 : 3)) + uint64_t(lineBytes) * (rows - 1)) >> 3);
        if (FramebufferTracker *tracker = state->framebufferTracker) {
            // Clearing must come first: the overlap check below may insert a new range for the
            // same TMEM words.
            tracker->clearTMEMRange(t.tmem, tmemWords, g.rangeMask);
            // The line length in texels: a line of 8 at siz 2 is 8 << 2 = 32. RGBA32 gets one
            // extra shift because each half of TMEM stores only two of a texel's four bytes, so
            // the same line spans twice the texels.
            const uint32_t tileWidth = uint32_t(t.line) << (4 - tsiz + (g.rgba32 ? 1 : 0));
            checkFramebufferOverlap(t.tmem, tmemWords, g.rangeMask, start32, end32, tileWidth, rows, g.rgba32, true);
        }
        return;
    }
    uint32_t dest = (uint32_t(t.tmem) * 8) & g.startMask;
    uint32_t odd = 0;
    const bool fits = g.rgba32 ? uint64_t(words) * 4 <= lineBytes : words <= t.line;
    if (t.line != 0 && fits) {
        // The number of lines needed to span TMEM, rounded up. With 64-byte lines it is 64, so a
        // load of 100 rows skips the first 36; source, dest and the swap parity move on as if
        // those rows had been copied.
        const uint32_t capacity = (lineBytes + g.capacityBytes - 1) / lineBytes;
        if (rows > capacity) {
            const uint32_t skip = rows - capacity;
            source += uint64_t(skip) * rowBytes;
            dest = (uint32_t(t.tmem) * 8 + skip * lineBytes) & g.startMask;
            odd = (skip & 1) ? 4 : 0;
            rows = capacity;
        }
    }
    // Only the writes that last reach TMEM are made: within a row TMEM positions repeat every
    // 512 words, and a row whose start and odd-row swap come again later is overwritten whole.
    const uint32_t wrapBytes = g.wrapMask + 1;
    const uint32_t step = lineBytes % wrapBytes;
    // Counts the rows after which the start position repeats. The swap alternates per row, so an
    // odd cycle is doubled to make both repeat together. With 64-byte lines the cycle is 64; with
    // a line of 0 it is 1 and the period 2, so the last two rows, one of each parity, are enough.
    const uint32_t cycle = step == 0 ? 1 : wrapBytes / std::gcd(step, wrapBytes);
    const uint32_t period = cycle % 2 == 0 ? cycle : cycle * 2;
    uint32_t rowStart = dest;
    if (rows > period) {
        const uint32_t skip = rows - period;
        source += uint64_t(skip) * rowBytes;
        rowStart = uint32_t((uint64_t(rowStart) + uint64_t(skip) * lineBytes) & g.wrapMask);
        odd ^= (skip & 1) ? 4 : 0;
        rows = period;
    }
    const uint32_t firstWord = words > 512 ? words - 512 : 0;
    for (uint32_t row = 0; row < rows; row++) {
        // Each row starts from rowStart rather than from where the previous row ended, as line may
        // be shorter or longer than the row. The wrap is at 2048 for RGBA32 and 4096 otherwise.
        uint32_t p = g.rgba32 ? (rowStart + firstWord * 4) & 0x7FF : (rowStart + firstWord * 8) & 0xFFF;
        for (uint32_t k = firstWord; k < words; k++) {
            p = writeWord(state, TMEM, source + uint64_t(k) * 8, p, odd, g.rgba32);
        }
        source += rowBytes;
        rowStart = (rowStart + lineBytes) & g.wrapMask;
        odd ^= 4;
    }
}

// Copies one contiguous run of source words, with dxt deciding when TMEM moves to the next line.
// uls and ult are whole texels here, hence no shift by 2. The deferred mode only runs the checks,
// as in loadTileOperation.
void RDP::loadBlockOperation(const TileDescriptor &t, const TextureImage &image, bool deferred) {
    const LoadGeometry g = geometryOf(t);
    const uint32_t tsiz = t.siz & 3;
    const uint64_t rowBytes = rowBytesOf(image);
    uint64_t source = uint64_t(image.address) + ((uint64_t(t.uls) << (image.siz & 3)) >> 1) + rowBytes * t.ult;
    // At siz 2, texels 0 to 1023 give (1023 >> 2) + 1 = 256 words, or 2048 bytes.
    const uint32_t words = (uint32_t(uint16_t(t.lrs - t.uls)) >> (4 - tsiz)) + 1;
    const uint64_t end = source + uint64_t(words) * 8;
    const uint32_t lineBytes = uint32_t(t.line) * 8;
    if (deferred) {
        const auto start32 = uint32_t(std::min<uint64_t>(source, UINT32_MAX));
        const auto end32 = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
        checkImageOverlap(start32, end32);
        const uint32_t tmemWords = uint32_t((uint64_t(words) << (g.rgba32 ? 2 : 3)) >> 3);
        if (FramebufferTracker *tracker = state->framebufferTracker) {
            tracker->clearTMEMRange(t.tmem, tmemWords, g.rangeMask);
            // Tile width and height are passed as 0, since a block load describes only a run of
            // words and not a rectangle.
            checkFramebufferOverlap(t.tmem, tmemWords, g.rangeMask, start32, end32, 0, 0, g.rgba32, true);
        }
        return;
    }
    uint32_t dest = (uint32_t(t.tmem) * 8) & g.startMask;
    uint32_t odd = 0;
    // Each word adds dxt to this counter, and reaching 2048 starts a new line: the line step is
    // added and the swap flips. A dxt of 256 therefore means 8 words per line, and a dxt of 0
    // never steps.
    uint32_t acc = 0;
    const uint32_t dxt = t.lrt;
    // RGBA32 needs its bytes split between the halves of TMEM, and an unaligned or partly outside
    // source needs byte reads, so those go through the word loop at the end.
    if (!g.rgba32 && (source & 3) == 0 && rdramInside(state, source, uint64_t(words) * 8)) {
        // The common block: whole host words inside RDRAM, TMEM positions of whole words (the
        // start and the line are multiples of 8). Between two line steps of the dxt counter the
        // words go to consecutive positions with the same odd-line swap.
        const uint8_t *from = state->RDRAM + source;
        // Words up to the one that steps, from a counter of 0 (the usual dxt divides 2048, so
        // the counter comes back to 0 at each step).
        const uint32_t fromZero = (dxt != 0) ? (2048 + dxt - 1) / dxt : words;
        if (dxt != 0 && 2048 % dxt == 0) {
            // Every run but the last is fromZero words and ends at one line step.
            uint32_t k = 0;
#if defined(__x86_64__)
            if (loadsHaveAVX2 && std::endian::native == std::endian::little) {
                // Takes as many full, unwrapped lines as it can and advances dest, odd and from;
                // the loop below finishes the remainder from word k.
                k = copyBlockLinesAVX2(TMEM.data(), dest, odd, from, words, fromZero, lineBytes);
            }
#endif
            while (k < words) {
                const uint32_t run = std::min(fromZero, words - k);
                if (!copyWordPairs(TMEM.data(), dest, odd, from, run)) {
                    copyBlockWords(TMEM.data(), dest, odd, from, run);
                }
                from += uint64_t(run) * 8;
                k += run;
                dest = (dest + 8 * run + lineBytes) & 0xFFF;
                odd ^= 4;
            }
            return;
        }
        uint32_t k = 0;
        while (k < words) {
            uint32_t run = words - k;
            if (dxt != 0) {
                // Words left until the counter reaches 2048, rounded up. With dxt 300 the first
                // run is 7 words, bringing the counter to 2100 and leaving 52; the next is (1996 +
                // 299) / 300 = 7 again. The counter is below 2048 at this point, so a run is at
                // least 1 word.
                run = std::min(run, (acc == 0) ? fromZero : (2048 - acc + dxt - 1) / dxt);
            }
            copyBlockWords(TMEM.data(), dest, odd, from, run);
            from += uint64_t(run) * 8;
            k += run;
            // Goes to the last word of the run, so that the line step is applied before the final
            // advance by 8, in the same order as the word loop below.
            dest = (dest + 8 * (run - 1)) & 0xFFF;
            acc += run * dxt;
            // A dxt above 2048 can cross more than one line in a single word, so this has to be a
            // loop: a counter of 2047 plus 4095 steps twice and leaves 2046.
            while (acc >= 2048) {
                dest += lineBytes;
                odd ^= 4;
                acc -= 2048;
            }
            dest = (dest + 8) & 0xFFF;
        }
        return;
    }
    for (uint32_t k = 0; k < words; k++) {
        // The position returned by writeWord is ignored, because a line step may have to be added
        // before the advance; dest is wrapped only after both.
        writeWord(state, TMEM, source, dest, odd, g.rgba32);
        acc += dxt;
        while (acc >= 2048) {
            dest += lineBytes;
            odd ^= 4;
            acc -= 2048;
        }
        dest = g.rgba32 ? ((dest + 4) & 0x7FF) : ((dest + 8) & 0xFFF);
        source += 8;
    }
}

// Loads 16-bit palette entries, each repeated to fill a TMEM word. The deferred mode records the
// TMEM range against an overlapping framebuffer but never makes a tile copy.
void RDP::loadTLUTOperation(const TileDescriptor &t, const TextureImage &image, bool deferred) {
    const LoadGeometry g = geometryOf(t);
    const uint64_t rowBytes = rowBytesOf(image);
    const int32_t s0 = t.uls >> 2, t0 = t.ult >> 2, s1 = t.lrs >> 2, t1 = t.lrt >> 2;
    const int32_t entries = s1 - s0 + 1;
    // A lower-right s left of the upper-left s loads nothing.
    if (entries <= 0) {
        return;
    }
    uint64_t source = uint64_t(image.address) + ((uint64_t(s0) << (image.siz & 3)) >> 1) + rowBytes * uint32_t(t0);
    uint32_t rows = (uint32_t(t1 - t0) & 0x3FF) + 1;
    // Four times the usual 8 bytes per line unit, as each 2-byte entry is spread over 8 bytes of
    // TMEM.
    const uint32_t rowStride = uint32_t(t.line) * 32;
    const uint64_t end = source + rowBytes * (rows - 1) + uint64_t(entries) * 8;
    if (deferred) {
        const auto start32 = uint32_t(std::min<uint64_t>(source, UINT32_MAX));
        const auto end32 = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
        checkImageOverlap(start32, end32);
        const uint32_t tmemWords =
            uint32_t((uint64_t(rowStride) * (rows - 1) + (uint64_t(entries) << (g.rgba32 ? 0 : 1))) >> 3);
        if (FramebufferTracker *tracker = state->framebufferTracker) {
            tracker->clearTMEMRange(t.tmem, tmemWords, g.rangeMask);
            Framebuffer *f = tracker->findMostRecentOverlapping(start32, end32);
            if (f != nullptr && copyWithGPU(state)) {
                const uint64_t extent = uint64_t(f->addressStart) + uint64_t(f->imageRowBytes(f->width)) * f->frameMaxHeight;
                // Both ranges are half-open, so ranges that merely touch do not count. The
                // framebuffer's extent is its row size times frameMaxHeight, not a fixed image
                // height.
                const bool overlaps = start32 < extent && f->addressStart < end32;
                tracker->insertTMEMRange(f->addressStart, t.tmem, std::min<uint32_t>(tmemWords, 512), g.rangeMask,
                                         g.rgba32, overlaps, nullptr);
            }
        }
        return;
    }
    uint32_t dest = (uint32_t(t.tmem) * 8) & g.startMask;
    uint32_t odd = 0;
    const bool fits = g.rgba32 ? rowStride >= uint64_t(entries) * 4 : rowStride >= uint64_t(entries) * 8;
    if (rowStride != 0 && fits) {
        // Same trimming as in loadTileOperation: only the last rows that span TMEM are copied,
        // with the parity of the skipped rows carried into odd.
        const uint32_t capacity = (rowStride + g.capacityBytes - 1) / rowStride;
        if (rows > capacity) {
            const uint32_t skip = rows - capacity;
            source += uint64_t(skip) * rowBytes;
            dest = (uint32_t(t.tmem) * 8 + skip * rowStride) & g.startMask;
            odd = (skip & 1) ? 4 : 0;
            rows = capacity;
        }
    }
    uint32_t rowStart = dest;
    for (uint32_t row = 0; row < rows; row++) {
        uint32_t p = rowStart;
        for (int32_t k = 0; k < entries; k++) {
            const uint8_t b0 = rdramByteOrZero(state, source + uint64_t(k) * 2);
            const uint8_t b1 = rdramByteOrZero(state, source + uint64_t(k) * 2 + 1);
            if (!g.rgba32) {
                for (uint32_t j = 0; j < 8; j++) {
                    // Writes the entry four times: 0xF801 becomes F8 01 F8 01 F8 01 F8 01. The
                    // odd-row swap only exchanges equal halves here, so it has no effect on the
                    // result.
                    TMEM[((p + j) ^ odd) & 0xFFF] = (j & 1) ? b1 : b0;
                }
                p = (p + 8) & 0xFFF;
            } else {
                for (uint32_t j = 0; j < 4; j++) {
                    // For RGBA32 an entry fills just 4 bytes, repeated in both halves of TMEM, so
                    // here the swap does matter: it exchanges neighbouring entries.
                    const uint32_t at = ((p + j) ^ odd) & 0x7FF;
                    TMEM[at] = (j & 1) ? b1 : b0;
                    TMEM[at | 0x800] = (j & 1) ? b1 : b0;
                }
                p = (p + 4) & 0x7FF;
            }
        }
        source += rowBytes;
        rowStart = (rowStart + rowStride) & g.wrapMask;
        odd ^= 4;
    }
}

// Tests whether a load reads memory that the current framebuffer pair has drawn to, and if so
// submits the pair so that the drawing comes before the load. start is inclusive and end
// exclusive.
void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    const FramebufferPair &p = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
    const FixedRect &r = p.drawColorRect;
    if (r.isEmpty()) {
        return;
    }
    const int64_t bpr = int64_t((uint64_t(p.colorImage.width) << (p.colorImage.siz & 3)) >> 1);
    const int64_t colorAddress = p.colorImage.address;
    // Compares whole rows, ignoring the rectangle's left and right edges. For a 320-wide 16-bit
    // image drawn from row 10 up to row 20, the tested bytes are 6400 to 12800 past the image
    // address.
    if (colorAddress + r.top(false) * bpr < int64_t(end) && int64_t(start) < colorAddress + r.bottom(true) * bpr) {
        colorImage.changed = true;
    } else {
        // Depth is only considered when the colour rows do not overlap, and only if the pair
        // writes depth. Its rows use the colour image's width at 2 bytes per pixel.
        if (!p.depthWrite) {
            return;
        }
        const FixedRect &d = p.drawDepthRect;
        if (d.isEmpty()) {
            return;
        }
        const int64_t rowBytes = int64_t(p.colorImage.width) * 2;
        const int64_t top = d.top(false);
        const int64_t first = int64_t(p.depthImage.address) + top * rowBytes;
        if (!(first < int64_t(end) && int64_t(start) < first + (d.bottom(true) - top) * rowBytes)) {
            return;
        }
        depthImage.changed = true;
    }
    // Reached only when one of the two overlaps was found; the other paths have returned.
    submitCurrentPair(colorImage.changed ? SamplesColorImage : SamplesDepthImage);
}

// Links the TMEM words of a load to the framebuffer its source overlaps and, where a region can be
// calculated, to a tile copy of that region. Nothing is inserted when GPU copies are turned off.
void RDP::checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                  uint32_t end, uint32_t tileWidth, uint32_t tileHeight, bool rgba32,
                                  bool makeTileCopy) {
    FramebufferTracker *tracker = state->framebufferTracker;
    if (tracker == nullptr) {
        return;
    }
    Framebuffer *f = tracker->findMostRecentOverlapping(start, end);
    if (f == nullptr || !copyWithGPU(state)) {
        return;
    }
    TileCopyRegion region;
    const bool valid =
        makeTileCopy && tracker->calculateTileCopyRegion(*f, start, end, tileWidth, tileHeight, region);
    const uint64_t extent = uint64_t(f->addressStart) + uint64_t(f->imageRowBytes(f->width)) * f->frameMaxHeight;
    const bool overlaps = start < extent && f->addressStart < end;
    const uint32_t words = std::min<uint32_t>(tmemWords, 512);
    if (!valid) {
        // Without a usable region the range is still tied to the framebuffer, just with no list to
        // collect it for a tile copy.
        tracker->insertTMEMRange(f->addressStart, tmemStart, words, tmemMask, rgba32, overlaps, nullptr);
        return;
    }
    tracker->insertTMEMRange(f->addressStart, tmemStart, words, tmemMask, rgba32, overlaps, &pendingTileCopyRanges);
    const uint64_t frame = tracker->frameCounter();
    // Copies can be reused only within the same frame and while the framebuffer has not been
    // written since; otherwise the cached ids would refer to old contents.
    if (f->tileCopiesFrame != frame || f->tileCopiesTimestamp != f->lastWriteTimestamp) {
        f->tileCopiesByRegion.clear();
        f->tileCopiesFrame = frame;
        f->tileCopiesTimestamp = f->lastWriteTimestamp;
    }
    // Loads with the same region share one tile copy: the first queues the create operation and
    // stores its id, and later ones find the id by this hash of the region's bytes.
    const uint64_t key = XXH3_64bits(&region, sizeof(region));
    uint64_t id;
    const auto found = f->tileCopiesByRegion.find(key);
    if (found != f->tileCopiesByRegion.end()) {
        id = found->second;
    } else {
        id = tracker->findTileCopyId(region.right - region.left, region.bottom - region.top);
        state->pendingOperations.push_back(tracker->makeCreateTileCopyOperation(id, region));
        f->tileCopiesByRegion.emplace(key, id);
    }
    // insertTMEMRange was given this list above; its entries receive the region and id only now,
    // once the id is known.
    for (TMEMFramebufferRange *range : pendingTileCopyRanges) {
        range->region = region;
        range->tileCopyId = id;
    }
}

// Answers whether a background load with these coordinates could be served by a tile copy, without
// changing the tile, recording a load or queuing a copy. It is not free of side effects, though:
// checkImageOverlap may submit the current pair.
bool RDP::checkBackgroundTileCopy(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !copyWithGPU(state)) {
        return false;
    }
    const TileDescriptor &t = tiles[tile & 7];
    const uint32_t tsiz = t.siz & 3;
    const bool rgba32 = isRGBA32(t);
    const uint64_t rowBytes = rowBytesOf(textureImage);
    const uint32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    const uint64_t source = uint64_t(textureImage.address) + t0 * rowBytes + ((uint64_t(s0) << (textureImage.siz & 3)) >> 1);
    const uint32_t words = ((s1 - s0) >> (4 - tsiz)) + 1;
    const uint32_t rows = t1 - t0 + 1;
    const uint64_t end = source + rowBytes * uint32_t(rows - 1) + uint64_t(words) * 8;
    const auto start32 = uint32_t(std::min<uint64_t>(source, UINT32_MAX));
    const auto end32 = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    checkImageOverlap(start32, end32);
    FramebufferTracker *tracker = state->framebufferTracker;
    if (tracker == nullptr) {
        return false;
    }
    Framebuffer *f = tracker->findMostRecentOverlapping(start32, end32);
    if (f == nullptr) {
        return false;
    }
    TileCopyRegion region;
    const uint32_t tileWidth = uint32_t(t.line) << (4 - tsiz + (rgba32 ? 1 : 0));
    // Only the success of the calculation matters; the region itself is discarded.
    return tracker->calculateTileCopyRegion(*f, start32, end32, tileWidth, rows, region);
}

// Hashes the source bytes of a background together with its format and two extra values, then
// looks the hash up among the replacements. hashOut is left untouched on the early returns, but is
// set even when no replacement exists.
bool RDP::findBackgroundReplacement(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                    uint8_t fmt, uint16_t value16a, uint16_t value16b, uint64_t &hashOut) {
    if (lrs < uls) {
        return false;
    }
    const TileDescriptor &t = tiles[tile & 7];
    const uint32_t tsiz = t.siz & 3;
    const uint64_t rowBytes = rowBytesOf(textureImage);
    const uint32_t s0 = (uls >> 2) % 0x4000, t0 = (ult >> 2) % 0x4000, s1 = (lrs >> 2) % 0x4000,
                   t1 = (lrt >> 2) % 0x4000;
    if (t1 < t0) {
        return false;
    }
    const uint64_t source =
        uint64_t(textureImage.address) + t0 * rowBytes + ((uint64_t(s0) << (textureImage.siz & 3)) >> 1);
    const uint32_t words = ((s1 - s0) >> (4 - tsiz)) + 1;
    // The last row counts only its own words, while earlier rows count in full, so bytes lying
    // between the loaded parts of rows are hashed as well.
    const uint64_t length = uint64_t(words) * 8 + rowBytes * (t1 - t0);

    XXH3_state_t hashState;
    // A state on the stack has to be initialised this way before its first reset, because the
    // reset reads fields of the state.
    XXH3_INITSTATE(&hashState);
    XXH3_64bits_reset(&hashState);
    // The bytes inside RDRAM as the host holds them, then zeros for any part outside.
    uint64_t inside = 0;
    // Guards the subtraction below: a source at or past the end of RDRAM leaves inside at 0, and
    // the whole length is hashed as zeros.
    if (source < state->rdramSize) {
        inside = std::min<uint64_t>(length, state->rdramSize - source);
        XXH3_64bits_update(&hashState, state->RDRAM + source, size_t(inside));
    }
    static const uint8_t zeros[4096] = {};
    // Feeds the zeros in chunks of up to 4096 bytes, so the hashed length stays the same wherever
    // the source lies.
    for (uint64_t left = length - inside; left > 0;) {
        const size_t chunk = size_t(std::min<uint64_t>(left, sizeof(zeros)));
        XXH3_64bits_update(&hashState, zeros, chunk);
        left -= chunk;
    }
    // The 16-bit values are split low byte first by hand, so these bytes do not depend on host
    // order. Changing their order or width would change every hash and so which replacements
    // match.
    const uint8_t tail[6] = {siz, fmt, uint8_t(value16a), uint8_t(value16a >> 8), uint8_t(value16b),
                             uint8_t(value16b >> 8)};
    XXH3_64bits_update(&hashState, tail, sizeof(tail));
    hashOut = XXH3_64bits_digest(&hashState);
    return state->hasReplacement(hashOut);
}

} // namespace DLR
