// The game-mode step, the game-state reset, the default options and the ROM data loads.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

// Copies ROM [start, start + size) to `ram` with the main client out of the scheduler and the
// outstanding graphics tasks done.
void load_protocol(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t start, std::uint32_t ram,
                   std::uint32_t size) {
    Frame frame(ctx, 0x18);
    // The order matters. Removing the client first stops the scheduler from posting new messages
    // to main_queue, so the next call only has to deal with work already under way before the DMA
    // overwrites RAM that graphics tasks might still read. The client is added back last, so an
    // early exit added between these calls would leave the main queue without scheduler messages.
    call_at(rdram, ctx, fn::stop_music, 0);
    call_at(rdram, ctx, fn::osScRemoveClient, addr::scheduler, addr::main_client);
    call_at(rdram, ctx, fn::game_process_sched_messages, addr::main_queue);
    call_at(rdram, ctx, fn::dma_read_rom, start, ram, size);
    call_at(rdram, ctx, fn::osScAddClient, addr::scheduler, addr::main_client, addr::main_queue);
}

// Entries are 8 bytes, a start and an end ROM address, and the size is their difference. For n = 7
// the words are read at segment_table + 56 and + 60. All entries load to the same segment_area, so
// a new one replaces the one before. n is used as given and must name an existing entry.
void load_segment_entry(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t n) {
    const std::uint32_t entry = addr::segment_table + 8 * n;
    const std::uint32_t start = mem_w(rdram, entry), end = mem_w(rdram, entry + 4);
    load_protocol(rdram, ctx, start, addr::segment_area, end - start);
}

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// Puts the game back to its starting state. Both mode words become 0, so the next game_mode_step
// sees no pending change and, as mode 0 has no case there, only makes sure the shared data is
// loaded.
KRAVEL_FUNC(func_80015C40) {
    Frame frame(ctx, 0x18);
    mem_w(rdram, addr::game_mode) = 0;
    mem_w(rdram, addr::next_game_mode) = 0;
    call_at(rdram, ctx, 0x80015EC0);
    // Unlike the two mode words, the current and next race states start out different, 6 and 1.
    mem_w(rdram, addr::race_state) = 6;
    mem_w(rdram, addr::next_race_state) = 1;
    mem_w(rdram, addr::frame_builder_flag) = 1;
}

// Writes the default options field by field. The widths differ: the value at 0x02 is a halfword,
// those at 0x10 and 0x14 are words and the rest are bytes. Offsets 0x01 and 0x0C to 0x0F are not
// written and keep what they held.
KRAVEL_FUNC(func_80015EC0) {
    (void)ctx;
    constexpr std::uint32_t o = addr::options;
    mem_b(rdram, o + 0x00) = 0;
    mem_h(rdram, o + 0x02) = 120;
    mem_b(rdram, o + 0x04) = 0;
    mem_b(rdram, o + 0x05) = 1;
    mem_b(rdram, o + 0x06) = 1;
    mem_b(rdram, o + 0x07) = 0;
    mem_b(rdram, o + 0x08) = 1;
    mem_b(rdram, o + 0x09) = 8;
    mem_b(rdram, o + 0x0A) = 8;
    mem_b(rdram, o + 0x0B) = 3;
    mem_w(rdram, o + 0x10) = 0x8008F620;
    mem_w(rdram, o + 0x14) = 0x8008F62C;
    mem_b(rdram, o + 0x18) = 0;
    mem_b(rdram, o + 0x19) = 0;
    mem_b(rdram, o + 0x1A) = 1;
}

// A mode change is requested by writing next_game_mode and is taken over only here, at the start
// of a step. A request made while a mode's handler runs therefore waits for the next step, and the
// handler never sees game_mode change through this function halfway.
KRAVEL_FUNC(game_mode_step) {
    Frame frame(ctx, 0x18);
    if (mem_w(rdram, addr::next_game_mode) != mem_w(rdram, addr::game_mode)) {
        mem_w(rdram, addr::game_mode) = mem_w(rdram, addr::next_game_mode);
    }
    // Comes before the dispatch so that the shared data is in RAM when a mode's handler runs.
    // After the first load this call returns at once.
    call_at(rdram, ctx, 0x80015F2C);
    const std::uint32_t mode = mem_w(rdram, addr::game_mode);
    // The value is unsigned here, so a negative mode word also counts as 10 or more and is
    // ignored.
    if (mode >= 10) return;
    switch (mode) {
    case 2: call_at(rdram, ctx, fn::submode_update_dispatch); break;
    case 3:
    case 4:
    case 6:
    case 7: call_at(rdram, ctx, 0x80015D70); break;
    case 5: call_at(rdram, ctx, 0x80015FD0); break;
    case 8:
        // load_default_rom_segment returns 1 only on the call that really loads, so 0x8001E4A4
        // runs once after a load and not on each step spent in mode 8.
        if (call_at(rdram, ctx, 0x80015D70) == 1) call_at(rdram, ctx, 0x8001E4A4);
        break;
    default: break;
    }
}

KRAVEL_FUNC(func_80015F2C) {
    if (mem_w(rdram, addr::shared_data_loaded) != 0) {
        ret(ctx, 0);
        return;
    }
    load_protocol(rdram, ctx, addr::shared_rom, addr::shared_area, addr::shared_rom_end - addr::shared_rom);
    // Set only after the load has finished. Nothing in this file clears the flag again, so later
    // calls take the early return with 0.
    mem_w(rdram, addr::shared_data_loaded) = 1;
    ret(ctx, 1);
}

// Loads entry 7 unless it is already in place. loaded_segment is left unchanged, although
// segment_area no longer holds that segment; default_segment_loaded is what tells load_rom_segment
// not to rely on the old number.
KRAVEL_FUNC(load_default_rom_segment) {
    if (mem_w(rdram, addr::default_segment_loaded) != 0) {
        ret(ctx, 0);
        return;
    }
    load_segment_entry(rdram, ctx, 7);
    mem_w(rdram, addr::default_segment_loaded) = 1;
    ret(ctx, 1);
}

KRAVEL_FUNC(load_rom_segment) {
    const std::uint32_t n = arg(ctx, 0);
    // The number alone is not enough. After segment 2, then the default segment, then 2 again,
    // loaded_segment still says 2 but the area holds entry 7; the flag is 1, so the load is done
    // again.
    if (mem_w(rdram, addr::default_segment_loaded) == 0 && n == mem_w(rdram, addr::loaded_segment)) {
        ret(ctx, 0);
        return;
    }
    load_segment_entry(rdram, ctx, n);
    mem_w(rdram, addr::loaded_segment) = n;
    // Marks the default segment as replaced, so that the next load_default_rom_segment loads it
    // again.
    mem_w(rdram, addr::default_segment_loaded) = 0;
    ret(ctx, 1);
}
