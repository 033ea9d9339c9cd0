// The race's sound and music cues, and the graphics start-up settings.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

// Starts and stops music and warning sounds according to the game type and race flags, and sets
// the video features. Most music changes go through func_8001E1C0 first, which silences the music
// and sound slots 0 to 6, and then through play, which sets the channel level before starting a
// sequence. func_8001E218 is the repeating part: it is meant to be called steadily, since it times
// its beeps by counters in game memory.
constexpr std::uint16_t music_level = 28180;

void play(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t sequence) {
    // The level is written before the start call, so the sequence begins with it in place.
    mem_h(rdram, addr::music_channel_0 + 0x14) = music_level;
    call_at(rdram, ctx, fn::start_music, sequence, 0);
}

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

KRAVEL_FUNC(func_8001E1C0) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, fn::stop_music, 0);
    for (std::uint32_t s = 0; s < 7; s++) call_at(rdram, ctx, fn::stop_sound, s);
}

KRAVEL_FUNC(func_8001E4A4) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, 0x8001E1C0);
    play(rdram, ctx, 16);
}

KRAVEL_FUNC(func_8001E46C) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, 0x8001E1C0);
    play(rdram, ctx, 18);
}

// Chooses by game type: 0 to 6 just silence everything, 7 starts the course's music, 9 and 10
// silence and then start sequence 1 or 3. Type 8 matches no branch and leaves the sound as it is.
KRAVEL_FUNC(func_8001E340) {
    Frame frame(ctx, 0x18);
    const std::uint32_t type = mem_b(rdram, addr::game_type);
    if (type > 10) return;
    if (type <= 6) {
        call_at(rdram, ctx, 0x8001E1C0);
    } else if (type == 7) {
        if (mem_w(rdram, addr::submode) != 3) return;
        mem_h(rdram, addr::music_channel_0 + 0x14) = music_level;
        constexpr std::uint32_t sequences[4] = {14, 8, 10, 4};
        const std::int8_t course = std::int8_t(mem_b(rdram, addr::course));
        // The course byte is read as signed, so 0xFF becomes -1 and fails the range test instead
        // of indexing past the four entries.
        if (course >= 0 && course < 4) call_at(rdram, ctx, fn::start_music, sequences[course], 0);
    } else if (type == 9) {
        call_at(rdram, ctx, 0x8001E1C0);
        play(rdram, ctx, 1);
    } else if (type == 10) {
        call_at(rdram, ctx, 0x8001E1C0);
        play(rdram, ctx, 3);
    }
}

KRAVEL_FUNC(func_8001E218) {
    Frame frame(ctx, 0x18);
    const std::uint16_t f = mem_h(rdram, addr::flags);
    if ((f & addr::flag::time_warning) != 0) {
        const std::int32_t c = std::int32_t(mem_w(rdram, addr::beep_counter));
        // Beeps on counts 0, 30, 60 and so on. The return below gives the time warning priority
        // over the other warning, which uses the same slot 6.
        if (c % 30 == 0) {
            mem_h(rdram, addr::slot6 + 0x0C) = 0x7FFF;
            mem_b(rdram, addr::slot6 + 0x0E) = 64;
            store_float(rdram, addr::slot6 + 0x14, 1.0f);
            call_at(rdram, ctx, fn::start_sound, 23, 6);
        }
        mem_w(rdram, addr::beep_counter) = std::uint32_t(c + 1);
        return;
    }
    // Clearing the counter makes the next time warning beep on its first call.
    if (mem_w(rdram, addr::beep_counter) != 0) mem_w(rdram, addr::beep_counter) = 0;
    const std::uint16_t m = f & (addr::flag::warning_p1 | addr::flag::warning_p2);
    if (m == 0) return;
    if (mem_w(rdram, addr::frame_counter) % 21 != 0) return;
    std::uint8_t pan = 64;
    // Only game type 5 moves the sound to a side: player 1 alone gives 32, player 2 alone 96. With
    // both flags set neither test matches and the pan stays at 64.
    if (std::int8_t(mem_b(rdram, addr::game_type)) == 5) {
        if (m == addr::flag::warning_p2) pan = 96;
        if (m == addr::flag::warning_p1) pan = 32;
    }
    mem_h(rdram, addr::slot6 + 0x0C) = 0x3FFF;
    mem_b(rdram, addr::slot6 + 0x0E) = pan;
    call_at(rdram, ctx, fn::start_sound, 32, 6);
}

KRAVEL_FUNC(func_8001E4E0) {
    Frame frame(ctx, 0x18);
    for (std::uint32_t k = 0; k < 2; k++) {
        mem_h(rdram, addr::frame_contexts + addr::frame_context_size * k + addr::completion_message) = 2;
    }
    // The word in game memory and the value passed to the library must stay the same.
    mem_w(rdram, addr::vi_features) = 0x5A;
    call_at(rdram, ctx, fn::osViSetSpecialFeatures, 0x5A);
}
