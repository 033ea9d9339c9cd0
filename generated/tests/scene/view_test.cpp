// The 3D scene records: the view settings' initial values, viewport and fog setters, the two
// lists, the light record, camera and draw-object initialisers, the camera's projection commands,
// and the object and composed matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kravel_test/mips_reference.h"
#include "list_fixture.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"

namespace view_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::Words;
namespace view = kravel::scene::view;

// The scratch areas must not overlap. A float or fixed-point matrix takes 64 bytes, hence the 0x40
// between `m` and `m2` and between `fixed` and `fixed2`.
constexpr std::uint32_t vs = view::view_settings, cam = 0x80320000, obj = 0x80321000, m = 0x80322000,
                        m2 = 0x80322040, vec = 0x80322100, fixed = 0x80322200, fixed2 = 0x80322240;
// Matrices are compared as bit patterns, row by row, with the translation in words 12 to 14. The
// comparison is exact, so a negative zero would not match a 0 here.
const Words identity = {bits(1.0f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, bits(1.0f)};

// Fixture for the view records. The routines under test read constants from memory, so the
// constructor places the trigonometry, matrix, aspect and far-plane values before any of them
// runs.
class View : public scene_test::ListTest {
protected:
    View() {
        sdk_test::place_trig_constants(rdram);
        sdk_test::place_matrix_constants(rdram);
        rdram.set_f(0x80097188, 1.3333334f);   // aspect
        rdram.set_f(0x8009718C, 12000.0f);     // far plane
    }
    Words words_at(std::uint32_t at, std::uint32_t n = 16) const {
        Words w;
        for (std::uint32_t i = 0; i < n; i++) w.push_back(rdram.w(at + 4 * i));
        return w;
    }
    std::uint32_t viewport(std::uint32_t k) const { return vs + view::vs_viewports + view::viewport_size * k; }
    std::uint32_t fog(std::uint32_t k) const { return vs + view::vs_fog + view::fog_size * k; }
};

TEST_F(View, SettingsStartWithTheirInitialValues) {
    // The fill pattern makes untouched bytes visible: wherever 0xA5 survives below, the
    // initialiser must not have written.
    rdram.fill(vs, 588, 0xA5);
    caller.call(view_settings_init, Args().w(vs));
    EXPECT_EQ(rdram.h(vs), 1);
    EXPECT_EQ(rdram.w(vs + 4), 0u);
    EXPECT_EQ(rdram.w(vs + 8), 90u);
    EXPECT_EQ(rdram.w(vs + 12), 0x00010001u);
    EXPECT_EQ(rdram.w(vs + 16), 0u);    // surface cache and colour cache bytes 18, 19
    EXPECT_EQ(rdram.h(vs + 20), 0u);
    EXPECT_EQ(rdram.b(vs + 22), 0xA5) << "the light-set cache is left";
    // These last 16 bytes of the record are the two list heads, a halfword set to -1 with two
    // untouched bytes after it, and a zero word.
    EXPECT_EQ(words_at(vs + 572, 4), (Words{0, 0, 0xFFFFA5A5, 0}));
    for (std::uint32_t k = 0; k < 4; k++) {
        const std::uint32_t e = viewport(k);
        EXPECT_EQ(rdram.b(e), 0) << k;
        EXPECT_EQ(rdram.w(e + 4), 0x00010001u);
        EXPECT_EQ(rdram.w(e + 8), 0xA5A5A5A5u) << "scale and translation wait for the setter";
        EXPECT_EQ(words_at(e + 24, 8), (Words{0, 0, 0, 0, 0, 0, 0xFFFFA5A5, 0}));
    }
    for (std::uint32_t k = 0; k < 2; k++) EXPECT_EQ(words_at(fog(k), 3), (Words{0xFFFFFFFF, 996, 1000}));
    for (std::uint32_t k = 0; k < 20; k++) {
        // Light entries are 15 bytes apart with no padding, so most of them start off a word
        // boundary and are compared as bytes. The first 9 bytes are written and the other 6 keep
        // the fill.
        const std::uint32_t l = vs + view::vs_lights + 15 * k;
        EXPECT_EQ(rdram.bytes(l, 15), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x7F, 0, 0xA5,
                                                                  0xA5, 0xA5, 0xA5, 0xA5, 0xA5}))
            << k;
    }
}

TEST_F(View, ViewportAndFogIndexesWrap) {
    caller.call(view_settings_init, Args().w(vs));
    struct Case {
        std::uint32_t index, entry;
    };
    // Viewport indexes wrap at 4 and fog indexes at 2: viewport 5 lands in entry 1, and fog 3 in
    // entry 1.
    for (Case c : {Case{5, 1}, Case{4, 0}, Case{2, 2}}) {
        // Bit 7 is set beforehand to show that the setter only adds bit 0 to the flags byte: 0x80
        // becomes 0x81.
        rdram.b(viewport(c.entry)) = 0x80;
        caller.call(view_set_viewport, Args().w(vs).w(c.index).w(640).w(std::uint32_t(-480)).w(641).w(482));
        EXPECT_EQ(rdram.b(viewport(c.entry)), 0x81) << c.index;
        // The six halfwords are a scale of 640, -480 and 511, then a translation of 641, 482 and
        // 511. The negative height is kept as 0xFE20.
        EXPECT_EQ(words_at(viewport(c.entry) + 8, 3), (Words{0x0280FE20, 0x01FF0281, 0x01E201FF})) << c.index;
    }
    EXPECT_EQ(rdram.b(viewport(3)), 0) << "no other entry";
    for (Case c : {Case{2, 0}, Case{3, 1}}) {
        caller.call(view_set_fog, Args().w(vs).w(c.index).w(900 + c.index).w(1000).w(1).w(2).w(3).w(4));
        EXPECT_EQ(words_at(fog(c.entry), 3), (Words{0x01020304, 900 + c.index, 1000})) << c.index;
        // The entry not addressed must keep its value. After index 2 entry 1 still has its initial
        // 996, and after index 3 entry 0 still has the 902 from the first pass.
        EXPECT_EQ(words_at(fog(1 - c.entry), 3)[1], c.index == 2 ? 996u : 902u);
    }
}

TEST_F(View, ListsPushAtTheHeadAndUnlink) {
    caller.call(view_settings_init, Args().w(vs));
    constexpr std::uint32_t a = 0x80330000, b = 0x80331000, c = 0x80332000, outsider = 0x80333000;
    for (std::uint32_t sel : {0u, 1u}) {
        SCOPED_TRACE(sel);
        // Each list has its own head word and its own link offset within a record, so the same
        // three records can be on both lists at once.
        const std::uint32_t headword = vs + (sel == 0 ? 572 : 576), link = sel == 0 ? 668 : 168;
        for (std::uint32_t r : {a, b, c}) caller.call(func_80020684, Args().w(vs).w(r).w(sel == 0 ? 0 : 7));
        const auto chain = [&] {
            Words w;
            // The limit of 8 ends the walk if a wrong link makes the chain circular.
            for (std::uint32_t r = rdram.w(headword); r != 0 && w.size() < 8; r = rdram.w(r + link)) w.push_back(r);
            return w;
        };
        EXPECT_EQ(chain(), (Words{c, b, a}));
        // The outsider points into the list but nothing points to it. Unlinking it must not change
        // the chain, so its own link is no proof of membership.
        rdram.w(outsider + link) = b;
        caller.call(func_800206B0, Args().w(vs).w(outsider).w(sel));
        EXPECT_EQ(chain(), (Words{c, b, a}));
        caller.call(func_800206B0, Args().w(vs).w(c).w(sel));
        EXPECT_EQ(chain(), (Words{b, a}));
        // By now the head has been removed, which moved the head word to `b`. This removes the
        // tail, so the link in `b` has to become 0.
        caller.call(func_800206B0, Args().w(vs).w(a).w(sel));
        EXPECT_EQ(chain(), (Words{b}));
    }
    EXPECT_EQ(rdram.w(vs + 572), b) << "each list keeps its own head";
}

TEST_F(View, LightRecordAndLooseBytes) {
    constexpr std::uint32_t rec = 0x80334000;
    rdram.fill(rec, 44, 0xEE);
    Args args;
    args.w(rec);
    // Only the low byte of each argument may be stored; the 0xABCD above it must not leak into the
    // record.
    for (std::uint32_t i = 0; i < 15; i++) args.w(0xABCD0000 | (0x10 + i));
    caller.call(func_80020190, args);
    // Each colour is stored twice with a zero fourth byte, while the triples 16 17 18 and 1C 1D 1E
    // appear once. The words still holding 0xEE are gaps that the routine leaves alone.
    EXPECT_EQ(words_at(rec, 11), (Words{0x10111200, 0x10111200, 0x13141500, 0x13141500, 0x16171800, 0xEEEEEEEE, 0x191A1B00,
                                        0x191A1B00, 0x1C1D1E00, 0xEEEEEEEE, 0xEEEEEEEE}));
    rdram.fill(0x8008CD10, 64, 0x77);
    Args loose;
    for (std::uint32_t i = 0; i < 15; i++) loose.w(0xFF00 | (0x40 + i));
    caller.call(func_80021A80, loose);
    // Each argument replaces only the top byte of its own word: for j = 2 the word becomes
    // 0x42777777.
    for (std::uint32_t j = 0; j < 15; j++) EXPECT_EQ(rdram.w(0x8008CD10 + 4 * j), 0x40777777u + (j << 24)) << j;
    EXPECT_EQ(rdram.w(0x8008CD10 + 60), 0x77777777u);
}

TEST_F(View, DrawObjectInitKeepsModelAndRootLink) {
    rdram.fill(obj, 184, 0xA5);
    caller.call(draw_object_init, Args().w(obj));
    EXPECT_EQ(rdram.w(obj), 0xA5A5A5A5u);
    EXPECT_EQ(rdram.w(obj + 168), 0xA5A5A5A5u);
    EXPECT_EQ(words_at(obj + 4, 2), (Words{0, 0x00FFFFA5}));
    EXPECT_EQ(rdram.w(obj + 12), 0xA5A5A5A5u) << "the texture descriptor is left";
    // After the leading -1 come position and rotation, three zeros each, and then a scale of 1 on
    // each axis.
    EXPECT_EQ(words_at(obj + 52, 10), (Words{0xFFFFFFFF, 0, 0, 0, 0, 0, 0, bits(1.0f), bits(1.0f), bits(1.0f)}));
    EXPECT_EQ(words_at(obj + 92), identity);
    EXPECT_EQ(words_at(obj + 156, 3), (Words{0, 0, 0}));
    EXPECT_EQ(words_at(obj + 172, 3), (Words{0, 0, 0}));
    caller.call(func_800204E0, Args().w(obj).w(0x80400000));
    // This routine stores the model and clears the link at 168, the two words the initialiser left
    // alone.
    EXPECT_EQ(rdram.w(obj), 0x80400000u);
    EXPECT_EQ(rdram.w(obj + 168), 0u);
}

TEST_F(View, CameraInitLooksAtTheOriginAndSendsItsProjection) {
    rdram.fill(cam, 672, 0xA5);
    caller.call(camera_init, Args().w(cam).w(7));
    // The words after the id are field of view, aspect, near, far and scale, then eye (0, 0, 100),
    // target (0, 0, 0) and up (0, 1, 0).
    EXPECT_EQ(words_at(cam, 15), (Words{7, bits(60.0f), bits(1.3333334f), bits(5.0f), bits(12000.0f), bits(1.0f), 0, 0,
                                        bits(100.0f), 0, 0, 0, 0, bits(1.0f), 0}));
    for (std::uint32_t at = 256; at < 672; at += 4) ASSERT_EQ(rdram.w(cam + at), 0u) << at;
    // The matrices are the SDK's, with the camera's parameters in their places.
    rdram.h(m2 + 0x100) = 0;
    caller.call(guPerspectiveF, Args().w(m).w(m2 + 0x100).f(60).f(1.3333334f).f(5).f(12000).f(1));
    EXPECT_EQ(words_at(cam + 128), words_at(m));
    EXPECT_EQ(rdram.h(cam + 60), rdram.h(m2 + 0x100));
    caller.call(guLookAtF, Args().w(m).f(0).f(0).f(100).f(0).f(0).f(0).f(0).f(1).f(0));
    EXPECT_EQ(words_at(cam + 192), words_at(m));
    // The view matrix comes first in the product because vectors are rows here. Swapping the
    // operands would apply the projection before the view.
    caller.call(guMtxCatF, Args().w(cam + 192).w(cam + 128).w(m));
    EXPECT_EQ(words_at(cam + 64), words_at(m));

    // The projection commands: normaliser, then the matrix loaded as the projection.
    caller.call(func_8001F59C, Args().w(head).w(fixed).w(cam));
    EXPECT_EQ(words(), (scene_test::ListWords{{0xBC00000E, rdram.h(cam + 60)}, {0x01030040, fixed}}));
    caller.call(guMtxF2L, Args().w(cam + 64).w(fixed2));
    EXPECT_EQ(words_at(fixed), words_at(fixed2));
}

TEST_F(View, ComposedMatrices) {
    constexpr std::uint32_t t = vec, r = vec + 16, s = vec + 32, none = 0;
    rdram.put_floats(t, {1, 2, 3});
    rdram.put_floats(r, {0, 0, 0});
    rdram.put_floats(s, {2, 3, 4});
    // A zero address for the translation, rotation or scale leaves that part out. The matrix is
    // filled with a pattern first, so each word compared must have been written by this call.
    const auto compose = [&](std::uint32_t tt, std::uint32_t rr, std::uint32_t ss, std::uint32_t order) {
        rdram.fill(m, 64, 0xA5);
        caller.call(mtxf_compose_srt, Args().w(m).w(tt).w(rr).w(ss).w(order));
        return words_at(m);
    };
    EXPECT_EQ(compose(none, none, none, 0), identity);
    Words moved = identity;
    moved[12] = bits(1.0f), moved[13] = bits(2.0f), moved[14] = bits(3.0f);
    EXPECT_EQ(compose(t, none, none, 0), moved);
    EXPECT_EQ(compose(t, r, s, 0), (Words{bits(2.0f), 0, 0, 0, 0, bits(3.0f), 0, 0, 0, 0, bits(4.0f), 0, bits(1.0f),
                                          bits(2.0f), bits(3.0f), bits(1.0f)}));
    // Order 2 turns about y, z, x like the object matrix with the same factor.
    for (std::uint32_t a : {0x8008CE00u, 0x8008C9A0u}) rdram.set_f(a, 0.017453292f);
    rdram.put_floats(r, {25, -40, 70});
    rdram.put_floats(s, {1, 1, 1});
    // The object matrix is an independent route to the same result, so the two are compared within
    // a tolerance rather than bit for bit.
    const Words srt = compose(t, r, s, 2);
    caller.call(draw_object_init, Args().w(obj));
    rdram.put_floats(obj + 56, {1, 2, 3, 25, -40, 70});
    caller.call(func_800207F4, Args().w(obj));
    for (std::uint32_t i = 0; i < 16; i++) {
        EXPECT_NEAR(kravel_test::float_from(srt[i]), rdram.f(obj + 92 + 4 * i), 1e-6) << i;
    }
    // An order outside 0..5 turns nothing.
    EXPECT_EQ(compose(none, r, none, 6), identity);
}

TEST_F(View, ObjectMatricesTurnInTheirOrder) {
    // Rotation 0 and scale 1: the identity with the position in row 3.
    struct Case {
        // Address of the degrees-to-radians factor, which is a separate word for each of the three
        // routines.
        kravel_func f;
        std::uint32_t factor;
    };
    for (Case c : {Case{func_800207F4, 0x8008C9A0}, Case{func_800209B0, 0x8008C9A4}, Case{func_80020B68, 0x8008C9A8}}) {
        caller.call(draw_object_init, Args().w(obj));
        rdram.put_floats(obj + 56, {4, -5, 6});
        rdram.fill(obj + 92, 64, 0xA5);
        caller.call(c.f, Args().w(obj));
        Words want = identity;
        want[12] = bits(4.0f), want[13] = bits(-5.0f), want[14] = bits(6.0f);
        EXPECT_EQ(words_at(obj + 92), want);
        // A quarter turn about y and about x, scaled (2, 3, 4): rows are the scaled turned axes.
        rdram.set_f(c.factor, 0.017453292f);
        rdram.put_floats(obj + 68, {90, 90, 0, 2, 3, 4});
        caller.call(c.f, Args().w(obj));
        // Compares the upper 3 by 3 part only, skipping the fourth word of each row: i = 5 is row
        // 1, column 2, at byte 24 of the matrix.
        const auto near = [&](std::vector<float> want9) {
            for (std::uint32_t i = 0; i < 9; i++) EXPECT_NEAR(rdram.f(obj + 92 + 16 * (i / 3) + 4 * (i % 3)), want9[i], 1e-6) << i;
        };
        // Y Z X: y first then x; Z X Y: x then y; Z Y X: y then x.
        if (c.f == func_800209B0) {
            // With x turned first, the x axis stays put and the y turn then takes it to -z; scaled
            // by 2 this is the first row, (0, 0, -2).
            near({0, 0, -2, 3, 0, 0, 0, -4, 0});
        } else {
            // With y turned first, the x axis goes to -z and the x turn takes that to y, giving
            // (0, 2, 0). The z angle is 0, so the other two routines share this result.
            near({0, 2, 0, 0, 0, 3, 4, 0, 0});
        }
    }
}

} // namespace
} // namespace view_test
