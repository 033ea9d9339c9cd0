/*
 * Carves a caller-supplied arena into linked fragments and hands them out as blocks, with all
 * bookkeeping kept in the arena itself. Links are 32-bit offsets from the arena start, where the
 * heap header sits, so 0 can mean "none". Allocating rounds up to a power of two, takes a fragment
 * from the lowest bin sure to fit and splits off the rest; freeing merges free neighbours and bins
 * the result. The kravel layer places one such heap in RDRAM, translates between pointers and
 * addresses based at 0x80000000, and checks a block before freeing it. Requests yield memory once
 * init_heap has succeeded.
 */
#include "kravel/heap.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

struct GameHeap {
    uint32_t bins[32];            // head of the free fragments of size [32 << i, 32 << (i + 1))
    // Bit i is set exactly while bins[i] is not 0; push_free and unlink_free keep the two in step.
    uint32_t nonempty_bin_mask;
    uint32_t zero;
    uint32_t capacity;
    // Sum of the sizes of used fragments, header and rounding included: a request for 100 bytes
    // adds 128.
    uint32_t allocated;
    uint32_t peak_allocated;
    uint32_t peak_request_size;
    uint64_t oom_count;
};
// The first fragment starts right behind this struct, so its size of 160 is part of the arena
// layout.
static_assert(sizeof(GameHeap) == 160);
static_assert(offsetof(GameHeap, nonempty_bin_mask) == 128);
static_assert(offsetof(GameHeap, capacity) == 136);
static_assert(offsetof(GameHeap, oom_count) == 152);

namespace {

struct Fragment {
    uint32_t next;       // following fragment in address order, 0 for the last
    uint32_t prev;       // preceding fragment, 0 for the first
    uint32_t size;       // including this header, a multiple of 32
    uint8_t used;
    uint8_t pad[3];
    // The two free-list links overlap the first eight bytes of the caller's block, so they mean
    // something only while the fragment is free.
    uint32_t next_free;  // free fragments only
    uint32_t prev_free;
};
static_assert(offsetof(Fragment, next_free) == 16);
static_assert(offsetof(Fragment, prev_free) == 20);

constexpr uint32_t instance_size = sizeof(GameHeap);
constexpr uint32_t min_fragment = 32;
// A block starts after the 16 header bytes. Fragments lie at 160 plus a multiple of 32 from a
// 16-byte aligned arena, so blocks are 16-byte aligned too.
constexpr uint32_t block_offset = 16;

Fragment* at(GameHeap* heap, uint32_t offset) {
    return reinterpret_cast<Fragment*>(reinterpret_cast<uint8_t*>(heap) + offset);
}

uint32_t offset_of(GameHeap* heap, const Fragment* f) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(f) - reinterpret_cast<uint8_t*>(heap));
}

// Index of the highest set bit of size / 32, so 96 gives 3 and bin 1, which covers 64 to 127. The
// size must be at least 32, since a quotient of 0 has no set bit.
uint32_t bin_of(uint32_t size) {
    return 31u - static_cast<uint32_t>(std::countl_zero(size / min_fragment));
}

void push_free(GameHeap* heap, Fragment* f) {
    const uint32_t bin = bin_of(f->size);
    const uint32_t off = offset_of(heap, f);
    f->prev_free = 0;
    f->next_free = heap->bins[bin];
    if (f->next_free != 0) {
        at(heap, f->next_free)->prev_free = off;
    }
    heap->bins[bin] = off;
    heap->nonempty_bin_mask |= 1u << bin;
}

// The bin is worked out from f->size, so a fragment must be unlinked before its size changes;
// otherwise the wrong list head or mask bit would be updated.
void unlink_free(GameHeap* heap, Fragment* f) {
    const uint32_t bin = bin_of(f->size);
    if (f->prev_free != 0) {
        at(heap, f->prev_free)->next_free = f->next_free;
    } else {
        heap->bins[bin] = f->next_free;
        if (f->next_free == 0) {
            heap->nonempty_bin_mask &= ~(1u << bin);
        }
    }
    if (f->next_free != 0) {
        at(heap, f->next_free)->prev_free = f->prev_free;
    }
    f->next_free = 0;
    f->prev_free = 0;
}

// Points the fragment after `f` (if any) back at `f`.
void link_successor(GameHeap* heap, Fragment* f) {
    if (f->next != 0) {
        at(heap, f->next)->prev = offset_of(heap, f);
    }
}

} // namespace

GameHeap* game_heap_create(void* arena, uint32_t size) {
    if (arena == nullptr || (reinterpret_cast<uintptr_t>(arena) & 15) != 0 || size < instance_size + min_fragment) {
        return nullptr;
    }
    GameHeap* heap = static_cast<GameHeap*>(arena);
    for (uint32_t& bin : heap->bins) {
        bin = 0;
    }
    heap->nonempty_bin_mask = 0;
    heap->zero = 0;
    // Rounds down to whole 32-byte steps, so up to 31 bytes at the end of the arena stay out of
    // use.
    heap->capacity = (size - instance_size) & ~(min_fragment - 1);

    Fragment* first = at(heap, instance_size);
    first->next = 0;
    first->prev = 0;
    first->size = heap->capacity;
    first->used = 0;
    push_free(heap, first);

    heap->allocated = 0;
    heap->peak_allocated = 0;
    heap->peak_request_size = 0;
    heap->oom_count = 0;
    return heap;
}

void* game_heap_allocate(GameHeap* heap, uint32_t amount) {
    void* result = nullptr;
    // Capacity is at least 32 here, so the subtraction cannot wrap.
    if (amount != 0 && amount <= heap->capacity - block_offset) {
        // The sum is taken in 64 bits so that it cannot overflow. A request of 16 needs 32 bytes,
        // one of 17 needs 64, and one of 100 needs 116, rounded to 128.
        const uint64_t needed = std::bit_ceil(uint64_t(amount) + block_offset);
        const uint32_t optimal = static_cast<uint32_t>(std::countr_zero(needed / min_fragment));
        // Every fragment in bin i holds at least 32 << i bytes, so masking off the bins below
        // `optimal` leaves only fragments that fit, and the list head will do without a search.
        // The rounded size decides: with one free fragment of 96 bytes, a request for 60 needs 128
        // and fails.
        const uint32_t candidates = optimal < 32 ? heap->nonempty_bin_mask & ~((1u << optimal) - 1) : 0;
        if (candidates != 0) {
            const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
            Fragment* f = at(heap, heap->bins[bin]);
            unlink_free(heap, f);

            const uint32_t fragment_size = static_cast<uint32_t>(needed);
            // Both sizes are multiples of 32, so the remainder is either 0 or large enough to be a
            // fragment. Taking 128 from 1024 leaves 896, which goes to bin 4.
            const uint32_t remainder = f->size - fragment_size;
            f->size = fragment_size;
            if (remainder != 0) {
                Fragment* rest = at(heap, offset_of(heap, f) + fragment_size);
                // f->next has to be read here, before it is redirected to `rest`, and
                // link_successor relies on rest->next being set.
                rest->next = f->next;
                rest->prev = offset_of(heap, f);
                rest->size = remainder;
                rest->used = 0;
                link_successor(heap, rest);
                f->next = offset_of(heap, rest);
                push_free(heap, rest);
            }
            f->used = 1;
            heap->allocated += fragment_size;
            if (heap->allocated > heap->peak_allocated) {
                heap->peak_allocated = heap->allocated;
            }
            result = reinterpret_cast<uint8_t*>(f) + block_offset;
        }
    }
    // Failed requests count towards the peak as well, and game_heap_check_invariants depends on
    // that. A request for 0 returns null without counting as out of memory.
    if (amount > heap->peak_request_size) {
        heap->peak_request_size = amount;
    }
    if (amount != 0 && result == nullptr) {
        ++heap->oom_count;
    }
    return result;
}

void game_heap_free(GameHeap* heap, void* block) {
    if (block == nullptr) {
        return;
    }
    Fragment* f = reinterpret_cast<Fragment*>(static_cast<uint8_t*>(block) - block_offset);
    f->used = 0;
    // Has to come before the merge, which changes or clears f->size.
    heap->allocated -= f->size;

    // One step each way is enough: each free merges with both sides, so two free fragments never
    // stand next to each other.
    Fragment* p = (f->prev != 0 && !at(heap, f->prev)->used) ? at(heap, f->prev) : nullptr;
    Fragment* n = (f->next != 0 && !at(heap, f->next)->used) ? at(heap, f->next) : nullptr;

    Fragment* merged = f;
    if (p && n) {
        unlink_free(heap, p);
        unlink_free(heap, n);
        p->size += f->size + n->size;
        // The swallowed headers get size 0, which game_heap_is_live_block refuses as a fragment
        // size.
        f->size = 0;
        n->size = 0;
        p->next = n->next;
        link_successor(heap, p);
        merged = p;
    } else if (p) {
        unlink_free(heap, p);
        p->size += f->size;
        f->size = 0;
        p->next = f->next;
        link_successor(heap, p);
        merged = p;
    } else if (n) {
        unlink_free(heap, n);
        f->size += n->size;
        n->size = 0;
        f->next = n->next;
        link_successor(heap, f);
    }
    push_free(heap, merged);
}

bool game_heap_is_live_block(GameHeap* heap, const void* block) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(heap);
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uint64_t end = uint64_t(instance_size) + heap->capacity;
    // A fragment offset: inside the arena, on the 32-byte grid the fragments start on.
    auto fragment_offset = [&](uint64_t offset) {
        return offset >= instance_size && offset + min_fragment <= end && (offset - instance_size) % min_fragment == 0;
    };
    // Keeps the subtraction below from wrapping for addresses in front of the first possible
    // block.
    if (address < base + block_offset) return false;
    const uint64_t offset = uint64_t(address - base) - block_offset;
    if (!fragment_offset(offset)) return false;
    const Fragment* f = at(heap, uint32_t(offset));
    // Allocation hands out only power-of-two sizes, so any other size cannot belong to a live
    // block.
    if (f->used != 1 || f->size < min_fragment || !std::has_single_bit(f->size) || f->size > end - offset) return false;
    // The neighbours must point back at it, and every link the free follows must stay inside.
    if (f->next != 0 && (f->next != offset + f->size || !fragment_offset(f->next) || at(heap, f->next)->prev != offset)) {
        return false;
    }
    if (f->prev != 0 && (!fragment_offset(f->prev) || at(heap, f->prev)->next != offset)) return false;
    // A free neighbour will be unlinked and merged, so its size picks a bin and its links get
    // written through. Both are checked here before game_heap_free follows them.
    for (uint32_t neighbour : {f->prev, f->next}) {
        if (neighbour == 0) continue;
        const Fragment* n = at(heap, neighbour);
        if (n->used) continue;
        if (n->size < min_fragment || n->size > end - neighbour) return false;
        for (uint32_t link : {n->next, n->next_free, n->prev_free}) {
            if (link != 0 && !fragment_offset(link)) return false;
        }
    }
    // game_heap_free subtracts this size from the total, which must not drop below 0.
    return f->size <= heap->allocated;
}

GameHeapDiagnostics game_heap_get_diagnostics(const GameHeap* heap) {
    return GameHeapDiagnostics{heap->capacity, heap->allocated, heap->peak_allocated, heap->peak_request_size,
                               heap->oom_count};
}

bool game_heap_check_invariants(const GameHeap* heap) {
    for (uint32_t i = 0; i < 32; ++i) {
        const bool bit = (heap->nonempty_bin_mask >> i) & 1u;
        if (bit != (heap->bins[i] != 0)) {
            return false;
        }
    }
    const uint32_t capacity = heap->capacity;
    if (capacity < min_fragment || capacity > 0x80000000u || capacity % min_fragment != 0) {
        return false;
    }
    if (heap->allocated % min_fragment != 0 || heap->peak_allocated % min_fragment != 0) {
        return false;
    }
    if (capacity < heap->peak_allocated || capacity < heap->allocated || heap->peak_allocated < heap->allocated) {
        return false;
    }
    // A request of the whole capacity or more leaves no room for the 16-byte header and must have
    // failed, so the failure count cannot be 0.
    if (heap->oom_count == 0 && heap->peak_request_size >= capacity) {
        return false;
    }
    if (heap->peak_request_size == 0) {
        return heap->oom_count == 0 && heap->allocated == 0 && heap->peak_allocated == 0;
    }
    // If nothing has failed, the largest request was served, so the peak covers it plus its
    // header: a largest request of 100 took 128, which is at least 116.
    return heap->oom_count != 0 || uint64_t(heap->peak_allocated) >= uint64_t(heap->peak_request_size) + block_offset;
}

namespace kravel {

namespace {
// The MIPS kseg0 segment: 512 MiB starting at 0x80000000, so an address minus that base is an
// offset into RDRAM.
constexpr uint32_t kseg0_view_size = 0x20000000;
// Offset of the instance from the RDRAM base, when there is one.
bool heap_ready = false;
uint32_t heap_offset = 0;

GameHeap* instance(uint8_t* rdram) {
    return heap_ready ? reinterpret_cast<GameHeap*>(rdram + heap_offset) : nullptr;
}
} // namespace

void init_heap(uint8_t* rdram, uint32_t address) {
    address = (address + 15u) & ~15u;
    // The heap runs from here to the end of the view: 0x80400008 is rounded up to 0x80400010,
    // giving offset 0x400010 and size 0x1FBFFFF0. An address below 0x80000000 wraps to a huge
    // offset, which the range test below refuses before the size is used.
    const uint32_t offset = address - 0x80000000u;
    const uint32_t size = kseg0_view_size - offset;
    std::printf("Initializing kravel heap at offset 0x%08X with size 0x%08X\n", offset, size);
    // Cleared first, so that a failed call leaves no heap and later allocations return null.
    heap_ready = false;
    if (offset >= kseg0_view_size || game_heap_create(rdram + offset, size) == nullptr) {
        std::fprintf(stderr, "[ZORVA] could not create the kravel heap at offset 0x%08X\n", offset);
        return;
    }
    heap_offset = offset;
    heap_ready = true;
}

void* heap_allocate(uint8_t* rdram, uint32_t size) {
    GameHeap* heap = instance(rdram);
    return heap ? game_heap_allocate(heap, size) : nullptr;
}

void heap_free(uint8_t* rdram, void* block) {
    GameHeap* heap = instance(rdram);
    if (heap == nullptr || block == nullptr) return;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    // Mod code hands in addresses: only a live block of the arena goes back to the heap.
    if (b < rdram + heap_offset || b >= rdram + kseg0_view_size || !game_heap_is_live_block(heap, block)) {
        std::fprintf(stderr, "[ZORVA] ignored a free of 0x%08X: not a block of the kravel heap\n",
                     0x80000000u + static_cast<uint32_t>(b - rdram));
        return;
    }
    game_heap_free(heap, block);
}

} // namespace kravel

KRAVEL_FUNC(kravel_alloc) {
    void* block = kravel::heap_allocate(rdram, static_cast<uint32_t>(ctx->r4));
    // The pointer becomes a 32-bit address again; a failed allocation is reported as address 0.
    const uint32_t address = block ? 0x80000000u + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram) : 0;
    ctx->r2 = kravel::sext32(address);
}

KRAVEL_FUNC(kravel_free) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    // Address 0 is what a failed kravel_alloc returns, so freeing it does nothing.
    if (address != 0) {
        kravel::heap_free(rdram, kravel::mem_ptr(rdram, address));
    }
}
