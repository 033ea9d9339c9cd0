// GLSL to SPIR-V for the tests, through glslang.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rhi::test {

enum class ShaderStage { VERTEX, FRAGMENT, COMPUTE };

// The SPIR-V words of a GLSL 4.50 shader for Vulkan; empty when it does not compile, with
// the compiler's log in errors.
std::vector<uint32_t> compileGlsl(ShaderStage stage, const std::string &source, std::string *errors = nullptr);

} // namespace rhi::test
