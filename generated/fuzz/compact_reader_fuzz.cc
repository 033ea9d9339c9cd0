// The compact MIDI sequence reader on any bytes as the sequence data, in an 8 MB RDRAM of its
// own: every event while the reader reports one (at most 5000), then a saved position restored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "common/translated.h"

namespace {
constexpr std::uint32_t reader = 0x80000100, event = 0x80000300, marker = 0x80000400, delta = 0x80000500,
                        data_at = 0x80100000;
constexpr std::size_t max_data = 0x10000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kravel::translated;
    if (size > max_data) return 0;
    static std::vector<std::uint32_t> words(0x800000 / 4);
    std::uint8_t* rdram = reinterpret_cast<std::uint8_t*>(words.data());
    std::memset(rdram, 0, 0x200000);
    for (std::size_t i = 0; i < size; i++) kravel::mem_b(rdram, data_at + std::uint32_t(i)) = data[i];
    kravel_context ctx{};
    ctx.r29 = kravel::sext32(0x80010000);
    call(rdram, &ctx, alCSeqNew, reader, data_at);
    for (int i = 0; i < 5000; i++) {
        if (call(rdram, &ctx, __alCSeqNextDelta, reader, delta) == 0) break;
        call(rdram, &ctx, alCSeqNextEvent, reader, event);
        if (i == 10) call(rdram, &ctx, alCSeqGetLoc, reader, marker);
    }
    call(rdram, &ctx, alCSeqSetLoc, reader, marker);
    call(rdram, &ctx, alCSeqNextEvent, reader, event);
    call(rdram, &ctx, alCSeqSecToTicks, reader, bits_of(2.5f), 500000);
    call(rdram, &ctx, alCSeqTicksToSec, reader, 1000, 500000);
    return 0;
}
