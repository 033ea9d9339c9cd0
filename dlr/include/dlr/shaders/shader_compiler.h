// Run-time compilation of HLSL to SPIR-V through glslang's HLSL front end. One compiler may
// be used by any number of threads at once: every call works on objects of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rhi/render_types.h"

namespace DLR {

class ShaderCompiler {
public:
    // What a target profile selects, beyond its stage.
    struct ProfileSettings {
        bool invertY = false;             // the profile contains "vs": clip-space y is flipped
        bool rayTracingTarget = false;    // otherwise, it contains "lib": Vulkan 1.1 and SPIR-V 1.4
    };

    ShaderCompiler();
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler &) = delete;
    ShaderCompiler &operator=(const ShaderCompiler &) = delete;

    // Compiles the HLSL text for the entry point and target profile (such as "PSMain" with
    // "ps_6_3"; the stage comes from the profile's first letters, or for "lib" profiles from
    // the entry's [shader("...")] attribute) into `output`, replacing its contents. HLSL 2021's
    // `select` is defined for every text. Only SPIR-V is produced: for DXIL a line on standard
    // error says that it is not available and `output` is left as it was; other formats
    // compile nothing. A compile or link failure throws std::runtime_error with the message
    // "Shader compilation error: " followed by the compiler's log.
    void compile(std::string_view shaderCode, const std::string &entryName, const std::string &targetProfile,
                 rhi::RenderShaderFormat shaderFormat, std::vector<uint8_t> &output) const;

    // The same for several units of one stage linked together; the entry point may lie in any
    // of them, and a unit may declare functions another one defines.
    void compile(const std::vector<std::string_view> &units, const std::string &entryName,
                 const std::string &targetProfile, rhi::RenderShaderFormat shaderFormat,
                 std::vector<uint8_t> &output) const;

    static ProfileSettings settingsFor(std::string_view targetProfile);
};

} // namespace DLR
