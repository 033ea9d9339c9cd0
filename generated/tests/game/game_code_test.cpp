// The game's code-section table as the boot loads it: functions of every folder are found at
// their N64 addresses. The addresses and names are written here, not taken from the
// registration lists, so a function registered at a wrong address fails.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio.h"
#include "game/game_code.h"
#include "kravel/overlays.h"
#include "kravel_test/calls.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "system/sound.h"
#include "system/system.h"

namespace {

struct Known {
    std::uint32_t vram;
    kravel_func func;
    const char* name;
};

// Neighbours in address order are mixed in on purpose (0x8001E540/0x8001E6FC,
// 0x8006C0C0/0x8006C330, 0x800729AC/0x800732CC): a swap of two registrations fails.
const Known known[] = {
    // system
    {0x80000400, func_80000400, "func_80000400"},
    {0x800092C4, read_controllers, "read_controllers"},
    {0x8000CCF0, submode_update_dispatch, "submode_update_dispatch"},
    {0x8000CD5C, submode_draw_dispatch, "submode_draw_dispatch"},
    {0x800609B4, route_si_to_main_queue, "route_si_to_main_queue"},
    {0x80064B3C, osScAddClient, "osScAddClient"},
    {0x80065690, dma_read_rom, "dma_read_rom"},
    {0x80000450, func_80000450, "func_80000450"},   // the game's sound engine
    {0x80001CA0, func_80001CA0, "func_80001CA0"},
    {0x80002028, func_80002028, "func_80002028"},
    {0x80005FE0, alSynSetPan, "alSynSetPan"},
    // scene
    {0x8001E540, gfx_frame_build_and_submit, "gfx_frame_build_and_submit"},
    {0x8001E6FC, game_process_sched_messages, "game_process_sched_messages"},
    {0x8001E8D8, gfx_build_scene, "gfx_build_scene"},
    {0x8001EB1C, gfx_submit_task, "gfx_submit_task"},
    {0x8001EC78, gfx_clear_zbuffer_and_screen, "gfx_clear_zbuffer_and_screen"},
    {0x8001F174, gfx_init_rcp, "gfx_init_rcp"},
    // sdk
    {0x80066D50, n64::sinf, "sinf"},
    {0x8006B120, __osContPackRequest, "__osContPackRequest"},
    {0x8006BA04, n64::sprintf, "sprintf"},
    {0x8006C0C0, guMtxCatF, "guMtxCatF"},
    {0x8006C330, guMtxIdentF, "guMtxIdentF"},
    {0x8006C4A0, n64::bzero, "bzero"},
    {0x8006C610, __ll_rem, "__ll_rem"},
    {0x8006E520, osMotorStart, "osMotorStart"},
    {0x8006F7F0, osCreateViManager, "osCreateViManager"},
    {0x800766C0, _Printf, "_Printf"},
    // audio
    {0x80065B00, alHeapInit, "alHeapInit"},
    {0x80066434, alCSeqNextEvent, "alCSeqNextEvent"},
    {0x80067920, alSndpPlay, "alSndpPlay"},
    {0x80068138, alAudioFrame, "alAudioFrame"},
    {0x800683D0, alSynNew, "alSynNew"},
    {0x8006983C, __seqpHandler, "__seqpHandler"},
    {0x80069FD4, alSeqpNew, "alSeqpNew"},
    {0x8006A27C, alEvtqPostEvent, "alEvtqPostEvent"},
    {0x8007241C, alAdpcmPull, "alAdpcmPull"},
    {0x800729AC, alResamplePull, "alResamplePull"},
    {0x800732CC, alEnvmixerPull, "alEnvmixerPull"},
    {0x8007A75C, alFxPull, "alFxPull"},
};

TEST(GameCode, LookupFindsEachFolderFunctionAtItsAddress) {
    kravel_test::FunctionTable table;
    const kravel::GameCode* code = kravel_game_code();
    ASSERT_NE(code, nullptr);
    kravel::overlays::register_overlays(code->sections, code->overlays);
    kravel::overlays::init_overlays();
    kravel::overlays::load_overlays(0x1000, std::int32_t(0x80000400), 0x100000);
    for (const Known& k : known) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(kravel::overlays::find_loaded_function(k.vram), k.func) << std::hex << k.vram;
        // The registration carries the same name.
        const auto all = kravel::game::all_functions();
        const auto at = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.vram == k.vram; });
        ASSERT_NE(at, all.end());
        EXPECT_STREQ(at->name, k.name);
    }
    EXPECT_EQ(kravel::overlays::find_loaded_function(0x80000404), nullptr) << "inside a function";
}

} // namespace
