// Race set-up: the race state record of the game type, the ghost buffers, the course lights and
// fog, the HUD records, and the order in which a race is prepared.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

std::int8_t game_type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
// The sign is kept through the widening, so a byte of 0xFF becomes 0xFFFFFFFF and not 255.
std::uint32_t course(std::uint8_t* rdram) { return std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::course)))); }
std::uint32_t ghost_buffer(std::uint32_t i) { return addr::ghost_buffers + addr::ghost_buffer_size * i; }

// One row per game type, applied by func_80016D44. The vehicle count must agree with the number of
// vehicles func_8001C910 creates for the type, because the per-frame loops run over that count.
struct TypeSetup {
    std::uint16_t flags;
    std::uint8_t vehicles;   // 0: one, or two with a ghost (game type 0)
    std::int16_t laps;       // -1: the course's laps byte
    std::int16_t start_mark;
};

// Type 3, for example, has eight vehicles, takes its laps from the course and starts its countdown
// from frame mark 150.
constexpr TypeSetup type_setups[12] = {
    {0x8000, 0, -1, 0},  {0x8000, 8, -1, 0}, {0x8000, 1, 2, 0}, {0x8000, 8, -1, 150},
    {0x8000, 1, 2, 75},  {0x0000, 2, -1, 0}, {0x1000, 1, -1, 0}, {0x3000, 8, 5, 0},
    {0x3000, 1, 5, 0},   {0x3000, 1, 5, 0},  {0x3000, 1, 5, 0},  {0x8000, 1, 5, 0},
};

constexpr std::uint32_t model_object(std::uint32_t k) { return 0x8013FC70 + 4 * k; }

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// Prepares a race when race state 1 is entered. The order matters: func_80016D44 sets the course
// descriptor used for the planes, and func_80018BA0 creates the HUD records that hud_objects is
// given.
KRAVEL_FUNC(func_80016B7C) {
    Frame frame(ctx, 0x18);
    const std::int8_t type = game_type(rdram);
    // Type 6 keeps its index because func_80016D44 picks the replay buffer with it.
    if (type != 6) mem_w(rdram, addr::replay_index) = std::uint32_t(-1);
    call_at(rdram, ctx, 0x80016D44);
    call_at(rdram, ctx, 0x800177A0);
    if (type == 4 && course(rdram) == 0) call_at(rdram, ctx, 0x8001787C);
    // The first pause swaps this value into next_race_state, so it has to be the pause state, 4.
    mem_w(rdram, addr::pause_return_state) = 4;
    mem_w(rdram, addr::pause_delay) = 8;
    call_at(rdram, ctx, 0x8001CE30);
    call_at(rdram, ctx, 0x80015E04, course(rdram));
    // The main client is taken off the scheduler while the race is built and added again near the
    // end, so it gets no scheduler messages from a half-prepared race.
    call_at(rdram, ctx, fn::osScRemoveClient, addr::scheduler, addr::main_client);
    call_at(rdram, ctx, fn::course_planes, mem_w(rdram, mem_w(rdram, addr::course_descriptor) + 8));
    mem_w(rdram, addr::random_state) = 1;
    // This comes before the lights, fog and vehicle draw objects, which are put into the same view
    // settings further on.
    call_at(rdram, ctx, fn::view_settings_init, addr::view_settings);
    mem_w(rdram, addr::screen_overlay) = fn::screen_overlay;
    mem_b(rdram, addr::fade_in) = 30;
    mem_w(rdram, addr::view_settings + 0x0C) = 0x10001;
    call_at(rdram, ctx, fn::race_views);
    call_at(rdram, ctx, 0x80018BA0);
    call_at(rdram, ctx, 0x80017EE0);
    call_at(rdram, ctx, fn::draw_list_setup, mem_w(rdram, model_object(0)));
    call_at(rdram, ctx, fn::hud_objects, mem_w(rdram, model_object(1)), mem_w(rdram, addr::hud_p1));
    if (game_type(rdram) == 5) {
        call_at(rdram, ctx, fn::draw_list_setup, mem_w(rdram, model_object(2)));
        call_at(rdram, ctx, fn::hud_objects, mem_w(rdram, model_object(3)), mem_w(rdram, addr::hud_p2));
    }
    call_at(rdram, ctx, 0x8001C910);
    call_at(rdram, ctx, fn::func_80010160);
    call_at(rdram, ctx, fn::osScAddClient, addr::scheduler, addr::main_client, addr::main_queue);
    if (game_type(rdram) == 3) {
        // Byte 4 of the course's 44-byte record takes the player's position during set-up, before
        // the race runs.
        mem_b(rdram, addr::course_records + 4 + 44 * course(rdram)) = mem_b(rdram, addr::p1_position);
    }
}

KRAVEL_FUNC(func_80016D44) {
    Frame frame(ctx, 0x18);
    const std::uint32_t c = course(rdram);
    mem_w(rdram, addr::frame_counter) = 0;
    mem_h(rdram, addr::flags) = 0;
    // 0xFF cannot be mistaken for a vehicle index, which runs from 0 to 7.
    mem_b(rdram, addr::first_finisher) = 0xFF;
    mem_w(rdram, addr::race_clock) = 0;
    mem_b(rdram, addr::line_node) = mem_b(rdram, 0x8008B474 + c);
    const std::uint32_t type = std::uint32_t(std::int32_t(game_type(rdram)));
    // A negative type is a huge number here, so it skips the recipe as types from 12 up do; count,
    // laps and mark then keep their old values, while the resets below still run.
    if (type < 12) {
        const TypeSetup& s = type_setups[type];
        mem_h(rdram, addr::flags) |= s.flags;
        std::uint8_t vehicles = s.vehicles;
        // func_8001C910 makes the same test before it creates vehicle 1; the two must stay in
        // step.
        if (type == 0) vehicles = mem_b(rdram, addr::ghost_selection) != 0 ? 2 : 1;
        mem_b(rdram, addr::vehicle_count) = vehicles;
        std::uint8_t laps = s.laps < 0 ? mem_b(rdram, 0x8008B46C + c) : std::uint8_t(s.laps);
        if (type == 0 && mem_b(rdram, addr::lap_timer) == 1) laps = 255;
        mem_b(rdram, addr::laps_per_race) = laps;
        mem_h(rdram, addr::start_mark) = std::uint16_t(s.start_mark);
        mem_w(rdram, addr::course_entry_word) = mem_w(rdram, 0x8008B290 + 20 * c + 8);
        if (type == 0) call_at(rdram, ctx, 0x8001728C);
        if (type == 6) {
            // Type 6 records nothing and plays back the buffer chosen by replay_index.
            mem_w(rdram, addr::record_buffer) = 0;
            mem_w(rdram, addr::replay_buffer) = ghost_buffer(mem_w(rdram, addr::replay_index));
        }
    }
    // All eight records are cleared whatever the vehicle count, so no values from a larger race
    // remain.
    for (std::uint32_t i = 0; i < 8; i++) {
        const std::uint32_t l = addr::lap_record(i);
        for (const std::uint32_t b : {0x00u, 0x01u, 0x48u, 0x4Au, 0x4Bu, 0x4Cu}) mem_b(rdram, l + b) = 0;
        mem_h(rdram, l + addr::lap::out_frames) = 0;
        for (std::uint32_t k = 0; k < 7; k++) mem_w(rdram, l + 0x04 + 4 * k) = 0;
        mem_w(rdram, l + addr::lap::total) = 0;
        for (std::uint32_t k = 0; k < 7; k++) store_float(rdram, l + 0x28 + 4 * k, 0.0f);
        store_float(rdram, l + addr::lap::race_distance, 0.0f);
    }
    mem_w(rdram, addr::countdown_stage) = 0;
    mem_w(rdram, addr::result_p1) = 0;
    mem_w(rdram, addr::result_p2) = 0;
    mem_w(rdram, addr::time_limit) = 179999999;
    for (std::uint32_t k = 0; k < 5; k++) mem_w(rdram, addr::best_laps + 4 * k) = mem_w(rdram, 0x8008B4B0 + 96 * c + 4 * k);
    mem_w(rdram, addr::course_descriptor) = 0x8008B308 + 20 * c;
}

KRAVEL_FUNC(func_8001728C) {
    Frame frame(ctx, 0x18);
    const std::uint32_t r = mem_w(rdram, addr::record_index);
    // Recording alternates between buffers 0 and 1, and this is the one not being recorded. The
    // index is expected to be 0 or 1: with 2 the race would record into the buffer that selections
    // 1, 3 and 4 replay.
    const std::uint32_t o = r == 0 ? 1 : 0;
    const std::uint8_t g = mem_b(rdram, addr::ghost_selection);
    if (g < 5) {
        mem_w(rdram, addr::record_buffer) = ghost_buffer(r);
        // With record index 1, selection 2 records into buffer 1 and replays buffer 0. Selection 0
        // replays nothing.
        const std::uint32_t replay[5] = {0, ghost_buffer(2), ghost_buffer(o), ghost_buffer(2), ghost_buffer(2)};
        mem_w(rdram, addr::replay_buffer) = replay[g];
    }
    // Selection 2 gives the second vehicle the type and variant stored with the ghost. This must
    // happen before func_8001C910 reads them.
    if (g == 2) {
        if (mem_b(rdram, addr::p2_type) != mem_b(rdram, addr::ghost + 1)) mem_b(rdram, addr::p2_type) = mem_b(rdram, addr::ghost + 1);
        if (mem_b(rdram, addr::p2_variant) != mem_b(rdram, addr::ghost + 2)) {
            mem_b(rdram, addr::p2_variant) = mem_b(rdram, addr::ghost + 2);
        }
    }
    const std::uint32_t buffer = mem_w(rdram, addr::record_buffer);
    // The recording buffer is emptied before the race; the replay buffer is left alone.
    if (buffer != 0) call_at(rdram, ctx, fn::bzero, buffer, addr::ghost_buffer_size);
}

KRAVEL_FUNC(func_80017EE0) {
    Frame frame(ctx, 0x20);
    const std::uint32_t c = course(rdram);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t s = mem_w(rdram, 0x8008B494 + 4 * i);
        // A course has three 9-byte light entries, so light 2 of course 1 starts at 27 + 18 = 45.
        // The table read just above picks the 15-byte slot it goes to, whose last six bytes are
        // zeroed.
        const std::uint32_t e = 0x8008B3C8 + 27 * c + 9 * i;
        const std::uint32_t light = addr::view_settings + 0x110 + 15 * s;
        for (std::uint32_t b = 0; b < 9; b++) mem_b(rdram, light + b) = mem_b(rdram, e + b);
        for (std::uint32_t b = 9; b < 15; b++) mem_b(rdram, light + b) = 0;
    }
    const std::uint32_t f = 0x8008B380 + 12 * c;
    // The four leading bytes of the 12-byte entry are the fifth to eighth arguments, hence the
    // stack words 0x10 to 0x1C.
    for (std::uint32_t k = 0; k < 4; k++) frame.set_stack_arg(rdram, 0x10 + 4 * k, mem_b(rdram, f + k));
    call_at(rdram, ctx, fn::view_set_fog, addr::view_settings, 0, mem_w(rdram, f + 4), mem_w(rdram, f + 8));
}

KRAVEL_FUNC(func_80018BA0) {
    Frame frame(ctx, 0x18);
    const std::uint32_t type = std::uint32_t(std::int32_t(game_type(rdram)));
    if (type >= 12) return;
    if (type == 5) {
        mem_w(rdram, addr::hud_p1) = std::uint32_t(call_at(rdram, ctx, fn::hud_create, 1));
        mem_w(rdram, addr::hud_p2) = std::uint32_t(call_at(rdram, ctx, fn::hud_create, 2));
        return;
    }
    const std::uint32_t hud = std::uint32_t(call_at(rdram, ctx, fn::hud_create, 0));
    mem_w(rdram, addr::hud_p1) = hud;
    // The second record is cleared, so it cannot keep an address from an earlier type 5 race.
    mem_w(rdram, addr::hud_p2) = 0;
    // The needle joins the draw list through its next-root word.
    constexpr std::uint32_t needle = kravel::modes::hud_panel::needle;
    // The old list head is saved in the needle before the head is replaced; in the other order the
    // needle would point to itself and the rest of the list would be lost.
    mem_w(rdram, hud + needle + 0xA8) = mem_w(rdram, addr::draw_list);
    mem_w(rdram, addr::draw_list) = hud + needle;
}
