// Controllers: the game's controller calls answered from the host's input callbacks, and the
// PIF RAM transfer that the OS library's serial routines use, parsed and answered the same way.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "kravel/rdram_range.h"
#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/peripherals.h"
#include "shims/shim_args.h"

namespace osemu {
namespace {

// Two paths lead from the game to the host's controllers, the osCont calls and raw PIF command
// blocks, and both take their input from read_pads. The osCont path then runs it through pace,
// which may hold presses back until a read the game will draw from; the PIF path answers with the
// input as it is. Both cover only the first polled_count channels, which is 0 until osContInit,
// osContSetCh or the first PIF transfer sets it.
constexpr std::uint8_t errno_no_response = 8;
constexpr std::uint32_t pif_size = 64;

// Touched by one game thread at a time.
std::int32_t polled_count = 0;
// Kept between transfers: a write to the PIF leaves the answers in this image, and a later read
// copies them out.
std::uint8_t pif_ram[pif_size];   // N64 byte order
bool pif_used = false;
// Not owned; an accessory must outlive its entry here. Null means that no pak answers on the
// channel.
PakAccessory* accessories[4] = {};

// What the game was handed at its last read of each channel, and what waits for a read that
// hands the input over (controller_read_hands_over): presses held back, and a stick let back to
// the centre while the deflection handed before may not have been drawn yet.
ContPad handed[4];
std::uint16_t waiting_buttons[4] = {};
bool stick_waiting[4] = {};

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

// An entry is 4 bytes: type in the first two, pak state in the third, error in the fourth. For a
// channel without a device only the error byte is written, so the others keep what the game had
// there.
void fill_status(std::uint8_t* rdram, std::uint32_t status, std::uint8_t* bit_pattern) {
    const input_callbacks_t& input = get_input_callbacks();
    std::uint8_t bits = 0;
    for (std::int32_t i = 0; i < polled_count; i++) {
        const std::uint32_t entry = status + 4 * std::uint32_t(i);
        if (!input.get_connected_device_info) {
            mem_b(rdram, entry + 3) = errno_no_response;
            continue;
        }
        const connected_device_info_t info = input.get_connected_device_info(std::uint32_t(i));
        if (info.connected_device != 0) {
            mem_h(rdram, entry) = info.connected_device == 1 ? 0x0005 : 0;
            mem_b(rdram, entry + 2) = info.connected_pak != 0 ? 1 : 0;
            mem_b(rdram, entry + 3) = 0;
            // Bit i stands for channel i: controllers on channels 0 and 2 give 0x05.
            bits |= std::uint8_t(1u << i);
        } else {
            mem_b(rdram, entry + 3) = errno_no_response;
        }
    }
    if (bit_pattern) *bit_pattern = bits;
}

// Answers one command block of the PIF image; false marks it as not answered.
bool answer_block(std::uint32_t channel, std::uint8_t* tx, std::uint32_t tx_len, std::uint8_t* rx,
                  std::uint32_t rx_len, const ContPad& pad) {
    PakAccessory* pak = accessories[channel];
    switch (tx[0]) {
    case 0x00:
    case 0xFF:
        // A reply area too short for the answer is left untouched, yet the command still counts as
        // answered.
        if (rx_len >= 3) {
            rx[0] = 0x05;
            rx[1] = 0x00;
            rx[2] = pak ? pak->status() : 0x02;
        }
        return true;
    case 0x01:
        if (rx_len >= 4) {
            // High byte first, as the image is in N64 byte order: buttons 0x8010 become 0x80,
            // 0x10.
            rx[0] = std::uint8_t(pad.buttons >> 8);
            rx[1] = std::uint8_t(pad.buttons);
            rx[2] = std::uint8_t(pad.stick_x);
            rx[3] = std::uint8_t(pad.stick_y);
        }
        return true;
    case 0x02:
        if (pak) {
            // The command byte and two address bytes come in; 32 data bytes and a closing status
            // byte go out. The check keeps the accessory from writing past the reply.
            if (tx_len < 3 || rx_len < 33) return false;
            rx[32] = pak->read(tx + 1, rx);
            return true;
        }
        // With no pak the reply is zeros and a final 0xFF. The length test keeps rx_len - 1 from
        // wrapping to a huge size.
        if (rx_len >= 1) {
            std::memset(rx, 0, rx_len - 1);
            rx[rx_len - 1] = 0xFF;
        }
        return true;
    case 0x03:
        if (pak) {
            // 35 is the command byte, two address bytes and 32 data bytes, so the data starts at
            // tx + 3.
            if (tx_len < 35 || rx_len < 1) return false;
            rx[0] = pak->write(tx + 1, tx + 3);
            return true;
        }
        if (rx_len >= 1) rx[0] = 0xFF;
        return true;
    default:
        return false;
    }
}

// The host's controllers now, as the input callbacks report them.
void read_pads(ContPad* pads) {
    if (polled_count <= 0) return;
    const input_callbacks_t& input = get_input_callbacks();
    for (std::int32_t i = 0; i < polled_count; i++) {
        ContPad& pad = pads[i];
        // With no input callback the pads report no response, rather than a connected controller
        // at rest.
        if (!input.get_n64_input) {
            pad.errno_ = errno_no_response;
            continue;
        }
        std::uint16_t buttons = 0;
        float x = 0.0f, y = 0.0f;
        if (input.get_n64_input(std::uint32_t(i), &buttons, &x, &y)) {
            pad.buttons = buttons;
            map_stick(x, y, &pad.stick_x, &pad.stick_y);
            pad.errno_ = 0;
        } else {
            pad.errno_ = errno_no_response;
        }
    }
}

// Within the game's dead zone of 7 on both axes.
bool centred(const ContPad& pad) { return std::abs(pad.stick_x) <= 7 && std::abs(pad.stick_y) <= 7; }

// The game computes its newly pressed buttons between two reads and its menus take them, and the
// stick's pushes, only in a frame they draw. While the renderer is behind, reads come that no
// drawn frame follows: such a read hands over releases and stick pushes, but not a press, nor
// the stick's return to the centre; those wait for a read that hands the input over, where a
// press is handed down even if already released, and the stick once more as pushed.
void pace(ContPad* pads, bool hands_over) {
    bool waiting = false;
    for (std::int32_t i = 0; i < polled_count; i++) {
        ContPad& pad = pads[i];
        // A pad that stops answering loses its history, so nothing held back from before reaches
        // the game when it returns.
        if (pad.errno_ != 0) {
            handed[i] = ContPad{};
            waiting_buttons[i] = 0;
            stick_waiting[i] = false;
            continue;
        }
        const ContPad& last = handed[i];
        if (hands_over) {
            // A button pressed and released between two such reads still shows up once: waiting
            // 0x8000 and a current state of 0 hand over 0x8000.
            pad.buttons |= waiting_buttons[i];
            waiting_buttons[i] = 0;
            // Only a centred stick is replaced; a new deflection goes through as it is.
            if (stick_waiting[i] && centred(pad)) {
                pad.stick_x = last.stick_x;
                pad.stick_y = last.stick_y;
            }
            stick_waiting[i] = false;
        } else {
            // This must come before the mask on the next line, which removes the new presses from
            // pad. With 0x8000 handed before and 0x9000 now, 0x1000 waits and 0x8000 is handed
            // over.
            waiting_buttons[i] |= std::uint16_t(pad.buttons & ~last.buttons);
            pad.buttons &= last.buttons;
            if (centred(pad) && (stick_waiting[i] || !centred(last))) {
                pad.stick_x = last.stick_x;
                pad.stick_y = last.stick_y;
                stick_waiting[i] = true;
            }
        }
        // Stored last, because last refers to this same entry and is read above.
        handed[i] = pad;
        waiting = waiting || waiting_buttons[i] != 0 || stick_waiting[i];
    }
    // The graphics thread reads this flag when a task is drawn: while it is set, the task's DP
    // message is held for the next controller read.
    detail::controller_input_waiting.store(waiting, std::memory_order_release);
}

// Walks the command blocks in the image: 0xFE ends it, 0xFF and 0xFD are filler, 0x00 skips a
// channel, and other bytes start a block of send length, reply length, sent bytes and reply room.
// In FF 01 04 01 .. .. .. .. FE the block starts at 1, its command 01 is at 3, the reply fills 4
// to 7 and the walk goes on at 8.
void process_pif_commands() {
    std::uint32_t position = 0;
    std::uint32_t channel = 0;
    // The last byte is not part of the blocks, and stopping before it keeps the read of position +
    // 1 inside the image.
    while (position < pif_size - 1) {
        const std::uint8_t byte = pif_ram[position];
        if (byte == 0xFE) break;
        if (byte == 0xFF || byte == 0xFD) {
            position++;
            continue;
        }
        if (byte == 0x00) {
            position++;
            channel++;
            continue;
        }
        const std::uint32_t tx_len = byte & 0x3F;
        const std::uint32_t rx_len = pif_ram[position + 1] & 0x3F;
        // A block may end exactly at the end of the image; one that would run past it ends the
        // walk.
        if (position + 2 + tx_len + rx_len > pif_size) break;
        std::uint8_t* tx = pif_ram + position + 2;
        std::uint8_t* rx = tx + tx_len;
        bool answered = false;
        if (channel <= 3 && tx_len != 0) {
            ContPad pads[4];
            read_pads(pads);
            // A channel outside the polled count still has its initial error here, so its block
            // goes unanswered.
            if (pads[channel].errno_ == 0) answered = answer_block(channel, tx, tx_len, rx, rx_len, pads[channel]);
        }
        // The top bit of the reply length tells the game that nothing answered. The 0x3F mask
        // above drops it again if the game sends the same image back.
        if (!answered) pif_ram[position + 1] |= 0x80;
        position += 2 + tx_len + rx_len;
        channel++;
    }
    pif_ram[pif_size - 1] = 0;
}

std::int32_t set_rumble(std::uint8_t* rdram, std::uint32_t pfs, bool on) {
    // Bit 0x08 is set only by a successful osMotorInit; without it the call fails with 5 and the
    // host is not asked.
    if ((mem_w(rdram, pfs) & 0x08) == 0) return 5;
    const input_callbacks_t& input = get_input_callbacks();
    if (input.set_rumble) input.set_rumble(mem_w(rdram, pfs + 8), on);
    return 0;
}

} // namespace

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t, std::uint8_t* bit_pattern, std::uint32_t status) {
    // Set before fill_status, which covers only the polled channels.
    polled_count = 4;
    fill_status(rdram, status, bit_pattern);
    return 0;
}

std::int32_t osContSetCh(std::uint32_t count) {
    // Only the low byte counts, limited to 4: 0x102 gives 2 and 9 gives 4. With 0, later reads
    // return without touching the pads.
    polled_count = std::int32_t(std::min<std::uint32_t>(count & 0xFF, 4));
    return 0;
}

std::int32_t osContStartReadData(std::uint32_t) {
    const input_callbacks_t& input = get_input_callbacks();
    // Polled before the SI event goes out, so a thread woken by that event reads fresh input.
    if (input.poll_input) input.poll_input();
    post_si_event();
    return 0;
}

void osContGetReadData(ContPad* pads) {
    if (polled_count <= 0) return;
    read_pads(pads);
    // Ask once per read, since the call also clears the mark of a timed-out DP message. The held
    // message is released only after pace has settled the input, as it lets the game go on to its
    // next frame.
    const bool hands_over = detail::controller_read_hands_over();
    pace(pads, hands_over);
    if (hands_over) detail::release_dp_held_for_read();
}

std::int32_t osContStartQuery(std::uint32_t) {
    post_si_event();
    return 0;
}

void osContGetQuery(std::uint8_t* rdram, std::uint32_t status) { fill_status(rdram, status, nullptr); }

std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, std::uint32_t channel) {
    mem_w(rdram, pfs + 4) = queue;
    mem_w(rdram, pfs + 8) = channel;
    mem_b(rdram, pfs + 0x65) = 0xFF;
    // Cleared before the checks, so after a failed init the motor calls return 5. The results are
    // 4 for no usable controller, 1 for no pak and 11 for a different pak.
    mem_w(rdram, pfs) = 0;
    const input_callbacks_t& input = get_input_callbacks();
    if (!input.get_connected_device_info) return 4;
    const connected_device_info_t info = input.get_connected_device_info(channel);
    if (info.connected_device != 1) return 4;
    if (info.connected_pak == 0) return 1;
    if (info.connected_pak != 1) return 11;
    mem_w(rdram, pfs) = 8;
    return 0;
}

std::int32_t polled_controller_count() { return polled_count; }

// Fits the round range of a host stick to an eight-sided one. The push is limited to length 1,
// then scaled by the distance from the centre to the octagon's edge in that direction. A full push
// to the right gives about 82, a full diagonal about 98, which is 69 on each axis after the
// fraction is cut off.
void map_stick(float x, float y, std::int8_t* out_x, std::int8_t* out_y) {
    const float m = std::fmin(1.0f, std::sqrt(x * x + y * y));
    const float a = std::atan2(y, x);
    // atan2 can be negative and fmod keeps the sign, so a full turn is added first. The next line
    // mirrors the quarter turn at 45 degrees: 60 degrees is treated as 30.
    const float b = std::fmod(a + 6.2831855f, 1.5707964f);
    const float f = b > 0.7853982f ? 1.5707964f - b : b;
    const float edge = std::sin((3.1415927f - f) + -1.3941457f);
    const float r = (80.7239f / edge) * m;
    *out_x = std::int8_t(std::int32_t(std::cos(a) * r));
    *out_y = std::int8_t(std::int32_t(std::sin(a) * r));
}

void set_pak_accessory(std::uint32_t channel, PakAccessory* accessory) {
    // Null detaches the accessory; a channel above 3 is ignored.
    if (channel < 4) accessories[channel] = accessory;
}

void reset_controllers_for_tests() {
    polled_count = 0;
    std::memset(pif_ram, 0, sizeof(pif_ram));
    // The next PIF transfer then sets the polled count to 4 again.
    pif_used = false;
    for (PakAccessory*& a : accessories) a = nullptr;
    for (std::uint32_t i = 0; i < 4; i++) {
        handed[i] = ContPad{};
        waiting_buttons[i] = 0;
        stick_waiting[i] = false;
    }
    detail::controller_input_waiting.store(false);
}

} // namespace osemu

using namespace osemu::shim;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

OSEMU_SHIM(osContInit_kravel) {
    std::uint8_t bits = 0;
    set_v0(ctx, osemu::osContInit(rdram, a0(ctx), &bits, a2(ctx)));
    // a1 is an address in the game's memory and not a host pointer, so the bits are collected in a
    // local and stored from here.
    mem_b(rdram, a1(ctx)) = bits;
}

OSEMU_SHIM(osContSetCh_kravel) {
    (void)rdram;
    set_v0(ctx, osemu::osContSetCh(a0(ctx)));
}

OSEMU_SHIM(osContStartReadData_kravel) {
    (void)rdram;
    set_v0(ctx, osemu::osContStartReadData(a0(ctx)));
}

OSEMU_SHIM(osContGetReadData_kravel) {
    osemu::ContPad pads[4];   // records beyond the polled count keep errno 8
    osemu::osContGetReadData(pads);
    for (std::uint32_t i = 0; i < 4; i++) {
        // A pad that did not answer leaves its record in game memory unwritten.
        if (pads[i].errno_ != 0) continue;
        // Records are 6 bytes apart, so controller 2 starts at a0 + 12: buttons, stick x, stick y,
        // then the error byte.
        const std::uint32_t entry = a0(ctx) + 6 * i;
        mem_h(rdram, entry) = pads[i].buttons;
        mem_b(rdram, entry + 2) = std::uint8_t(pads[i].stick_x);
        mem_b(rdram, entry + 3) = std::uint8_t(pads[i].stick_y);
        mem_b(rdram, entry + 4) = 0;
    }
}

OSEMU_SHIM(osContStartQuery_kravel) {
    (void)rdram;
    set_v0(ctx, osemu::osContStartQuery(a0(ctx)));
}

OSEMU_SHIM(osContGetQuery_kravel) { osemu::osContGetQuery(rdram, a0(ctx)); }

OSEMU_SHIM(osMotorInit_kravel) { set_v0(ctx, osemu::osMotorInit(rdram, a0(ctx), a1(ctx), a2(ctx))); }
OSEMU_SHIM(osMotorStart_kravel) { set_v0(ctx, osemu::set_rumble(rdram, a0(ctx), true)); }
OSEMU_SHIM(osMotorStop_kravel) { set_v0(ctx, osemu::set_rumble(rdram, a0(ctx), false)); }
OSEMU_SHIM(osMotorSetState_kravel) { set_v0(ctx, osemu::set_rumble(rdram, a0(ctx), a1(ctx) != 0)); }

// These pak calls answer 1, the code osMotorInit gives for a missing pak, and leave the game's
// memory alone.
#define NO_PAK_SHIM(name) \
    OSEMU_SHIM(name) {    \
        (void)rdram;      \
        set_v0(ctx, 1);   \
    }
NO_PAK_SHIM(osPfsInitPak_kravel)
NO_PAK_SHIM(osPfsFreeBlocks_kravel)
NO_PAK_SHIM(osPfsAllocateFile_kravel)
NO_PAK_SHIM(osPfsDeleteFile_kravel)
NO_PAK_SHIM(osPfsFileState_kravel)
NO_PAK_SHIM(osPfsFindFile_kravel)
NO_PAK_SHIM(osPfsReadWriteFile_kravel)
#undef NO_PAK_SHIM

OSEMU_SHIM(osPfsNumFiles_kravel) {
    // Both results are zeroed along with the error, so a caller that reads them anyway finds no
    // files.
    mem_w(rdram, a1(ctx)) = 0;
    mem_w(rdram, a2(ctx)) = 0;
    set_v0(ctx, 1);
}

OSEMU_SHIM(__osSiRawStartDma_kravel) {
    using namespace osemu;
    // A game that uses only the raw transfers may not have set a count, and read_pads would then
    // skip every pad. Done once, so that a later osContSetCh stays in force.
    if (!pif_used) {
        pif_used = true;
        osContSetCh(4);
    }
    const std::uint32_t buffer = a1(ctx);
    if (kravel::rdram_bytes_inside(buffer, pif_size) != pif_size) {
        std::fprintf(stderr, "[ZORVA] PIF transfer with a buffer outside RDRAM (0x%08X) ignored\n", buffer);
    } else if (a0(ctx) == 1) {
        for (std::uint32_t i = 0; i < pif_size; i++) pif_ram[i] = mem_b(rdram, buffer + i);
        process_pif_commands();
    } else {
        for (std::uint32_t i = 0; i < pif_size; i++) mem_b(rdram, buffer + i) = pif_ram[i];
    }
    // Posted for an ignored transfer too, so a thread waiting for the SI event is not left
    // hanging.
    post_si_event();
    set_v0(ctx, 0);
}
