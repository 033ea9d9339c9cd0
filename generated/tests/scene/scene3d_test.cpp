// Game mode 5's scene renderer over view settings, cameras and draw objects built with the game's
// own initialisers: the frame's fixed commands, viewport scissors and clears, the state caches, the
// object trees, fog, and the callbacks through recording fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kravel_test/mips_reference.h"
#include "list_fixture.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"

namespace scene3d_test {
namespace {

using kravel_test::Args;
using scene_test::ListWords;
namespace view = kravel::scene::view;
namespace addr = kravel::scene::addr;

constexpr std::uint32_t vs = view::view_settings, c = addr::frame_context_0, list = 0x80310000;
constexpr std::uint32_t cam_a = 0x80320000, cam_b = 0x80320400, objects = 0x80321000;
// These addresses hold no game code; they are only keys under which the recording fakes are
// registered.
constexpr std::uint32_t pre_a = 0x80500000, post_a = 0x80500010, viewport_cb = 0x80500020, final_cb = 0x80500030;

class Scene3D : public game_test::Game {
protected:
    Scene3D() {
        sdk_test::place_trig_constants(rdram);
        sdk_test::place_matrix_constants(rdram);
        rdram.set_f(0x80097188, 1.3333334f);
        rdram.set_f(0x8009718C, 12000.0f);
        rdram.set_d(0x800971E0, 57.29577951308232);
        rdram.set_d(0x800971E8, 57.29577951308232);
        rdram.set_f(0x8008CE10, 0.017453292f);
        rdram.put_floats(0x80097130, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // This is the frame's colour buffer; the clear test expects it again as the physical
        // address 0x00225800.
        rdram.w(c + 101336) = 0x80225800;
        for (std::uint32_t a : {pre_a, post_a, viewport_cb, final_cb}) table.record(a);
        caller.call(view_settings_init, Args().w(vs));
    }
    // Draw objects are 184 bytes each, laid end to end.
    std::uint32_t object(int i) const { return objects + 184 * std::uint32_t(i); }
    std::uint32_t new_object(int i) {
        caller.call(draw_object_init, Args().w(object(i)));
        // Each object gets its own display list address, so the list words tell which objects were
        // drawn and in what order.
        rdram.w(object(i) + 172) = 0x80600000 + 0x100 * std::uint32_t(i);
        return object(i);
    }
    ListWords frame() {
        // The cursors are set back before each frame, so a second frame in one test reuses the
        // same list and pools. The light, scene matrix and matrix pools lie inside the frame
        // context.
        rdram.w(addr::dl_head) = list;
        rdram.w(addr::light_pool) = c + 152;
        rdram.w(addr::scene_matrix_pool) = c + 952;
        rdram.w(addr::matrix_pool) = c + 1976;
        caller.call(func_80022408, Args().w(c));
        ListWords out;
        for (std::uint32_t at = list; at < rdram.w(addr::dl_head); at += 8) out.emplace_back(rdram.w(at), rdram.w(at + 4));
        return out;
    }
    static std::size_t count(const ListWords& w, std::uint32_t w0, std::uint32_t w1) {
        return std::size_t(std::count(w.begin(), w.end(), std::make_pair(w0, w1)));
    }
    // Keeps list order, so it can check sequence where count() checks only how often a pair
    // occurs.
    static std::vector<std::uint32_t> operands(const ListWords& w, std::uint32_t w0) {
        std::vector<std::uint32_t> out;
        for (const auto& [a, b] : w) {
            if (a == w0) out.push_back(b);
        }
        return out;
    }
};

// The scissor here runs from (0, 8) to (320, 232) in quarter pixels: 0x020 is 8 * 4, 0x500 is 320
// * 4 and 0x3A0 is 232 * 4. The four words before it set a clip ratio of 1, with 0xFFFF as -1.
const ListWords fixed_commands = {{0xE7000000, 0},          {0xBA001402, 0},          {0xBC000404, 1},
                                  {0xBC000C04, 1},          {0xBC001404, 0xFFFF},     {0xBC001C04, 0xFFFF},
                                  {0xED000020, 0x005003A0}, {0xF9000000, 0xFFFFFFFE}};

TEST_F(Scene3D, NoViewportDrawsOnlyTheClearAndTheFixedCommands) {
    const ListWords w = frame();
    // Eleven commands come before the fixed ones, so anything a viewport adds starts at word 19.
    ASSERT_EQ(w.size(), 11u + 8u);
    EXPECT_EQ(scene_test::slice(w, 11, 8), fixed_commands);
    EXPECT_EQ(rdram.b(vs + 22), 0xFF);
    EXPECT_EQ(rdram.w(0x8019E03C), c);
}

TEST_F(Scene3D, FullScreenViewportScissorAndClear) {
    // After the slot come half width, half height and centre in quarter pixels: 640 / 4 = 160
    // either side of 160 covers x 0 to 320.
    caller.call(view_set_viewport, Args().w(vs).w(0).w(640).w(480).w(640).w(480));
    ListWords w = frame();
    ASSERT_EQ(w.size(), 19u + 2u);
    EXPECT_EQ(w[19], std::make_pair(0x03800010u, c + 88));
    EXPECT_EQ(w[20], std::make_pair(0xED000000u, 0x004FC3BCu)) << "(0, 0)-(319, 239)";
    // Signed halfwords: 640, 480 and 511 for the scale, then the same for the centre.
    EXPECT_EQ(rdram.bytes(c + 88, 16), (std::vector<std::uint8_t>{2, 0x80, 1, 0xE0, 1, 0xFF, 0, 0, 2, 0x80, 1, 0xE0, 1, 0xFF, 0, 0}));
    // Viewport records start at vs + 24 and are 56 bytes long, with the fill colour at +4. It
    // holds one 16-bit colour twice, since fill mode writes pixels in pairs. Before it is set, the
    // frame ends with the scissor.
    rdram.w(vs + 24 + 4) = 0x12341234;
    w = frame();
    ASSERT_EQ(w.size(), 21u + 7u);
    EXPECT_EQ(scene_test::slice(w, 21, 7), (ListWords{{0xE7000000, 0},
                                                     {0xBA001402, 0x00300000},
                                                     {0xB900031D, 0},
                                                     {0xE7000000, 0},
                                                     {0xFF10013F, 0x00225800},
                                                     {0xF7000000, 0x12341234},
                                                     {0xF64F83B8, 0}}));
}

TEST_F(Scene3D, CamerasAndObjectTrees) {
    // Left half: camera A; right half, its own fill: camera B in its second slot.
    caller.call(view_set_viewport, Args().w(vs).w(0).w(320).w(480).w(320).w(480));
    // The centre 960 / 4 = 240 with a half width of 80 covers x 160 to 320.
    caller.call(view_set_viewport, Args().w(vs).w(1).w(320).w(480).w(960).w(480));
    rdram.w(vs + 24 + 56 + 4) = 0x12341234;
    // A viewport has two camera slots, at +32 and +36; camera B uses the second with the first
    // left unset.
    rdram.w(vs + 24 + 32) = cam_a;
    rdram.w(vs + 24 + 56 + 36) = cam_b;
    rdram.w(vs + 24 + 52) = viewport_cb;
    rdram.w(vs + 584) = final_cb;
    for (std::uint32_t cam : {cam_a, cam_b}) {
        caller.call(camera_init, Args().w(cam).w(1));
        // The last argument tells the kinds apart: 0 with a camera, 1 with a draw object.
        caller.call(func_80020684, Args().w(vs).w(cam).w(0));
    }
    rdram.w(cam_a + 260) = pre_a;
    rdram.w(cam_a + 264) = post_a;
    // Camera A: o1, hidden h (child hc), o2 (child: facing f, child fc) as siblings.
    const std::uint32_t o1 = new_object(0), h = new_object(1), hc = new_object(2), o2 = new_object(3), f = new_object(4),
                        fc = new_object(5), g = new_object(6);
    // These three share one surface, colour and state, so the caches have something to save: the
    // colour 0x11223344 is sent once for the whole frame.
    for (std::uint32_t o : {o1, o2, g}) {
        rdram.h(o + 4) = 0x0011;
        rdram.h(o + 6) = 0x0080;
        rdram.w(o + 52) = 0x11223344;
        rdram.b(o + 10) = 3;
    }
    rdram.w(o1 + 164) = h;
    // Flag 0x0100 hides an object and its children, but the walk still follows its sibling link at
    // +164; o2 hangs on that link.
    rdram.h(h + 4) = 0x0100;
    rdram.w(h + 160) = hc;
    rdram.w(h + 164) = o2;
    rdram.w(o2 + 160) = f;
    // Flag 0x0002 gives an object a model matrix of its own; o1, o2 and g lack it and load none.
    rdram.h(f + 4) = 0x0002;
    rdram.b(f + 8) = 1;
    rdram.w(f + 160) = fc;
    rdram.h(fc + 4) = 0x0002;
    rdram.put_floats(fc + 92 + 48, {5, 6, 7});
    rdram.w(cam_a + 268) = o1;
    // Camera B: g, fogged.
    rdram.b(g + 9) = 0;
    // A camera has a table of root objects at +268. Putting g in entry 99 with the earlier ones
    // unset checks that a gap does not end the scan.
    rdram.w(cam_b + 268 + 4 * 99) = g;
    for (std::uint32_t o : {o1, g}) caller.call(func_80020684, Args().w(vs).w(o).w(1));

    const ListWords w = frame();
    EXPECT_EQ(rdram.w(addr::scene_matrix_pool), c + 952 + 128) << "one matrix per camera";
    // The walk goes depth first: o1, o2, its child f, then fc, and camera B's g last. The lists of
    // h and hc, 0x80600100 and 0x80600200, must not appear.
    EXPECT_EQ(operands(w, 0x06000000), (std::vector<std::uint32_t>{0x80600000, 0x80600300, 0x80600400, 0x80600500, 0x80600600}))
        << "the hidden subtree is skipped, its later sibling drawn";
    EXPECT_EQ(count(w, 0xFB000000, 0x11223344), 1u);
    EXPECT_EQ(count(w, 0xBC000002, 0x80000060), 1u);
    EXPECT_EQ(count(w, 0x03860010, c + 152 + 120 + 8), 1u);
    EXPECT_EQ(count(w, 0xB7000000, 0x00002001), 2u) << "the objects' surface once per camera";
    EXPECT_EQ(count(w, 0xB7000000, 0x00002000), 2u) << "surface state 0 for each camera";
    // The fog word follows from a range of 996 to 1000: the multiplier is 128000 / 4 = 0x7D00 and
    // the offset (500 - 996) * 256 / 4 = -31744, which is 0x8400.
    EXPECT_EQ(count(w, 0xBC000008, 0x7D008400), 1u);
    EXPECT_EQ(count(w, 0xF8000000, 0xFFFFFFFF), 1u);
    EXPECT_EQ(count(w, 0xF7000000, 0x12341234), 1u) << "only the right half is cleared";
    EXPECT_EQ(operands(w, 0x01030040), (std::vector<std::uint32_t>{rdram.w(cam_a + 256), rdram.w(cam_b + 256)}));
    // fc's world matrix starts from the identity: its own matrix in fixed point.
    caller.call(guMtxF2L, Args().w(fc + 92).w(0x80330000));
    EXPECT_EQ(rdram.bytes(rdram.w(fc + 156), 64), rdram.bytes(0x80330000, 64));
    // The facing object loads a matrix, the first of the two models below, but its own pointer at
    // +156 stays zero; only fc's is filled in.
    EXPECT_EQ(rdram.w(f + 156), 0u);
    const std::vector<std::uint32_t> models = operands(w, 0x01020040);
    ASSERT_EQ(models.size(), 2u) << "the facing object and its child";
    EXPECT_EQ(models[1], rdram.w(fc + 156));
    // The callbacks in order with their arguments.
    EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{pre_a, post_a, viewport_cb, final_cb}));
    const auto calls = table.calls();
    ASSERT_EQ(calls.size(), 4u);
    // The callbacks receive the address of the list cursor, not its value, so they can append
    // commands and move it on.
    EXPECT_EQ(calls[0].a[0], addr::dl_head);
    EXPECT_EQ(calls[1].a[1], cam_a);
    EXPECT_EQ(calls[2].a[1], vs + 24);
    EXPECT_EQ(calls[3].a[1], vs);

    // An empty fog range sends the colour alone, and the program goes on.
    caller.call(view_set_fog, Args().w(vs).w(0).w(1000).w(1000).w(1).w(2).w(3).w(4));
    const ListWords again = frame();
    EXPECT_EQ(operands(again, 0xBC000008).size(), 0u);
    EXPECT_EQ(count(again, 0xF8000000, 0x01020304), 1u);
}

} // namespace
} // namespace scene3d_test
