// Callee lookup of the translation driver.
#include "N64Kravel/translate.h"

namespace N64Kravel {

FunctionLookup find_functions_at_vram(const CodeContext& context, uint16_t section_index, uint32_t vram,
                                      size_t& out_function_index) {
    if (context.lookup_all_calls) {
        return FunctionLookup::Ambiguous;
    }
    bool in_section = false;
    if (section_index < context.sections.size()) {
        const Section& section = context.sections[section_index];
        in_section = section.ram_addr <= vram && uint64_t(vram) < uint64_t(section.ram_addr) + section.size;
    }

    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (auto found = context.functions_by_vram.find(vram); found != context.functions_by_vram.end()) {
        for (size_t index : found->second) {
            const Function& function = context.functions[index];
            if (function.words.empty() && (function.vram >> 24) != 0x8F) {
                continue;
            }
            if (function.section_index == section_index) {
                out_function_index = index;
                return FunctionLookup::Found;
            }
            if (function.section_index < context.sections.size() &&
                !context.sections[function.section_index].relocatable) {
                candidates.push_back(index);
            }
        }
    }
    if (in_section) {
        return FunctionLookup::Static;
    }
    switch (candidates.size()) {
    case 0:
        return FunctionLookup::None;
    case 1:
        out_function_index = candidates[0];
        return FunctionLookup::Found;
    default:
        return FunctionLookup::Ambiguous;
    }
}

} // namespace N64Kravel
