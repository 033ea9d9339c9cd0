// libFuzzer target of a code mod's files as the loader places them: the input is a symbol file
// (its length in the first 4 bytes, little-endian) followed by the code image. Whatever they
// hold, placing the code writes only inside the memory mods share, and a placed mod's sections
// lie there.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kravel/mods/registry.h"

namespace {

struct MemoryFiles final : kravel::mods::ModFileHandle {
    std::vector<char> symbols, binary;
    bool file_exists(const std::string& name) override { return name == "mod_syms.bin" || name == "mod_binary.bin"; }
    std::vector<char> read_file_at_most(const std::string& name, bool& exists, std::uint64_t) override {
        exists = file_exists(name);
        return name == "mod_syms.bin" ? symbols : name == "mod_binary.bin" ? binary : std::vector<char>{};
    }
    std::string describe() const override { return "fuzz"; }
};

// RDRAM up to the end of the memory mods share; nothing mapped after it, so a write beyond it
// faults.
uint8_t* rdram() {
    static uint8_t* base = [] {
        void* p = mmap(nullptr, 0x20000000 + 0x10000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        mprotect(p, 0x20000000, PROT_READ | PROT_WRITE);
        return static_cast<uint8_t*>(p);
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kravel::mods::ModRegistry* registry = new kravel::mods::ModRegistry;
    if (size < 4) return 0;
    uint32_t symbols_size = 0;
    std::memcpy(&symbols_size, data, 4);
    if (symbols_size > size - 4) return 0;
    auto files = std::make_unique<MemoryFiles>();
    files->symbols.assign(data + 4, data + 4 + symbols_size);
    files->binary.assign(data + 4 + symbols_size, data + size);
    kravel::mods::ModEntry mod;
    mod.manifest.file_handle = std::move(files);
    registry->hook_slots.clear();
    registry->num_events = 0;
    uint32_t used = 0;
    static const kravel::overlays::SectionMap no_sections;
    std::string error;
    const auto code = registry->prepare_mod_code(rdram(), no_sections, mod, 0x81000000u, true, used, error);
    if (code == kravel::mods::CodeModLoadError::Good) {
        if (used > 0xA0000000u - 0x81000000u) __builtin_trap();
        const auto& context = *mod.code_context;
        for (size_t s = 0; s < context.sections.size(); s++) {
            const uint64_t end = uint64_t(mod.section_load_addresses[s]) + context.sections[s].size + context.sections[s].bss_size;
            if (mod.section_load_addresses[s] < 0x80000000u || end > 0xA0000000u) __builtin_trap();
        }
    }
    return 0;
}
