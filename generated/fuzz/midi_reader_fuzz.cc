// The standard MIDI file reader on any bytes as the file: set-up, every event to the end of the
// data, a marker and the time conversions, in an 8 MB RDRAM of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "common/translated.h"

namespace {
constexpr std::uint32_t reader = 0x80000100, event = 0x80000200, marker = 0x80000300, file = 0x80100000;
constexpr std::size_t max_file = 0x10000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kravel::translated;
    if (size > max_file) return 0;
    static std::vector<std::uint32_t> words(0x800000 / 4);
    std::uint8_t* rdram = reinterpret_cast<std::uint8_t*>(words.data());
    std::memset(rdram, 0, 0x200000);
    for (std::size_t i = 0; i < size; i++) kravel::mem_b(rdram, file + std::uint32_t(i)) = data[i];
    kravel_context ctx{};
    ctx.r29 = kravel::sext32(0x80010000);
    call(rdram, &ctx, alSeqNew, reader, file, std::uint32_t(size));
    for (int i = 0; i < 100000; i++) {
        if (call(rdram, &ctx, __alSeqNextDelta, reader, event) == 0) break;
        call(rdram, &ctx, alSeqNextEvent, reader, event);
    }
    const std::uint32_t target = size >= 4 ? load_word_bytes(rdram, file + std::uint32_t(size) - 4) : 1000;
    call(rdram, &ctx, alSeqNewMarker, reader, marker, target);
    call(rdram, &ctx, alSeqSetLoc, reader, marker);
    call(rdram, &ctx, alSeqSecToTicks, reader, bits_of(2.5f), target);
    call(rdram, &ctx, alSeqTicksToSec, reader, target, 500000);
    return 0;
}
