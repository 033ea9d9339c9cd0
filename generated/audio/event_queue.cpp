// The audio event queue: a pool of items moving between a free list and a delta-timed pending
// list. No operation hands the turn to another N64 thread part-way (their walks are bounded by
// the item count), so a post from a game thread can never meet a half-done read of the audio
// thread's, or the other way round.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {
namespace queue {
// Both lists start with a plain head in the queue record. The head's first word is the link to the
// first item, so the address of a head can stand in for a predecessor node.
constexpr std::uint32_t free_list = 0x00, alloc_list = 0x08, event_count = 0x10;
}
namespace item {
constexpr std::uint32_t size = 28, delta = 0x08, event = 0x0C;
}
constexpr std::uint32_t event_bytes = 16;
} // namespace

KRAVEL_FUNC(alEvtqNew) {
    Frame frame(ctx, 0x20);
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t items = arg(ctx, 1);
    const std::int32_t count = arg_s(ctx, 2);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    for (std::uint32_t off = 0; off <= queue::event_count; off += 4) mem_w(rdram, q + off) = 0;
    // Each item goes in right after the head, so the pool is handed out from the last array item
    // backwards. A count of zero or less leaves the free list empty.
    for (std::int32_t i = 0; i < count; i++) {
        list_link(rdram, items + item::size * std::uint32_t(i), q + queue::free_list);
    }
    restore_interrupts(rdram, ctx, mask);
}

KRAVEL_FUNC(alEvtqPostEvent) {
    Frame frame(ctx, 0x28);
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t event = arg(ctx, 1);
    std::int32_t delta = arg_s(ctx, 2);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    const std::uint32_t it = mem_w(rdram, q + queue::free_list);
    // With the pool empty the event is dropped without a sign to the caller.
    if (it == 0) {
        restore_interrupts(rdram, ctx, mask);
        return;
    }
    list_unlink(rdram, it);
    call(rdram, ctx, alCopy, event, it + item::event, event_bytes);
    // Remembered before the walk, because the walk lowers delta. Such an event that reaches the
    // tail gets delta 0, so it falls due together with the item before it.
    const bool at_end = delta == 0x7FFFFFFF;
    std::uint32_t node = q + queue::alloc_list;
    // Each stored delta counts from the item before. With 10 and 5 pending (due at 10 and 15), a
    // post of 12 becomes 2 after the first item, is stored as 2, and the follower drops from 5 to
    // 3. An equal time is not less, so events due together keep their posting order.
    for (std::uint32_t n = mem_w(rdram, node); n != 0; n = mem_w(rdram, node)) {
        const std::int32_t pending = std::int32_t(mem_w(rdram, n + item::delta));
        if (delta < pending) {
            mem_w(rdram, it + item::delta) = std::uint32_t(delta);
            mem_w(rdram, n + item::delta) = std::uint32_t(pending) - std::uint32_t(delta);
            list_link(rdram, it, node);
            restore_interrupts(rdram, ctx, mask);
            return;
        }
        delta = std::int32_t(std::uint32_t(delta) - std::uint32_t(pending));
        node = n;
    }
    mem_w(rdram, it + item::delta) = at_end ? 0 : std::uint32_t(delta);
    list_link(rdram, it, node);
    restore_interrupts(rdram, ctx, mask);
}

KRAVEL_FUNC(alEvtqNextEvent) {
    Frame frame(ctx, 0x20);
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t out = arg(ctx, 1);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    const std::uint32_t it = mem_w(rdram, q + queue::alloc_list);
    if (it == 0) {
        // An empty queue is told by the type 0xFFFF (-1 as a signed half-word); the returned 0
        // alone could also be a real delta.
        mem_h(rdram, out) = 0xFFFF;
        restore_interrupts(rdram, ctx, mask);
        ret(ctx, 0);
        return;
    }
    list_unlink(rdram, it);
    call(rdram, ctx, alCopy, it + item::event, out, event_bytes);
    list_link(rdram, it, q + queue::free_list);
    // Still read under the mask, since the item is already free and another post could take it and
    // overwrite its delta.
    const std::uint32_t delta = mem_w(rdram, it + item::delta);
    restore_interrupts(rdram, ctx, mask);
    ret_u(ctx, delta);
}

KRAVEL_FUNC(alEvtqFlushType) {
    Frame frame(ctx, 0x20);
    const std::uint32_t q = arg(ctx, 0);
    const std::int16_t type = std::int16_t(arg(ctx, 1));
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    for (std::uint32_t it = mem_w(rdram, q + queue::alloc_list); it != 0;) {
        // The successor is fetched first, because relinking the item to the free list overwrites
        // its link.
        const std::uint32_t next = mem_w(rdram, it);
        if (std::int16_t(mem_h(rdram, it + item::event)) == type) {
            // The successor inherits the removed wait, which keeps its due time: with 4, 6, 5
            // pending, removing the second leaves 4, 11.
            if (next != 0) mem_w(rdram, next + item::delta) += mem_w(rdram, it + item::delta);
            list_unlink(rdram, it);
            list_link(rdram, it, q + queue::free_list);
        }
        it = next;
    }
    restore_interrupts(rdram, ctx, mask);
}

KRAVEL_FUNC(alEvtqFlush) {
    Frame frame(ctx, 0x20);
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    // No deltas are passed on here, as no pending item remains to need them.
    for (std::uint32_t it = mem_w(rdram, q + queue::alloc_list); it != 0;) {
        const std::uint32_t next = mem_w(rdram, it);
        list_unlink(rdram, it);
        list_link(rdram, it, q + queue::free_list);
        it = next;
    }
    restore_interrupts(rdram, ctx, mask);
}
