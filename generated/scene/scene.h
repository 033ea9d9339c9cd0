// The game's frame driver and scene builder: two frame contexts, three framebuffers, the frame's
// display list (RCP set-up, screen clears, the draw function of the current game mode) sent to
// the scheduler as a graphics task, and the small display-list routines around it.
#pragma once

#include <cstdint>
#include <span>

#include "common/display_list.h"
#include "common/translated.h"
#include "kravel/kravel.h"

// Frame build and submit.
KRAVEL_FUNC(gfx_frame_build_and_submit);
KRAVEL_FUNC(game_process_sched_messages);   // a0 queue: waits for every outstanding task, then empties it
KRAVEL_FUNC(func_8001E870);                 // v0 = framebuffer of the next frame
KRAVEL_FUNC(func_8001E8A4);                 // v0 = framebuffer of the frame last built
KRAVEL_FUNC(gfx_submit_task);               // a0 frame context, a1 command count, a2 microcode 6 or 7

// Scene build and screen clears.
KRAVEL_FUNC(gfx_build_scene);               // a0 frame context; v0 = commands written
KRAVEL_FUNC(gfx_clear_zbuffer_and_screen);  // a0 frame context, a1 Gfx**, a2 fill word
KRAVEL_FUNC(func_8001EDBC);                 // a0 frame context, a1 Gfx**: z-buffer and three bands
KRAVEL_FUNC(func_8001F01C);                 // game mode 0's draw
KRAVEL_FUNC(func_8001F040);                 // a0 frame context: game mode 2's draw
KRAVEL_FUNC(func_8001F0B4);                 // game mode 3's draw
KRAVEL_FUNC(func_8001F0D8);                 // game mode 4's draw
KRAVEL_FUNC(func_8001F10C);                 // game mode 6's draw
KRAVEL_FUNC(func_8001F140);                 // empty (also at 0x8001F694)
KRAVEL_FUNC(func_8001F150);                 // a0 segment 1..15, a1 physical base
KRAVEL_FUNC(gfx_init_rcp);                  // a0 Gfx**
KRAVEL_FUNC(func_8001F2BC);                 // a0 Gfx**: full sync and end of list
KRAVEL_FUNC(func_8001F2E8);                 // a0 Gfx**, a1 clip ratio 1..6

// 2D render modes and solid rectangles: a0 Gfx**.
KRAVEL_FUNC(gfx_set_image_mode_opa);
KRAVEL_FUNC(gfx_set_image_mode_xlu);
KRAVEL_FUNC(gfx_set_image_mode_tinted);
KRAVEL_FUNC(gfx_set_intensity_mode_opa);    // a1 RGBA colour
KRAVEL_FUNC(gfx_set_intensity_mode_xlu);    // a1 RGBA colour
KRAVEL_FUNC(gfx_set_mask_mode_xlu);
KRAVEL_FUNC(gfx_fill_rect);                 // a1 RGBA colour, a2 rectangle (s16 x0, y0, x1, y1)

// Image drawers: a0 Gfx**, a1 image descriptor.
KRAVEL_FUNC(gfx_draw_ci8_image_opa);
KRAVEL_FUNC(gfx_draw_ci8_image_xlu);
KRAVEL_FUNC(gfx_draw_ci8_sprite_opa);
KRAVEL_FUNC(func_8004A584);                 // a second copy of gfx_draw_ci8_sprite_opa
KRAVEL_FUNC(gfx_draw_ci4_image_opa);
KRAVEL_FUNC(gfx_draw_ci4_image_xlu);
KRAVEL_FUNC(gfx_draw_ci4_image_tinted);
KRAVEL_FUNC(gfx_draw_ci4_sprite_opa);
KRAVEL_FUNC(gfx_draw_ci4_sprite_xlu);
KRAVEL_FUNC(gfx_draw_ia4_sprite_xlu);       // a2 RGBA colour
KRAVEL_FUNC(gfx_draw_i4_sprite_opa);        // a2 RGBA colour
KRAVEL_FUNC(func_8004A3B4);                 // a0 Gfx**: the fixed 16 x 8 pattern in tile 0

// Rectangles, boxes and the full-screen image.
KRAVEL_FUNC(func_80020EA8);                 // a0, a1 colours; v0 = 1 when equal
KRAVEL_FUNC(gfx_fill_rect_palette_color);   // a0 Gfx**, a1 x0, a2 y0, a3 x1, sp+16 y1, +20 index, +24 alpha
KRAVEL_FUNC(func_80021078);                 // a0 Gfx**, a1 frame record; v0 = 1 when done before
KRAVEL_FUNC(func_80021A70);                 // empty
KRAVEL_FUNC(func_80023930);                 // a0 Gfx**, a1 320 x 240 RGBA16 image, a2 alpha

// Vector, angle and approach helpers.
KRAVEL_FUNC(atanf_approx);                  // f12 x; f0
KRAVEL_FUNC(atan2f_approx);                 // f12 y, f14 x; f0
KRAVEL_FUNC(func_80023F70);                 // a0 words, a1 left, a2 right, a3 comparison: quicksort
KRAVEL_FUNC(func_80024094);                 // a0 words, a1 i, a2 j: exchange
KRAVEL_FUNC(func_800240C0);                 // v0 = next pseudo-random number
KRAVEL_FUNC(func_800240F0);                 // a0 seed
KRAVEL_FUNC(func_80024100);                 // a0 out, a1-a3 P, sp+16..24 Q: midpoint direction
KRAVEL_FUNC(vec3f_normalize);               // a0 vector; f0 length
KRAVEL_FUNC(func_800242E0);                 // a0 plane, a1 point; f0
KRAVEL_FUNC(func_8002431C);                 // a0 P, a1 Q; f0 distance
KRAVEL_FUNC(vec3f_normalize_xyz);           // a0, a1, a2 component addresses; f0 length
KRAVEL_FUNC(vec3f_approach);                // a0 current, a1 target, a2 steps; v0 arrival bits
KRAVEL_FUNC(func_80025458);                 // as vec3f_approach, a2 float steps
KRAVEL_FUNC(func_800254F0);                 // a0 float, a1 target, a2 steps; v0
KRAVEL_FUNC(func_80025578);                 // as func_800254F0, a2 float steps
KRAVEL_FUNC(func_80025610);                 // a0 s32, a1 target, a2 steps; v0
KRAVEL_FUNC(u8_approach);
KRAVEL_FUNC(s8_approach);
KRAVEL_FUNC(func_80025840);                 // a0 value; v0 = n when only bit n is set
KRAVEL_FUNC(func_80025920);                 // a0 destination, a1 source: string copy
KRAVEL_FUNC(str_copy_n);                    // a0 destination, a1 source, a2 count
KRAVEL_FUNC(func_800259C0);                 // a0, a1 strings; v0 difference

// Matrix helpers: float matrices of 16 floats, row-major; fixed-point twins write guMtxF2L's form.
KRAVEL_FUNC(mtxf_copy);                     // a0 source, a1 destination
KRAVEL_FUNC(mtxf_mul);                      // a0 A, a1 B, a2 destination = A x B
KRAVEL_FUNC(func_80024840);                 // a0 matrix, a1-a3 angles x, y, z: x, then y, then z
KRAVEL_FUNC(func_80024988);                 // its fixed-point twin
KRAVEL_FUNC(func_800249D0);                 // x, z, y
KRAVEL_FUNC(func_80024B18);
KRAVEL_FUNC(func_80024B60);                 // y, x, z
KRAVEL_FUNC(func_80024C9C);
KRAVEL_FUNC(func_80024CE0);                 // y, z, x
KRAVEL_FUNC(func_80024E14);
KRAVEL_FUNC(func_80024E60);                 // z, x, y
KRAVEL_FUNC(func_80024F94);
KRAVEL_FUNC(func_80024FE0);                 // z, y, x
KRAVEL_FUNC(func_80025120);
KRAVEL_FUNC(mtxf_rotate_axis);              // a0 matrix, a1 angle, a2 x, a3 y, sp+16 z
KRAVEL_FUNC(func_800252D0);                 // its fixed-point twin

// View settings, cameras and draw objects (layouts in kravel::scene::view).
KRAVEL_FUNC(func_80020190);                 // a0 light record, a1..a3 and sp+16..60 the 15 description bytes
KRAVEL_FUNC(view_settings_init);            // a0 view settings
KRAVEL_FUNC(camera_init);                   // a0 camera, a1 id
KRAVEL_FUNC(func_800204E0);                 // a0 draw object, a1 model
KRAVEL_FUNC(draw_object_init);              // a0 draw object
KRAVEL_FUNC(view_set_viewport);             // a0 view settings, a1 index, a2 sx, a3 sy, sp+16 tx, +20 ty
KRAVEL_FUNC(view_set_fog);                  // a0 view settings, a1 index, a2 start, a3 end, sp+16..28 colour
KRAVEL_FUNC(func_80020684);                 // a0 view settings, a1 record, a2 list (0 cameras): push
KRAVEL_FUNC(func_800206B0);                 // as func_80020684: unlink
KRAVEL_FUNC(func_8001F59C);                 // a0 Gfx**, a1 fixed-point matrix, a2 camera: the projection
KRAVEL_FUNC(func_80021A80);                 // a0..a3, sp+16..56: 15 loose bytes

// Object and camera matrices.
KRAVEL_FUNC(camera_update_matrices);        // a0 camera
KRAVEL_FUNC(func_800207F4);                 // a0 draw object: S Y Z X T
KRAVEL_FUNC(func_800209B0);                 // S Z X Y T
KRAVEL_FUNC(func_80020B68);                 // S Z Y X T
KRAVEL_FUNC(mtxf_compose_srt);              // a0 matrix, a1 translation, a2 angles, a3 scale (each or 0), sp+16 order

// Surface render state: a0 surface flags; commands at the frame's display-list head.
KRAVEL_FUNC(func_80021674);                 // pipe sync, perspective, then the two below
KRAVEL_FUNC(func_800216E0);                 // geometry mode
KRAVEL_FUNC(func_800217F4);                 // cycle type, render mode, alpha dither and compare

// Object texture loading.
KRAVEL_FUNC(func_800230C8);                 // a0 draw object: its texture and palette at the frame's head

// The mode 5 scene renderer.
KRAVEL_FUNC(func_80022408);                 // a0 frame context: the frame of game mode 5
KRAVEL_FUNC(func_800222C0);                 // a0 frame context: camera and world matrices, light records
KRAVEL_FUNC(func_800226AC);                 // a0 parent float matrix, a1 draw object
KRAVEL_FUNC(func_80022788);                 // a0 frame context, a1 viewport number
KRAVEL_FUNC(func_800227E4);                 // a0 viewport entry, a1 frame context: scissor and clear
KRAVEL_FUNC(func_80022B40);                 // a0 camera: the camera-facing matrices
KRAVEL_FUNC(func_80022C30);                 // a0 draw object: it, its subtree and its later siblings
KRAVEL_FUNC(func_80022FD0);                 // a0 draw object: the matrix of a camera-facing object

// The lit textured model: a0 Gfx**, a1 matrix pool word, a2 light pool word, a3 model, sp+16 position,
// +20 angles, +24 second-pass position, +28 flags, +32 second-pass switch, +36 palette, +40 alpha.
KRAVEL_FUNC(func_80021B38);

// Text printer.
KRAVEL_FUNC(gfx_print_string);              // a0 Gfx**, a1 text, a2 font
KRAVEL_FUNC(func_8001F998);                 // a0 Gfx**, a1 x, a2 y, a3 character, sp+16 font; v0 glyph
KRAVEL_FUNC(func_8001F6A0);
KRAVEL_FUNC(func_8001F6B4);                 // a0 x, a1 y: the pen
KRAVEL_FUNC(func_8001F6C8);                 // a0 dx, a1 dy
KRAVEL_FUNC(func_8001F6F4);                 // a0 advance
KRAVEL_FUNC(func_8001F700);                 // f12, f14 double scales
KRAVEL_FUNC(func_8001F75C);                 // a0-a3 colour

// Fades and blinking.
KRAVEL_FUNC(fade_step);                     // a0 colour, a1 seconds, a2 direction; v0 = 1 when done
KRAVEL_FUNC(func_80052F84);                 // a0 colour, a1 wait, a2 hold 0, a3 hold 255, sp+16 out, +20 in
KRAVEL_FUNC(func_80053238);                 // a0 colour, a1 seconds; v0 = 1 when done
KRAVEL_FUNC(gfx_fill_rect_blink);           // as gfx_fill_rect

// Menu stick reader.
KRAVEL_FUNC(menu_read_stick);
KRAVEL_FUNC(func_80057AA0);                 // the direction latch
KRAVEL_FUNC(func_80055B14);                 // a0 buttons; v0 = 1 for any button but the D-pad

// Message pictures: a0 Gfx**, a1 code.
KRAVEL_FUNC(func_80055B80);
KRAVEL_FUNC(func_80055DE8);
KRAVEL_FUNC(func_800564B0);
KRAVEL_FUNC(func_800569BC);

namespace kravel::scene {

// The records of the 3D scenes: byte offsets.
namespace view {
inline constexpr std::uint32_t view_settings = 0x8019DDF0;
// ViewSettings (588 bytes).
inline constexpr std::uint32_t vs_special_features = 8, vs_fill = 12, vs_surface_cache = 16, vs_colour_cache = 18,
                               vs_light_cache = 22, vs_viewports = 24, vs_fog = 248, vs_lights = 272,
                               vs_camera_list = 572, vs_object_list = 576, vs_final_callback = 584;
// Viewport entry (56 bytes).
inline constexpr std::uint32_t viewport_size = 56, viewport_flags = 0, viewport_fill = 4, viewport_scale = 8,
                               viewport_translation = 14, viewport_margins = 24, viewport_cameras = 32,
                               viewport_callback = 52;
// Fog entry (12 bytes): colour at 0.
inline constexpr std::uint32_t fog_size = 12, fog_start = 4, fog_end = 8;
// Light description (15 bytes) and the microcode's two-light record (40 bytes).
inline constexpr std::uint32_t light_size = 15, light_record_size = 40;
// GameCamera (672 bytes).
inline constexpr std::uint32_t camera_size = 672, camera_fovy = 4, camera_aspect = 8, camera_near = 12,
                               camera_far = 16, camera_scale = 20, camera_eye = 24, camera_at = 36, camera_up = 48,
                               camera_normaliser = 60, camera_combined = 64, camera_projection = 128,
                               camera_view = 192, camera_fixed_matrix = 256, camera_pre_draw = 260,
                               camera_post_draw = 264, camera_objects = 268, camera_next = 668;
// DrawObject (184 bytes).
inline constexpr std::uint32_t object_size = 184, object_model = 0, object_flags = 4, object_surface = 6,
                               object_matrix_type = 8, object_fog = 9, object_light = 10, object_texture = 12,
                               object_colour = 52, object_position = 56, object_rotation = 68, object_scale = 80,
                               object_matrix = 92, object_fixed_matrix = 156, object_child = 160,
                               object_sibling = 164, object_next_root = 168, object_lists = 172;
} // namespace view

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> scene_functions();

using translated::DisplayList;

// The pixel load and texture rectangle of one tile of an image (the drawers' and the message
// pictures' shared commands).
namespace image {
enum class Texels { ci8, ci4, ia4, i4 };
struct Tile {
    Texels texels;
    std::uint32_t pixels;          // texel address
    std::uint32_t image_width;     // row length in texels
    std::int32_t s, t, w, h;       // texel rectangle loaded
    std::int32_t x, y;             // screen position of the tile (texel s, t)
    std::int32_t rect_w, rect_h;   // the rectangle drawn
};
void load_and_draw(DisplayList& dl, const Tile& tile);
} // namespace image

// The frame contexts, buffers and words (N64 addresses), and the layout of a frame context.
namespace addr {
inline constexpr std::uint32_t frame_context_0 = 0x8016C518;
inline constexpr std::uint32_t frame_context_1 = 0x801850F8;
inline constexpr std::uint32_t frame_context_size = 0x18BE0;
inline constexpr std::uint32_t zbuffer = 0x801DA800;
inline constexpr std::uint32_t framebuffer_0 = 0x80200000;
inline constexpr std::uint32_t framebuffer_size = 0x25800;

inline constexpr std::uint32_t dl_head = 0x8016C508;
inline constexpr std::uint32_t light_pool = 0x8016C50C;
inline constexpr std::uint32_t matrix_pool = 0x8016C510;
inline constexpr std::uint32_t scene_matrix_pool = 0x8016C514;

inline constexpr std::uint32_t segment_1_source = 0x8008B840;
inline constexpr std::uint32_t segment_4_source = 0x8008B844;
inline constexpr std::uint32_t frame_calls = 0x8008B848;
inline constexpr std::uint32_t graphics_enabled = 0x8008B84C;
inline constexpr std::uint32_t tasks_outstanding = 0x8008B850;
inline constexpr std::uint32_t next_context = 0x8008B854;
inline constexpr std::uint32_t first_frame_done = 0x8008B858;
inline constexpr std::uint32_t next_framebuffer = 0x8008B85C;
inline constexpr std::uint32_t last_framebuffer = 0x8008B860;
inline constexpr std::uint32_t segment_table = 0x8008B870;
inline constexpr std::uint32_t extra_list_once = 0x8008B8B0;
inline constexpr std::uint32_t save_loaded = 0x80092D40;   // u8
inline constexpr std::uint32_t pak_record = 0x8019F008;

inline constexpr std::uint32_t sched_cmd_queue = 0x801AAAF0;
inline constexpr std::uint32_t main_queue = 0x801A8750;
inline constexpr std::uint32_t main_frame_count = 0x801AAB00;
inline constexpr std::uint32_t pad_read_pending = 0x80092E20;
inline constexpr std::uint32_t current_game_mode = 0x8013FF80;
inline constexpr std::uint32_t requested_game_mode = 0x8013FF84;

// Static display lists of the game's data, called by the RCP set-up.
inline constexpr std::uint32_t static_list_once = 0x80099020;
inline constexpr std::uint32_t static_list_1 = 0x80099160;
inline constexpr std::uint32_t static_list_2 = 0x80099108;
} // namespace addr

namespace context {
inline constexpr std::uint32_t task = 0;
inline constexpr std::uint32_t viewports = 88;
inline constexpr std::uint32_t light_pool = 152;
inline constexpr std::uint32_t scene_matrix_pool = 952;
inline constexpr std::uint32_t matrix_pool = 1976;
inline constexpr std::uint32_t display_list = 27576;
inline constexpr std::uint32_t max_commands = 9216;
inline constexpr std::uint32_t done_message = 101304;
inline constexpr std::uint32_t framebuffer = 101336;
} // namespace context

// The neighbours called through the function lookup.
namespace neighbour {
inline constexpr std::uint32_t first_frame_setup = 0x8001E4E0;
inline constexpr std::uint32_t read_controllers = 0x800092C4;
inline constexpr std::uint32_t submode_draw_dispatch = 0x8000CD5C;
inline constexpr std::uint32_t sc_add_client = 0x80064B3C;
inline constexpr std::uint32_t sc_remove_client = 0x80064B8C;
inline constexpr std::uint32_t sched = 0x801A8868;
inline constexpr std::uint32_t main_client = 0x801AAAF8;
inline constexpr std::uint32_t mode_0_draw = 0x80025A10;
inline constexpr std::uint32_t mode_3_draw = 0x800265D0;
inline constexpr std::uint32_t mode_4_draw = 0x8003ED00;
inline constexpr std::uint32_t mode_5_draw = 0x80022408;
inline constexpr std::uint32_t mode_6_draw = 0x80027870;
inline constexpr std::uint32_t pak_check = 0x80060C20;
inline constexpr std::uint32_t mode_8_draw = 0x8004EE50;
inline constexpr std::uint32_t save_check = 0x80062154;
inline constexpr std::uint32_t save_load_eeprom = 0x80061D00;
} // namespace neighbour

} // namespace kravel::scene
