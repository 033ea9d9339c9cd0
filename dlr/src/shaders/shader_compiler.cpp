/*
 * Compiles HLSL to SPIR-V with glslang. The target profile gives the shader stage; for a library
 * profile the stage is looked up in the [shader("...")] attribute of the entry point. Each source
 * unit is parsed as its own shader with shared settings, then all are linked into one program, so
 * a unit may call functions that another defines. Compile and link errors are thrown as
 * std::runtime_error, while an unsupported output format returns with the output untouched.
 */
#include "dlr/shaders/shader_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace DLR {
namespace {

// glslang has no HLSL 2021 `select`; a macro keeps one definition per unit out of the link.
constexpr const char *Preamble = "#define select(cond, val1, val2) ((cond) ? (val1) : (val2))\n";

[[noreturn]] void raiseCompileError(const std::string &log) {
    throw std::runtime_error("Shader compilation error: " + log);
}

// Maps the name inside a shader attribute to a glslang stage. The match is exact and
// case-sensitive, and an unknown name gives nullopt.
std::optional<EShLanguage> stageOfName(std::string_view name) {
    struct Entry {
        const char *name;
        EShLanguage stage;
    };
    static const Entry stages[] = {
        {"vertex", EShLangVertex},        {"pixel", EShLangFragment},      {"compute", EShLangCompute},
        {"geometry", EShLangGeometry},    {"hull", EShLangTessControl},    {"domain", EShLangTessEvaluation},
        {"raygeneration", EShLangRayGen}, {"intersection", EShLangIntersect}, {"anyhit", EShLangAnyHit},
        {"closesthit", EShLangClosestHit}, {"miss", EShLangMiss},          {"callable", EShLangCallable},
        {"mesh", EShLangMesh},            {"amplification", EShLangTask},
    };
    for (const Entry &entry : stages) {
        if (name == entry.name) {
            return entry.stage;
        }
    }
    return std::nullopt;
}

// Only the first three characters count, so "ps_6_0" gives the fragment stage whatever its
// version. A "lib_" profile matches nothing, which sends compile() to the attributes. A shorter
// string is compared as it is.
std::optional<EShLanguage> stageOfProfile(std::string_view profile) {
    struct Entry {
        const char *prefix;
        EShLanguage stage;
    };
    static const Entry stages[] = {
        {"vs_", EShLangVertex},      {"ps_", EShLangFragment},       {"cs_", EShLangCompute},
        {"gs_", EShLangGeometry},    {"hs_", EShLangTessControl},    {"ds_", EShLangTessEvaluation},
        {"ms_", EShLangMesh},        {"as_", EShLangTask},
    };
    for (const Entry &entry : stages) {
        if (profile.substr(0, 3) == entry.prefix) {
            return entry.stage;
        }
    }
    return std::nullopt;
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The stage named by a [shader("...")] attribute in front of the entry's definition or
// declaration ("[shader("vertex")] void VSMain(").
std::optional<EShLanguage> stageOfAttribute(std::string_view text, std::string_view entryName) {
    constexpr std::string_view open = "[shader(\"";
    // Each attribute in the text is tried until one stands before the wanted entry. For
    // "[shader("pixel")]void PSMain(" and the entry PSMain, the name is "pixel", "void" is skipped
    // and the next identifier matches, so the result is the fragment stage.
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const size_t nameStart = at + open.size();
        const size_t nameEnd = text.find('"', nameStart);
        // Without a closing quote here there is none further on either, so the search ends.
        if (nameEnd == std::string_view::npos) {
            break;
        }
        size_t p = nameEnd + 1;
        auto skipSpace = [&] {
            while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) {
                p++;
            }
        };
        auto identifier = [&] {
            const size_t start = p;
            while (p < text.size() && isIdentifierChar(text[p])) {
                p++;
            }
            return text.substr(start, p - start);
        };
        skipSpace();
        // The position is at most the length of the text, so substr() cannot throw at the end; it
        // returns a shorter piece that fails the test.
        if (text.substr(p, 2) != ")]") {
            continue;
        }
        p += 2;
        skipSpace();
        identifier();  // the return type
        skipSpace();
        // Compares the whole identifier, so an entry VSMain is not confused with VSMain2.
        if (identifier() == entryName) {
            return stageOfName(text.substr(nameStart, nameEnd - nameStart));
        }
    }
    return std::nullopt;
}

} // namespace

// glslang needs this process-wide setup before any parse, so compile() can rely on it for as long
// as a compiler object exists.
ShaderCompiler::ShaderCompiler() { glslang::InitializeProcess(); }

ShaderCompiler::~ShaderCompiler() { glslang::FinalizeProcess(); }

// A "vs" profile turns on Y inversion and a "lib" profile the newer target. The branches exclude
// each other, so a vertex entry compiled under a library profile is not inverted.
ShaderCompiler::ProfileSettings ShaderCompiler::settingsFor(std::string_view targetProfile) {
    ProfileSettings settings;
    if (targetProfile.find("vs") != std::string_view::npos) {
        settings.invertY = true;
    }
    else if (targetProfile.find("lib") != std::string_view::npos) {
        settings.rayTracingTarget = true;
    }
    return settings;
}

void ShaderCompiler::compile(std::string_view shaderCode, const std::string &entryName,
                             const std::string &targetProfile, rhi::RenderShaderFormat shaderFormat,
                             std::vector<uint8_t> &output) const {
    compile(std::vector<std::string_view>{shaderCode}, entryName, targetProfile, shaderFormat, output);
}

void ShaderCompiler::compile(const std::vector<std::string_view> &units, const std::string &entryName,
                             const std::string &targetProfile, rhi::RenderShaderFormat shaderFormat,
                             std::vector<uint8_t> &output) const {
    // These early returns do not throw and leave output as it was, so a caller has to look at the
    // result to see that nothing was compiled.
    if (shaderFormat == rhi::RenderShaderFormat::DXIL) {
        std::fprintf(stderr, "Shader compilation to DXIL is not available in this build.\n");
        return;
    }
    if (shaderFormat != rhi::RenderShaderFormat::SPIRV) {
        return;
    }

    std::optional<EShLanguage> stage = stageOfProfile(targetProfile);
    // The attribute may stand in any unit, so they are searched in order and the first that names
    // a stage for the entry wins.
    if (!stage && targetProfile.find("lib") != std::string::npos) {
        for (std::string_view unit : units) {
            if ((stage = stageOfAttribute(unit, entryName))) {
                break;
            }
        }
    }
    if (!stage) {
        raiseCompileError("the target profile \"" + targetProfile + "\" with the entry point \"" + entryName +
                          "\" names no shader stage\n");
    }

    const ProfileSettings settings = settingsFor(targetProfile);
    // Reads the source as HLSL, with HLSL packing offsets, under the SPIR-V and Vulkan rules.
    const EShMessages messages =
        EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets);
    // Declared before the program because TProgram keeps raw pointers to its shaders: locals are
    // destroyed in reverse order, so the program goes first.
    std::vector<std::unique_ptr<glslang::TShader>> shaders;
    glslang::TProgram program;
    for (std::string_view unit : units) {
        auto shader = std::make_unique<glslang::TShader>(*stage);
        const char *text = unit.data();
        // The length is passed along because a string_view need not end in a null character.
        const int length = int(unit.size());
        const char *name = "";
        shader->setStringsWithLengthsAndNames(&text, &length, &name, 1);
        shader->setPreamble(Preamble);
        shader->setEntryPoint(entryName.c_str());
        shader->setEnvInput(glslang::EShSourceHlsl, *stage, glslang::EShClientVulkan, 100);
        // Ray tracing in SPIR-V requires version 1.4, so library profiles raise the target; other
        // profiles stay at 1.0 with Vulkan 1.0.
        if (settings.rayTracingTarget) {
            shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
            shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_4);
        }
        else {
            shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
            shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        }
        // Clip-space Y points down in Vulkan and up in HLSL, so the vertex output position is
        // negated in Y.
        shader->setInvertY(settings.invertY);
        if (!shader->parse(GetDefaultResources(), 100, false, messages)) {
            raiseCompileError(shader->getInfoLog());
        }
        program.addShader(shader.get());
        shaders.push_back(std::move(shader));
    }
    if (!program.link(messages)) {
        raiseCompileError(program.getInfoLog());
    }

    glslang::SpvOptions options;
    options.generateDebugInfo = false;
    options.disableOptimizer = false;  // HLSL needs legalising for Vulkan
    options.validate = false;
    std::vector<unsigned int> words;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(*stage), words, &logger, &options);
    // An empty module is treated as a failure and reported with the generator's messages.
    if (words.empty()) {
        raiseCompileError(logger.getAllMessages());
    }
    // Replaces the earlier contents; the size is in bytes, so 300 words become 1200.
    output.resize(words.size() * sizeof(uint32_t));
    std::memcpy(output.data(), words.data(), output.size());
}

} // namespace DLR
