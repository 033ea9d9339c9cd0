/*
 * Joins the eight folders' registration lists into one vector, then turns it into a table sorted
 * by offset and handed out through a C-linkage accessor. The first request for the table runs the
 * Table constructor, which calls all_functions() and so collect(). Both results are function-local
 * statics, so the addresses handed out stay valid while the program runs. A function outside the
 * code section, or two at one address, ends the program with a message, so no caller sees a
 * partial table.
 */
#include "game/game_code.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/audio.h"
#include "front_end/front_end.h"
#include "mode4/mode4.h"
#include "modes/modes.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "system/system.h"
#include "vehicle/vehicle.h"

namespace kravel::game {

namespace {

std::vector<TranslatedFunction> collect() {
    std::vector<TranslatedFunction> all;
    for (const auto list : {system::system_functions(), scene::scene_functions(), sdk::sdk_functions(),
                            audio::audio_functions(), front_end::front_end_functions(),
                            vehicle::vehicle_functions(), mode4::mode4_functions(),
                            modes::modes_functions()}) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

// The members point at each other: code at section and overlay_table, section at the storage of
// entries. A copied or moved Table would still point into the old one, so it is built in place and
// stays there.
struct Table {
    std::vector<overlays::FunctionEntry> entries;
    overlays::CodeSectionEntry section{};
    std::int32_t overlay_table[1] = {-1};
    GameCode code;

    Table() {
        for (const TranslatedFunction& f : all_functions()) {
            // Accepted addresses run from 0x80000400 to 0x8007C033.
            if (f.vram < code_ram || f.vram - code_ram >= code_size) {
                std::fprintf(stderr, "%s at 0x%08X lies outside the game's code section\n", f.name, f.vram);
                std::abort();
            }
            // The length of each MIPS body is not recorded here: nothing reads it, and 0 would mark
            // a shim.
            entries.push_back({f.func, f.vram - code_ram, 4});
        }
        // Besides giving the ascending order, sorting puts equal offsets side by side, which the
        // adjacent_find below relies on.
        std::sort(entries.begin(), entries.end(),
                  [](const overlays::FunctionEntry& a, const overlays::FunctionEntry& b) { return a.offset < b.offset; });
        const auto twice = std::adjacent_find(entries.begin(), entries.end(),
            [](const overlays::FunctionEntry& a, const overlays::FunctionEntry& b) { return a.offset == b.offset; });
        if (twice != entries.end()) {
            std::fprintf(stderr, "two translated functions at 0x%08X\n", code_ram + twice->offset);
            std::abort();
        }
        // The pointer to the entries is taken only after the last push_back, since growth can move
        // the storage.
        section = {code_rom, code_ram, code_size, entries.data(), entries.size(), nullptr, 0, 0};
        code = {{&section, 1, 1}, {overlay_table, 1}};
    }
};

} // namespace

std::span<const TranslatedFunction> all_functions() {
    static const std::vector<TranslatedFunction> functions = collect();
    return functions;
}

} // namespace kravel::game

extern "C" const kravel::GameCode* kravel_game_code() {
    static kravel::game::Table table;
    return &table.code;
}
