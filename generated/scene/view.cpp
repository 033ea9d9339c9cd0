// The records of the game's 3D scenes: the view settings (viewports, fog, light descriptions and
// the camera and draw-object lists), cameras and draw objects, their initialisers and setters, the
// microcode's light record, and the matrices of cameras and placed objects.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace view = kravel::scene::view;

namespace {

namespace sdk {
// Fills and links the scene records in game memory and builds their matrices. Initialisers write
// the defaults, setters change single parts, and cameras and root objects hang on two singly
// linked lists whose heads lie in the view settings. Matrices are not kept up to date by the
// setters: a camera or object matrix changes when its builder runs over the record's current
// fields. All matrices treat points as row vectors, so the left factor of a product acts first and
// the translation lies in the fourth row. SDK routines are reached by their N64 addresses.
constexpr std::uint32_t sinf = 0x80066D50, cosf = 0x8006AC80, guMtxIdentF = 0x8006C330, guScaleF = 0x8006ABB0,
                        guMtxCatF = 0x8006C0C0, guMtxF2L = 0x8006C230, guPerspectiveF = 0x8006BA60,
                        guLookAtF = 0x8006BCF0;
}

// Game data: the cameras' aspect and far plane, the object matrices' angle factors.
constexpr std::uint32_t camera_aspect = 0x80097188, camera_far = 0x8009718C;
// Each rotation order reads its own factor word, so changing one leaves the other two orders as
// they are.
constexpr std::uint32_t factor_yzx = 0x8008C9A0, factor_zxy = 0x8008C9A4, factor_zyx = 0x8008C9A8;
constexpr std::uint32_t loose_bytes = 0x8008CD10;

void store_f(std::uint8_t* rdram, std::uint32_t at, float v) { store_float(rdram, at, v); }

// Follows the N64 calling convention for a lone float: the argument goes in f12 and the result
// comes back in f0.
float trig(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t f, float x) {
    set_f12(ctx, x);
    get_function(f)(rdram, ctx);
    return ctx->f0.fl;
}

// guPerspectiveF(matrix, normaliser, fovy, aspect, near, far, scale) from a camera's +4..+20.
void perspective(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t cam,
                 std::uint32_t matrix, std::uint32_t normaliser) {
    // The first four arguments travel in registers, so near, far and scale go to the stack from
    // 0x10 on, before the call. Floats are moved as raw words because, after a pointer argument,
    // the convention passes them in integer registers.
    frame.set_stack_arg(rdram, 0x10, mem_w(rdram, cam + view::camera_near));
    frame.set_stack_arg(rdram, 0x14, mem_w(rdram, cam + view::camera_far));
    frame.set_stack_arg(rdram, 0x18, mem_w(rdram, cam + view::camera_scale));
    call_at(rdram, ctx, sdk::guPerspectiveF, matrix, normaliser, mem_w(rdram, cam + view::camera_fovy),
            mem_w(rdram, cam + view::camera_aspect));
}

// guLookAtF(matrix, eye, look-at point, up) from a camera's +24..+56.
void look_at(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t cam, std::uint32_t matrix) {
    // The matrix and the eye fill the four registers; the look-at point and up vector take six
    // stack words, 0x10 to 0x24, so the caller's frame needs at least 0x28 bytes.
    for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, mem_w(rdram, cam + view::camera_at + 4 * i));
    call_at(rdram, ctx, sdk::guLookAtF, matrix, mem_w(rdram, cam + view::camera_eye),
            mem_w(rdram, cam + view::camera_eye + 4), mem_w(rdram, cam + view::camera_eye + 8));
}

// Selector 0 means cameras and any other value means objects. link_offset must decide the same
// way, or a list would be threaded through the wrong field.
std::uint32_t list_head(std::uint32_t vs, std::uint32_t selector) {
    return vs + (selector == 0 ? view::vs_camera_list : view::vs_object_list);
}
std::uint32_t link_offset(std::uint32_t selector) { return selector == 0 ? view::camera_next : view::object_next_root; }

// The i-th of a routine's byte arguments: a1..a3 first (a0 taken) or a0..a3, then the stack words.
std::uint8_t byte_arg(std::uint8_t* rdram, const kravel_context* ctx, int first_register, int i) {
    // With first_register 1, i = 2 is still a3, i = 3 is the stack word at 0x10 and i = 14 the one
    // at 0x3C.
    const int slot = first_register + i;
    return std::uint8_t(slot < 4 ? arg(ctx, slot) : stack_arg(rdram, ctx, 0x10 + 4 * std::uint32_t(slot - 4)));
}

// Three rows of three, row by row: element (i, j) is m[3 * i + j].
struct Rotation {
    float m[9];
};
// Applies a first, then b. The brackets fix the order of the float additions, and regrouping them
// can change the last bits of the result.
Rotation product(const Rotation& a, const Rotation& b) {
    Rotation r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[3 * i + j] = (a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j]) + a.m[3 * i + 2] * b.m[6 + j];
        }
    }
    return r;
}
Rotation about_x(float s, float c) { return {{1, 0, 0, 0, c, s, 0, -s, c}}; }
Rotation about_y(float s, float c) { return {{c, 0, -s, 0, 1, 0, s, 0, c}}; }
Rotation about_z(float s, float c) { return {{c, s, 0, -s, c, 0, 0, 0, 1}}; }

// An object's matrix: S, the three rotations in `order` (0 = y z x, 1 = z x y, 2 = z y x), T.
void object_matrix(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t factor, int order) {
    // Scale, rotation and position are read from the record and the 4x4 matrix is written back
    // into it, so a caller sets the fields first and then runs this.
    Frame frame(ctx, 0x28);
    const std::uint32_t obj = arg(ctx, 0);
    const float k = load_float(rdram, factor);
    const float rx = load_float(rdram, obj + view::object_rotation) * k;
    const float ry = load_float(rdram, obj + view::object_rotation + 4) * k;
    const float rz = load_float(rdram, obj + view::object_rotation + 8) * k;
    const float sx = trig(rdram, ctx, sdk::sinf, rx), cx = trig(rdram, ctx, sdk::cosf, rx);
    const float sy = trig(rdram, ctx, sdk::sinf, ry), cy = trig(rdram, ctx, sdk::cosf, ry);
    const float sz = trig(rdram, ctx, sdk::sinf, rz), cz = trig(rdram, ctx, sdk::cosf, rz);
    const Rotation x = about_x(sx, cx), y = about_y(sy, cy), z = about_z(sz, cz);
    // The leftmost factor turns the point first: order 0 is y, then z, then x.
    const Rotation r = order == 0 ? product(product(y, z), x) : order == 1 ? product(product(z, x), y) : product(product(z, y), x);
    const std::uint32_t m = obj + view::object_matrix;
    for (std::uint32_t i = 0; i < 3; i++) {
        const float scale = load_float(rdram, obj + view::object_scale + 4 * i);
        // Scaling row i stretches the object along its own axis before it is turned. With scale 2
        // on x and a quarter turn about z, row 0 is about (0, 2, 0), so the point (1, 0, 0) lands
        // at (0, 2, 0) before the position is added.
        for (std::uint32_t j = 0; j < 3; j++) store_f(rdram, m + 16 * i + 4 * j, scale * r.m[3 * i + j]);
        store_f(rdram, m + 16 * i + 12, 0.0f);
    }
    // The position is the fourth row, outside the scaled rows, and is copied as words so its bits
    // stay unchanged.
    for (std::uint32_t j = 0; j < 3; j++) mem_w(rdram, m + 48 + 4 * j) = mem_w(rdram, obj + view::object_position + 4 * j);
    store_f(rdram, m + 60, 1.0f);
}

} // namespace

// Spreads 15 bytes over the microcode's layout: an ambient colour, then two lights of 16 bytes,
// each with a colour and a direction. Every colour is stored twice, since the microcode expects a
// second copy. Bytes 20 to 23 and 36 to 39 are not written.
KRAVEL_FUNC(func_80020190) {
    const std::uint32_t dst = arg(ctx, 0);
    std::uint8_t b[15];
    for (int i = 0; i < 15; i++) b[i] = byte_arg(rdram, ctx, 1, i);
    const auto colour = [&](std::uint32_t at, int from) {
        for (std::uint32_t copy = 0; copy < 8; copy += 4) {
            for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, at + copy + i) = b[from + int(i)];
            mem_b(rdram, at + copy + 3) = 0;
        }
    };
    const auto direction = [&](std::uint32_t at, int from) {
        for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, at + i) = b[from + int(i)];
        mem_b(rdram, at + 3) = 0;
    };
    colour(dst, 0);
    colour(dst + 8, 3);
    direction(dst + 16, 6);
    colour(dst + 24, 9);
    direction(dst + 32, 12);
}

// Resets the whole settings record, with its four viewports, two fogs and 20 lights. The list
// heads are cleared without visiting the records, so cameras and objects that were linked keep
// their old link words.
KRAVEL_FUNC(view_settings_init) {
    const std::uint32_t vs = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    mem_h(rdram, vs + 0) = 1;
    mem_w(rdram, vs + 4) = 0;
    mem_w(rdram, vs + view::vs_special_features) = 90;
    mem_w(rdram, vs + view::vs_fill) = 0x00010001;
    mem_h(rdram, vs + view::vs_surface_cache) = 0;
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, vs + view::vs_colour_cache + i) = 0;
    mem_w(rdram, vs + view::vs_camera_list) = 0;
    mem_w(rdram, vs + view::vs_object_list) = 0;
    mem_b(rdram, vs + 580) = 0xFF;
    mem_b(rdram, vs + 581) = 0xFF;
    mem_w(rdram, vs + view::vs_final_callback) = 0;
    for (std::uint32_t k = 0; k < 4; k++) {
        const std::uint32_t e = vs + view::vs_viewports + view::viewport_size * k;
        mem_b(rdram, e + view::viewport_flags) = 0;
        mem_w(rdram, e + view::viewport_fill) = 0x00010001;
        for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, e + view::viewport_margins + 2 * i) = 0;
        for (std::uint32_t i = 0; i < 4; i++) mem_w(rdram, e + view::viewport_cameras + 4 * i) = 0;
        mem_b(rdram, e + 48) = 0xFF;
        mem_b(rdram, e + 49) = 0xFF;
        mem_w(rdram, e + view::viewport_callback) = 0;
    }
    for (std::uint32_t k = 0; k < 2; k++) {
        // view_set_fog takes the four colour bytes from these stack words, so they are set before
        // each call.
        for (std::uint32_t i = 0; i < 4; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, 255);
        call(rdram, ctx, view_set_fog, vs, k, 996, 1000);
    }
    for (std::uint32_t k = 0; k < 20; k++) {
        const std::uint32_t l = vs + view::vs_lights + view::light_size * k;
        for (std::uint32_t i = 0; i < 6; i++) mem_b(rdram, l + i) = 0xFF;
        mem_b(rdram, l + 6) = 0;
        mem_b(rdram, l + 7) = 0x7F;
        mem_b(rdram, l + 8) = 0;
    }
}

// The default camera stands at (0, 0, 100), looks at the origin and has y as up. All fields the
// matrices depend on are written before camera_update_matrices runs.
KRAVEL_FUNC(camera_init) {
    const std::uint32_t cam = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    mem_w(rdram, cam) = arg(ctx, 1);
    store_f(rdram, cam + view::camera_fovy, 60.0f);
    mem_w(rdram, cam + view::camera_aspect) = mem_w(rdram, camera_aspect);
    store_f(rdram, cam + view::camera_near, 5.0f);
    mem_w(rdram, cam + view::camera_far) = mem_w(rdram, camera_far);
    store_f(rdram, cam + view::camera_scale, 1.0f);
    const float vectors[9] = {0, 0, 100, 0, 0, 0, 0, 1, 0};
    for (std::uint32_t i = 0; i < 9; i++) store_f(rdram, cam + view::camera_eye + 4 * i, vectors[i]);
    call(rdram, ctx, camera_update_matrices, cam);
    // Clears 104 words; the bound 668 is inclusive.
    for (std::uint32_t at = 256; at <= 668; at += 4) mem_w(rdram, cam + at) = 0;
}

// Prepares a root object: draw_object_init sets neither the first word nor the root link, so both
// are written here.
KRAVEL_FUNC(func_800204E0) {
    const std::uint32_t obj = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_w(rdram, obj) = arg(ctx, 1);
    mem_w(rdram, obj + view::object_next_root) = 0;
    call(rdram, ctx, draw_object_init, obj);
}

// Position and rotation 0, scale 1 and an identity matrix agree with each other, so a new object
// can be used before any matrix builder has run.
KRAVEL_FUNC(draw_object_init) {
    const std::uint32_t obj = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_h(rdram, obj + view::object_flags) = 0;
    mem_h(rdram, obj + view::object_surface) = 0;
    mem_b(rdram, obj + view::object_matrix_type) = 0;
    mem_b(rdram, obj + view::object_fog) = 0xFF;
    mem_b(rdram, obj + view::object_light) = 0xFF;
    mem_w(rdram, obj + view::object_child) = 0;
    mem_w(rdram, obj + view::object_sibling) = 0;
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, obj + view::object_lists + 4 * i) = 0;
    mem_w(rdram, obj + view::object_fixed_matrix) = 0;
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, obj + view::object_colour + i) = 0xFF;
    for (std::uint32_t i = 0; i < 6; i++) store_f(rdram, obj + view::object_position + 4 * i, 0.0f);
    for (std::uint32_t i = 0; i < 3; i++) store_f(rdram, obj + view::object_scale + 4 * i, 1.0f);
    call_at(rdram, ctx, sdk::guMtxIdentF, obj + view::object_matrix);
}

KRAVEL_FUNC(view_set_viewport) {
    const std::uint32_t vs = arg(ctx, 0);
    // The index wraps instead of failing: 5 selects viewport 1.
    const std::uint32_t e = vs + view::vs_viewports + view::viewport_size * (arg(ctx, 1) & 3);
    mem_b(rdram, e + view::viewport_flags) |= 1;
    // Three scales, then three translations, cut to 16 bits. The fixed 511 in both z places maps
    // depth -1..1 to 0..1022.
    const std::uint16_t values[6] = {std::uint16_t(arg(ctx, 2)), std::uint16_t(arg(ctx, 3)), 511,
                                     std::uint16_t(stack_arg(rdram, ctx, 0x10)), std::uint16_t(stack_arg(rdram, ctx, 0x14)), 511};
    for (std::uint32_t i = 0; i < 6; i++) mem_h(rdram, e + view::viewport_scale + 2 * i) = values[i];
}

KRAVEL_FUNC(view_set_fog) {
    // Only the low bit of the index counts, so 2 selects fog 0.
    const std::uint32_t e = arg(ctx, 0) + view::vs_fog + view::fog_size * (arg(ctx, 1) & 1);
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, e + i) = std::uint8_t(stack_arg(rdram, ctx, 0x10 + 4 * i));
    mem_w(rdram, e + view::fog_start) = arg(ctx, 2);
    mem_w(rdram, e + view::fog_end) = arg(ctx, 3);
}

// Pushes the record at the front, so the newest comes first. The record must not be in the list
// already, as its link word is overwritten.
KRAVEL_FUNC(func_80020684) {
    const std::uint32_t head = list_head(arg(ctx, 0), arg(ctx, 2)), rec = arg(ctx, 1);
    mem_w(rdram, rec + link_offset(arg(ctx, 2))) = mem_w(rdram, head);
    mem_w(rdram, head) = rec;
}

// slot is the address of the word that points to the current record, either the head or a link, so
// removing the first record needs no special case. A record that is not in the list changes
// nothing.
KRAVEL_FUNC(func_800206B0) {
    const std::uint32_t rec = arg(ctx, 1), link = link_offset(arg(ctx, 2));
    std::uint32_t slot = list_head(arg(ctx, 0), arg(ctx, 2));
    while (mem_w(rdram, slot) != 0) {
        const std::uint32_t here = mem_w(rdram, slot);
        if (here == rec) {
            // slot stays put, so the record that moved up is tested next. The removed record keeps
            // its own link word.
            mem_w(rdram, slot) = mem_w(rdram, here + link);
        } else {
            slot = here + link;
        }
        loop_poll(rdram, ctx);
    }
}

// Builds the camera's combined matrix in stack scratch, leaving the record's own matrices alone,
// and converts it to fixed point at mtx. The display list refers to mtx by address, so that memory
// must stay intact until the list has been run.
KRAVEL_FUNC(func_8001F59C) {
    const std::uint32_t head = arg(ctx, 0), mtx = arg(ctx, 1), cam = arg(ctx, 2);
    Frame frame(ctx, 0x108);
    const std::uint32_t p = frame.at(0x28), v = frame.at(0x68), m = frame.at(0xA8), n = frame.at(0xE8);
    perspective(rdram, ctx, frame, cam, p, n);
    look_at(rdram, ctx, frame, cam, v);
    call_at(rdram, ctx, sdk::guMtxCatF, v, p, m);
    call_at(rdram, ctx, sdk::guMtxF2L, m, mtx);
    kravel::scene::DisplayList dl(rdram, head);
    // Sends the normaliser that guPerspectiveF wrote to n, which belongs to this projection; the
    // next command loads mtx as the projection matrix.
    dl.put(0xBC00000E, mem_h(rdram, n));
    dl.put(0x01030040, mtx);
    dl.store();
}

// Writes one byte in every four, from offset 0 to 56, and leaves the three bytes between
// untouched. The first four values come from registers, the other eleven from the stack.
KRAVEL_FUNC(func_80021A80) {
    for (int j = 0; j < 15; j++) mem_b(rdram, loose_bytes + 4 * std::uint32_t(j)) = byte_arg(rdram, ctx, 0, j);
}

// Object and camera matrices.

KRAVEL_FUNC(camera_update_matrices) {
    const std::uint32_t cam = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    perspective(rdram, ctx, frame, cam, cam + view::camera_projection, cam + view::camera_normaliser);
    look_at(rdram, ctx, frame, cam, cam + view::camera_view);
    // View comes first, then projection, so both must have been rebuilt above.
    call_at(rdram, ctx, sdk::guMtxCatF, cam + view::camera_view, cam + view::camera_projection, cam + view::camera_combined);
}

KRAVEL_FUNC(func_800207F4) { object_matrix(rdram, ctx, factor_yzx, 0); }
KRAVEL_FUNC(func_800209B0) { object_matrix(rdram, ctx, factor_zxy, 1); }
KRAVEL_FUNC(func_80020B68) { object_matrix(rdram, ctx, factor_zyx, 2); }

KRAVEL_FUNC(mtxf_compose_srt) {
    // Indexed by the order argument. The entries do not follow address order, so sorting them
    // would change which rotation an order selects.
    static constexpr kravel_func builders[6] = {func_80024840, func_800249D0, func_80024CE0,
                                                func_80024B60, func_80024E60, func_80024FE0};
    const std::uint32_t dst = arg(ctx, 0), t = arg(ctx, 1), r = arg(ctx, 2), s = arg(ctx, 3);
    // Fifth argument, read before the Frame opens because 0x10 counts from the caller's stack
    // pointer.
    const std::uint32_t order = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x120);
    const std::uint32_t mt = frame.local(0), mr = frame.local(0x40), ms = frame.local(0x80), temp = frame.local(0xC0);
    call_at(rdram, ctx, sdk::guMtxIdentF, mt);
    if (t != 0) {
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, mt + 48 + 4 * i) = mem_w(rdram, t + 4 * i);
        store_f(rdram, mt + 60, 1.0f);
    }
    // A null rotation or an order of 6 or more gives no rotation; null translation and scale
    // likewise fall back to identity.
    if (r != 0 && order < 6) {
        call(rdram, ctx, builders[order], mr, mem_w(rdram, r), mem_w(rdram, r + 4), mem_w(rdram, r + 8));
    } else {
        call_at(rdram, ctx, sdk::guMtxIdentF, mr);
    }
    if (s != 0) {
        call_at(rdram, ctx, sdk::guScaleF, ms, mem_w(rdram, s), mem_w(rdram, s + 4), mem_w(rdram, s + 8));
    } else {
        call_at(rdram, ctx, sdk::guMtxIdentF, ms);
    }
    // Scale, then rotation, then translation: with scale 2, no rotation and translation (10, 0,
    // 0), the point (1, 0, 0) goes to (12, 0, 0).
    call_at(rdram, ctx, sdk::guMtxCatF, ms, mr, temp);
    call_at(rdram, ctx, sdk::guMtxCatF, temp, mt, dst);
}
