// The registration list of this folder: every translated scene function at its N64 address.
#include "scene/scene.h"

namespace kravel::scene {

namespace {

constexpr TranslatedFunction functions[] = {
    // Frame build and submit.
    {0x8001E540, gfx_frame_build_and_submit, "gfx_frame_build_and_submit"},
    {0x8001E6FC, game_process_sched_messages, "game_process_sched_messages"},
    {0x8001E870, func_8001E870, "func_8001E870"},
    {0x8001E8A4, func_8001E8A4, "func_8001E8A4"},
    {0x8001EB1C, gfx_submit_task, "gfx_submit_task"},
    // Scene build and screen clears.
    {0x8001E8D8, gfx_build_scene, "gfx_build_scene"},
    {0x8001EC78, gfx_clear_zbuffer_and_screen, "gfx_clear_zbuffer_and_screen"},
    {0x8001EDBC, func_8001EDBC, "func_8001EDBC"},
    {0x8001F01C, func_8001F01C, "func_8001F01C"},
    {0x8001F040, func_8001F040, "func_8001F040"},
    {0x8001F0B4, func_8001F0B4, "func_8001F0B4"},
    {0x8001F0D8, func_8001F0D8, "func_8001F0D8"},
    {0x8001F10C, func_8001F10C, "func_8001F10C"},
    {0x8001F140, func_8001F140, "func_8001F140"},
    {0x8001F694, func_8001F140, "func_8001F140"},   // a second entry of the same routine
    {0x8001F150, func_8001F150, "func_8001F150"},
    {0x8001F174, gfx_init_rcp, "gfx_init_rcp"},
    {0x8001F2BC, func_8001F2BC, "func_8001F2BC"},
    {0x8001F2E8, func_8001F2E8, "func_8001F2E8"},
};

} // namespace

std::span<const TranslatedFunction> scene_functions() { return functions; }

} // namespace kravel::scene
