// Code contexts built from assembled snippets: one relocatable section at `vram`, the
// snippet's bytes as the code image, and a function for every label that starts "fn_",
// reaching to the next such label, to the label "data" (words after it are data) or to the
// snippet's end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "N64Kravel/context.h"
#include "kravel_test/mips_asm.h"

namespace kravel_test {

inline N64Kravel::CodeContext context_from(const Assembled& assembled, uint32_t vram = 0x80000000u) {
    N64Kravel::CodeContext context;
    EXPECT_TRUE(assembled.ok) << assembled.errors;
    auto& section = context.sections.emplace_back();
    section.ram_addr = vram;
    section.size = uint32_t(assembled.bytes.size());
    section.relocatable = true;
    section.name = "mod_section_0";
    context.rom = assembled.bytes;

    std::vector<std::pair<uint32_t, std::string>> starts;
    uint32_t code_end = uint32_t(assembled.bytes.size());
    for (const auto& [name, offset] : assembled.symbols) {
        if (name.rfind("fn_", 0) == 0) {
            starts.emplace_back(offset, name);
        } else if (name == "data" || (name == kravel_test::end_label && code_end == assembled.bytes.size())) {
            code_end = std::min(code_end, offset);
        }
    }
    std::sort(starts.begin(), starts.end());
    context.section_functions.resize(1);
    for (size_t i = 0; i < starts.size(); i++) {
        const uint32_t begin = starts[i].first;
        const uint32_t end = i + 1 < starts.size() ? starts[i + 1].first : code_end;
        auto& function = context.functions.emplace_back();
        function.name = starts[i].second;
        function.vram = vram + begin;
        function.rom = begin;
        function.section_index = 0;
        const auto words = assembled.image_words();
        function.words.assign(words.begin() + begin / 4, words.begin() + end / 4);
        context.functions_by_vram[function.vram].push_back(i);
        context.section_functions[0].push_back(i);
    }
    return context;
}

inline size_t function_index(const N64Kravel::CodeContext& context, const std::string& name) {
    for (size_t i = 0; i < context.functions.size(); i++) {
        if (context.functions[i].name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no function " << name;
    return 0;
}

} // namespace kravel_test
