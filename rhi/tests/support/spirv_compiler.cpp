/*
 * Turns GLSL text into SPIR-V words in memory by parsing, linking and then generating code with
 * glslang. A failed parse or link returns an empty vector and, if the caller passed a string,
 * hands over the log of that step. The library's process-wide setup runs once, on the first call,
 * even with several threads.
 */
#include "support/spirv_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

namespace rhi::test {

std::vector<uint32_t> compileGlsl(ShaderStage stage, const std::string &source, std::string *errors) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { glslang::InitializeProcess(); });

    EShLanguage language = EShLangVertex;
    switch (stage) {
    case ShaderStage::VERTEX:
        language = EShLangVertex;
        break;
    case ShaderStage::FRAGMENT:
        language = EShLangFragment;
        break;
    case ShaderStage::COMPUTE:
        language = EShLangCompute;
        break;
    }

    glslang::TShader shader(language);
    const char *text = source.c_str();
    // glslang keeps the pointer to text, so text and source must outlive parse().
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    if (!shader.parse(GetDefaultResources(), 450, false, messages)) {
        if (errors != nullptr) {
            *errors = shader.getInfoLog();
        }
        return {};
    }
    glslang::TProgram program;
    // The program refers to the shader without owning it; declaring it later means it is destroyed
    // first, as glslang requires.
    program.addShader(&shader);
    if (!program.link(messages)) {
        if (errors != nullptr) {
            *errors = program.getInfoLog();
        }
        return {};
    }
    std::vector<uint32_t> words;
    glslang::GlslangToSpv(*program.getIntermediate(language), words);
    return words;
}

} // namespace rhi::test
