# Shader programs compiled at build time and embedded as SPIR-V words.
#
# dlr_shader_program(TARGET target NAME name SOURCE file STAGE stage
#                    [ENTRY entry] [HLSL] [TARGET_ENV env] [SPECIALISABLE] [DUAL_SOURCE]
#                    [DEFINES name=value...] [OPTIONS glslang arguments...] [DEPENDS files...])
#
# Compiles SOURCE with glslangValidator for STAGE (vert, frag, comp, ...; HLSL sources, by the
# HLSL switch or a .hlsl suffix, take ENTRY as their entry point, default "main"), checks the
# module with spirv-val for TARGET_ENV (default vulkan1.0), and adds to TARGET the words as
#   namespace DLR::ShaderPrograms { extern const uint32_t <name>[]; extern const size_t <name>WordCount; }
# declared in "shader_programs/<name>.h" on TARGET's include path.
#
# SPECIALISABLE modules are meant for the SPIR-V specialiser, which takes only a subset of
# SPIR-V: they are built with -Os (so that code on specialisation constants copied into locals
# becomes plain operations on OpSpecConstant rather than OpSpecConstantOp), and the build fails
# unless the specialiser can parse them (no unsupported opcode, no loop-carried phi: unroll
# loops).
#
# DUAL_SOURCE pixel shaders have their second colour output (written at Location 1) moved to
# Location 0, Index 1, for dual-source blending: glslang ignores vk::index.
set(DLR_SHADERS_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The folder of the shader program rule")
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)

function(dlr_shader_program)
  cmake_parse_arguments(ARG "HLSL;SPECIALISABLE;DUAL_SOURCE" "TARGET;NAME;SOURCE;STAGE;ENTRY;TARGET_ENV"
                        "DEFINES;OPTIONS;DEPENDS" ${ARGN})
  foreach(required TARGET NAME SOURCE STAGE)
    if(NOT ARG_${required})
      message(FATAL_ERROR "dlr_shader_program needs ${required}")
    endif()
  endforeach()
  if(NOT ARG_TARGET_ENV)
    set(ARG_TARGET_ENV vulkan1.0)
  endif()
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY main)
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shader_programs)
  set(spv ${out_dir}/${ARG_NAME}.spv)
  set(cpp ${out_dir}/${ARG_NAME}.cpp)
  set(header ${out_dir}/shader_programs/${ARG_NAME}.h)
  file(MAKE_DIRECTORY ${out_dir}/shader_programs)
  file(CONFIGURE OUTPUT ${header} CONTENT
"// SPIR-V of ${ARG_SOURCE}, compiled at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DLR::ShaderPrograms {
extern const uint32_t ${ARG_NAME}[];
extern const size_t ${ARG_NAME}WordCount;
} // namespace DLR::ShaderPrograms
")

  set(args -V --target-env ${ARG_TARGET_ENV} -S ${ARG_STAGE} -e ${ARG_ENTRY})
  if(ARG_HLSL OR source MATCHES "\\.hlsl$")
    list(APPEND args -D)
  endif()
  foreach(define ${ARG_DEFINES})
    list(APPEND args "-D${define}")
  endforeach()
  set(check_commands)
  set(check_depends)
  set(rewrite_commands)
  if(ARG_DUAL_SOURCE)
    set(rewrite_commands COMMAND dlr_spirv_dual_source ${spv})
    list(APPEND check_depends dlr_spirv_dual_source)
  endif()
  if(ARG_SPECIALISABLE)
    list(APPEND args -Os)
    set(check_commands COMMAND dlr_spirv_check ${spv})
    list(APPEND check_depends dlr_spirv_check)
  endif()
  list(APPEND args ${ARG_OPTIONS})

  add_custom_command(
    OUTPUT ${spv} ${cpp}
    COMMAND ${GLSLANG_VALIDATOR} ${args} --depfile ${spv}.d -o ${spv} ${source}
    ${rewrite_commands}
    COMMAND ${SPIRV_VAL} --target-env ${ARG_TARGET_ENV} ${spv}
    ${check_commands}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${spv} -DOUTPUT=${cpp} -DNAME=${ARG_NAME} -P ${DLR_SHADERS_DIR}/embed_spirv.cmake
    DEPENDS ${source} ${ARG_DEPENDS} ${check_depends} ${DLR_SHADERS_DIR}/embed_spirv.cmake
    DEPFILE ${spv}.d
    COMMENT "Compiling shader program ${ARG_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${cpp})
  target_include_directories(${ARG_TARGET} PRIVATE ${out_dir})
endfunction()
