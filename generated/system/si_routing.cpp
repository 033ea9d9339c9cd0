// The serial-interface routing around EEPROM and Controller Pak access, and the rumble test.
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
// These routines lend the serial-interface event to a separate queue while Controller Pak or motor
// calls run, then hand it back to the main queue. func_80060970 starts such a section and
// route_si_to_main_queue ends it, so the two must be called as a pair.
constexpr std::uint32_t pressed_buttons_player_1 = addr::player_input + 4;
constexpr std::uint32_t dpad_up = 0x0800, dpad_down = 0x0400;
} // namespace

KRAVEL_FUNC(func_80060970) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, os::osCreateMesgQueue, addr::pak_si_queue, addr::pak_si_messages, 20);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::si, addr::pak_si_queue, 1);
}

KRAVEL_FUNC(route_si_to_main_queue) {
    Frame frame(ctx, 0x20);
    const std::uint32_t received = frame.local(0);
    // The non-blocking receive ends the loop once the queue is empty. The send does not block
    // either, so a full main queue drops the message instead of stalling here.
    while (call_at(rdram, ctx, os::osRecvMesg, addr::pak_si_queue, received, os::no_block) == 0) {
        call_at(rdram, ctx, os::osSendMesg, addr::main_queue, mem_w(rdram, received), os::no_block);
        loop_poll(rdram, ctx);
    }
    call_at(rdram, ctx, os::osSetEventMesg, os::event::si, addr::main_queue, addr::si_message);
}

KRAVEL_FUNC(func_80063930) {
    const std::uint32_t motor = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_80060970);
    // The motor calls stay between the two routing calls.
    if ((mem_h(rdram, pressed_buttons_player_1) & dpad_up) != 0) call_at(rdram, ctx, os::osMotorStart, motor);
    if ((mem_h(rdram, pressed_buttons_player_1) & dpad_down) != 0) call_at(rdram, ctx, os::osMotorStop, motor);
    call(rdram, ctx, route_si_to_main_queue);
}
