/*
 * Moves framebuffer pixels between RDRAM and GPU textures, reversing the bytes of 32-bit words on
 * the way. Going up, RDRAM or a stored snapshot is swapped into ramCopy and passed to the
 * uploader, which fills a FramebufferChange taken from a pool. Going down, download has to run
 * before copyNativeToRAM, which reads the uploader's result, writes the rows that fit and swaps
 * them in place. Row sizes and addresses follow from width, height and siz, so these must describe
 * the image before a transfer starts.
 */
#include <algorithm>
#include <cstring>

#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/render_target.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DLR {

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// 32 bytes per step with one byte shuffle; the caller checks that the processor has AVX2.
__attribute__((target("avx2"))) size_t byteSwapAVX2(uint8_t *destination, const uint8_t *source, size_t wordCount) {
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                           11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 8 <= wordCount; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i * 4), _mm256_shuffle_epi8(v, order));
    }
    return i;
}

const bool hasAVX2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

// Reverses the bytes of every 32-bit word: 32 bytes at a time while source and destination do
// not overlap within 32 bytes, then word by word.
void byteSwapWords(uint8_t *destination, const uint8_t *source, size_t wordCount) {
    size_t i = 0;
    const uintptr_t d = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t s = reinterpret_cast<uintptr_t>(source);
    // Equal pointers count as apart because a step loads its 32 bytes before it stores them. With
    // the destination 4 bytes after the source, a 32-byte store would overwrite a word not yet
    // loaded, so that case goes to the word loop.
    const bool apart = (d == s) || ((d > s) ? (d - s >= 32) : (s - d >= 32));
#if defined(__x86_64__)
    if (apart && hasAVX2) {
        i = byteSwapAVX2(destination, source, wordCount);
    }
#endif
#if defined(__SSE2__)
    if (apart) {
        for (; i + 8 <= wordCount; i += 8) {
            // Both halves are loaded before either is stored, which keeps the 32-byte distance
            // test valid for this path too.
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i * 4));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i * 4 + 16));
            // Bytes within each halfword, then the halfwords within each word.
            a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
            b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
            // Bytes 11 22 33 44 become 22 11 44 33 after the shifts and 44 33 22 11 after these
            // halfword swaps.
            a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xB1), 0xB1);
            b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, 0xB1), 0xB1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i * 4), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i * 4 + 16), b);
        }
    }
#else
    (void)apart;
#endif
    for (; i < wordCount; i++) {
        uint32_t word;
        std::memcpy(&word, source + i * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(destination + i * 4, &word, 4);
    }
}

// Appends the bytes and records an offset rather than a pointer, because a later resize can move
// the buffer. With 100 bytes used, storing 60 more in a full buffer grows it to 240. A size of 0
// still adds an index entry, and source may then be null.
void RDRAMSnapshotStore::store(uint32_t key, uint32_t address, const uint8_t *source, uint32_t size) {
    const uint32_t offset = usedBytes;
    usedBytes += size;
    if (bytes.size() < usedBytes) {
        bytes.resize(size_t(usedBytes) * 3 / 2);
    }
    if (size > 0) {
        std::memcpy(bytes.data() + offset, source, size);
    }
    index.push_back({key, address, offset, size});
}

// Searches from the newest entry back and takes the first one at this exact address whose key is
// not above the requested one. With keys 3 and 7 stored in that order, key 5 finds 3 and key 9
// finds 7.
const RDRAMSnapshot *RDRAMSnapshotStore::find(uint32_t key, uint32_t address) const {
    for (auto it = index.rbegin(); it != index.rend(); ++it) {
        if ((it->address == address) && (it->key <= key)) {
            return &*it;
        }
    }
    return nullptr;
}

Framebuffer::Framebuffer() : uploader(std::make_unique<FramebufferUploader>()) {}

Framebuffer::~Framebuffer() = default;

// Ties go to the lower index, so counts 2, 5, 5, 1 give 1 and all zeros give 0.
uint32_t Framebuffer::dominantDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherCounts[i] > ditherCounts[best]) {
            best = i;
        }
    }
    return best;
}

// Stages the rows in ramCopy, which grows but never shrinks here, and returns the uploader's
// count; createChangeFromRAM takes 0 as a failure.
uint32_t Framebuffer::copyRAMToNative(RenderWorker *worker, FramebufferChange &change, const uint8_t *source,
                                      size_t sourceBytes, uint32_t rowCount, uint8_t fmt, bool noCompare,
                                      ShaderLibrary *library) {
    const size_t byteCount = size_t(rowCount) * imageRowBytes(width);
    if (ramCopy.size() < byteCount) {
        ramCopy.resize(byteCount, 0);
    }
    const size_t readable = std::min(byteCount, sourceBytes);
    byteSwapWords(ramCopy.data(), source, readable / 4);
    // Bytes past the readable part (past the end of RDRAM) are staged as zero.
    if (readable < byteCount) {
        // Only whole words were swapped, so zeroing starts at the last word boundary: with 10
        // readable bytes, 8 are swapped and the rest is cleared from byte 8 on.
        std::memset(ramCopy.data() + (readable & ~size_t(3)), 0, byteCount - (readable & ~size_t(3)));
    }
    return uploader->upload(worker, change, width, rowCount, siz, fmt, ramCopy.data(), noCompare, library);
}

FramebufferChange *Framebuffer::createChangeFromRAM(RenderWorker *worker, FramebufferChangePoolInterface &changePool,
                                                    int32_t type, uint8_t fmt, const uint8_t *source,
                                                    size_t sourceBytes, uint32_t rowCount, ShaderLibrary *library) {
    // These checks come before the pool is asked, so a refused request takes no change from it.
    if ((library == nullptr) || (rowCount == 0) || (FramebufferUploader::formatForSiz(siz) == rhi::RenderFormat::UNKNOWN)) {
        return nullptr;
    }
    FramebufferChange &change = changePool.use(worker->device, type == WriteDepth, width, rowCount, library->usesHDR());
    if (copyRAMToNative(worker, change, source, sourceBytes, rowCount, fmt, true, library) == 0) {
        return nullptr;
    }
    return &change;
}

FramebufferChange *Framebuffer::copyRAMFromSnapshot(RenderWorker *worker, const RDRAMSnapshotStore &snapshots,
                                                    FramebufferChangePoolInterface &changePool, int32_t type, uint8_t fmt,
                                                    uint32_t key, uint32_t rowStart, uint32_t rowCount,
                                                    ShaderLibrary *library) {
    const uint32_t rowBytes = imageRowBytes(width);
    // The snapshot must begin exactly at the first requested row. One that holds fewer bytes than
    // the rows need is still used, with the rest staged as zero.
    const RDRAMSnapshot *snapshot = snapshots.find(key, addressStart + rowStart * rowBytes);
    if (snapshot == nullptr) {
        return nullptr;
    }
    return createChangeFromRAM(worker, changePool, type, fmt, snapshots.data(*snapshot), snapshot->size, rowCount,
                               library);
}

void Framebuffer::copyNativeToRAM(uint8_t *rdramAtAddress, size_t available, uint32_t readWidth, uint32_t rowStart,
                                  uint32_t rowEnd) {
    if (rowEnd < rowStart) {
        return;
    }
    // At siz 2 a width of 320 gives 640 bytes per row, and at siz 0 it gives 160, half a byte per
    // pixel.
    const size_t rowBytes = (size_t(readWidth) << siz) / 2;
    const size_t start = size_t(rowStart) * rowBytes;
    const size_t length = size_t(rowEnd - rowStart) * rowBytes;
    std::vector<uint8_t> scratch(length);
    if (!uploader->readDownload(rowStart, rowEnd, readWidth, siz, scratch.data())) {
        return;
    }
    if (start >= available) {
        return;
    }
    uint8_t *destination = rdramAtAddress + start;
    const size_t room = available - start;
    if (length < 4) {
        // A sub-word range merges into the word at the destination.
        if (room < 4) {
            return;
        }
        uint8_t word[4];
        std::memcpy(word, destination, 4);
        for (size_t i = 0; i < length; i++) {
            // Index i ^ 3 applies the word swap byte by byte: two bytes land at positions 3 and 2,
            // and the other two keep their RDRAM value.
            word[i ^ 3] = scratch[i];
        }
        std::memcpy(destination, word, 4);
        return;
    }
    // Only whole rows inside RDRAM are written.
    const size_t written = std::min(length, room - room % (rowBytes != 0 ? rowBytes : 1));
    // With 1500 bytes of room, 640-byte rows and a longer download, 1280 bytes are written. The
    // swap then runs in place on the copied rows.
    std::memcpy(destination, scratch.data(), written);
    byteSwapWords(destination, destination, written / 4);
}

FramebufferChange *Framebuffer::copyRAMFromSnapshot(RenderWorker *worker, const WorkloadInterface &workload,
                                                    FramebufferChangePoolInterface *changePool, int32_t type,
                                                    uint8_t fmt, uint32_t key, uint32_t rowStart, uint32_t rowEnd) {
    if ((changePool == nullptr) || (rowEnd <= rowStart)) {
        return nullptr;
    }
    return copyRAMFromSnapshot(worker, workload.rdramSnapshotStore(), *changePool, type, fmt, key, rowStart, rowEnd - rowStart,
                               shaderLibrary);
}

FramebufferChange *Framebuffer::copyRAMImageToChange(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                                     const uint8_t *image, uint32_t rowCount) {
    if (changePool == nullptr) {
        return nullptr;
    }
    return createChangeFromRAM(worker, *changePool, WriteColor, 0, image, size_t(rowCount) * imageRowBytes(width), rowCount,
                               shaderLibrary);
}

void Framebuffer::resetUploader() { uploader->reset(); }

void Framebuffer::download(RenderWorker *worker, RenderTargetInterface *target, uint8_t fmt, uint32_t ditherSeed) {
    uploader->download(worker, target, width, 0, height, siz, fmt, dominantDitherPattern(),
                       ditherSeed, shaderLibrary);
}

void Framebuffer::copyNativeToRAM(uint8_t *rdram, uint32_t rdramSize, uint32_t rowCount) {
    const uint32_t rows = std::min(rowCount, height);
    if (addressStart >= rdramSize) {
        uploader->readDownload(0, 0, width, siz, nullptr);  // consumed, nothing to write
        return;
    }
    copyNativeToRAM(rdram + addressStart, rdramSize - addressStart, width, 0, rows);
}

void Framebuffer::setImage(uint32_t address, uint32_t newWidth, uint32_t newHeight, uint8_t newSiz) {
    addressStart = address;
    width = newWidth;
    height = newHeight;
    siz = newSiz;
    addressEnd = address + imageRowBytes(newWidth) * newHeight;
}

} // namespace DLR
