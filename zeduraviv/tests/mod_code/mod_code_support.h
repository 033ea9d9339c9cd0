// Test support for mod code: native libraries built from native_mod.c, code contexts from
// assembled MIPS, and a base game of two functions in one registered code section.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "N64Kravel/context.h"
#include "kravel/kravel.h"
#include "kravel/overlays.h"
#include "kravel_test/hooks.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test_paths.h"

namespace modcode {

// Builds native_mod.c with the given macros into `path` (a ".so").
inline void build_library(const std::filesystem::path& path, const std::vector<std::string>& defines) {
    std::vector<std::string> cc = {"cc", "-shared", "-fPIC", "-O1", "-Wl,-Bsymbolic", "-o", path.string()};
    for (const std::string& d : defines) cc.push_back("-D" + d);
    cc.push_back(KRAVEL_TEST_SOURCE_DIR "/mod_code/native_mod.c");
    const auto built = kravel_test::run_process(cc);
    ASSERT_EQ(built.status, 0) << built.err;
}

// One relocatable section at `vram` holding the assembled code; a function for every label
// that starts "fn_" (up to the next one, the label "data" or the end).
inline N64Kravel::CodeContext context_from(const std::string& source, uint32_t vram = 0x80000000u) {
    const kravel_test::Assembled assembled = kravel_test::assemble_mips(source);
    EXPECT_TRUE(assembled.ok) << assembled.errors;
    N64Kravel::CodeContext context;
    auto& section = context.sections.emplace_back();
    section.ram_addr = vram;
    section.size = uint32_t(assembled.bytes.size());
    section.relocatable = true;
    context.rom = assembled.bytes;
    std::vector<std::pair<uint32_t, std::string>> starts;
    uint32_t end = uint32_t(assembled.bytes.size());
    for (const auto& [name, offset] : assembled.symbols) {
        if (name.rfind("fn_", 0) == 0) starts.emplace_back(offset, name);
        if (name == "data" || name == kravel_test::end_label) end = std::min(end, offset);
    }
    std::sort(starts.begin(), starts.end());
    context.section_functions.resize(1);
    const auto words = assembled.image_words();
    for (size_t i = 0; i < starts.size(); i++) {
        const uint32_t begin = starts[i].first;
        const uint32_t stop = i + 1 < starts.size() ? starts[i + 1].first : end;
        auto& function = context.functions.emplace_back();
        function.name = starts[i].second;
        function.vram = vram + begin;
        function.words.assign(words.begin() + begin / 4, words.begin() + stop / 4);
        context.functions_by_vram[function.vram].push_back(i);
        context.section_functions[0].push_back(i);
    }
    return context;
}

inline N64Kravel::Reloc call_reloc(uint32_t address, uint16_t section, uint32_t offset, uint32_t symbol = 0) {
    N64Kravel::Reloc r;
    r.address = address;
    r.type = N64Kravel::RelocType::R_MIPS_26;
    r.target_section = section;
    r.target_section_offset = offset;
    r.symbol_index = symbol;
    r.reference_symbol = true;
    return r;
}

// Base-game functions: each adds its mark to v0.
template <int N>
void game_function(uint8_t*, kravel_context* ctx) {
    ctx->r2 += N;
}

// The base game: one code section (index 0) with functions at offsets 0x20 and 0x40.
struct BaseGame {
    kravel::overlays::FunctionEntry functions[2] = {{game_function<100>, 0x20, 0x10},
                                                    {game_function<200>, 0x40, 0x10}};
    kravel::overlays::CodeSectionEntry sections[1] = {{0x1000, 0x80000400, 0x100, functions, 2, nullptr, 0, 0}};
    int32_t overlays[1] = {0};

    BaseGame() {
        kravel::overlays::reset_for_tests();
        kravel::overlays::register_overlays({sections, 1, 1}, {overlays, 1});
        kravel::overlays::init_overlays();
    }
    ~BaseGame() { kravel::overlays::reset_for_tests(); }
    BaseGame(const BaseGame&) = delete;
    BaseGame& operator=(const BaseGame&) = delete;
};

} // namespace modcode
