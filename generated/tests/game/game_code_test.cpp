// The game's code-section table: one section holding every folder's functions in ascending
// order, found by the runtime's lookup at their N64 addresses.
#include <gtest/gtest.h>

#include <set>

#include "game/game_code.h"
#include "kravel/overlays.h"
#include "kravel_test/calls.h"

namespace {

TEST(GameCode, OneSectionHoldsEveryFunctionOfEveryFolderInOrder) {
    const kravel::GameCode* code = kravel_game_code();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code, kravel_game_code()) << "built once";
    ASSERT_EQ(code->sections.num_code_sections, 1u);
    EXPECT_EQ(code->sections.total_num_sections, 1u);
    ASSERT_EQ(code->overlays.num_overlays, 1u);
    EXPECT_EQ(code->overlays.overlays[0], -1);
    const kravel::overlays::CodeSectionEntry& section = code->sections.code_sections[0];
    EXPECT_EQ(section.rom_addr, 0x1000u);
    EXPECT_EQ(section.ram_addr, 0x80000400u);
    EXPECT_EQ(section.size, 0x7BC34u);
    EXPECT_EQ(section.index, 0u);
    EXPECT_EQ(section.num_relocs, 0u);

    const auto all = kravel::game::all_functions();
    ASSERT_EQ(section.num_funcs, all.size());
    for (std::size_t i = 1; i < section.num_funcs; i++) {
        EXPECT_LT(section.funcs[i - 1].offset, section.funcs[i].offset) << i;
    }
    for (std::size_t i = 0; i < section.num_funcs; i++) {
        EXPECT_LT(section.funcs[i].offset, section.size);
        EXPECT_NE(section.funcs[i].rom_size, 0u) << "translated bodies, not shims";
    }

    // Loaded as the boot loads it, every function is found at its address.
    kravel_test::FunctionTable table;
    kravel::overlays::register_overlays(code->sections, code->overlays);
    kravel::overlays::init_overlays();
    kravel::overlays::load_overlays(0x1000, std::int32_t(0x80000400), 0x100000);
    for (const kravel::TranslatedFunction& f : all) {
        EXPECT_EQ(kravel::overlays::find_loaded_function(f.vram), f.func) << f.name;
    }
}

} // namespace
