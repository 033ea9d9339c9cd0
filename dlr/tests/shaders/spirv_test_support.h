// SPIR-V helpers of the shader tests: modules from assembly text (SPIRV-Tools' assembler) or
// word by word, the real spirv-val as the validity oracle, and a walk over instructions.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace spirv_test {

// The module of SPIR-V assembly text, numeric ids kept as written; fails the test (and
// returns no words) when the text does not assemble. The header's version is SPIR-V 1.0.
std::vector<uint32_t> assemble(const std::string &text);

// The module as assembly text without the header, one instruction a line; ids are numbers, or
// the names the module gives them.
std::string disassemble(const std::vector<uint32_t> &words, bool friendlyNames = false);

// What spirv-val prints for the module; empty when it accepts it.
std::string validate(const void *data, size_t size, const std::string &targetEnv = "vulkan1.0");
std::string validate(const std::vector<uint32_t> &words, const std::string &targetEnv = "vulkan1.0");
std::string validate(const std::vector<uint8_t> &bytes, const std::string &targetEnv = "vulkan1.0");

std::vector<uint32_t> wordsOf(const std::vector<uint8_t> &bytes);

// A module put together word by word, for malformed modules the assembler would not write.
struct RawModule {
    uint32_t version = 0x10000;
    uint32_t bound = 64;
    std::vector<uint32_t> body;

    RawModule &op(uint32_t opcode, std::initializer_list<uint32_t> operands);
    std::vector<uint32_t> words() const;
};

struct InstructionView {
    uint32_t position;  // word index
    uint32_t opcode;
    uint32_t wordCount;
    const uint32_t *words;
};

// Calls visit for every instruction after the header, in module order.
void forEachInstruction(const std::vector<uint32_t> &module, const std::function<void(const InstructionView &)> &visit);

// The number of instructions with the opcode.
size_t countOpcode(const std::vector<uint32_t> &module, uint32_t opcode);

} // namespace spirv_test
