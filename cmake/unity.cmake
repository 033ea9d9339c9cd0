# Unity builds (KRAVEL_UNITY_BUILD): each target compiles its sources in batches, so that the
# headers they share are parsed, and their inline code compiled, once a batch. scripts/test turns
# it on (a fresh build takes a fraction of the time); a developer's build that recompiles one
# file at a time leaves it off.
option(KRAVEL_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(CMAKE_UNITY_BUILD ${KRAVEL_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# Sources that do not compile beside others of their target (names of their own file, such as
# helpers in an anonymous namespace, that another file of the target declares as well), relative
# to the project's folder; an entry ending in "/" stands for every source below that folder. Each
# compiles on its own. A file that fails only in a unity build ("redefinition of", "is ambiguous")
# belongs here (or its clashing name gets a name of its own), as do the tests that replace a
# library function by a weak one of their own and the sources that include X11's headers (their
# macros, such as None, break the sources after them).
set(KRAVEL_UNITY_EXCLUDED
  dlr/src/app/application.cpp
  dlr/src/gbi/f3d_commands.cpp
  dlr/src/gbi/f3dex2_commands.cpp
  dlr/src/gbi/frame_submission.cpp
  dlr/src/gbi/rdp_commands.cpp
  dlr/src/gbi/rsp_vertices.cpp
  dlr/src/gbi/s2dex_commands.cpp
  dlr/src/gbi/texture_upload_tracker.cpp
  dlr/src/render/application_window.cpp
  dlr/src/render/framebuffer_manager.cpp
  dlr/src/render/framebuffer_uploader.cpp
  dlr/src/render/present_queue.cpp
  dlr/src/render/queue_resources.cpp
  dlr/src/render/transform_math.cpp
  dlr/src/render/ui_hooks.cpp
  dlr/src/render/workload_frame.cpp
  dlr/src/render/workload_queue.cpp
  dlr/src/services/render_worker.cpp
  dlr/src/services/thread.cpp
  dlr/src/services/timer.cpp
  dlr/src/shaders/raster_shader.cpp
  dlr/src/shaders/spirv_optimizer.cpp
  dlr/src/shaders/spirv_shader.cpp
  dlr/src/textures/replacement_map.cpp
  dlr/src/textures/texture_cache.cpp
  dlr/src/textures/texture_cache_replacements.cpp
  dlr/src/textures/texture_loading.cpp
  dlr/src/textures/texture_map.cpp
  dlr/src/textures/texture_stream_thread.cpp
  dlr/src/textures/tmem_hasher.cpp
  dlr/tests/frames/tile_copy_draw_test.cpp
  dlr/tests/gbi/walk_test.cpp
  dlr/tests/packs/replacement_database_test.cpp
  dlr/tests/queues/workload_queue_test.cpp
  dlr/tests/raster/raster_rules_test.cpp
  dlr/tests/shader_library/framebuffer_conversion_test.cpp
  dlr/tests/shaders/spirv_shader_test.cpp
  dlr/tests/shaders/spirv_specialisation_test.cpp
  dlr/tests/textures/texture_cache_threads_test.cpp
  dlr/tests/textures/texture_pack_test.cpp
  dlr/tests/textures/texture_upload_tracker_test.cpp
  frontend/program/src/focus_keys.cpp
  frontend/program/tests/command_line_process_test.cpp
  frontend/program/tests/controls_page_process_test.cpp
  frontend/program/tests/focus_held_keys_race_test.cpp
  frontend/program/tests/full_disk_process_test.cpp
  frontend/program/tests/inspector_process_test.cpp
  frontend/program/tests/inspector_keys_race_test.cpp
  frontend/program/tests/inspector_race_test.cpp
  frontend/program/tests/interpolation_test.cpp
  frontend/program/tests/library_loads_process_test.cpp
  frontend/program/tests/manual_aspect_race_test.cpp
  frontend/program/tests/menus_pointer_and_focus_process_test.cpp
  frontend/program/tests/mod_config_write_process_test.cpp
  frontend/program/tests/mod_reasons_process_test.cpp
  frontend/program/tests/mods_menu_process_test.cpp
  frontend/program/tests/mods_test.cpp
  frontend/program/tests/race_effects_test.cpp
  frontend/program/tests/race_start_test.cpp
  frontend/program/tests/rom_refusal_test.cpp
  frontend/program/tests/run_edges_test.cpp
  frontend/program/tests/taps_while_drawing_test.cpp
  frontend/program/tests/working_folder_test.cpp
  generated/tests/audio/
  generated/tests/system/scheduler_test.cpp
  platform/src/vm.cpp
  rhi/src/vulkan/vulkan_descriptors.cpp
  rhi/src/vulkan/vulkan_pipelines.cpp
  rhi/src/vulkan/vulkan_swap_chain.cpp
  rhi/tests/render/draw_tests.cpp
  zeduraviv/tests/mod_code/native_library_test.cpp
  zeduraviv/tests/mod_load/
  zeduraviv/tests/mods/enable_order_test.cpp
  zeduraviv/tests/mods/installer_test.cpp
)

# Libraries built one source at a time, because what a program links of them depends on which
# of their objects it needs: the translated game code, whose functions test programs and
# fixtures replace by their own (a batch would bring every function of its sources along, and the
# weak references to the game's table would find it), the core contract, whose RDRAM base tests
# replace, and the runtime core, whose tests depend on which of its registrations are linked.
# The same holds for a test program that compiles sources of a library it links as well (the
# ThreadSanitizer texture and queue tests; those sources of the renderer are in the list above).
set(KRAVEL_UNITY_OFF generated kravel_core zeduraviv dlr_texture_threads_tsan_tests dlr_queue_threads_tsan_tests)

# Marks the excluded sources in every folder of the project (source file properties belong to
# the folder that defines the target).
function(kravel_apply_unity_exclusions)
  if(NOT KRAVEL_UNITY_BUILD)
    return()
  endif()
  foreach(target ${KRAVEL_UNITY_OFF})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    list(APPEND pending ${children})
  endwhile()
  set(files)
  foreach(f ${KRAVEL_UNITY_EXCLUDED})
    if(f MATCHES "/$")
      file(GLOB_RECURSE below CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${f}*.cpp ${PROJECT_SOURCE_DIR}/${f}*.c)
      list(APPEND files ${below})
    else()
      list(APPEND files ${PROJECT_SOURCE_DIR}/${f})
    endif()
  endforeach()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
