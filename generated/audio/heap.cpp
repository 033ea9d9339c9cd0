// The audio heap, the list links, the byte copy and the small routines of the audio library.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {
namespace heap_rec {
constexpr std::uint32_t base = 0x0, cur = 0x4, len = 0x8, count = 0xC;
}
} // namespace

// The base moves up to the next 16-byte boundary; the length shrinks by the same amount, so the
// heap never hands out memory past the end of the caller's region (where the game keeps the heap
// record itself).
KRAVEL_FUNC(alHeapInit) {
    const std::uint32_t heap = arg(ctx, 0);
    const std::uint32_t base = arg(ctx, 1);
    const std::int32_t len = arg_s(ctx, 2);
    const std::uint32_t r = base & 15;
    const std::uint32_t aligned = r != 0 ? base - r + 16 : base;
    const std::int32_t shift = std::int32_t(aligned - base);
    const std::int32_t usable = len < shift ? (len < 0 ? len : 0) : len - shift;
    mem_w(rdram, heap + heap_rec::base) = aligned;
    mem_w(rdram, heap + heap_rec::len) = std::uint32_t(usable);
    mem_w(rdram, heap + heap_rec::count) = 0;
    mem_w(rdram, heap + heap_rec::cur) = aligned;
}

// A request that would wrap past the top of the address space fails like one past the end, and
// so does one that would reach the heap's own record: the game's audio heap keeps its full
// length above a base aligned 8 bytes up, so its nominal end lies on that record.
KRAVEL_FUNC(alHeapDBAlloc) {
    store_home(rdram, ctx, 0, 3);
    const std::uint32_t heap = arg(ctx, 2);
    const std::uint32_t count = arg(ctx, 3);
    const std::uint32_t size = stack_arg(rdram, ctx, 0x10);
    const std::uint32_t bytes = (count * size + 15) & ~15u;
    const std::uint32_t cur = mem_w(rdram, heap + heap_rec::cur);
    const std::uint32_t end = mem_w(rdram, heap + heap_rec::base) + mem_w(rdram, heap + heap_rec::len);
    const std::uint32_t next = cur + bytes;
    if (end < next || next < cur || (cur < heap + 16 && heap < next)) {
        ret(ctx, 0);
        return;
    }
    mem_w(rdram, heap + heap_rec::cur) = next;
    ret_u(ctx, cur);
}

KRAVEL_FUNC(alCopy) {
    const std::uint32_t src = arg(ctx, 0);
    const std::uint32_t dst = arg(ctx, 1);
    const std::int32_t count = arg_s(ctx, 2);
    for (std::int32_t i = 0; i < count; i++) {
        mem_b(rdram, dst + std::uint32_t(i)) = mem_b(rdram, src + std::uint32_t(i));
    }
}

KRAVEL_FUNC(alLink) { list_link(rdram, arg(ctx, 0), arg(ctx, 1)); }

KRAVEL_FUNC(alUnlink) { list_unlink(rdram, arg(ctx, 0)); }

KRAVEL_FUNC(alClose) {
    Frame frame(ctx, 24);
    mem_w(rdram, frame.at(0x14)) = std::uint32_t(ctx->r31);
    if (mem_w(rdram, data::globals) != 0) {
        mem_w(rdram, arg(ctx, 0)) = 0;
        mem_w(rdram, data::globals) = 0;
    }
}

KRAVEL_FUNC(alSynSetPriority) {
    store_home(rdram, ctx, 0, 3);
    mem_h(rdram, arg(ctx, 1) + voice::priority) = std::uint16_t(arg(ctx, 2));
}

// Square and multiply over the bits of the magnitude, from the lowest; the magnitude is taken
// unsigned, so the most negative value ends like any other.
KRAVEL_FUNC(alCents2Ratio) {
    const std::int32_t cents = arg_s(ctx, 0);
    float result = 1.0f;
    if (cents != 0) {
        float x = load_float(rdram, cents > 0 ? data::cents_up : data::cents_down);
        std::uint32_t n = cents > 0 ? std::uint32_t(cents) : 0u - std::uint32_t(cents);
        while (n != 0) {
            if (n & 1) result = result * x;
            x = x * x;
            n >>= 1;
        }
    }
    ret_f(ctx, result);
}

KRAVEL_FUNC(__alNoOp) {
    (void)rdram;
    (void)ctx;
}
