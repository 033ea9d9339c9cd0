// Build-time check of a specialisable shader program: the SPIR-V specialiser must be able to
// parse it. Prints the specialiser's message and fails otherwise.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "dlr/shaders/spirv_shader.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dlr_spirv_check module.spv\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file.is_open()) {
        std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char *>(words.data()));
    SpirvShader shader;
    if (!shader.parse(words.data(), bytes.size())) {
        std::fprintf(stderr, "%s: the SPIR-V specialiser cannot use this module (see above)\n", argv[1]);
        return 1;
    }
    return 0;
}
