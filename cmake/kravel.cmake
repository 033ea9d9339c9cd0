# Writes CONTENT to PATH unless the file holds it already: a file written at every configure run
# is newer than the objects built from it, and they would be built again.
function(kravel_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# kravel_library(NAME DIR [GENERATED])
# A static library of every .cpp/.c below DIR/src (or DIR itself when it has no src/),
# with DIR/include and DIR/src as include roots.
function(kravel_library name)
  cmake_parse_arguments(ARG "" "SRC" "" ${ARGN})
  if(NOT ARG_SRC)
    set(ARG_SRC src)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SRC}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SRC}/*.c)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(\\./)?tests/")
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    kravel_write_if_changed(${stub} "// no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/include
    ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SRC})
  target_compile_definitions(${name} PUBLIC
    KRAVEL_EXPECTED_CRC_PAIR=${KRAVEL_EXPECTED_CRC_PAIR}ULL)
endfunction()

# The checkout's own paths for the tests (kravel_test_paths.h: KRAVEL_SOURCE_ROOT, and
# KRAVEL_TEST_SOURCE_DIR from each program's KRAVEL_TEST_SOURCE_SUBDIR). They stay out of the
# compile commands, which are then the same in every checkout, so that the compiler cache serves
# a clone in another folder (a CI run) from an earlier build; only the files that use a path
# differ after preprocessing.
set(KRAVEL_TEST_PATHS_DIR ${CMAKE_BINARY_DIR}/kravel_test_paths)
file(CONFIGURE OUTPUT ${KRAVEL_TEST_PATHS_DIR}/kravel_test_paths.h CONTENT
"#pragma once
#define KRAVEL_SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\"
#ifdef KRAVEL_TEST_SOURCE_SUBDIR
#define KRAVEL_TEST_SOURCE_DIR KRAVEL_SOURCE_ROOT \"/\" KRAVEL_TEST_SOURCE_SUBDIR
#endif
")

# kravel_tests(LIB [LIBS extra...] [FLOORS floor:folder,folder... ...] [FLOOR_SUPPORT floor:folder ...])
# One test program per folder below tests/ (and one for tests/*.cpp), each linked
# with LIB and GoogleTest, run by ctest. The extra libraries must lie in LIB's layers.
# A library built on floors (libraries below LIB, each using the one before it) names them bottom
# up in FLOORS with the test folders of each (LIB last, for its own floor's folders): those
# programs link that floor alone and are the tests of it, so that a floor's test that uses a
# floor above fails to link and to pass the include check; the other folders' programs link LIB.
# FLOOR_SUPPORT places a folder of tests/support/ on a floor: the include check counts its
# headers to that floor's tests (the programs are made bottom up, and the lowest that may use
# the folder names it).
function(kravel_tests lib)
  if(NOT KRAVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;FLOORS;FLOOR_SUPPORT" ${ARGN})
  set(floors)
  foreach(entry ${ARG_FLOORS})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 floor)
    list(APPEND floors ${floor})
    set(folders)
    list(LENGTH parts count)
    if(count GREATER 1)
      list(GET parts 1 folders)
      string(REPLACE "," ";" folders "${folders}")
    endif()
    foreach(folder ${folders})
      set(floor_of_${folder} ${floor})
    endforeach()
  endforeach()
  # LIB itself may be named last, for the folders of its own floor.
  if(NOT ${lib} IN_LIST floors)
    list(APPEND floors ${lib})
  endif()
  set(tdir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(NOT EXISTS ${tdir})
    return()
  endif()
  file(RELATIVE_PATH tsub ${PROJECT_SOURCE_DIR} ${tdir})
  file(GLOB top CONFIGURE_DEPENDS ${tdir}/*.cpp)
  set(groups)
  if(top)
    list(APPEND groups ".")
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${tdir}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND NOT child MATCHES "/(fixtures|data|support)$")
      file(GLOB_RECURSE gsrc CONFIGURE_DEPENDS ${child}/*.cpp)
      if(gsrc)
        get_filename_component(g ${child} NAME)
        list(APPEND groups ${g})
      endif()
    endif()
  endforeach()
  # The support files are compiled once and linked into every test program of the folder.
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${tdir}/support/*.cpp)
  set(support_lib)
  if(support AND groups)
    set(support_lib ${lib}_test_support)
    add_library(${support_lib} OBJECT ${support})
    target_include_directories(${support_lib} PRIVATE ${tdir} ${PROJECT_SOURCE_DIR}/testing ${KRAVEL_TEST_PATHS_DIR})
    target_link_libraries(${support_lib} PRIVATE ${lib} ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_compile_definitions(${support_lib} PRIVATE KRAVEL_TEST_SOURCE_SUBDIR="${tsub}")
    set_target_properties(${support_lib} PROPERTIES KRAVEL_TESTS_OF ${lib})
  endif()
  # The programs bottom up, floor by floor.
  set(ordered)
  foreach(floor ${floors})
    foreach(g ${groups})
      set(of ${lib})
      if(DEFINED floor_of_${g})
        set(of ${floor_of_${g}})
      endif()
      if(of STREQUAL floor)
        list(APPEND ordered ${g})
      endif()
    endforeach()
  endforeach()
  foreach(g ${ordered})
    set(tested ${lib})
    if(DEFINED floor_of_${g})
      set(tested ${floor_of_${g}})
    endif()
    if(g STREQUAL ".")
      set(exe ${lib}_tests)
      file(GLOB gsrc CONFIGURE_DEPENDS ${tdir}/*.cpp)
    else()
      set(exe ${lib}_${g}_tests)
      file(GLOB_RECURSE gsrc CONFIGURE_DEPENDS ${tdir}/${g}/*.cpp)
    endif()
    add_executable(${exe} ${gsrc})
    target_include_directories(${exe} PRIVATE ${tdir} ${PROJECT_SOURCE_DIR}/testing ${KRAVEL_TEST_PATHS_DIR})
    list(FIND floors ${tested} level)
    foreach(entry ${ARG_FLOOR_SUPPORT})
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 0 floor)
      list(GET parts 1 folder)
      list(FIND floors ${floor} support_level)
      if(support_level LESS_EQUAL level)
        target_include_directories(${exe} PRIVATE ${tdir}/support/${folder})
      endif()
    endforeach()
    target_link_libraries(${exe} PRIVATE ${support_lib} ${tested} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE KRAVEL_TEST_SOURCE_SUBDIR="${tsub}")
    set_target_properties(${exe} PROPERTIES KRAVEL_TESTS_OF ${tested})
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 600)
    if(DEFINED KRAVEL_TEST_COST_${exe})
      set_tests_properties(${exe} PROPERTIES COST ${KRAVEL_TEST_COST_${exe}})
    endif()
  endforeach()
endfunction()

# kravel_fuzz_target(NAME SECONDS n [MIN_SECONDS m] CORPUS seeds SOURCES src... [INCLUDES dirs...]
#                    [LIBS libs...])
# A libFuzzer program, built only with -DKRAVEL_FUZZ=ON (clang). CORPUS is a folder of seed
# inputs, or a program that writes them into the folder it is given. scripts/fuzz runs every
# target for its SECONDS from its seeds, as listed in fuzz_targets.txt of the build folder; a
# shorter time asked for every target (KRAVEL_FUZZ_SECONDS) stays at least MIN_SECONDS.
function(kravel_fuzz_target name)
  if(NOT KRAVEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS;MIN_SECONDS;CORPUS" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS OR NOT ARG_CORPUS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kravel_fuzz_target(${name}) needs SECONDS, CORPUS and SOURCES")
  endif()
  if(NOT ARG_MIN_SECONDS)
    set(ARG_MIN_SECONDS 0)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # A harness and the reader it drives share helper names: each compiles on its own.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz UNITY_BUILD OFF)
  set_property(GLOBAL APPEND PROPERTY KRAVEL_FUZZ_TARGETS "${name} ${ARG_SECONDS} ${ARG_MIN_SECONDS} ${ARG_CORPUS}")
endfunction()

# Writes the list of fuzz targets (name, seconds, least seconds, corpus; one a line) for
# scripts/fuzz.
function(kravel_write_fuzz_targets)
  if(NOT KRAVEL_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY KRAVEL_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  kravel_write_if_changed(${PROJECT_BINARY_DIR}/fuzz_targets.txt "${text}\n")
endfunction()

# Gives the libraries of KRAVEL_FUZZ_COVERED libFuzzer's coverage instrumentation (before the
# precompiled headers are grouped by compile options).
function(kravel_apply_fuzz_coverage)
  if(NOT KRAVEL_FUZZ)
    return()
  endif()
  foreach(lib ${KRAVEL_FUZZ_COVERED})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "KRAVEL_FUZZ_COVERED names ${lib}, which is no target")
    endif()
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endfunction()
