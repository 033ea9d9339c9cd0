/*
 * Makes, prints, walks and checks the SPIR-V modules of the tests. Well-formed modules come from
 * text through the SPIRV-Tools library, while RawModule strings words together without checking
 * them, so that malformed ones can be built too. Validation runs the spirv-val program on a
 * temporary file and answers with text, empty when the module is valid, which lets a test compare
 * it with "" and show the reason on failure. Modules travel between these helpers as vectors of
 * words, header included.
 */
#include "spirv_test_support.h"

#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <fstream>

#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"

namespace spirv_test {

// Numeric ids are preserved, so %10 in the text is id 10 in the words and tests can look results
// up by the number they wrote. On an error the test is marked as failed and an empty module
// returned.
std::vector<uint32_t> assemble(const std::string &text) {
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    // Has to be set before assembling, or the errors are lost. The library counts lines from 0,
    // hence the 1 added.
    tools.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &position,
                                 const char *message) {
        messages += "line " + std::to_string(position.line + 1) + ": " + message + "\n";
    });
    std::vector<uint32_t> words;
    if (!tools.Assemble(text, &words, SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS)) {
        ADD_FAILURE() << "the test module does not assemble:\n" << messages << text;
        return {};
    }
    return words;
}

std::string disassemble(const std::vector<uint32_t> &words, bool friendlyNames) {
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_6);
    std::string text;
    const uint32_t options =
        SPV_BINARY_TO_TEXT_OPTION_NO_HEADER | (friendlyNames ? SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES : 0);
    if (!tools.Disassemble(words, &text, options)) {
        return "(the module does not disassemble)";
    }
    return text;
}

// Because an empty answer stands for a valid module, a failure always starts with the exit status,
// even if the program printed nothing.
std::string validate(const void *data, size_t size, const std::string &targetEnv) {
    kravel_test::TempFolder folder("dlr_spirv_val");
    const std::filesystem::path file = folder.path() / "module.spv";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(file, std::ios::binary).write(static_cast<const char *>(data), std::streamsize(size));
    const kravel_test::ProcessResult result =
        kravel_test::run_process({"spirv-val", "--target-env", targetEnv, file.string()});
    if (result.status == 0) {
        return {};
    }
    return "spirv-val exit status " + std::to_string(result.status) + ": " + result.out + result.err;
}

std::string validate(const std::vector<uint32_t> &words, const std::string &targetEnv) {
    return validate(words.data(), words.size() * sizeof(uint32_t), targetEnv);
}

std::string validate(const std::vector<uint8_t> &bytes, const std::string &targetEnv) {
    return validate(bytes.data(), bytes.size(), targetEnv);
}

// Copies because bytes need not be aligned for words. A remainder that fills no word is dropped:
// 10 bytes give 2 words.
std::vector<uint32_t> wordsOf(const std::vector<uint8_t> &bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The count in the upper half includes the opcode word itself, so two operands give 3. Returning
// the module allows calls to be chained.
RawModule &RawModule::op(uint32_t opcode, std::initializer_list<uint32_t> operands) {
    body.push_back(uint32_t(operands.size() + 1) << 16 | opcode);
    body.insert(body.end(), operands.begin(), operands.end());
    return *this;
}

// The header is magic number, version, generator, id bound and a reserved zero. The bound is taken
// as given and not derived from the ids in the body.
std::vector<uint32_t> RawModule::words() const {
    std::vector<uint32_t> module = {0x07230203u, version, 0, bound, 0};
    module.insert(module.end(), body.begin(), body.end());
    return module;
}

// Starts behind the five header words and steps by each instruction's own count. The view points
// into the module, so it is valid only as long as the module's storage is.
void forEachInstruction(const std::vector<uint32_t> &module, const std::function<void(const InstructionView &)> &visit) {
    size_t position = 5;
    while (position < module.size()) {
        const uint32_t count = module[position] >> 16;
        // A count of 0 would keep the walk on the same word forever, and one past the end would
        // let the visitor read beyond the vector.
        if (count == 0 || position + count > module.size()) {
            ADD_FAILURE() << "malformed instruction at word " << position;
            return;
        }
        visit({uint32_t(position), module[position] & 0xFFFFu, count, module.data() + position});
        position += count;
    }
}

size_t countOpcode(const std::vector<uint32_t> &module, uint32_t opcode) {
    size_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise. In a malformed module the count covers
    // the part before the bad instruction.
    forEachInstruction(module, [&](const InstructionView &instruction) { count += instruction.opcode == opcode; });
    return count;
}

} // namespace spirv_test
