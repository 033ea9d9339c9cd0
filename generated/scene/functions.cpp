// The registration list of this folder: every translated scene function at its N64 address.
#include "scene/scene.h"

namespace kravel::scene {

namespace {

// Each row pairs an N64 address with the C++ function that stands in for it and the function's
// name as text. Code that holds only an address, such as func_80023F70 with its compare argument,
// can reach a function only through such a pairing. The compiler cannot tell when an address is
// wrong, so a new row needs its address checked by hand. Rows are grouped by subject, not sorted:
// 0x8001F694 stands between 0x8001F140 and 0x8001F150, so a binary search over this array would
// fail. A function may fill two rows when it has two entry addresses.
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
    // 2D render modes and solid rectangles.
    {0x800555B4, gfx_set_image_mode_opa, "gfx_set_image_mode_opa"},
    {0x80055674, gfx_set_image_mode_xlu, "gfx_set_image_mode_xlu"},
    {0x80055734, gfx_set_image_mode_tinted, "gfx_set_image_mode_tinted"},
    {0x800557F4, gfx_set_intensity_mode_opa, "gfx_set_intensity_mode_opa"},
    {0x800558FC, gfx_set_intensity_mode_xlu, "gfx_set_intensity_mode_xlu"},
    {0x80057844, gfx_set_mask_mode_xlu, "gfx_set_mask_mode_xlu"},
    {0x80055A04, gfx_fill_rect, "gfx_fill_rect"},
    // Image drawers.
    {0x80053394, gfx_draw_ci8_image_opa, "gfx_draw_ci8_image_opa"},
    {0x80053788, gfx_draw_ci8_image_xlu, "gfx_draw_ci8_image_xlu"},
    {0x80053B7C, gfx_draw_ci8_sprite_opa, "gfx_draw_ci8_sprite_opa"},
    {0x8004A584, func_8004A584, "func_8004A584"},
    {0x80053E7C, gfx_draw_ci4_image_opa, "gfx_draw_ci4_image_opa"},
    {0x80054290, gfx_draw_ci4_image_xlu, "gfx_draw_ci4_image_xlu"},
    {0x800546A4, gfx_draw_ci4_image_tinted, "gfx_draw_ci4_image_tinted"},
    {0x80054AB8, gfx_draw_ci4_sprite_opa, "gfx_draw_ci4_sprite_opa"},
    {0x80054DC8, gfx_draw_ci4_sprite_xlu, "gfx_draw_ci4_sprite_xlu"},
    {0x800550D8, gfx_draw_ia4_sprite_xlu, "gfx_draw_ia4_sprite_xlu"},
    {0x80055338, gfx_draw_i4_sprite_opa, "gfx_draw_i4_sprite_opa"},
    {0x8004A3B4, func_8004A3B4, "func_8004A3B4"},
    // Rectangles, boxes and the full-screen image.
    {0x80020EA8, func_80020EA8, "func_80020EA8"},
    {0x80020EFC, gfx_fill_rect_palette_color, "gfx_fill_rect_palette_color"},
    {0x80021078, func_80021078, "func_80021078"},
    {0x80021A70, func_80021A70, "func_80021A70"},
    {0x80023930, func_80023930, "func_80023930"},
    // Vector, angle and approach helpers.
    {0x80023C90, atanf_approx, "atanf_approx"},
    {0x80023E7C, atan2f_approx, "atan2f_approx"},
    {0x80023F70, func_80023F70, "func_80023F70"},
    {0x80024094, func_80024094, "func_80024094"},
    {0x800240C0, func_800240C0, "func_800240C0"},
    {0x800240F0, func_800240F0, "func_800240F0"},
    {0x80024100, func_80024100, "func_80024100"},
    {0x80024240, vec3f_normalize, "vec3f_normalize"},
    {0x800242E0, func_800242E0, "func_800242E0"},
    {0x8002431C, func_8002431C, "func_8002431C"},
    {0x80025320, vec3f_normalize_xyz, "vec3f_normalize_xyz"},
    {0x800253C0, vec3f_approach, "vec3f_approach"},
    {0x80025458, func_80025458, "func_80025458"},
    {0x800254F0, func_800254F0, "func_800254F0"},
    {0x80025578, func_80025578, "func_80025578"},
    {0x80025610, func_80025610, "func_80025610"},
    {0x800256C0, u8_approach, "u8_approach"},
    {0x80025778, s8_approach, "s8_approach"},
    {0x80025840, func_80025840, "func_80025840"},
    {0x80025920, func_80025920, "func_80025920"},
    {0x8002594C, str_copy_n, "str_copy_n"},
    {0x800259C0, func_800259C0, "func_800259C0"},
    // Matrix helpers.
    {0x800241F0, mtxf_copy, "mtxf_copy"},
    {0x80024370, mtxf_mul, "mtxf_mul"},
    {0x80024840, func_80024840, "func_80024840"},
    {0x80024988, func_80024988, "func_80024988"},
    {0x800249D0, func_800249D0, "func_800249D0"},
    {0x80024B18, func_80024B18, "func_80024B18"},
    {0x80024B60, func_80024B60, "func_80024B60"},
    {0x80024C9C, func_80024C9C, "func_80024C9C"},
    {0x80024CE0, func_80024CE0, "func_80024CE0"},
    {0x80024E14, func_80024E14, "func_80024E14"},
    {0x80024E60, func_80024E60, "func_80024E60"},
    {0x80024F94, func_80024F94, "func_80024F94"},
    {0x80024FE0, func_80024FE0, "func_80024FE0"},
    {0x80025120, func_80025120, "func_80025120"},
    {0x80025170, mtxf_rotate_axis, "mtxf_rotate_axis"},
    {0x800252D0, func_800252D0, "func_800252D0"},
    // View settings, cameras and draw objects.
    {0x80020190, func_80020190, "func_80020190"},
    {0x80020260, view_settings_init, "view_settings_init"},
    {0x80020418, camera_init, "camera_init"},
    {0x800204E0, func_800204E0, "func_800204E0"},
    {0x80020504, draw_object_init, "draw_object_init"},
    {0x800205AC, view_set_viewport, "view_set_viewport"},
    {0x80020624, view_set_fog, "view_set_fog"},
    {0x80020684, func_80020684, "func_80020684"},
    {0x800206B0, func_800206B0, "func_800206B0"},
    {0x8001F59C, func_8001F59C, "func_8001F59C"},
    {0x80021A80, func_80021A80, "func_80021A80"},
    // Object and camera matrices.
    {0x80020748, camera_update_matrices, "camera_update_matrices"},
    {0x800207F4, func_800207F4, "func_800207F4"},
    {0x800209B0, func_800209B0, "func_800209B0"},
    {0x80020B68, func_80020B68, "func_80020B68"},
    {0x80020D1C, mtxf_compose_srt, "mtxf_compose_srt"},
    // Surface render state.
    {0x80021674, func_80021674, "func_80021674"},
    {0x800216E0, func_800216E0, "func_800216E0"},
    {0x800217F4, func_800217F4, "func_800217F4"},
    // Object texture loading.
    {0x800230C8, func_800230C8, "func_800230C8"},
    // The mode 5 scene renderer.
    {0x80022408, func_80022408, "func_80022408"},
    {0x800222C0, func_800222C0, "func_800222C0"},
    {0x800226AC, func_800226AC, "func_800226AC"},
    {0x80022788, func_80022788, "func_80022788"},
    {0x800227E4, func_800227E4, "func_800227E4"},
    {0x80022B40, func_80022B40, "func_80022B40"},
    {0x80022C30, func_80022C30, "func_80022C30"},
    {0x80022FD0, func_80022FD0, "func_80022FD0"},
    // The lit textured model.
    {0x80021B38, func_80021B38, "func_80021B38"},
    // Text printer.
    {0x8001F790, gfx_print_string, "gfx_print_string"},
    {0x8001F998, func_8001F998, "func_8001F998"},
    {0x8001F6A0, func_8001F6A0, "func_8001F6A0"},
    {0x8001F6B4, func_8001F6B4, "func_8001F6B4"},
    {0x8001F6C8, func_8001F6C8, "func_8001F6C8"},
    {0x8001F6F4, func_8001F6F4, "func_8001F6F4"},
    {0x8001F700, func_8001F700, "func_8001F700"},
    {0x8001F75C, func_8001F75C, "func_8001F75C"},
    // Fades and blinking.
    {0x80052E60, fade_step, "fade_step"},
    {0x80052F84, func_80052F84, "func_80052F84"},
    {0x80053238, func_80053238, "func_80053238"},
    {0x80053318, gfx_fill_rect_blink, "gfx_fill_rect_blink"},
    // Menu stick reader.
    {0x80057930, menu_read_stick, "menu_read_stick"},
    {0x80057AA0, func_80057AA0, "func_80057AA0"},
    {0x80055B14, func_80055B14, "func_80055B14"},
    // Message pictures.
    {0x80055B80, func_80055B80, "func_80055B80"},
    {0x80055DE8, func_80055DE8, "func_80055DE8"},
    {0x800564B0, func_800564B0, "func_800564B0"},
    {0x800569BC, func_800569BC, "func_800569BC"},
};

} // namespace

// The span refers to the constant array itself, which lives as long as the program, so the caller
// may keep it and has nothing to free. Its length comes from the array, so adding a row above is
// enough to hand it out and no count needs changing. It yields rows, not distinct functions:
// func_8001F140 comes out twice, once for each address, and code that indexes by function or by
// name must allow for the repeat.
std::span<const TranslatedFunction> scene_functions() { return functions; }

} // namespace kravel::scene
