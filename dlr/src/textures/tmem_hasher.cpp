#include "dlr/tmem_hasher.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace DLR {
namespace {

// The stream of one tile hash: the XXH3 state and the palette entries its texels use.
class TileStream {
public:
    TileStream(const uint8_t *tmem, uint32_t wrapSize, bool markPalette, bool fourBit)
        : tmem(tmem), wrapSize(wrapSize), markPalette(markPalette), fourBit(fourBit) {}

    // Bytes at base + offset (offsets taken within the wrap region).
    void bytes(uint32_t base, uint32_t offset, uint32_t length) {
        offset &= wrapSize - 1;
        while (length > 0) {
            const uint32_t run = std::min(length, wrapSize - offset);
            const uint8_t *data = tmem + base + offset;
            append(data, run);
            if (markPalette) {
                for (uint32_t i = 0; i < run; i++) {
                    if (fourBit) {
                        used.set(data[i] & 15);
                        used.set(data[i] >> 4);
                    }
                    else {
                        used.set(data[i]);
                    }
                }
            }
            length -= run;
            offset = 0;
        }
    }

    // One feed of the texel passes: the wrap rule, then the odd-row rule.
    void feed(uint32_t start, uint32_t base, uint32_t length, bool oddRow, uint32_t version) {
        uint64_t f = start;
        uint64_t l = length;
        if (f + l > wrapSize) {
            const uint64_t head = wrapSize - f;
            bytes(base, uint32_t(f), uint32_t(head));
            l = std::min(l - head, f);
            f = 0;
        }
        if ((version >= 4) && oddRow) {
            const uint64_t whole = l & ~uint64_t(7);
            bytes(base, uint32_t(f), uint32_t(whole));
            f += whole;
            const uint32_t k = uint32_t(l & 7);
            if (k >= 5) {
                bytes(base, uint32_t(f), k - 4);
                bytes(base, uint32_t(f + 4), 4);
            }
            else if (k >= 1) {
                bytes(base, uint32_t(f + 4), k);
            }
            return;
        }
        bytes(base, uint32_t(f), uint32_t(l));
    }

    void raw(const void *data, size_t size) { append(static_cast<const uint8_t *>(data), size); }
    const std::bitset<256> &usedEntries() const { return used; }
    // A stream that fits the gathering buffer is hashed in one shot (the same digest).
    uint64_t digest() {
        if (!streaming) {
            return XXH3_64bits(pending, pendingSize);
        }
        flush();
        return XXH3_64bits_digest(&state);
    }

private:
    // Short feeds (narrow rows, odd-row words) are gathered so that XXH3 sees long updates.
    void append(const uint8_t *data, size_t size) {
        if (pendingSize + size > sizeof(pending)) {
            flush();
        }
        if (size >= sizeof(pending)) {
            startStreaming();
            XXH3_64bits_update(&state, data, size);
            return;
        }
        std::memcpy(pending + pendingSize, data, size);
        pendingSize += size;
    }
    void startStreaming() {
        if (!streaming) {
            XXH3_64bits_reset(&state);
            streaming = true;
        }
    }
    void flush() {
        startStreaming();
        if (pendingSize > 0) {
            XXH3_64bits_update(&state, pending, pendingSize);
            pendingSize = 0;
        }
    }

    uint8_t pending[4096];
    size_t pendingSize = 0;
    bool streaming = false;
    const uint8_t *tmem;
    uint32_t wrapSize;
    bool markPalette;
    bool fourBit;
    std::bitset<256> used;
    XXH3_state_t state;
};

template <typename T>
void feedLittleEndian(TileStream &stream, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++) {
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    }
    stream.raw(bytes, sizeof(T));
}

} // namespace

uint64_t TMEMHasher::hash(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height,
                          uint32_t tlut, uint32_t version) {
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
    const bool markPalette = (version >= 5) && (tlut != 0);
    TileStream stream(tmem, wrapSize, markPalette, tile.siz == 0);

    const bool rowForm = (version >= 2) && (stride > rowBytes);
    for (uint32_t base : {0u, 2048u}) {
        if ((base == 2048) && !rgba32) {
            break;
        }
        if (!rowForm) {
            // Modulo 2^32, as the hardware's registers would have it.
            stream.feed(start, base, stride * (uint32_t(height) - 1) + rowBytes, false, version);
        }
        else {
            for (uint32_t i = 0; i < height; i++) {
                stream.feed((start + i * stride) & mask, base, rowBytes, (i & 1) != 0, version);
            }
        }
    }

    if (tlut != 0) {
        const uint32_t paletteBase = (tile.siz == 0) ? (2048 + 128 * (tile.palette & 15u)) : 2048;
        if (version < 5) {
            stream.raw(tmem + paletteBase, (tile.siz == 0) ? 128 : 2048);
        }
        else {
            const uint32_t entries = (tile.siz == 0) ? 16 : 256;
            const std::bitset<256> used = stream.usedEntries();
            for (uint32_t k = 0; k < entries; k++) {
                if (used.test(k)) {
                    stream.raw(tmem + paletteBase + 8 * k, 8);
                }
            }
        }
    }

    feedLittleEndian(stream, width);
    feedLittleEndian(stream, height);
    feedLittleEndian(stream, tlut);
    feedLittleEndian(stream, tile.line);
    feedLittleEndian(stream, tile.siz);
    feedLittleEndian(stream, tile.fmt);
    return stream.digest();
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
