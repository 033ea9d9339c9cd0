// libFuzzer target of the SPIR-V specialiser: a few specialisation constant records, then a
// module. The module is parsed and, when it parses, specialised with the records with and
// without optimising.
//
// Input: one byte n (records: n % 8), then per record its SpecId (one byte), its value count
// (one byte, % 3) and that many little-endian 32-bit values; the rest is the module.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dlr/shaders/spirv_optimizer.h"

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool byte(uint8_t &value) {
        if (at >= size) {
            return false;
        }
        value = data[at++];
        return true;
    }
    bool word(uint32_t &value) {
        if (size - at < 4) {
            return false;
        }
        value = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader reader{data, size};
    uint8_t count = 0;
    if (!reader.byte(count)) {
        return 0;
    }
    std::vector<SpirvSpecConstant> records(count % 8);
    for (SpirvSpecConstant &record : records) {
        uint8_t specId = 0;
        uint8_t values = 0;
        if (!reader.byte(specId) || !reader.byte(values)) {
            return 0;
        }
        record.specId = specId;
        record.values.resize(values % 3);
        for (uint32_t &value : record.values) {
            if (!reader.word(value)) {
                return 0;
            }
        }
    }

    // The module's words, aligned as the program's embedded modules are.
    const size_t moduleSize = size - reader.at;
    std::vector<uint32_t> module((moduleSize + 3) / 4);
    if (moduleSize != 0) {  // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(module.data(), data + reader.at, moduleSize);
    }
    SpirvShader shader;
    if (!shader.parse(module.data(), moduleSize)) {
        return 0;
    }
    std::vector<uint8_t> output;
    for (bool optimize : {false, true}) {
        if (SpirvOptimizer::run(shader, records.data(), uint32_t(records.size()), output, optimize)) {
            // The output is whole words, no longer than the module, and keeps its header.
            if (output.size() % 4 != 0 || output.size() > (moduleSize & ~size_t(3)) ||
                std::memcmp(output.data(), module.data(), 20) != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
