// What the tests of the game's system and scene code share: synthetic RDRAM with the game's data
// the boot and the frame loop read, a function table with the runtime's shims, every translated
// folder and the recorded doubles of the neighbours, and a way to run a body on an N64 thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "kravel_test/calls.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/game_runtime.h"
#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace game_test {

// The ROM's boot data (kravel_test::boot_data()) in RDRAM, as the boot's copy leaves it, and the
// TV type the runtime writes.
void place_boot_data(const kravel_test::Rdram& rdram);

// The sound engine's entry points that the boot and the main loop call. Tests of the boot, the
// frame loop and the scene keep them as recording fakes, so that the loop runs without the ROM's
// sound data; the sound engine's own tests run the real ones.
namespace sound_entry {
inline constexpr std::uint32_t audio_setup = 0x80000450, music_setup = 0x80000638, sound_effect_setup = 0x8000144C,
                               sound_effect_service = 0x800015C4, music_service = 0x80000978;
}

class Game : public testing::Test {
protected:
    Game();
    // Runs `body` on an N64 thread (priority 10) of a fresh runtime and waits for it.
    void on_game_thread(const std::function<void(std::uint8_t* rdram, kravel_context* ctx)>& body);

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
};

// The words of an OSMesgQueue's messages in order.
std::vector<std::uint32_t> queued_messages(const kravel_test::Rdram& rdram, std::uint32_t queue);

} // namespace game_test
