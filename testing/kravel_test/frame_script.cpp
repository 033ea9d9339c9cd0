/*
 * Boots the game code on the test runtime and advances it one frame at a time, with recorded
 * handlers standing in for the controller, sound set-up, sound ramp and save-load routines.
 * frame() stores the pads, completes a waiting pad read, gives two retraces, then copies the
 * game's state and new display list out of RDRAM. boot() must run before the first frame, and the
 * destructor shuts the runtime down if nobody has.
 */
#include "kravel_test/frame_script.h"

#include <cstring>

#include "kravel_test/front_end_data.h"
#include "kravel_test/rom_builder.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"

namespace kravel_test {

namespace {

constexpr std::uint32_t cont_init = 0x8006AEE0, cont_start = 0x8006B220, cont_read = 0x8006B2AC;
constexpr std::uint32_t music_setup = 0x80000638, effect_setup = 0x8000144C, sound_ramp = 0x800048B0;
constexpr std::uint32_t game_entry = 0x80000400, save_load = 0x80061D00;
// The game builds frames in two contexts by turns; the low bit of the next_context word picks one,
// and its commands start display_list bytes in.
constexpr std::uint32_t next_context = 0x8008B854, frame_context[2] = {0x8016C518, 0x801850F8};
constexpr std::uint32_t display_list = 27576;
constexpr std::uint32_t pad_read_pending = 0x80092E20;

// Keeps only the low bytes that fit the width. A width other than 1, 2 or 4 writes nothing.
void put(const Rdram& rdram, const RomDatum& d) {
    if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
    if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
    if (d.width == 4) rdram.w(d.address) = d.value;
}

} // namespace

std::vector<gbi::Command> FrameState::of(std::uint8_t opcode) const {
    std::vector<gbi::Command> out;
    for (const gbi::Command& c : list) {
        if (c.opcode == opcode) out.push_back(c);
    }
    return out;
}

// The handlers capture `this` and read the options and pads when called, so the script must
// outlive any call through the table.
FrameScript::FrameScript(Rdram& rdram, FunctionTable& table, Options options)
    : rdram_(rdram), table_(table), options_(options), runtime_(rdram, table) {
    table_.record(cont_init, [this](std::uint8_t* ram, kravel_context* ctx) {
        // One bit per connected port: pad 1 alone gives 1, both give 3.
        const std::uint8_t pattern = std::uint8_t((options_.pad_1 ? 1 : 0) | (options_.pad_2 ? 2 : 0));
        kravel::mem_b(ram, std::uint32_t(ctx->r5)) = pattern;
        for (std::uint32_t c = 0; c < 4; c++) kravel::mem_w(ram, std::uint32_t(ctx->r6) + 4 * c) = 0;
        ctx->r2 = 0;
    });
    // The read completes when the script posts the SI event at the start of the next frame, so
    // that each frame's read sees that frame's pads.
    table_.record(cont_start, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0; });
    // Fills four records of 6 bytes: buttons at 0, stick x at 2, y at 3, error at 4. Pad 2's
    // record thus starts at byte 6. An absent port reads as no input with error 8.
    table_.record(cont_read, [this](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t at = std::uint32_t(ctx->r4);
        for (std::uint32_t c = 0; c < 4; c++) {
            const bool present = (c == 0 && options_.pad_1) || (c == 1 && options_.pad_2);
            const PadInput p = c < 2 && present ? pads_[c] : PadInput{};
            kravel::mem_h(ram, at + 6 * c) = p.buttons;
            kravel::mem_b(ram, at + 6 * c + 2) = std::uint8_t(p.x);
            kravel::mem_b(ram, at + 6 * c + 3) = std::uint8_t(p.y);
            kravel::mem_b(ram, at + 6 * c + 4) = present ? 0 : 8;
        }
    });
    // Writes just the pointers and the song count; effect_setup does the same for the effect bank
    // and its seven players, whose slots lie 24 bytes apart.
    table_.record(music_setup, [this](std::uint8_t* ram, kravel_context*) {
        kravel::mem_w(ram, 0x80109C18) = music_bank_record;
        kravel::mem_h(ram, music_bank_record + 2) = std::uint16_t(options_.songs);
        kravel::mem_w(ram, 0x80109BC8 + 8) = music_state_record;
    });
    table_.record(effect_setup, [this](std::uint8_t* ram, kravel_context*) {
        kravel::mem_w(ram, 0x80109C20) = effect_bank_record;
        kravel::mem_h(ram, effect_bank_record + 14) = std::uint16_t(options_.effects);
        for (std::uint32_t c = 0; c < 7; c++) {
            kravel::mem_w(ram, 0x80109C28 + 24 * c) = effect_player_record(c);
            kravel::mem_w(ram, effect_player_record(c) + 60) = 0;
            kravel::mem_w(ram, effect_player_record(c) + 64) = effect_entry_record(c);
        }
    });
    table_.record(save_load, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0; });
    table_.record(sound_ramp, [this](std::uint8_t*, kravel_context* ctx) {
        // The float argument comes in f12 and takes the place of r4, so the integers start at r5.
        // The masks cut them to 8, 8 and 16 bits.
        ramp_calls_.push_back({ctx->f12.fl, std::uint32_t(ctx->r5) & 0xFF, std::uint32_t(ctx->r6) & 0xFF,
                               std::uint32_t(ctx->r7) & 0xFFFF});
        // The current call is already counted: with ramp_done_at_ 3 the third call returns 1, and
        // the calls before and after it return 0.
        ctx->r2 = int(ramp_calls_.size()) == ramp_done_at_ ? 1 : 0;
    });
}

FrameScript::~FrameScript() { shutdown(); }

void FrameScript::boot() {
    for (const RomDatum& d : boot_data()) put(rdram_, d);
    for (const RomDatum& d : front_end_data::values()) put(rdram_, d);
    // Written last so that a test's own values replace the defaults at the same addresses.
    for (const RomDatum& d : options_.data) put(rdram_, d);
    rdram_.w(0x80000300) = 1;   // osTvType, as the runtime writes it
    runtime_.with_manual_retraces();
    runtime_.boot_entry(game_entry);
    runtime_.settle();
    booted_ = true;
}

FrameState FrameScript::frame(PadInput pad_1, PadInput pad_2) {
    pads_[0] = pad_1;
    pads_[1] = pad_2;
    // The pads are stored first because cont_read copies them once the event lets the game go on.
    // With no read pending, no event is posted.
    if (rdram_.w(pad_read_pending) != 0) {
        osemu::post_si_event();
        runtime_.settle();
    }
    // Taken before the retraces, since the build moves this word on and the context would then be
    // the wrong one.
    const std::uint32_t next_before = rdram_.w(next_context);
    const std::uint32_t context = frame_context[next_before & 1];
    runtime_.retrace();   // the game-mode step
    runtime_.retrace();   // the frame build
    FrameState s;
    s.mode = std::int32_t(rdram_.w(0x8013FF80));
    s.requested_mode = std::int32_t(rdram_.w(0x8013FF84));
    s.submode_request = std::int32_t(rdram_.w(0x8013F7A4));
    s.song = rdram_.b(0x80109BC8);
    s.music_command = std::int32_t(rdram_.w(0x80109BCC));
    s.music_level = rdram_.h(0x80109BDC);
    // These two come from the slot of effect player 4; the other players show up only in `sounds`.
    s.effect = rdram_.b(0x80109C28 + 24 * 4 + 4);
    s.effect_state = std::int32_t(rdram_.w(0x80109C28 + 24 * 4 + 8));
    s.sub_state = std::int32_t(rdram_.w(0x8008F290));
    s.module = std::int32_t(rdram_.w(0x8008F294));
    s.leave = std::int32_t(rdram_.w(0x8008EE9C));
    // Clearing each command after noting it makes the next frame list only new requests. Channel
    // -1 is the music. The fields copied above keep the values from before the clearing.
    if (options_.take_sound_requests) {
        if (rdram_.w(0x80109BCC) != 0) {
            s.sounds.push_back({-1, rdram_.b(0x80109BC8), std::int32_t(rdram_.w(0x80109BCC))});
            rdram_.w(0x80109BCC) = 0;
        }
        for (int c = 0; c < 7; c++) {
            const std::uint32_t slot = 0x80109C28 + 24 * std::uint32_t(c);
            if (rdram_.w(slot + 8) == 0) continue;
            s.sounds.push_back({c, rdram_.b(slot + 4), std::int32_t(rdram_.w(slot + 8))});
            rdram_.w(slot + 8) = 0;
        }
    }
    // An unchanged word means no frame was built, so the list stays empty instead of repeating an
    // old one.
    if (rdram_.w(next_context) != next_before) s.list = gbi::read_list(rdram_, context + display_list, 9216);
    return s;
}

// The same pads are held for all n frames.
std::vector<FrameState> FrameScript::frames(int n, PadInput pad_1, PadInput pad_2) {
    std::vector<FrameState> out;
    for (int i = 0; i < n; i++) out.push_back(frame(pad_1, pad_2));
    return out;
}

// May be called again, as the destructor does: the runtime is stopped once, and only if it was
// booted.
void FrameScript::shutdown() {
    if (booted_ && !down_) runtime_.shutdown();
    down_ = true;
}

} // namespace kravel_test
