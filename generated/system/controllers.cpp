// Controller reading: the start-up that counts the players and looks for a Controller Pak with
// START held, the per-frame update of the two player records, and their accessors.
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::system::addr;

namespace {

constexpr std::uint32_t start_button = 0x1000;
// A pad record holds the button halfword at 0, the signed stick bytes at 2 and 3 and an error byte
// at 4. A player record holds the filtered stick at 0 and 1, then halfwords for the held buttons
// at 2, the newly pressed ones at 4 and the previous read's at 6.
constexpr std::uint32_t pad_record = 6;
constexpr std::uint32_t player_record = 8;

// A stick value moved 7 toward the centre, stored as s8 before the test (-128 gives -121).
std::uint8_t dead_zone(std::int8_t value) {
    // A push of 5 becomes -2 and is clamped to 0, while 8 becomes 1, so the output leaves the dead
    // zone without a jump.
    if (value > 0) {
        const std::int8_t moved = std::int8_t(value - 7);
        return std::uint8_t(moved < 0 ? 0 : moved);
    }
    // Zero comes here too: it becomes 7 and is clamped back to 0. A value of -20 gives -13,
    // returned as the byte 0xF3, which the stick accessors sign-extend.
    const std::int8_t moved = std::int8_t(value + 7);
    return std::uint8_t(moved > 0 ? 0 : moved);
}

// The accessors take indices up to 2 (a signed comparison).
std::uint32_t player(kravel_context* ctx) { return addr::player_input + std::uint32_t(arg_s(ctx, 0)) * player_record; }
bool beyond_players(kravel_context* ctx) { return arg_s(ctx, 0) > 2; }

} // namespace

KRAVEL_FUNC(func_80009150) {
    const std::uint32_t queue = arg(ctx, 0);
    Frame frame(ctx, 0x38);
    const std::uint32_t local_queue = frame.local(0), local_message = frame.local(0x18);
    call_at(rdram, ctx, os::osCreateMesgQueue, local_queue, local_message, 1);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::si, local_queue, 1);
    call_at(rdram, ctx, os::osContSetCh, 2);
    call_at(rdram, ctx, os::osContInit, local_queue, addr::pad_pattern, addr::pad_status);
    for (std::uint32_t channel = 0; channel < 2; channel++) {
        const std::uint8_t pattern = mem_b(rdram, addr::pad_pattern);
        // Pattern 3 stores 1 here and doubles it to 2 on the next pass, so channel 0 has to be
        // handled first.
        if (channel == 0 && (pattern & 1) != 0) mem_b(rdram, addr::player_count) = 1;
        if (channel == 1 && (pattern & 2) != 0) {
            mem_b(rdram, addr::player_count) = std::uint8_t(mem_b(rdram, addr::player_count) * 2);
        }
    }
    std::int32_t result = 0;
    // Bit 0 of the status byte reports a pak in the first controller. Without one the result stays
    // 0 and pak_start_held is left as it was.
    if ((mem_b(rdram, addr::pad_status + 2) & 1) != 0) {
        call_at(rdram, ctx, os::osContStartReadData, local_queue);
        // osContGetReadData decodes what the read has delivered, so the wait for the SI event must
        // come between the two.
        call_at(rdram, ctx, os::osRecvMesg, local_queue, 0, os::block);
        call_at(rdram, ctx, os::osContGetReadData, addr::pads);
        if ((mem_h(rdram, addr::pads) & start_button) != 0) {
            mem_h(rdram, addr::pak_start_held) = 1;
            result = 1;
        } else {
            mem_h(rdram, addr::pak_start_held) = 0;
        }
    }
    mem_h(rdram, addr::si_message) = 5;
    // The SI event still points at local_queue, which lives in this frame. It must move to the
    // caller's queue before the return, or a later completion would be posted into released stack.
    call(rdram, ctx, func_80009298, queue);
    ret(ctx, result);
}

KRAVEL_FUNC(func_80009298) {
    const std::uint32_t queue = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // The message is the address of si_message, not the value there; start-up stores 5 at it
    // before making this call.
    call_at(rdram, ctx, os::osSetEventMesg, os::event::si, queue, addr::si_message);
}

KRAVEL_FUNC(read_controllers) {
    Frame frame(ctx, 0x20);
    call_at(rdram, ctx, os::osContGetReadData, addr::pads);
    std::uint16_t next_player = 1;
    for (std::uint16_t channel = 0; channel < 4; channel++) {
        const std::uint32_t pad = addr::pads + pad_record * channel;
        // Players are numbered by working pads, not by channel. If channel 0 reports an error and
        // channel 1 does not, the pad of channel 1 fills the first record for that frame. A record
        // that gets no pad keeps its old contents.
        if (((mem_b(rdram, addr::pad_pattern) >> channel) & 1) != 0 && mem_b(rdram, pad + 4) == 0) {
            if (next_player == 1) call(rdram, ctx, func_80009494, addr::player_input, pad);
            if (next_player == 2) call(rdram, ctx, func_80009494, addr::player_input + player_record, pad);
            next_player++;
        }
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80009494) {
    const std::uint32_t record = arg(ctx, 0), pad = arg(ctx, 1);
    if (pad == 0) {
        ret(ctx, 0);
        return;
    }
    const std::uint16_t buttons = mem_h(rdram, pad);
    mem_h(rdram, record + 2) = buttons;
    // Keeps the bits that are down now and were up at the last read: 0x3000 after 0x1000 gives
    // 0x2000. The next line overwrites the previous buttons, so it has to follow this one.
    mem_h(rdram, record + 4) = std::uint16_t(buttons & (buttons ^ mem_h(rdram, record + 6)));
    mem_h(rdram, record + 6) = buttons;
    mem_b(rdram, record) = dead_zone(std::int8_t(mem_b(rdram, pad + 2)));
    mem_b(rdram, record + 1) = dead_zone(std::int8_t(mem_b(rdram, pad + 3)));
    ret(ctx, 1);
}

KRAVEL_FUNC(func_800093DC) { ret_u(ctx, mem_b(rdram, addr::pad_pattern)); }

KRAVEL_FUNC(func_800093E8) { ret(ctx, beyond_players(ctx) ? 0 : std::int8_t(mem_b(rdram, player(ctx)))); }

KRAVEL_FUNC(func_80009410) { ret(ctx, beyond_players(ctx) ? 0 : std::int8_t(mem_b(rdram, player(ctx) + 1))); }

KRAVEL_FUNC(func_80009438) { ret_u(ctx, beyond_players(ctx) ? 0 : mem_h(rdram, player(ctx) + 2)); }

KRAVEL_FUNC(func_80009460) { ret_u(ctx, beyond_players(ctx) ? 0 : mem_h(rdram, player(ctx) + 4)); }

KRAVEL_FUNC(func_80009488) { ret_u(ctx, mem_b(rdram, addr::player_count)); }

KRAVEL_FUNC(func_80009560) {
    const std::uint32_t queue = arg(ctx, 0), pfs = arg(ctx, 1), channel = arg(ctx, 2);
    Frame frame(ctx, 0x48);
    const std::uint32_t local_queue = frame.local(0), local_messages = frame.local(0x18), received = frame.local(0x2C);
    call_at(rdram, ctx, os::osCreateMesgQueue, local_queue, local_messages, 5);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::si, local_queue, 1);
    const std::int32_t result = call_at(rdram, ctx, os::osPfsInitPak, local_queue, pfs, channel);
    // Drains what the pak call left in the local queue until a receive finds it empty. The sends
    // do not block, so a message is dropped if the caller's queue is full.
    while (call_at(rdram, ctx, os::osRecvMesg, local_queue, received, os::no_block) == 0) {
        call_at(rdram, ctx, os::osSendMesg, queue, mem_w(rdram, received), os::no_block);
        loop_poll(rdram, ctx);
    }
    call(rdram, ctx, func_80009298, queue);
    ret(ctx, result);
}
