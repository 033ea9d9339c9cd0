#include "support/game_fixture.h"

#include <atomic>
#include <chrono>

#include "game/game_code.h"
#include "kravel/rom_contents.h"
#include "kravel_test/game_doubles.h"

namespace game_test {

void place_boot_data(const kravel_test::Rdram& rdram) {
    for (const kravel_test::RomDatum& d : kravel_test::boot_data()) {
        if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
        if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
        if (d.width == 4) rdram.w(d.address) = d.value;
    }
    rdram.w(0x80000300) = 1;   // osTvType, as the runtime writes it
}

Game::Game() {
    // No cartridge image but the test's own: one an earlier test set is shorter than what this
    // test's code may read, and a read past an image's end ends the process.
    kravel::set_rom_contents({});
    table.add_os_shims();
    table.add_all(kravel::game::all_functions());
    // The game-mode step's routines that the tests count, recorded as they run.
    namespace d = kravel_test::doubles;
    for (const kravel::TranslatedFunction& f : kravel::game::all_functions()) {
        for (std::uint32_t a : {d::game_state_start, d::default_game_options, d::game_mode_step, d::first_frame_setup,
                                d::load_default_rom_segment, d::load_rom_segment, d::mode4::header}) {
            if (f.vram == a) table.record(f.vram, f.func);
        }
    }
    table.record_all(kravel_test::doubles::game_doubles_beside(kravel::game::all_functions()));
    for (std::uint32_t entry : {sound_entry::audio_setup, sound_entry::music_setup, sound_entry::sound_effect_setup,
                                sound_entry::sound_effect_service, sound_entry::music_service}) {
        table.record(entry);
    }
}

void Game::on_game_thread(const std::function<void(std::uint8_t* rdram, kravel_context* ctx)>& body) {
    kravel_test::GameRuntime runtime(rdram, table);
    std::atomic<bool> done{false};
    runtime.boot(10, [&](std::uint8_t* ram, kravel_context* ctx) {
        body(ram, ctx);
        done = true;
    });
    kravel_test::GameRuntime::wait_until(done, std::chrono::seconds(10), "the test's game thread");
    runtime.shutdown();
}

std::vector<std::uint32_t> queued_messages(const kravel_test::Rdram& rdram, std::uint32_t queue) {
    std::vector<std::uint32_t> out;
    const std::int32_t valid = std::int32_t(rdram.w(queue + 8)), first = std::int32_t(rdram.w(queue + 12));
    const std::int32_t count = std::int32_t(rdram.w(queue + 16));
    const std::uint32_t ring = rdram.w(queue + 20);
    for (std::int32_t i = 0; i < valid && count > 0; i++) out.push_back(rdram.w(ring + 4 * std::uint32_t((first + i) % count)));
    return out;
}

} // namespace game_test
