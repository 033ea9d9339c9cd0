// Build-time rewrite of a pixel shader for dual-source blending: glslang ignores vk::index, so
// the second colour output, written at Location 1, is moved to Location 0 with Index 1.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t OpVariable = 59;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t DecorationLocation = 30;
constexpr uint32_t DecorationIndex = 32;
constexpr uint32_t StorageClassOutput = 3;
// A SPIR-V module opens with five words. The fourth, words[3], is the id bound: every id in the
// module is below it.
constexpr uint32_t HeaderWords = 5;

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dlr_spirv_dual_source module.spv\n");
        return 2;
    }
    std::vector<uint32_t> words;
    {
        std::ifstream file(argv[1], std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.is_open() && bytes.empty()) {
            std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
            return 1;
        }
        // Past this check the header is complete, so words[3] can be read below.
        if ((bytes.size() % 4) != 0 || bytes.size() < HeaderWords * 4) {
            std::fprintf(stderr, "%s: not a SPIR-V module\n", argv[1]);
            return 1;
        }
        words.resize(bytes.size() / 4);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char *>(words.data()));
    }

    // Output variables, then the Location 1 decoration among them.
    std::vector<bool> isOutput(words[3], false);
    // Candidates are kept as word offsets because SPIR-V places decorations before the variables
    // they name, so isOutput is complete only after the walk.
    std::vector<size_t> locationDecorations;
    for (size_t i = HeaderWords; i < words.size();) {
        // The first word of an instruction packs its length and opcode: 0x00040047 is four words
        // of opcode 71, OpDecorate.
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        // A zero length would keep i in place for ever.
        if (count == 0 || i + count > words.size()) {
            std::fprintf(stderr, "%s: instruction at word %zu runs past the module\n", argv[1], i);
            return 1;
        }
        if (opcode == OpVariable && count >= 4 && words[i + 3] == StorageClassOutput && words[i + 2] < isOutput.size()) {
            isOutput[words[i + 2]] = true;
        }
        if (opcode == OpDecorate && count == 4 && words[i + 2] == DecorationLocation && words[i + 3] == 1) {
            locationDecorations.push_back(i);
        }
        i += count;
    }
    size_t found = 0;
    uint32_t target = 0;
    for (size_t at : locationDecorations) {
        if (words[at + 1] < isOutput.size() && isOutput[words[at + 1]]) {
            found++;
            target = words[at + 1];
            words[at + 3] = 0;
            // The new decoration goes right behind the edited one, so the target then carries
            // Location 0 followed by Index 1. The insertion shifts the later offsets in
            // locationDecorations, and the break keeps them from being used.
            const uint32_t index[] = {(4u << 16) | OpDecorate, target, DecorationIndex, 1};
            words.insert(words.begin() + at + 4, std::begin(index), std::end(index));
            break;
        }
    }
    // The file is rewritten only past this point, so a module without a match stays as it was.
    if (found != 1) {
        std::fprintf(stderr, "%s: no colour output at Location 1\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(words.data()), std::streamsize(words.size() * 4));
    return out.good() ? 0 : 1;
}
