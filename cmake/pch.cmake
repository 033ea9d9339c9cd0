# Precompiled headers (KRAVEL_PRECOMPILED_HEADERS): the standard headers that most sources
# include, and GoogleTest for the tests, take seconds to parse, once a source without them and
# once a tree with them (a translated function's source, a few dozen lines, is some 70000 lines
# after preprocessing). Clang takes a precompiled header only where the compile matches the
# header's in position independence (a program's -fPIE, a library's -fPIC), optimisation level
# and code options, so targets are grouped by kind and compile options, and one holder target
# makes the header of each group that compiles enough sources to gain from it; the group's
# targets reuse it. Only C++ sources take it. The shipped program's build uses it as the test
# builds do, so that a source that lacks an include fails in both or in neither.
option(KRAVEL_PRECOMPILED_HEADERS "Precompile the standard headers (and GoogleTest for tests)" ON)

set(KRAVEL_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <list> <map>
  <memory> <mutex> <optional> <set> <span> <sstream> <stdexcept> <string> <string_view>
  <system_error> <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(KRAVEL_TEST_PCH_HEADERS <gtest/gtest.h> <random> ${KRAVEL_PCH_HEADERS})
# A group's holder pays for itself from this many compiled sources (unity batches) on.
set(KRAVEL_PCH_LEAST_SOURCES 4)

# Marks TARGET's C sources to compile without the header; the number of compile steps of its C++
# sources (a unity target's batches) in OUT.
function(_kravel_pch_prepare target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(dir ${target} SOURCE_DIR)
  set(alone 0)
  set(batched 0)
  foreach(s IN LISTS sources)
    get_filename_component(path ${s} ABSOLUTE BASE_DIR ${dir})
    if(s MATCHES "\\.c$")
      # The header is C++: C sources compile without it (and out of the unity batches, whose
      # generated sources would take it).
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(NOT s MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(unity AND NOT skip)
      math(EXPR batched "${batched} + 1")
    else()
      math(EXPR alone "${alone} + 1")
    endif()
  endforeach()
  math(EXPR n "${alone} + (${batched} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(kravel_apply_precompiled_headers)
  if(NOT KRAVEL_PRECOMPILED_HEADERS)
    return()
  endif()
  _kravel_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(groups)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported OR t MATCHES "_link_check$")
      continue()
    endif()
    get_target_property(tested ${t} KRAVEL_TESTS_OF)
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind EXECUTABLE)
    else()
      set(kind OBJECT_LIBRARY)
    endif()
    if(tested)
      set(headers test)
    else()
      set(headers std)
    endif()
    string(MD5 key "${kind};${headers};${options}")
    string(SUBSTRING ${key} 0 10 key)
    if(NOT key IN_LIST groups)
      list(APPEND groups ${key})
      set(group_${key}_kind ${kind})
      set(group_${key}_headers ${headers})
      set(group_${key}_options "${options}")
      set(group_${key}_targets)
      set(group_${key}_compiles 0)
    endif()
    _kravel_pch_prepare(${t} n)
    if(n GREATER 0)
      list(APPEND group_${key}_targets ${t})
      math(EXPR group_${key}_compiles "${group_${key}_compiles} + ${n}")
    endif()
  endforeach()
  foreach(key ${groups})
    if(group_${key}_compiles LESS KRAVEL_PCH_LEAST_SOURCES)
      continue()
    endif()
    set(holder kravel_pch_${key})
    set(src ${PROJECT_BINARY_DIR}/kravel_pch/${holder}.cpp)
    kravel_write_if_changed(${src} "// holds a precompiled header\n")
    add_library(${holder} OBJECT EXCLUDE_FROM_ALL ${src})
    # The group's own options, as its targets have them after the project's; a program's header
    # is compiled as programs are (an object library that links nothing, so that no holder needs
    # its group's link options).
    set_target_properties(${holder} PROPERTIES COMPILE_OPTIONS "${group_${key}_options}" UNITY_BUILD OFF)
    if(group_${key}_kind STREQUAL "EXECUTABLE")
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${holder} PRIVATE -fPIE)
    endif()
    if(group_${key}_headers STREQUAL "test")
      target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
      set(headers ${KRAVEL_TEST_PCH_HEADERS})
    else()
      set(headers ${KRAVEL_PCH_HEADERS})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${holder} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # No time stamp in the header, so that the compiler cache can serve it.
      target_compile_options(${holder} PRIVATE -Xclang -fno-pch-timestamp)
    endif()
    foreach(t ${group_${key}_targets})
      target_precompile_headers(${t} REUSE_FROM ${holder})
    endforeach()
  endforeach()
endfunction()
