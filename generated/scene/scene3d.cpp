// Game mode 5's 3D scene: for each enabled viewport its scissor and clear, for each of its cameras
// the projection and the trees of draw objects with their surface state, colour, lights, fog,
// texture, matrices and display lists, and the callbacks the game hooks into the frame.
#include <cmath>

#include "common/os_routines.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace addr = kravel::scene::addr;
namespace context = kravel::scene::context;
namespace view = kravel::scene::view;
namespace os = kravel::os_routine;

namespace {

namespace sdk {
constexpr std::uint32_t guMtxIdentF = 0x8006C330, guScaleF = 0x8006ABB0, guMtxCatF = 0x8006C0C0,
                        guMtxF2L = 0x8006C230, guRotateF = 0x8006B7F0;
}

constexpr std::uint32_t vs = view::view_settings;
constexpr std::uint32_t current_context = 0x8019E03C;
// Both are rebuilt by func_80022B40 for each camera, and func_80022FD0 picks between them by
// matrix type: 1 takes facing, 4 takes turning.
constexpr std::uint32_t facing = 0x8019DCF0, turning = 0x8019DD70;   // float matrices towards the camera
constexpr std::uint32_t root_parent = 0x80097130;                    // game data: the roots' parent matrix
constexpr std::uint32_t pitch_factor = 0x800971E0, yaw_factor = 0x800971E8;   // doubles

// 64 bytes from a pool whose head word is at `pool`.
std::uint32_t take_matrix(std::uint8_t* rdram, std::uint32_t pool) {
    // The head word is a bump pointer, so each fixed-point 4x4 matrix costs one 64-byte step.
    const std::uint32_t at = mem_w(rdram, pool);
    mem_w(rdram, pool) = at + 64;
    return at;
}

// Opens and stores the list around a single command, so the head in memory is up to date before
// the next call that appends to the same list.
void put(std::uint8_t* rdram, std::uint32_t w0, std::uint32_t w1) {
    DisplayList dl(rdram, addr::dl_head);
    dl.put(w0, w1);
    dl.store();
}

// Sign-extends the halfword, so a negative viewport scale or translation stays negative through
// the shifts in func_800227E4.
std::int32_t s16_at(std::uint8_t* rdram, std::uint32_t at) { return std::int16_t(mem_h(rdram, at)); }

} // namespace

// Builds the whole frame's list. func_800222C0 has to run before the viewport loop, because the
// loop loads the camera and object matrices which that pass converts.
KRAVEL_FUNC(func_80022408) {
    const std::uint32_t c = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    call(rdram, ctx, gfx_clear_zbuffer_and_screen, c, addr::dl_head, mem_w(rdram, vs + view::vs_fill));
    call(rdram, ctx, func_800222C0, c);
    // The caches mirror what the list has set so far. 0xFF can't equal a light index that
    // func_80022C30 accepts (0 to 19), so the first object with a valid light loads it.
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, vs + view::vs_colour_cache + i) = 0;
    mem_b(rdram, vs + view::vs_light_cache) = 0xFF;
    put(rdram, 0xE7000000, 0);
    put(rdram, 0xBA001402, 0);
    call(rdram, ctx, func_8001F2E8, addr::dl_head, 1);
    // Scissor corners are in quarter pixels: 0x20 is y 8, 0x500 is x 320 and 0x3A0 is y 232. Each
    // enabled viewport then sets its own.
    put(rdram, 0xED000020, 0x005003A0);
    // The blend colour's alpha, 0xFE, is the threshold for the alpha compare that func_800217F4
    // turns on for modes 4 and 5.
    put(rdram, 0xF9000000, 0xFFFFFFFE);
    for (std::uint32_t v = 0; v < 4; v++) {
        const std::uint32_t e = vs + view::vs_viewports + view::viewport_size * v;
        if ((mem_b(rdram, e + view::viewport_flags) & 1) == 0) continue;
        call(rdram, ctx, func_80022788, c, v);
        // The command carries the address of the copy that func_80022788 has just made in the
        // context, not the numbers themselves, so the copy must stay intact until the list has
        // run.
        put(rdram, 0x03800010, c + context::viewports + 16 * v);
        call(rdram, ctx, func_800227E4, e, c);
        for (std::uint32_t k = 0; k < 4; k++) {
            const std::uint32_t cam = mem_w(rdram, e + view::viewport_cameras + 4 * k);
            if (cam == 0) continue;
            if (const std::uint32_t pre = mem_w(rdram, cam + view::camera_pre_draw); pre != 0) {
                call_at(rdram, ctx, pre, addr::dl_head);
            }
            // The pre-draw callback can append modes of its own, so surface 0 is issued afresh and
            // the cache set to match. The colour and light caches carry over from the camera
            // before.
            mem_h(rdram, vs + view::vs_surface_cache) = 0;
            call(rdram, ctx, func_80021674, 0);
            put(rdram, 0xBC00000E, mem_h(rdram, cam + view::camera_normaliser));
            // Loads the projection. In this file camera_fixed_matrix is filled by the walk of
            // vs_camera_list in func_800222C0, so a camera in a viewport slot has to be on that
            // list as well.
            put(rdram, 0x01030040, mem_w(rdram, cam + view::camera_fixed_matrix));
            // Must precede the objects: their facing matrices depend on this camera.
            call(rdram, ctx, func_80022B40, cam);
            // An empty slot is skipped and does not end the list, so objects may sit anywhere in
            // the 100 slots.
            for (std::uint32_t i = 0; i < 100; i++) {
                const std::uint32_t obj = mem_w(rdram, cam + view::camera_objects + 4 * i);
                if (obj != 0) call(rdram, ctx, func_80022C30, obj);
            }
            if (const std::uint32_t post = mem_w(rdram, cam + view::camera_post_draw); post != 0) {
                call_at(rdram, ctx, post, addr::dl_head, cam);
            }
        }
        if (const std::uint32_t callback = mem_w(rdram, e + view::viewport_callback); callback != 0) {
            call_at(rdram, ctx, callback, addr::dl_head, e);
        }
    }
    if (const std::uint32_t final_callback = mem_w(rdram, vs + view::vs_final_callback); final_callback != 0) {
        call_at(rdram, ctx, final_callback, addr::dl_head, vs);
    }
}

// Does the work that is the same for every viewport: camera matrices, then object matrices from
// the roots down, then the light records in the context.
KRAVEL_FUNC(func_800222C0) {
    const std::uint32_t c = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    mem_w(rdram, current_context) = c;
    for (std::uint32_t cam = mem_w(rdram, vs + view::vs_camera_list); cam != 0; cam = mem_w(rdram, cam + view::camera_next)) {
        const std::uint32_t m = take_matrix(rdram, addr::scene_matrix_pool);
        mem_w(rdram, cam + view::camera_fixed_matrix) = m;
        call_at(rdram, ctx, sdk::guMtxF2L, cam + view::camera_combined, m);
        loop_poll(rdram, ctx);
    }
    for (std::uint32_t obj = mem_w(rdram, vs + view::vs_object_list); obj != 0;
         obj = mem_w(rdram, obj + view::object_next_root)) {
        call(rdram, ctx, func_800226AC, root_parent, obj);
        loop_poll(rdram, ctx);
    }
    for (std::uint32_t k = 0; k < 20; k++) {
        const std::uint32_t l = vs + view::vs_lights + view::light_size * k;
        // Each light has 15 byte parameters. The first three travel in registers after the
        // record's address, the other twelve as words on the stack, from byte 3 at 0x10 to byte 14
        // at 0x3C.
        for (std::uint32_t i = 3; i < 15; i++) frame.set_stack_arg(rdram, 0x10 + 4 * (i - 3), mem_b(rdram, l + i));
        call(rdram, ctx, func_80020190, c + context::light_pool + view::light_record_size * k, mem_b(rdram, l),
             mem_b(rdram, l + 1), mem_b(rdram, l + 2));
    }
}

// Walks a sibling chain under one parent matrix and recurses into children, turning each object's
// own matrix into a fixed-point one for func_80022C30 to load.
KRAVEL_FUNC(func_800226AC) {
    const std::uint32_t parent = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    const std::uint32_t local = frame.local(0);
    for (std::uint32_t obj = arg(ctx, 1); obj != 0; obj = mem_w(rdram, obj + view::object_sibling)) {
        const std::uint32_t flags = mem_h(rdram, obj + view::object_flags);
        // Flag 0x0100 leaves out the object and its whole subtree, but the walk goes on to its
        // siblings. func_80022C30 applies the same test when drawing.
        if ((flags & 0x0100) == 0) {
            // Local stays the identity unless the multiplication below fills it. Children of an
            // object without flag 0x0002, or of one with a type in the & 5 group, therefore get
            // the identity as their parent.
            call_at(rdram, ctx, sdk::guMtxIdentF, local);
            if (flags & 0x0002) {
                if (mem_b(rdram, obj + view::object_matrix_type) & 5) {
                    // These types depend on the camera, so no matrix can be made yet. The zero
                    // sends func_80022C30 to func_80022FD0, which uses the parent matrix saved
                    // here in object_matrix as its last factor.
                    mem_w(rdram, obj + view::object_fixed_matrix) = 0;
                    call(rdram, ctx, mtxf_copy, parent, obj + view::object_matrix);
                } else {
                    const std::uint32_t m = take_matrix(rdram, addr::matrix_pool);
                    mem_w(rdram, obj + view::object_fixed_matrix) = m;
                    call(rdram, ctx, mtxf_mul, obj + view::object_matrix, parent, local);
                    call_at(rdram, ctx, sdk::guMtxF2L, local, m);
                }
            }
            if (const std::uint32_t child = mem_w(rdram, obj + view::object_child); child != 0) {
                call(rdram, ctx, func_800226AC, local, child);
            }
        }
        loop_poll(rdram, ctx);
    }
}

// Fills the 16-byte viewport record: three scale halfwords, a zero, three translation halfwords, a
// zero.
KRAVEL_FUNC(func_80022788) {
    const std::uint32_t c = arg(ctx, 0), v = arg(ctx, 1);
    const std::uint32_t e = vs + view::vs_viewports + view::viewport_size * v, r = c + context::viewports + 16 * v;
    for (std::uint32_t i = 0; i < 3; i++) {
        mem_h(rdram, r + 2 * i) = mem_h(rdram, e + view::viewport_scale + 2 * i);
        mem_h(rdram, r + 8 + 2 * i) = mem_h(rdram, e + view::viewport_translation + 2 * i);
    }
    mem_h(rdram, r + 6) = 0;
    mem_h(rdram, r + 14) = 0;
}

KRAVEL_FUNC(func_800227E4) {
    const std::uint32_t e = arg(ctx, 0), c = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    // Scale and translation are in quarter pixels and give half the size and the centre. Scale 640
    // and translation 640 become 160 and 160, so x runs from 0 to 320.
    const std::int32_t sx = s16_at(rdram, e + 8) >> 2, sy = s16_at(rdram, e + 10) >> 2;
    const std::int32_t tx = s16_at(rdram, e + 14) >> 2, ty = s16_at(rdram, e + 16) >> 2;
    const auto clamp = [](std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    const std::int32_t x0 = clamp(tx - sx, 320), x1 = clamp(tx + sx, 320), y0 = clamp(ty - sy, 240), y1 = clamp(ty + sy, 240);
    const std::int32_t left = mem_h(rdram, e + 24), top = mem_h(rdram, e + 26), right = mem_h(rdram, e + 28),
                       bottom = mem_h(rdram, e + 30);
    const auto f12 = [](std::int32_t v) { return std::uint32_t(v) & 0xFFF; };
    const auto f10 = [](std::int32_t v) { return (std::uint32_t(v) & 0x3FF) << 2; };
    // The insets shrink the clamped rectangle, and the edges go out in quarter pixels. A full
    // screen without insets gives 1276 and 956, which are x 319 and y 239.
    put(rdram, 0xED000000 | f12((x0 + left) * 4) << 12 | f12((y0 + top) * 4),
        f12((x1 - right - 1) * 4) << 12 | f12((y1 - bottom - 1) * 4));
    const std::uint32_t fill = mem_w(rdram, e + view::viewport_fill);
    // func_80022408 has already cleared the screen with vs_fill, so a viewport of the same colour
    // needs no rectangle.
    if (fill == mem_w(rdram, vs + view::vs_fill)) return;
    const std::uint32_t image = std::uint32_t(call_at(rdram, ctx, os::osVirtualToPhysical, mem_w(rdram, c + context::framebuffer)));
    DisplayList dl(rdram, addr::dl_head);
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0x00300000);
    dl.put(0xB900031D, 0);
    dl.put(0xE7000000, 0);
    dl.put(0xFF10013F, image);
    dl.put(0xF7000000, fill);
    // The lower right corner comes first and is one less than the scissor's, 318 against 319 at
    // full width, because a fill-mode rectangle includes its last pixel. The list is left in fill
    // mode until func_80021674 sets the cycle type for the next camera.
    dl.put(0xF6000000 | f10(x1 - right - 2) << 12 | f10(y1 - bottom - 2), f10(x0 + left) << 12 | f10(y0 + top));
    dl.store();
}

// Takes the unit vector from the camera's target to its eye, splits it into pitch and yaw, and
// builds facing from both angles but turning from yaw alone.
KRAVEL_FUNC(func_80022B40) {
    const std::uint32_t cam = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    const std::uint32_t d = frame.local(0);
    for (std::uint32_t i = 0; i < 3; i++) {
        store_float(rdram, d + 4 * i,
                    load_float(rdram, cam + view::camera_eye + 4 * i) - load_float(rdram, cam + view::camera_at + 4 * i));
    }
    call(rdram, ctx, vec3f_normalize, d);
    const float dx = load_float(rdram, d), dy = load_float(rdram, d + 4), dz = load_float(rdram, d + 8);
    // For a unit vector this is the tangent of the angle whose sine is -dy: dy 0.6 gives -0.6 /
    // 0.8 = -0.75. The argument goes in f12 and the result comes back in f0.
    set_f12(ctx, -dy / std::sqrt(1.0f - dy * dy));
    atanf_approx(rdram, ctx);
    const float pitch = ctx->f0.fl;
    set_f12(ctx, dx);
    set_f14(ctx, dz);
    atan2f_approx(rdram, ctx);
    const float yaw = ctx->f0.fl;
    const float a = float(double(pitch) * load_double(rdram, pitch_factor));
    const float b = float(double(yaw) * load_double(rdram, yaw_factor));
    call(rdram, ctx, func_80024E60, facing, bits_of(a), bits_of(b), 0);
    // The fifth argument, the axis's z, goes on the stack. With x 0 and y 1 the rotation is about
    // the vertical axis.
    frame.set_stack_arg(rdram, 0x10, 0);
    call_at(rdram, ctx, sdk::guRotateF, turning, bits_of(b), 0, bits_of(1.0f));
}

// Draws a sibling chain depth first. State commands stay in force in the list, so an object that
// sets no surface, colour or light of its own is drawn with what came before it.
KRAVEL_FUNC(func_80022C30) {
    Frame frame(ctx, 0x20);
    for (std::uint32_t obj = arg(ctx, 0); obj != 0; obj = mem_w(rdram, obj + view::object_sibling)) {
        loop_poll(rdram, ctx);
        const std::uint32_t flags = mem_h(rdram, obj + view::object_flags);
        if (flags & 0x0100) continue;
        if (flags & 0x0001) {
            const std::uint16_t surface = mem_h(rdram, obj + view::object_surface);
            if (surface != mem_h(rdram, vs + view::vs_surface_cache)) {
                call(rdram, ctx, func_80021674, surface);
                mem_h(rdram, vs + view::vs_surface_cache) = surface;
            }
        }
        if (flags & 0x0010) {
            bool same = true;
            for (std::uint32_t i = 0; i < 4; i++) same &= mem_b(rdram, obj + view::object_colour + i) == mem_b(rdram, vs + view::vs_colour_cache + i);
            if (!same) {
                std::uint32_t rgba = 0;
                for (std::uint32_t i = 0; i < 4; i++) {
                    // The first byte ends up highest: FF, 80, 40, FF pack to 0xFF8040FF.
                    rgba = rgba << 8 | mem_b(rdram, obj + view::object_colour + i);
                    mem_b(rdram, vs + view::vs_colour_cache + i) = mem_b(rdram, obj + view::object_colour + i);
                }
                put(rdram, 0xFB000000, rgba);
            }
        }
        const std::int8_t light = std::int8_t(mem_b(rdram, obj + view::object_light));
        // The byte is signed, so a negative index means leave the lights alone. Indices from 20 up
        // are passed over too.
        if (light >= 0 && light < 20 && std::uint8_t(light) != mem_b(rdram, vs + view::vs_light_cache)) {
            mem_b(rdram, vs + view::vs_light_cache) = std::uint8_t(light);
            const std::uint32_t l = mem_w(rdram, addr::light_pool) + view::light_record_size * std::uint32_t(light);
            DisplayList dl(rdram, addr::dl_head);
            // 0x60 is 32 * (2 + 1): two directional lights and the ambient one. The ambient colour
            // opens the record but is loaded last, in the slot after the directional lights.
            dl.put(0xBC000002, 0x80000060);
            dl.put(0x03860010, l + 8);
            dl.put(0x03880010, l + 24);
            dl.put(0x038A0010, l);
            dl.store();
        }
        const std::int8_t fog = std::int8_t(mem_b(rdram, obj + view::object_fog));
        if (fog >= 0) {
            const std::uint32_t f = vs + view::vs_fog + view::fog_size * std::uint32_t(fog);
            const std::int32_t start = std::int32_t(mem_w(rdram, f + view::fog_start));
            const std::int32_t end = std::int32_t(mem_w(rdram, f + view::fog_end));
            const std::int32_t range = std::int32_t(std::uint32_t(end) - std::uint32_t(start));
            // An empty range would divide by zero: the colour alone, no fog factors.
            if (range != 0) {
                // For start 900 and end 1000, m is 128000 / 100 = 1280 and o is -400 * 256 / 100 =
                // -1024, packed as 0x0500FC00.
                const std::int32_t m = kravel::div32(128000, range).quot;
                const std::int32_t o = kravel::div32(std::int32_t((std::uint32_t(500) - std::uint32_t(start)) * 256u), range).quot;
                put(rdram, 0xBC000008, std::uint32_t(m) << 16 | (std::uint32_t(o) & 0xFFFF));
            }
            put(rdram, 0xF8000000, mem_w(rdram, f));
        }
        if (flags & 0x0020) call(rdram, ctx, func_800230C8, obj);
        // Matrices are loaded, not pushed, since each already includes its parents. With neither a
        // fixed matrix nor a facing type, the one loaded last stays in force.
        if (const std::uint32_t fixed = mem_w(rdram, obj + view::object_fixed_matrix); fixed != 0) {
            put(rdram, 0x01020040, fixed);
        } else if (mem_b(rdram, obj + view::object_matrix_type) & 5) {
            call(rdram, ctx, func_80022FD0, obj);
        }
        for (std::uint32_t i = 0; i < 3; i++) {
            if (const std::uint32_t list = mem_w(rdram, obj + view::object_lists + 4 * i); list != 0) put(rdram, 0x06000000, list);
        }
        if (const std::uint32_t child = mem_w(rdram, obj + view::object_child); child != 0) call(rdram, ctx, func_80022C30, child);
    }
}

// Builds the matrix of a camera-facing object at draw time, applying scale, then rotation, then
// position, then parent. object_fixed_matrix stays zero, so every camera that draws the object
// gets a new matrix from the pool.
KRAVEL_FUNC(func_80022FD0) {
    const std::uint32_t obj = arg(ctx, 0);
    Frame frame(ctx, 0xA0);
    const std::uint32_t s = frame.local(0), m = frame.local(0x40);
    call_at(rdram, ctx, sdk::guScaleF, s, mem_w(rdram, obj + view::object_scale), mem_w(rdram, obj + view::object_scale + 4),
            mem_w(rdram, obj + view::object_scale + 8));
    const std::uint32_t type = mem_b(rdram, obj + view::object_matrix_type);
    // Other types that pass the & 5 test, such as 5, are scaled and placed but not turned.
    if (type == 1 || type == 4) {
        call(rdram, ctx, mtxf_mul, s, type == 1 ? facing : turning, m);
    } else {
        call(rdram, ctx, mtxf_copy, s, m);   // no facing rotation of its own
    }
    call_at(rdram, ctx, sdk::guMtxIdentF, s);
    // Byte 48 is the fourth row of the float matrix, the translation. The scale in s is already
    // part of m, so s can be reused.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, s + 48 + 4 * i) = mem_w(rdram, obj + view::object_position + 4 * i);
    call_at(rdram, ctx, sdk::guMtxCatF, m, s, m);
    call_at(rdram, ctx, sdk::guMtxCatF, m, obj + view::object_matrix, m);
    const std::uint32_t fixed = take_matrix(rdram, addr::matrix_pool);
    call_at(rdram, ctx, sdk::guMtxF2L, m, fixed);
    put(rdram, 0x01020040, fixed);
}
