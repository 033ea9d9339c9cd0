# MIPS reference programs for game-code tests (testing/kravel_test/mips_reference.h).
#
# kravel_mips_reference(NAME SOURCES file.c... FOR test_target... [DEPENDS file...])
#   Builds the test-side C files with the shared main loop into a static MIPS program
#   (mips-linux-gnu-gcc -static -O1 -ffp-contract=off) and gives each test target the
#   program's path as the macro <NAME in upper case>_PROGRAM, e.g. SDK_REFERENCE_PROGRAM.
#   The test runs it under qemu-mips through kravel_test::MipsReference. DEPENDS names the
#   files the sources include (headers, a .c file included whole), so that a change rebuilds it.
set(KRAVEL_MIPS_REFERENCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "MIPS reference helper folder")
find_program(KRAVEL_MIPS_CC mips-linux-gnu-gcc)
find_program(KRAVEL_QEMU_MIPS qemu-mips)
if(KRAVEL_BUILD_TESTS AND (NOT KRAVEL_MIPS_CC OR NOT KRAVEL_QEMU_MIPS))
  message(FATAL_ERROR "The tests need mips-linux-gnu-gcc and qemu-mips: run scripts/setup")
endif()

function(kravel_mips_reference name)
  cmake_parse_arguments(ARG "" "" "SOURCES;FOR;DEPENDS" ${ARGN})
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${name}.mips)
  set(sources)
  foreach(s ${ARG_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  set(depends)
  foreach(s ${ARG_DEPENDS})
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND depends ${abs})
  endforeach()
  add_custom_command(OUTPUT ${program}
    COMMAND ${KRAVEL_MIPS_CC} -static -O1 -ffp-contract=off -std=gnu11 -Wall -Wextra
            -I${KRAVEL_MIPS_REFERENCE_DIR} ${sources} ${KRAVEL_MIPS_REFERENCE_DIR}/reference_main.c
            -o ${program} -lm
    DEPENDS ${sources} ${depends} ${KRAVEL_MIPS_REFERENCE_DIR}/reference_main.c ${KRAVEL_MIPS_REFERENCE_DIR}/reference.h
    COMMENT "Building the MIPS reference program ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${program})
  # The path is in a header of its own ("<name>_program.h"), not in the compile commands: a
  # command naming this build's folder would keep the compiler cache from serving another clone.
  string(TOUPPER ${name} macro)
  file(CONFIGURE OUTPUT ${KRAVEL_TEST_PATHS_DIR}/${name}_program.h CONTENT "#pragma once\n#define ${macro}_PROGRAM \"${program}\"\n")
  foreach(target ${ARG_FOR})
    add_dependencies(${target} ${name})
    target_include_directories(${target} PRIVATE ${KRAVEL_TEST_PATHS_DIR})
  endforeach()
endfunction()
