// The game heap: a constant-time power-of-two segregated-fit allocator whose whole
// state lives in the arena it manages (RDRAM above the loaded mods), linked by
// 32-bit offsets from the arena start so it means the same wherever it is mapped.
#pragma once

#include "kravel/kravel.h"

#include <cstdint>

struct GameHeap;  // the 160-byte instance at the start of the arena

struct GameHeapDiagnostics {
    uint32_t capacity;
    uint32_t allocated;
    uint32_t peak_allocated;
    uint32_t peak_request_size;
    uint64_t oom_count;
};

// Null when `arena` is null or not 16-byte aligned, or `size` is below 192.
GameHeap* game_heap_create(void* arena, uint32_t size);
// A 16-byte aligned block of at least `amount` bytes, or null.
void* game_heap_allocate(GameHeap* heap, uint32_t amount);
// Returns a block; null is ignored.
void game_heap_free(GameHeap* heap, void* block);
// True when `block` is the start of a block of the heap that is allocated now, with neighbours
// and links that stay inside the arena (so freeing it writes only there).
bool game_heap_is_live_block(GameHeap* heap, const void* block);
GameHeapDiagnostics game_heap_get_diagnostics(const GameHeap* heap);
bool game_heap_check_invariants(const GameHeap* heap);

namespace kravel {

// Creates the heap at N64 address `address` (rounded up to 16) up to the end of
// the 512 MB KSEG0 view.
void init_heap(uint8_t* rdram, uint32_t address);
// A block of the game heap, or null (also before init_heap).
void* heap_allocate(uint8_t* rdram, uint32_t size);
// Frees a block; null is ignored, and so (with a line on standard error) is anything that is not
// a live block of the heap.
void heap_free(uint8_t* rdram, void* block);

} // namespace kravel

// Functions exported to mods: a0 = size, v0 = N64 address of the block or 0;
// a0 = N64 address of a block from kravel_alloc (0 is ignored).
KRAVEL_FUNC(kravel_alloc);
KRAVEL_FUNC(kravel_free);
