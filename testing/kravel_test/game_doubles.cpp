#include "kravel_test/game_doubles.h"

#include <atomic>

namespace kravel_test::doubles {

namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

std::atomic<Observer> observer{nullptr};

std::span<const kravel::TranslatedFunction> all();

void report(std::uint32_t vram, std::uint8_t* rdram, kravel_context* ctx) {
    if (Observer o = observer.load()) {
        for (const kravel::TranslatedFunction& f : all()) {
            if (f.vram == vram) o(f, rdram, ctx);
        }
    }
}

void call_at(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, std::uint32_t a0 = 0) {
    ctx->r4 = kravel::sext32(a0);
    get_function(vram)(rdram, ctx);
}

template <std::uint32_t vram>
void standing(std::uint8_t* rdram, kravel_context* ctx) {
    report(vram, rdram, ctx);
    if (vram == save_load_eeprom) ctx->r2 = 0;
}

void game_state_start_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(game_state_start, rdram, ctx);
    mem_w(rdram, 0x8013FF80) = 0;
    mem_w(rdram, 0x8013FF84) = 0;
    call_at(rdram, ctx, default_game_options);
    mem_w(rdram, 0x8013FF88) = 6;
    mem_w(rdram, 0x8013FF8C) = 1;
    mem_w(rdram, 0x8008B84C) = 1;
}

void default_game_options_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(default_game_options, rdram, ctx);
    constexpr std::uint32_t options = 0x8013FF90;
    mem_b(rdram, options + 0) = 0;
    mem_h(rdram, options + 2) = 120;
    mem_b(rdram, options + 4) = 0;
    mem_b(rdram, options + 5) = 1;
    mem_b(rdram, options + 6) = 1;
    mem_b(rdram, options + 7) = 0;
    mem_b(rdram, options + 8) = 1;
    mem_b(rdram, options + 9) = 8;
    mem_b(rdram, options + 10) = 8;
    mem_b(rdram, options + 11) = 3;   // course
    mem_w(rdram, options + 16) = 0x8008F620;
    mem_w(rdram, options + 20) = 0x8008F62C;
    mem_b(rdram, options + 24) = 0;
    mem_b(rdram, options + 25) = 0;
    mem_b(rdram, options + 26) = 1;
}

void game_mode_step_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(game_mode_step, rdram, ctx);
    mem_w(rdram, 0x8013FF80) = mem_w(rdram, 0x8013FF84);
    if (mem_w(rdram, 0x8013FF80) == 2) call_at(rdram, ctx, 0x8000CCF0);
}

void first_frame_setup_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(first_frame_setup, rdram, ctx);
    mem_h(rdram, 0x8016C518 + 101304) = 2;
    mem_h(rdram, 0x801850F8 + 101304) = 2;
    mem_w(rdram, 0x8019DDF8) = 0x5A;
    call_at(rdram, ctx, 0x8006CAA0, 0x5A);   // osViSetSpecialFeatures
}

constexpr kravel::TranslatedFunction table[] = {
    {game_state_start, game_state_start_double, "game_state_start"},
    {default_game_options, default_game_options_double, "default_game_options"},
    {game_mode_step, game_mode_step_double, "game_mode_step"},
    {first_frame_setup, first_frame_setup_double, "first_frame_setup"},
    {audio_setup, standing<audio_setup>, "audio_setup"},
    {music_setup, standing<music_setup>, "music_setup"},
    {sound_effect_setup, standing<sound_effect_setup>, "sound_effect_setup"},
    {sound_effect_service, standing<sound_effect_service>, "sound_effect_service"},
    {music_service, standing<music_service>, "music_service"},
    {mode_0_draw, standing<mode_0_draw>, "mode_0_draw"},
    {mode_3_draw, standing<mode_3_draw>, "mode_3_draw"},
    {mode_4_draw, standing<mode_4_draw>, "mode_4_draw"},
    {mode_5_draw, standing<mode_5_draw>, "mode_5_draw"},
    {mode_6_draw, standing<mode_6_draw>, "mode_6_draw"},
    {mode_8_draw, standing<mode_8_draw>, "mode_8_draw"},
    {pak_check, standing<pak_check>, "pak_check"},
    {save_load_eeprom, standing<save_load_eeprom>, "save_load_eeprom"},
    {save_check, standing<save_check>, "save_check"},
    {load_default_rom_segment, standing<load_default_rom_segment>, "load_default_rom_segment"},
};

std::span<const kravel::TranslatedFunction> all() { return table; }

} // namespace

std::span<const kravel::TranslatedFunction> game_doubles() { return all(); }

void set_observer(Observer o) { observer.store(o); }

} // namespace kravel_test::doubles
