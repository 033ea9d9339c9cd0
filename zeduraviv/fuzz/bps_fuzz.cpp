// BPS patches under libFuzzer: any patch applied to a fixed source either fails with a code
// or gives an output no larger than the cap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kravel/mods/bps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> source = [] {
        std::vector<uint8_t> s(4096);
        for (size_t i = 0; i < s.size(); i++) s[i] = uint8_t(i * 31 + (i >> 7));
        return s;
    }();
    std::vector<uint8_t> out = {1};
    const auto result = kravel::mods::patch_rom_with_bps(source, std::span<const uint8_t>(data, size), out);
    if (result == kravel::mods::BpsPatchResult::Good) {
        if (out.size() > kravel::mods::max_bps_target_size) std::abort();
    } else if (out != std::vector<uint8_t>{1}) {
        std::abort();
    }
    return 0;
}
