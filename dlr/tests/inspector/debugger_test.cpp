// The debugger record, its tints and labels, the free camera, the combiner equations, the
// draw-call pickers and the debugger window, on synthetic workloads and a headless ImGui context.
#include "dlr/tools/debugger.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>

#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/transform_math.h"
#include "dlr/render/vi.h"
#include "dlr/render/workload.h"
#include "dlr/services/replacement_source.h"
#include "dlr/shaders/raster_shader_text.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/tools/presets.h"
#include "support/tools/headless_imgui.h"
#include "support/textures/texture_cache_double.h"

namespace {

using DLR::CallIndices;
using DLR::ProjectionType;

// ---------------------------------------------------------------------------------------
// Record, tints and labels

TEST(DebuggerRecord, StartsWithNothingRequestedAndTheCameraOff) {
    // A fresh record has to mean "nothing chosen": 0xFFFFFFFF stands for no load operation and no
    // tile, -1 for no framebuffer and no draw call. The two camera matrices are not each other's
    // inverse yet. The view is the identity, while the inverse is only a default-constructed
    // matrix, so code that switches the camera on by hand must fill in the inverse itself.
    const DLR::Debugger d;
    EXPECT_FALSE(d.jumpRequested);
    EXPECT_EQ(d.jumpLoadOpIndex, 0xFFFFFFFFu);
    EXPECT_EQ(d.jumpTileIndex, 0xFFFFFFFFu);
    EXPECT_FALSE(d.paused);
    EXPECT_EQ(d.viewFramebuffer, -1);
    EXPECT_EQ(d.viewDrawCall, -1);
    EXPECT_EQ(d.interpolationWeight, 1.0f);
    EXPECT_FALSE(d.viewTransformGroups);
    EXPECT_FALSE(d.viewNativeSamplers);
    EXPECT_FALSE(d.camera.enabled);
    EXPECT_EQ(d.camera.nearPlane, 1.0f);
    EXPECT_EQ(d.camera.farPlane, 1000.0f);
    EXPECT_EQ(d.camera.fovRadians, 0.75f);
    EXPECT_TRUE(d.camera.viewMatrix.sameBits(DLR::Matrix4x4::identity()));
    EXPECT_TRUE(d.camera.invViewMatrix.sameBits(DLR::Matrix4x4()));
}

TEST(DebuggerRecord, TintsPackToTheirColours) {
    // Tints hold red in the top byte, then green, blue and alpha: 0xFF00FF7F is full red, no
    // green, full blue and an alpha of 0x7F. The grey for "no samplers" equals the grey for "no
    // transform group", so a colour alone does not tell which of the two views painted a call.
    EXPECT_EQ(DLR::callHoverColor, 0xFF00FF7Fu);
    EXPECT_EQ(DLR::NoSamplersColor, 0x4040407Fu);
    EXPECT_EQ(DLR::NoNativeSamplersColor, 0xBF40407Fu);
    EXPECT_EQ(DLR::SomeNativeSamplersColor, 0x4040BF7Fu);
    EXPECT_EQ(DLR::AllNativeSamplersColor, 0x40BF407Fu);
    EXPECT_EQ(DLR::NoTransformGroupColor, 0x4040407Fu);
}

TEST(DebuggerRecord, RandomGroupColoursFollowTheLinearCongruentialSequence) {
    // nextRandom advances the seed in place, so the seed is the whole state of the sequence.
    // Starting from 0 leaves just the increment, 1013904223. Starting from 1 adds the multiplier
    // once: 1015568748 - 1013904223 = 1664525. The two checks together pin both constants.
    uint32_t seed = 0;
    DLR::nextRandom(seed);
    EXPECT_EQ(seed, 1013904223u);
    seed = 1;
    DLR::nextRandom(seed);
    EXPECT_EQ(seed, 1015568748u);

    // Worked by hand from the sequence: seed 1 gives r1 = 0x885A6C / 2^24 and r2 = 0x8885D8 / 2^24;
    // each channel rounds to its byte (a fraction above one half up).
    struct Case {
        uint32_t seed;
        // Chooses which channel carries the strong value: red for a call that belongs to a group,
        // blue for one that does not. The same seed therefore gives mirrored colours, as the first
        // two cases show with 0xA622007F and 0x0022A67F.
        bool grouped;
        uint32_t colour;
    };
    // For seed 1 both random fractions are about 0.533. The strong channel is 0.25 + 0.75 * 0.5326
    // = 0.6495, times 255 is 165.6, which rounds to 0xA6. The weak channel is 0.25 * 0.5333 =
    // 0.1333, times 255 is 34, or 0x22. The same colours return in the window tests below, so a
    // change to the formula shows up there too.
    for (const Case &c : {Case{1, true, 0xA622007Fu}, Case{1, false, 0x0022A67Fu},
                          Case{0x12345678, true, 0x6411007Fu}, Case{5, true, 0x8F3B007Fu}}) {
        EXPECT_EQ(DLR::transformGroupColor(c.seed, c.grouped), c.colour) << c.seed << " " << c.grouped;
    }
    // Ranges that must hold for other ids as well, from 0 up to 0xFFFFFFFE, the last value before
    // the id that marks an ungrouped transform. One quarter of 255 is 63.75 and rounds to 0x40,
    // which is why 0x40 is both the floor of the strong channel and the ceiling of the weak one.
    for (uint32_t id : {0u, 1u, 7u, 0x12345678u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(id);
        const uint32_t g = DLR::transformGroupColor(id, true);
        EXPECT_GE(g >> 24, 0x40u);  // red 0.25 to 1
        EXPECT_LE((g >> 16) & 0xFF, 0x40u);  // green up to 0.25
        EXPECT_EQ((g >> 8) & 0xFF, 0u);
        EXPECT_EQ(g & 0xFF, 0x7Fu);
        const uint32_t u = DLR::transformGroupColor(id, false);
        EXPECT_EQ(u >> 24, 0u);
        EXPECT_LE((u >> 16) & 0xFF, 0x40u);
        EXPECT_GE((u >> 8) & 0xFF, 0x40u);  // blue 0.25 to 1
        EXPECT_EQ(u & 0xFF, 0x7Fu);
    }
}

// A workload built projection by projection; a pair is opened after the last one once that has
// a draw call (an empty pair is reused).
struct Frame {
    DLR::Workload w;

    // Pairs are opened until the requested index exists, each with a colour and a depth address
    // 0x40000 beyond those of the pair before. Since an empty pair is reused instead of being
    // followed by a new one, give a pair at least one draw call before asking for the next index,
    // or the loop makes no progress. The last argument is the projection's index into the view and
    // projection transforms.
    DLR::Projection &addProjection(uint32_t pair, ProjectionType type, uint32_t calls, uint32_t transforms = 0) {
        while (w.fbPairCount <= pair) {
            w.addFramebufferPair(0x100000 + 0x40000 * w.fbPairCount, 0, 2, 320, 0x300000 + 0x40000 * w.fbPairCount);
        }
        DLR::FramebufferPair &p = w.fbPairs[pair];
        p.addProjection(transforms, type);
        for (uint32_t c = 0; c < calls; c++) {
            p.addDrawCall(DLR::DrawCall());
            // The workload's total is kept in step by hand, because the calls are added to the
            // pair and not through the workload. The picker divides by this total to give
            // rectangles a depth, and the window clamps the viewed draw call to it.
            w.drawCallCounter++;
        }
        return p.projections[p.projectionCount - 1];
    }
    // Looks a call up afresh by its indices. The tests use it once further projections have been
    // added, instead of holding on to a projection reference returned earlier.
    DLR::DrawCall &call(uint32_t p, uint32_t j, uint32_t c) { return w.fbPairs[p].projections[j].drawCalls[c]; }
    // A triangle of screen positions (x, y, depth) for call (p, j, c) of a perspective projection.
    void addTriangle(DLR::DrawCall &call, std::initializer_list<DLR::float4> corners) {
        // The first triangle fixes where the call's run of face indices begins. All calls share
        // one index array and a call stores only a start and a count, so add all triangles of one
        // call before starting on another; interleaving them would put foreign corners inside the
        // run.
        if (call.triangleCount == 0) {
            call.indexStart = uint32_t(w.drawData.faceIndices.size());
        }
        for (const DLR::float4 &corner : corners) {
            // The index is taken before the position is pushed, so it names the element about to
            // be added. Corners are never shared: two triangles produce six positions and six
            // indices, even where the coordinates are equal.
            w.drawData.faceIndices.push_back(uint32_t(w.drawData.screenPositions.size()));
            w.drawData.screenPositions.push_back(corner);
        }
        call.triangleCount++;
    }
};

// The number in a projection's label is its index within the pair, counted over all types
// together, so the only orthographic projection here is #1 and not #0. A type value without a
// name, such as 9, still gets a label and keeps its number.
TEST(DebuggerRecord, LabelsNamePairsAndProjectionTypes) {
    Frame f;
    f.addProjection(0, ProjectionType::Perspective, 0);
    f.addProjection(0, ProjectionType::Orthographic, 0);
    f.addProjection(0, ProjectionType::Rectangle, 0);
    f.addProjection(0, ProjectionType::Triangle, 0);
    f.addProjection(0, ProjectionType(9), 0);
    EXPECT_EQ(DLR::framebufferPairLabel(0), "Framebuffers #0");
    EXPECT_EQ(DLR::framebufferPairLabel(3), "Framebuffers #3");
    const char *expected[] = {"Perspective #0", "Orthographic #1", "Rectangle #2", "Triangle #3", "Unknown #4"};
    for (uint32_t j = 0; j < 5; j++) {
        EXPECT_EQ(DLR::projectionLabel(f.w, 0, j), expected[j]);
    }
}

// ---------------------------------------------------------------------------------------
// Combiner equations, against words packed by the G_SETCOMBINE layout (first word: colour a
// and c, alpha a and c of cycle 0, colour a and c of cycle 1; second word the rest).

struct Combine {
    // Selectors of both cycles: lower-case letters are the colour equation (a - b) * c + d, a
    // leading A marks the alpha equation and the final digit is the cycle. Nothing is masked when
    // packing, so a value must fit its field: 4 bits for colour a and b, 5 for colour c, and 3 for
    // colour d and every alpha input.
    uint32_t a0, b0, c0, d0, Aa0, Ab0, Ac0, Ad0, a1, b1, c1, d1, Aa1, Ab1, Ac1, Ad1;
    // Packs the first word with its top eight bits left zero. With a0 = 1 and c0 = 4 and all else
    // 0 the result is 1 << 20 | 4 << 15 = 0x120000.
    uint32_t first() const { return (a0 << 20) | (c0 << 15) | (Aa0 << 12) | (Ac0 << 9) | (a1 << 5) | c1; }
    uint32_t second() const {
        return (b0 << 28) | (b1 << 24) | (Aa1 << 21) | (Ac1 << 18) | (d0 << 15) | (Ab0 << 12) | (Ad0 << 9) |
               (d1 << 6) | (Ab1 << 3) | Ad1;
    }
};

// A selector is printed as a name with its number, because the name alone is ambiguous in both
// directions: 15 in b and 7 in d are both zero, while 6 means one in colour a but the key centre
// in colour b. The values are picked so that such differences between the slots show in the text.
TEST(CombinerText, PrintsEachCycleAsItsEquation) {
    Combine c = {};
    c.a0 = 1, c.b0 = 15, c.c0 = 4, c.d0 = 7;
    c.Aa0 = 7, c.Ab0 = 7, c.Ac0 = 7, c.Ad0 = 1;
    c.a1 = 6, c.b1 = 7, c.c1 = 31, c.d1 = 6;
    c.Aa1 = 6, c.Ab1 = 3, c.Ac1 = 0, c.Ad1 = 6;
    EXPECT_EQ(DLR::colorCombinerText(c.first(), c.second(), 0), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
    EXPECT_EQ(DLR::alphaCombinerText(c.first(), c.second(), 0), "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_TEXEL0(1)");
    EXPECT_EQ(DLR::colorCombinerText(c.first(), c.second(), 1), "(C_ONE(6) - C_K4(7)) * C_ZERO(31) + C_ONE(6)");
    EXPECT_EQ(DLR::alphaCombinerText(c.first(), c.second(), 1),
              "(A_ONE(6) - A_PRIMITIVE(3)) * A_LOD_FRACTION(0) + A_ONE(6)");
    // Any cycle but 0 is cycle 1.
    EXPECT_EQ(DLR::colorCombinerText(c.first(), c.second(), 2), DLR::colorCombinerText(c.first(), c.second(), 1));
    EXPECT_EQ(DLR::alphaCombinerText(c.first(), c.second(), 7), DLR::alphaCombinerText(c.first(), c.second(), 1));
    // All-zero words are not uniform: selector 0 is the combined input in every slot except the
    // alpha multiplier, where it is the LOD fraction.
    for (uint32_t cycle : {0u, 1u}) {
        EXPECT_EQ(DLR::colorCombinerText(0, 0, cycle), "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
        EXPECT_EQ(DLR::alphaCombinerText(0, 0, cycle),
                  "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");
    }
    // The lookup's argument is not the raw selector of a field. A c field holding 21 prints as
    // C_ZERO(21), yet the lookup itself gives C_UNKNOWN for 21. The last named entry is 20, and
    // anything above it, up to the largest 32-bit value, must fall back to the unknown name and
    // not read past the names.
    EXPECT_EQ(DLR::colorCombinerInputName(20), "C_ZERO");
    EXPECT_EQ(DLR::colorCombinerInputName(21), "C_UNKNOWN");
    EXPECT_EQ(DLR::colorCombinerInputName(0xFFFFFFFF), "C_UNKNOWN");
}

// Every selector value of every field lands in its own place of the text.
TEST(CombinerText, EveryFieldIsReadFromItsOwnBits) {
    // One table per slot, since the same number can mean different inputs. Colour a and b part at
    // 6 and 7, c has 32 entries with the alpha and LOD inputs from 7 on, and d has only 8. Alpha
    // shares one table for a, b and d, while its c differs at 0 and 6.
    const char *colorA[16] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT",
                              "C_ONE", "C_NOISE", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO",
                              "C_ZERO", "C_ZERO"};
    const char *colorB[16] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT",
                              "C_KEY_CENTER", "C_K4", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO", "C_ZERO",
                              "C_ZERO", "C_ZERO"};
    const char *colorC[32] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT",
                              "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA",
                              "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",
                              "C_PRIM_LOD_FRAC", "C_K5"};
    // The initialiser covers the first 16 entries and leaves the rest null. They are filled here
    // because building a std::string from a null pointer would be undefined.
    for (int i = 16; i < 32; i++) {
        colorC[i] = "C_ZERO";
    }
    const char *colorD[8] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT",
                             "C_ONE", "C_ZERO"};
    const char *alpha[8] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT",
                            "A_ONE", "A_ZERO"};
    const char *alphaC[8] = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT",
                             "A_PRIM_LOD_FRAC", "A_ZERO"};
    auto t = [](const char *name, uint32_t v) { return std::string(name) + "(" + std::to_string(v) + ")"; };
    auto eq = [](const std::string &a, const std::string &b, const std::string &c, const std::string &d) {
        return "(" + a + " - " + b + ") * " + c + " + " + d;
    };
    // A fixed seed makes the sequence the same on every run, so a failing combination can be
    // reproduced; the trace message also prints the two packed words in hex.
    std::mt19937 random(78);
    for (int n = 0; n < 200; n++) {
        Combine c;
        // The moduli are the field widths: 16 for 4 bits, 32 for 5 and 8 for 3. All sixteen fields
        // change together, so a reader that takes a bit from a neighbour, or from the other cycle,
        // soon disagrees with the tables.
        c.a0 = random() % 16, c.b0 = random() % 16, c.c0 = random() % 32, c.d0 = random() % 8;
        c.a1 = random() % 16, c.b1 = random() % 16, c.c1 = random() % 32, c.d1 = random() % 8;
        c.Aa0 = random() % 8, c.Ab0 = random() % 8, c.Ac0 = random() % 8, c.Ad0 = random() % 8;
        c.Aa1 = random() % 8, c.Ab1 = random() % 8, c.Ac1 = random() % 8, c.Ad1 = random() % 8;
        SCOPED_TRACE(testing::Message() << std::hex << c.first() << " " << c.second());
        EXPECT_EQ(DLR::colorCombinerText(c.first(), c.second(), 0),
                  eq(t(colorA[c.a0], c.a0), t(colorB[c.b0], c.b0), t(colorC[c.c0], c.c0), t(colorD[c.d0], c.d0)));
        EXPECT_EQ(DLR::colorCombinerText(c.first(), c.second(), 1),
                  eq(t(colorA[c.a1], c.a1), t(colorB[c.b1], c.b1), t(colorC[c.c1], c.c1), t(colorD[c.d1], c.d1)));
        EXPECT_EQ(DLR::alphaCombinerText(c.first(), c.second(), 0),
                  eq(t(alpha[c.Aa0], c.Aa0), t(alpha[c.Ab0], c.Ab0), t(alphaC[c.Ac0], c.Ac0), t(alpha[c.Ad0], c.Ad0)));
        EXPECT_EQ(DLR::alphaCombinerText(c.first(), c.second(), 1),
                  eq(t(alpha[c.Aa1], c.Aa1), t(alpha[c.Ab1], c.Ab1), t(alphaC[c.Ac1], c.Ac1), t(alpha[c.Ad1], c.Ad1)));
    }
}

// ---------------------------------------------------------------------------------------
// Free camera

// A perspective projection (row vectors) with these planes.
DLR::Matrix4x4 perspective(float nearPlane, float farPlane, float fov) {
    // Entries not assigned here keep the default-constructed value. For planes 10 and 510 the
    // depth entries are m[2][2] = -520 / 500 = -1.04 and m[3][2] = -10200 / 500 = -20.4. The
    // planes come back as m[3][2] / (m[2][2] - 1) = 10 and m[3][2] / (m[2][2] + 1) = 510, the
    // values the enabling tests expect.
    DLR::Matrix4x4 p;
    const float f = 1.0f / std::tan(fov / 2.0f);
    p.m[0][0] = f;
    p.m[1][1] = f;
    p.m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p.m[2][3] = -1.0f;
    p.m[3][2] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return p;
}

class FreeCamera : public testing::Test {
protected:
    // One frame: the mouse at (x, y) with the middle button and the keys as given.
    void frame(int32_t x, int32_t y, bool middle, bool ctrl = false, bool alt = false) {
        imgui.newFrame();
        ImGuiIO &io = ImGui::GetIO();
        io.MouseDown[ImGuiMouseButton_Middle] = middle;
        io.KeysDown[SDL_SCANCODE_LCTRL] = ctrl;
        io.KeysDown[SDL_SCANCODE_LALT] = alt;
        io.MousePos = ImVec2(float(x), float(y));
        // The cursor goes to update() separately from ImGui's mouse position. update() measures
        // the movement from `previous` and then stores the current position there, so consecutive
        // frames chain without any bookkeeping in the test.
        const int32_t current[2] = {x, y};
        camera().update(previous, current, size);
        imgui.endFrame();
    }
    // The button state reaches ImGui at the next frame start.
    void drag(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, bool ctrl = false, bool alt = false) {
        // GetIO() returns the state of whichever ImGui context is current, so the fixture's own
        // context is selected before the reference is taken.
        ImGui::SetCurrentContext(imgui.context);
        ImGuiIO &io = ImGui::GetIO();
        frame(fromX, fromY, false, ctrl, alt);
        frame(toX, toY, true, ctrl, alt);
        io.MouseDown[ImGuiMouseButton_Middle] = false;
        frame(toX, toY, false);
    }
    DLR::DebuggerCamera &camera() { return debugger.camera; }
    // Switches the camera on from a projection with the given planes and an identity view. The
    // projection uses transform index 1, hence vectors of two elements. The workload is a local
    // and is gone when the helper returns, so what the tests read afterwards lives in the camera
    // itself.
    void enableFrom(float nearPlane, float farPlane) {
        Frame f;
        f.addProjection(0, ProjectionType::Perspective, 1, 1);
        f.w.drawData.viewTransforms.resize(2, DLR::Matrix4x4::identity());
        f.w.drawData.projTransforms.resize(2, perspective(nearPlane, farPlane, 1.0f));
        debugger.enableCameraFromProjection(f.w, 0, 0);
    }

    dlr_test::HeadlessImGui imgui{800.0f, 600.0f};
    DLR::Debugger debugger;
    // Cursor position carried from one update to the next. It belongs to the caller, not to the
    // camera, so replacing the debugger record leaves it alone.
    int32_t previous[2] = {};
    // Mouse distances are taken as fractions of this size. It equals the headless display, so 800
    // pixels across or 600 down count as exactly 1.
    const int32_t size[2] = {800, 600};
};

TEST_F(FreeCamera, EnablingTakesTheProjectionWithItsPlanesAndAFullWidthDragPansAFifthOfTheirDistance) {
    enableFrom(10.0f, 510.0f);
    EXPECT_TRUE(camera().enabled);
    EXPECT_EQ(camera().groupIndex, 0u);
    // The planes are recovered by division from a float matrix. The far plane divides by m[2][2] +
    // 1, here only -0.04, which magnifies rounding, so it gets a wider tolerance than the near
    // plane.
    EXPECT_NEAR(camera().nearPlane, 10.0f, 1e-3f);
    EXPECT_NEAR(camera().farPlane, 510.0f, 1e-2f);
    EXPECT_NEAR(camera().fovRadians, 1.0f, 1e-5f);
    // Speed is a fifth of the distance between the planes: (510 - 10) / 5 = 100 units for a drag
    // of the full width. The inverse view moves by the opposite amount, as the view has no
    // rotation.
    drag(0, 300, 800, 300);
    EXPECT_NEAR(camera().viewMatrix.m[3][0], 100.0f, 1e-2f);
    EXPECT_NEAR(camera().viewMatrix.m[3][1], 0.0f, 1e-5f);
    EXPECT_NEAR(camera().invViewMatrix.m[3][0], -100.0f, 1e-2f);
    // Down the full height: -y.
    drag(0, 0, 0, 600);
    EXPECT_NEAR(camera().viewMatrix.m[3][1], -100.0f, 1e-2f);

    // The constructor's planes: 199.8.
    DLR::Debugger fresh;
    fresh.camera.enabled = true;
    fresh.camera.invViewMatrix = DLR::Matrix4x4::identity();
    debugger = fresh;
    drag(0, 300, 800, 300);
    EXPECT_NEAR(camera().viewMatrix.m[3][0], 199.8f, 1e-3f);
}

TEST_F(FreeCamera, CtrlDolliesEvenWithAltAndAltTurns) {
    enableFrom(10.0f, 510.0f);
    // Both keys are down, and control must win. The movement is 400 / 800 + 300 / 600 = 1, so the
    // dolly covers the full 100 units along the view's z, with no rotation and no sideways shift.
    drag(0, 0, 400, 300, true, true);  // dx + dy = 1
    EXPECT_NEAR(camera().viewMatrix.m[3][2], 100.0f, 1e-2f);
    EXPECT_NEAR(camera().viewMatrix.m[0][0], 1.0f, 1e-6f) << "no turn";
    EXPECT_NEAR(camera().viewMatrix.m[3][0], 0.0f, 1e-6f);

    // Alt: yaw 5 * dx about the world's Y, pitch 5 * dy about the camera's X.
    camera().lookAt({1, 2, 3}, {4, -1, 0.5f});
    const DLR::Matrix4x4 before = camera().invViewMatrix;
    // The fractions are -112 / 800 = -0.14 and 36 / 600 = 0.06, and a factor of 5 turns them into
    // -0.7 and 0.3 radians. The expected rows are the camera's axes in the world. The first keeps
    // a y of 0: neither a yaw about the world's Y nor a pitch about the camera's own X tilts the
    // horizon.
    drag(0, 0, -112, 36, false, true);  // yaw -0.7, pitch 0.3
    const double expected[3][3] = {{0.984541772533789, 0.0, 0.17514993044824473},
                                   {0.14298347618077933, 0.577558878306647, -0.8037297229967473},
                                   {-0.10115939736517549, 0.8163490320256206, 0.5686308417906534}};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(camera().invViewMatrix.m[r][c], expected[r][c], 1e-5) << r << " " << c;
        }
        EXPECT_EQ(camera().invViewMatrix.m[r][3], before.m[r][3]);
    }
    // The position row is compared exactly, not within a tolerance: turning happens on the spot
    // and must leave these four values untouched, or repeated turning would let the eye drift.
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(camera().invViewMatrix.m[3][c], before.m[3][c]) << "the position stays";
    }
    // Both matrices are stored, so each movement has to update the two together. Their product
    // must still be the identity after a turn that starts from an oblique view.
    const DLR::Matrix4x4 product = camera().viewMatrix * camera().invViewMatrix;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }
}

TEST_F(FreeCamera, LookAtPlacesTheCameraAtTheEye) {
    camera().lookAt({1, 2, 3}, {4, -1, 0.5f});
    // The rows of the inverse view are right, up, backward and eye. The direction to the target is
    // (3, -3, -2.5), of length 4.924, or (0.609, -0.609, -0.508) once normalised. The third row is
    // its negation, since the camera looks along its own -z. The right axis has a y of 0, so the
    // camera stands level.
    const double rows[4][3] = {{0.6401843996644798, 0.0, 0.7682212795973759},
                               {0.4680063181279424, 0.7930107057167912, -0.39000526510661865},
                               {-0.6092076990801715, 0.6092076990801715, 0.5076730825668095},
                               {1, 2, 3}};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(camera().invViewMatrix.m[r][c], rows[r][c], 1e-5) << r << " " << c;
        }
        EXPECT_EQ(camera().invViewMatrix.m[r][3], r == 3 ? 1.0f : 0.0f);
    }
    // The eye maps to the view's origin.
    const DLR::Matrix4x4 &v = camera().viewMatrix;
    // Multiplies the row vector (1, 2, 3, 1) by the view, one output column at a time. A zero in
    // each column shows that the view really is the inverse of the placement checked above, down
    // to its translation.
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(1 * v.m[0][c] + 2 * v.m[1][c] + 3 * v.m[2][c] + v.m[3][c], 0.0f, 1e-5f);
    }
}

TEST_F(FreeCamera, NothingMovesOverAWindowOrWithoutTheButtonButTheCursorIsKept) {
    enableFrom(10.0f, 510.0f);
    const DLR::Matrix4x4 start = camera().viewMatrix;
    // A window under the mouse: ImGui wants the mouse (hover is found from the last frame).
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(100, 100);
    previous[0] = 100, previous[1] = 100;
    // Hover comes from the windows of the frame before, so the covering window must exist before
    // the press. Frame 0 shows it with the button up, frame 1 presses over it, and only frame 2,
    // when ImGui claims the mouse, calls update(). That cursor is at 100 + 400 * 2 = 900, a long
    // way from the remembered 100.
    for (int n = 0; n < 3; n++) {
        io.MouseDown[ImGuiMouseButton_Middle] = n > 0;  // pressed over the window
        imgui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("cover");
        ImGui::End();
        const int32_t over[2] = {100 + 400 * n, 100};
        if (n == 2) {
            ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
            camera().update(previous, over, size);
        }
        imgui.endFrame();
    }
    // The view must be the same bit for bit, yet the cursor has moved on to 900. If the position
    // were not stored while the camera is blocked, the first free frame would apply the whole
    // distance covered over the window as one jump.
    EXPECT_TRUE(camera().viewMatrix.sameBits(start));
    EXPECT_EQ(previous[0], 900);
    EXPECT_EQ(previous[1], 100);

    // Button up: no move, cursor kept.
    DLR::Debugger other;
    other.camera = camera();
    debugger = other;
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Middle] = false;
    // One complete frame without the covering window is needed first, because the following frame
    // decides from it whether the mouse is over anything. The assertion below makes sure that the
    // released button, and not a window, is what stops the camera here.
    imgui.newFrame();  // the window is gone
    imgui.endFrame();
    imgui.newFrame();
    const int32_t away[2] = {700, 500};
    ASSERT_FALSE(ImGui::GetIO().WantCaptureMouse);
    camera().update(previous, away, size);
    imgui.endFrame();
    EXPECT_TRUE(camera().viewMatrix.sameBits(start));
    EXPECT_EQ(previous[0], 700);
}

// The race's projection has its far plane at infinity (row 2's last two values equal): pan and
// dolly keep the constructor's speed instead of moving by nothing; the game's view is kept as the
// camera's source.
TEST_F(FreeCamera, AFarPlaneAtInfinityPansAtTheDefaultSpeedAndTheSourceViewIsKept) {
    Frame f;
    f.addProjection(0, ProjectionType::Perspective, 1, 1);
    DLR::Matrix4x4 view = DLR::Matrix4x4::identity();
    view.m[3][0] = -105.0f, view.m[3][2] = -452.5f;
    f.w.drawData.viewTransforms.resize(2, view);
    DLR::Matrix4x4 p = perspective(2.8f, 510.0f, 1.0f);
    // With m[2][2] = -1 the near plane is -5.6 / -2 = 2.8, but the far plane divides by 0. The
    // camera then takes near + 999, which restores the default distance and with it the speed of
    // 199.8.
    p.m[2][2] = -1.0f;
    p.m[3][2] = -5.6f;
    f.w.drawData.projTransforms.resize(2, p);
    debugger.enableCameraFromProjection(f.w, 0, 0);
    EXPECT_NEAR(camera().nearPlane, 2.8f, 1e-4f);
    EXPECT_NEAR(camera().farPlane, 2.8f + 999.0f, 1e-2f);
    // A hair below -1: the far plane at millions of units, as good as infinite.
    p.m[2][2] = -1.0000005f;
    // assign() and not resize(): the vector already has two elements, and resizing to the same
    // length would leave the former matrix in place.
    f.w.drawData.projTransforms.assign(2, p);
    debugger.enableCameraFromProjection(f.w, 0, 0);
    EXPECT_NEAR(camera().farPlane, camera().nearPlane + 999.0f, 1e-2f);
    EXPECT_TRUE(camera().sourceViewMatrix.sameBits(view));
    drag(0, 300, 800, 300);
    // The drag adds to the game's own view offset instead of starting from 0: -105 + 199.8 = 94.8.
    EXPECT_NEAR(camera().viewMatrix.m[3][0], -105.0f + 199.8f, 1e-2f);
    EXPECT_NEAR(camera().viewMatrix.m[3][1], 0.0f, 1e-4f);
    EXPECT_TRUE(camera().sourceViewMatrix.sameBits(view)) << "the drag moves the camera only";
}

TEST_F(FreeCamera, ExtractedPlanesHaveTheirFloors) {
    Frame f;
    f.addProjection(0, ProjectionType::Perspective, 1, 1);
    f.w.drawData.viewTransforms.resize(2, DLR::Matrix4x4::identity());
    DLR::Matrix4x4 p = perspective(10.0f, 510.0f, 1.0f);
    // Negating the entry gives planes of 20.4 / -2.04 = -10 and 20.4 / -0.04 = -510, and the field
    // of view becomes about -0.000002. Each is raised to its own floor. The floor of the far plane
    // is ten times that of the near one, so even here the far plane stays beyond the near one.
    p.m[3][2] = -p.m[3][2];  // both planes negative
    p.m[1][1] = -1e6f;       // a field of view near 0 (negative)
    f.w.drawData.projTransforms.resize(2, p);
    debugger.enableCameraFromProjection(f.w, 0, 0);
    EXPECT_EQ(camera().nearPlane, 0.00001f);
    EXPECT_EQ(camera().farPlane, 0.0001f);
    EXPECT_EQ(camera().fovRadians, 0.01f);
}

// ---------------------------------------------------------------------------------------
// Pickers

class Pickers : public testing::Test {
protected:
    // Picks at a point and shows the result in the same ImGui frame: pickCalls fills the list and
    // drawCallPicker then draws the popup from it. Both belong between the start and the end of
    // the frame, and in this order.
    void pick(float x, float y) {
        imgui.newFrame();
        debugger.pickCalls(f.w, x, y);
        debugger.drawCallPicker(f.w);
        imgui.endFrame();
    }
    // The popup's window and the id of its entry.
    ImGuiWindow *popup() const {
        // Reads ImGui's internal stack of open popups and returns the topmost one's window, or
        // null when none is open. The tests need the window for the position of its first entry
        // and for the ids of its labels.
        ImGuiContext &g = *imgui.context;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    // A frame without a new pick: the list from before stays in use. Hover, clicks and closing
    // take effect over such frames.
    void frame() {
        imgui.newFrame();
        debugger.drawCallPicker(f.w);
        imgui.endFrame();
    }

    dlr_test::HeadlessImGui imgui{800.0f, 600.0f};
    DLR::Debugger debugger;
    Frame f;
};

TEST_F(Pickers, RectanglesListTheLaterFirstAndEdgesAreInside) {
    // Rectangles are in quarter pixels, so 40 is 10 pixels and the picked point lies on the far
    // corner of calls 0 and 2 and on the near corner of call 1. Their depths are 1 - index / 3,
    // that is 1, 0.667 and 0.333, which lists the call drawn last first.
    DLR::Projection &rects = f.addProjection(0, ProjectionType::Rectangle, 3);
    rects.drawCalls[0].rect = DLR::FixedRect(0, 0, 40, 40);
    rects.drawCalls[1].rect = DLR::FixedRect(40, 40, 80, 80);  // (10, 10) on its corner
    rects.drawCalls[2].rect = DLR::FixedRect(0, 0, 40, 40);
    pick(10.0f, 10.0f);
    const std::vector<CallIndices> expected = {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}};
    EXPECT_EQ(debugger.pickedCalls, expected);
    ASSERT_NE(popup(), nullptr);
    // Equal positions mean that the first label in the popup is the one of call 2, so the drawn
    // order follows the list and not the workload.
    EXPECT_EQ(imgui.text.find("Framebuffers #0 - Rectangle #0 - Call #2"), imgui.text.find("Framebuffers #0"));

    // A total count of 0: the depths stay finite and the order stays.
    f.w.drawCallCounter = 0;
    debugger.pickedCalls.clear();
    pick(10.0f, 10.0f);
    EXPECT_EQ(debugger.pickedCalls, expected);

    // Nothing under the point: the list and popup stay.
    pick(100.0f, 100.0f);
    EXPECT_EQ(debugger.pickedCalls, expected);
    EXPECT_NE(popup(), nullptr);
}

TEST_F(Pickers, TrianglesAreListedOnceByDepthWithinZeroToOne) {
    DLR::Projection &p = f.addProjection(0, ProjectionType::Perspective, 3);
    // Call 0 gets two triangles under the point but must appear only once. Both, at 0.5 and 0.4,
    // lie behind the rectangle's 0.25, and call 1 at 0.2 lies before it, so the expected order
    // runs across projection types and pairs.
    f.addTriangle(p.drawCalls[0], {{0, 0, 0.5f, 1}, {100, 0, 0.5f, 1}, {0, 100, 0.5f, 1}});
    f.addTriangle(p.drawCalls[0], {{0, 0, 0.4f, 1}, {100, 0, 0.4f, 1}, {0, 100, 0.4f, 1}});
    f.addTriangle(p.drawCalls[1], {{0, 0, 0.2f, 1}, {100, 0, 0.2f, 1}, {0, 100, 0.2f, 1}});
    // In x and y under the point, but deeper than 1 there.
    f.addTriangle(p.drawCalls[2], {{0, 0, 1.5f, 1}, {100, 0, 1.5f, 1}, {0, 100, 0.9f, 1}});
    DLR::Projection &r = f.addProjection(1, ProjectionType::Rectangle, 1);
    r.drawCalls[0].rect = DLR::FixedRect(0, 0, 400, 400);
    pick(10.0f, 10.0f);
    // The rectangle is the last of 4 calls: depth 1 - 3/4.
    const std::vector<CallIndices> expected = {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(debugger.pickedCalls, expected);
}

// The popup's labels: pair, projection by its type and index, call.
TEST_F(Pickers, EntriesAreLabelledByPairProjectionAndCall) {
    // Two projections without calls come first, so the perspective one has index 2. Eighteen calls
    // with only the last covered show that the label carries the true call index, not a position
    // in the list.
    f.addProjection(0, ProjectionType::Rectangle, 0);
    f.addProjection(0, ProjectionType::Rectangle, 0);
    DLR::Projection &perspective = f.addProjection(0, ProjectionType::Perspective, 18);
    f.addTriangle(perspective.drawCalls[17], {{0, 0, 0.5f, 1}, {100, 0, 0.5f, 1}, {0, 100, 0.5f, 1}});
    f.addProjection(1, ProjectionType::Rectangle, 1);  // null rectangles
    f.addProjection(2, ProjectionType::Rectangle, 1);
    // Pair 3, a projection of no known type: its calls' triangles are raw vertices.
    DLR::Projection &unknown = f.addProjection(3, ProjectionType(9), 13);
    DLR::DrawCall &raw = unknown.drawCalls[12];
    // Raw positions take four floats a vertex, and the start counts vertices, not floats. Start 1
    // therefore skips the first four zeros, and the triangle has a depth of 0.25. That places it
    // ahead of the perspective call at 0.5.
    raw.rectIndexStart = 1;
    raw.triangleCount = 1;
    f.w.drawData.rdpPositions = {0, 0, 0, 0, 0, 0, 0.25f, 1, 100, 0, 0.25f, 1, 0, 100, 0.25f, 1};
    pick(10.0f, 10.0f);
    const std::vector<CallIndices> expected = {{3, 0, 12}, {0, 2, 17}};
    EXPECT_EQ(debugger.pickedCalls, expected);
    // The newline at the end of each searched label makes it match as a whole; without it "Call
    // #12" would also be found inside a longer number.
    const size_t first = imgui.text.find("Framebuffers #3 - Unknown #0 - Call #12\n");
    const size_t second = imgui.text.find("Framebuffers #0 - Perspective #2 - Call #17\n");
    EXPECT_NE(first, std::string::npos) << imgui.text;
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(Pickers, HoverTintsUntilTheNextFrameAndAClickRequestsTheJump) {
    DLR::Projection &rects = f.addProjection(0, ProjectionType::Rectangle, 2);
    rects.drawCalls[0].rect = DLR::FixedRect(0, 0, 400, 400);
    rects.drawCalls[1].rect = DLR::FixedRect(0, 0, 400, 400);
    ImGui::GetIO().MousePos = ImVec2(10, 10);
    pick(10.0f, 10.0f);
    ImGuiWindow *window = popup();
    ASSERT_NE(window, nullptr);
    // The first entry under the mouse.
    ImGui::GetIO().MousePos = ImVec2(window->DC.CursorStartPos.x + 4.0f, window->DC.CursorStartPos.y + 4.0f);
    frame();
    frame();
    // Both rectangles cover the point and the later call is listed first, so the first row is call
    // 1. Only that call may carry the tint.
    EXPECT_EQ(debugger.hoveredCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, DLR::callHoverColor);
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, 0u);

    // The workload shrinks: the missing entry is skipped, the other still drawn.
    f.w.fbPairs[0].projections[0].drawCallCount = 1;
    frame();
    EXPECT_EQ(imgui.text.find("Call #1"), std::string::npos);
    EXPECT_NE(imgui.text.find("Framebuffers #0 - Rectangle #0 - Call #0"), std::string::npos);
    // An empty CallIndices equals the indices of the very first call, so this value alone cannot
    // tell "nothing hovered" from "call (0, 0, 0) hovered".
    EXPECT_EQ(debugger.hoveredCall, CallIndices());
    f.w.fbPairs[0].projections[0].drawCallCount = 2;

    // ActivateItem queues a press that the item with this id receives in the next frame. The id is
    // the label hashed in the popup window's scope, so it works without moving the mouse.
    ImGui::ActivateItem(window->GetIDNoKeepAlive("Framebuffers #0 - Rectangle #0 - Call #0"));
    frame();
    // The click only leaves a request in the record; the window carries it out when it is next
    // drawn. Load and tile stay at 0xFFFFFFFF, so the jump ends at the call and opens nothing
    // inside it.
    EXPECT_TRUE(debugger.jumpRequested);
    EXPECT_EQ(debugger.jumpCall, CallIndices());
    EXPECT_EQ(debugger.jumpLoadOpIndex, 0xFFFFFFFFu);
    EXPECT_EQ(debugger.jumpTileIndex, 0xFFFFFFFFu);
    // The popup closes through the click, and the list is emptied by the next drawCallPicker that
    // finds it closed. That is why one more frame is drawn before looking.
    frame();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_TRUE(debugger.pickedCalls.empty()) << "emptied once the popup is closed";
}

// ---------------------------------------------------------------------------------------
// Window

class DebuggerWindow : public testing::Test {
protected:
    // One frame of the debugger window at a fixed place and size. The settings and the workload
    // persist between draws, while the logged text is that of the latest frame.
    void draw() {
        imgui.newFrame();
        if (expandAll) {
            imgui.context->LogDepthToExpand = 64;  // every node opens while the frame is logged
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 3900));
        ImGui::Begin("Debugger");
        debugger.draw(vi, f.w, framebuffers, nullptr, key, createMod);
        ImGui::End();
        imgui.endFrame();
    }
    ImGuiID child() const { return ImHashStr("##debugger", 0, ImHashStr("Debugger")); }
    ImGuiID item(const char *label) const {
        ImGuiWindow *window = ImGui::FindWindowByID(childWindowId());
        return window != nullptr ? window->GetIDNoKeepAlive(label) : 0;
    }
    // The window's contents sit in a child window, so item ids have to be hashed from the child
    // and not from "Debugger". It is found by its parent, and exists only after a first draw.
    ImGuiID childWindowId() const {
        ImGuiWindow *parent = ImGui::FindWindowByName("Debugger");
        for (ImGuiWindow *w : imgui.context->Windows) {
            if (w->ParentWindow == parent && w != parent) {
                return w->ID;
            }
        }
        return 0;
    }
    // Presses an item directly in the child window's scope. Buttons inside a pair, projection or
    // call have further ids in their scope and cannot be reached this way; those tests build the
    // hash themselves.
    void activate(const char *label) {
        ImGui::SetCurrentContext(imgui.context);
        ImGui::ActivateItem(item(label));
        draw();
    }
    // A plain substring search, so "Draw calls: 3" would also match 30. Where a value could be the
    // beginning of a longer one, the tests add the line's end.
    bool shows(const std::string &text) const { return imgui.text.find(text) != std::string::npos; }
    // Opens a collapsing header of the window (logging opens tree nodes, not headers).
    void openHeader(const char *label) {
        // The first draw creates the child window whose storage is written below. Storing 1 under
        // the header's id is how ImGui remembers an open header, so it takes effect at the next
        // draw. The caller still has to draw.
        draw();
        ImGuiWindow *window = ImGui::FindWindowByID(childWindowId());
        ASSERT_NE(window, nullptr);
        window->StateStorage.SetInt(window->GetIDNoKeepAlive(label), 1);
    }
    // Opens the path to the call for the next draw.
    void jumpTo(CallIndices call) {
        // Only places the request. The next draw() performs it and resets the flag, so each
        // further jump has to be asked for again.
        debugger.jumpRequested = true;
        debugger.jumpCall = call;
    }

    dlr_test::HeadlessImGui imgui{1600.0f, 4000.0f};
    DLR::Debugger debugger;
    Frame f;
    DLR::VI vi;
    DLR::DrawCallKey key;
    DLR::FramebufferManagerInterface *framebuffers = nullptr;
    // Starts as true on purpose: draw() must write false when the button was not pressed, and a
    // value that was never written would be noticed.
    bool createMod = true;
    bool expandAll = false;
};

TEST_F(DebuggerWindow, WithoutPairsTheViewsStayOffAndTheStatisticsAreZero) {
    // A framebuffer index left over from an earlier workload. With no pairs there is nothing it
    // could refer to, so the draw resets it to -1 instead of clamping it.
    debugger.viewFramebuffer = 3;
    draw();
    EXPECT_FALSE(createMod);
    EXPECT_EQ(debugger.viewFramebuffer, -1);
    for (const char *line : {"Draw calls: 0", "Triangles: 0", "Framebuffer Pairs: 0", "RDRAM Synchronizations: 0"}) {
        EXPECT_TRUE(shows(line)) << line;
    }
    EXPECT_FALSE(shows("Framebuffers #"));
}

TEST_F(DebuggerWindow, StatisticsTintsAndTheViewedAddress) {
    DLR::Projection &p = f.addProjection(0, ProjectionType::Perspective, 2);
    p.drawCalls[0].triangleCount = 3;
    p.drawCalls[1].triangleCount = 4;
    f.addProjection(1, ProjectionType::Rectangle, 1);
    f.w.fbPairs[0].syncRequired = true;
    // Leftover tints, one of them the hover colour on a call that is not hovered. Drawing
    // recomputes the tint of each call, so whatever an earlier frame wrote must end as 0 when no
    // view asks for colours.
    f.call(1, 0, 0).highlightColor = 0x12345678;
    f.call(0, 0, 1).highlightColor = DLR::callHoverColor;
    // Both selections are checked during the draw: 10 is lowered to the 3 calls there are, while 1
    // is a valid pair and gives the address to view. That is the colour image at first, and the
    // depth image once viewDepth is set.
    debugger.viewDrawCall = 10;
    debugger.viewFramebuffer = 1;
    draw();
    EXPECT_TRUE(shows("Draw calls: 3"));
    EXPECT_TRUE(shows("Triangles: 7"));
    EXPECT_TRUE(shows("Framebuffer Pairs: 2"));
    EXPECT_TRUE(shows("RDRAM Synchronizations: 2"));
    EXPECT_EQ(debugger.viewDrawCall, 3) << "at most the call count";
    EXPECT_EQ(debugger.viewAddress, f.w.fbPairs[1].colorImage.address);
    EXPECT_EQ(f.call(1, 0, 0).highlightColor, 0u) << "no toggle, no tint";
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, 0u);
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, 0u) << "(0, 0, 1) is not hovered: it is tinted as the others";
    debugger.viewDepth = true;
    draw();
    EXPECT_EQ(debugger.viewAddress, f.w.fbPairs[1].depthImage.address);
}

// The picker's hovered entry keeps its tint through the window's recolouring; once nothing is
// hovered, call (0, 0, 0) (also the "nothing hovered" value) is recoloured like the others.
TEST_F(DebuggerWindow, ThePickersHoveredCallKeepsItsTintForThatFrameOnly) {
    // Only the first rectangle, 100 pixels wide, covers the point (50, 50); the second ends at 10.
    // The picked call is thus (0, 0, 0), the one whose indices equal the empty value, which makes
    // it the hard case for telling hovered from not hovered.
    DLR::Projection &rects = f.addProjection(0, ProjectionType::Rectangle, 2);
    rects.drawCalls[0].rect = DLR::FixedRect(0, 0, 400, 400);
    rects.drawCalls[1].rect = DLR::FixedRect(0, 0, 40, 40);
    // The picker runs before the window. It notes the hovered call and tints it, and the window
    // then recolours the others around it. The other way round, the window would work with the
    // hovered call of the frame before.
    auto frame = [&](bool pick) {
        imgui.newFrame();
        if (pick) {
            debugger.pickCalls(f.w, 50.0f, 50.0f);
        }
        debugger.drawCallPicker(f.w);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Debugger");
        debugger.draw(vi, f.w, nullptr, nullptr, key, createMod);
        ImGui::End();
        imgui.endFrame();
    };
    ImGui::GetIO().MousePos = ImVec2(1000, 1000);
    frame(false);  // a window shown for the first time takes the focus and would close the popup
    frame(true);
    ASSERT_FALSE(imgui.context->OpenPopupStack.empty());
    ImGuiWindow *popup = imgui.context->OpenPopupStack.back().Window;
    ASSERT_EQ(debugger.pickedCalls, std::vector<CallIndices>{CallIndices()});
    ImGui::GetIO().MousePos = ImVec2(popup->DC.CursorStartPos.x + 4.0f, popup->DC.CursorStartPos.y + 4.0f);
    frame(false);
    frame(false);
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, DLR::callHoverColor);
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, 0u);
    // Moves the mouse off the popup. After two frames the hover is gone, and the first call has to
    // lose its tint although its indices still equal the stored empty value.
    ImGui::GetIO().MousePos = ImVec2(1500, 3000);
    frame(false);
    frame(false);
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, 0u);
}

TEST_F(DebuggerWindow, TransformGroupTintsAndCallsWithoutTransformsGetNone) {
    DLR::Projection &p = f.addProjection(0, ProjectionType::Perspective, 4);
    DLR::DrawData &d = f.w.drawData;
    // Three records for three cases: id 0 is no group and gives grey, 0xFFFFFFFF is an ungrouped
    // transform coloured from its index, and any other id is a group coloured from that id. The
    // fourth call has 0xFFFF as its first world index, which means no transforms, and must not be
    // looked up at all.
    d.extendedRecords.assign(3, DLR::TransformGroup());
    d.extendedRecords[0].id = 0;
    d.extendedRecords[1].id = 0xFFFFFFFF;
    d.extendedRecords[2].id = 0x12345678;
    d.projectionWordsA = {0, 1, 2};
    p.drawCalls[0].minWorldIndex = 0;
    p.drawCalls[1].minWorldIndex = 1;
    p.drawCalls[2].minWorldIndex = 2;
    p.drawCalls[3].minWorldIndex = 0xFFFF;
    debugger.viewTransformGroups = true;
    draw();
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, DLR::NoTransformGroupColor);
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, 0x0022A67Fu);  // ungrouped: seeded with its index 1
    EXPECT_EQ(f.call(0, 0, 2).highlightColor, 0x6411007Fu);  // the group's id
    EXPECT_EQ(f.call(0, 0, 3).highlightColor, 0u);
}

TEST_F(DebuggerWindow, NativeSamplerTints) {
    DLR::Projection &p = f.addProjection(0, ProjectionType::Rectangle, 4);
    f.w.drawData.rdpTiles.resize(4);
    // Tiles 0 and 1 use native samplers, 2 and 3 do not. The calls then cover ranges of two: 0 and
    // 1 give all, 1 and 2 give some, 2 and 3 give none. Call 0 has no tiles, which is a case of
    // its own and not "none native".
    f.w.drawData.rdpTiles[0].nativeSampler = 1;
    f.w.drawData.rdpTiles[1].nativeSampler = 1;
    p.drawCalls[1].textureTileIndex = 0, p.drawCalls[1].textureTileCount = 2;  // all
    p.drawCalls[2].textureTileIndex = 1, p.drawCalls[2].textureTileCount = 2;  // some
    p.drawCalls[3].textureTileIndex = 2, p.drawCalls[3].textureTileCount = 2;  // none
    debugger.viewNativeSamplers = true;
    draw();
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, DLR::NoSamplersColor);
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, DLR::AllNativeSamplersColor);
    EXPECT_EQ(f.call(0, 0, 2).highlightColor, DLR::SomeNativeSamplersColor);
    EXPECT_EQ(f.call(0, 0, 3).highlightColor, DLR::NoNativeSamplersColor);
}

// F4 toggles once a press: held for a second of frames, or over one frame longer than the key
// repeat delay, it stays paused.
TEST_F(DebuggerWindow, F4AndTheButtonTogglePause) {
    draw();
    // Holds the key down over 60 draws. Toggling on each frame, or on each key repeat, would flip
    // the state many times; one press must leave it paused.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    for (int frame = 0; frame < 60; frame++) {
        draw();
    }
    EXPECT_TRUE(debugger.paused);
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    draw();
    EXPECT_TRUE(debugger.paused);
    // A press seen in one frame, still down when a frame of 0.4 s ends.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    draw();
    EXPECT_FALSE(debugger.paused);
    // The key has been down for one frame when a long frame passes the repeat delay at a stroke. A
    // check that accepts repeats would see a second press here and pause again.
    imgui.deltaTime = 0.4f;
    draw();
    imgui.deltaTime = 1.0f / 60.0f;
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    draw();
    EXPECT_FALSE(debugger.paused);
    // A frame with the key up comes first, so the next press is a new one. It toggles back to
    // paused, and the button's text then names the opposite action.
    draw();
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    draw();
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    draw();
    EXPECT_TRUE(debugger.paused);
    EXPECT_TRUE(shows("Resume (F4)"));
    activate("Resume (F4)");
    EXPECT_FALSE(debugger.paused);
    draw();
    EXPECT_TRUE(shows("Pause (F4)"));
}

TEST_F(DebuggerWindow, FreeCameraTakesTheLastPairsFirstPerspective) {
    f.addProjection(0, ProjectionType::Perspective, 1, 1);
    f.addProjection(1, ProjectionType::Rectangle, 1, 0);
    f.addProjection(1, ProjectionType::Perspective, 1, 2);
    f.addProjection(1, ProjectionType::Perspective, 1, 3);
    // Four transforms, as the highest index in use is 3. Only slot 2, that of the last pair's
    // first perspective projection, gets values of its own, so taking the pair's rectangle, its
    // second perspective projection or the first pair would give different matrices.
    f.w.drawData.viewTransforms.resize(4, DLR::Matrix4x4::identity());
    f.w.drawData.projTransforms.resize(4, perspective(1.0f, 100.0f, 1.0f));
    f.w.drawData.viewTransforms[2] = DLR::translationMatrix({5, 6, 7});
    f.w.drawData.projTransforms[2] = perspective(2.0f, 50.0f, 1.0f);
    draw();
    activate("Free Camera Enabled");
    ASSERT_TRUE(debugger.camera.enabled);
    EXPECT_TRUE(debugger.camera.viewMatrix.sameBits(f.w.drawData.viewTransforms[2]));
    EXPECT_TRUE(debugger.camera.projMatrix.sameBits(f.w.drawData.projTransforms[2]));
    EXPECT_NEAR(debugger.camera.nearPlane, 2.0f, 1e-4f);
}

TEST_F(DebuggerWindow, AJumpOpensThePathToTheCallForOneDraw) {
    f.addProjection(0, ProjectionType::Perspective, 1);
    f.addProjection(1, ProjectionType::Rectangle, 2);
    f.addProjection(1, ProjectionType::Perspective, 1);
    f.call(1, 0, 1).rect = DLR::FixedRect(0, 0, 40, 40);
    // The step is shown as stored and as a number with 10 fraction bits: -1024 read as an unsigned
    // word is 4294966272, and -1024 / 1024 = -1. The rectangle likewise appears in quarter pixels
    // and in pixels, 40 and 10.00.
    f.call(1, 0, 1).rectStep[0] = -1024;
    draw();
    EXPECT_FALSE(shows("Rectangle #0"));
    debugger.jumpRequested = true;
    debugger.jumpCall = {1, 0, 1};
    draw();
    EXPECT_FALSE(debugger.jumpRequested);
    EXPECT_TRUE(shows("Rectangle #0"));
    // Opening pair 1 lists all its projections, so the neighbour's heading becomes visible too,
    // though only the projection on the path is opened.
    EXPECT_TRUE(shows("Perspective #1"));
    EXPECT_TRUE(shows("Dsdx: 4294966272 (-1.000000)"));
    EXPECT_TRUE(shows("Rect: 0 0 40 40 (0.00 0.00 10.00 10.00)"));
    EXPECT_FALSE(shows("Perspective #0")) << "pair 0 stays closed";
    // Out of range: nothing opens and the request ends.
    debugger.jumpRequested = true;
    debugger.jumpCall = {7, 0, 0};
    draw();
    EXPECT_FALSE(debugger.jumpRequested);
    EXPECT_FALSE(shows("Rectangle #0"));
    EXPECT_FALSE(shows("Dsdx:"));
}

TEST_F(DebuggerWindow, CreateDrawCallModFillsTheKey) {
    f.addProjection(0, ProjectionType::Perspective, 1);
    DLR::DrawCall &call = f.call(0, 0, 0);
    // Three tiles, the middle one left at its default, so the key gets a 0 between two hashes.
    // Slots past the call's tile count must be 0 as well, so that calls with the same textures
    // give equal keys.
    f.w.drawData.callTiles.resize(3);
    f.w.drawData.callTiles[0].textureReference = 0x111;
    f.w.drawData.callTiles[2].textureReference = 0x333;
    call.textureTileCount = 3;
    call.colorCombiner[0] = 1, call.colorCombiner[1] = 2;
    call.otherMode[0] = 3, call.otherMode[1] = 4;
    call.geometryMode = 5;
    debugger.jumpRequested = true;
    debugger.jumpCall = {0, 0, 0};
    draw();
    EXPECT_FALSE(createMod);
    ImGuiWindow *window = ImGui::FindWindowByID(childWindowId());
    ASSERT_NE(window, nullptr);
    // The button's id inside the pair, projection and call scopes.
    ImGuiID id = window->ID;
    // ImGui chains ids: each integer scope is hashed with the id so far as its seed. Pair 0,
    // projection 0 and call 0 give three such steps from the child window's id, and the button's
    // label is the last. The button is only drawn while the call is open, which the jump above
    // arranged and which lasts into the next draw.
    for (int scope : {0, 0, 0}) {
        id = ImHashData(&scope, sizeof(scope), id);
    }
    ImGui::ActivateItem(ImHashStr("Create draw call mod", 0, id));
    draw();
    ASSERT_TRUE(createMod);
    // One slot for each of the eight texture hashes in the key: the three tiles come first and the
    // remaining five are zero.
    const uint64_t hashes[8] = {0x111, 0, 0x333, 0, 0, 0, 0, 0};
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(key.tmemHashes[t], hashes[t]) << t;
    }
    EXPECT_EQ(key.colorCombiner[0], 1u);
    EXPECT_EQ(key.colorCombiner[1], 2u);
    EXPECT_EQ(key.otherMode[0], 3u);
    EXPECT_EQ(key.otherMode[1], 4u);
    EXPECT_EQ(key.geometryMode, 5u);
}

// ---------------------------------------------------------------------------------------
// Sections, every node open

TEST_F(DebuggerWindow, VIRegistersAreDecoded) {
    // Two mechanisms are needed: expandAll opens tree nodes while a frame is logged, and
    // openHeader handles the collapsing header around them.
    expandAll = true;
    // Each term sets one field and the shift is its position: type 3, gamma at bit 3, serrate at
    // bit 6, anti-aliasing mode 2 at bit 8, pixel advance 5 at bit 12 and the dither filter at bit
    // 16. Gamma dither, at bit 2, stays 0 to show that its neighbour is not read in its place.
    vi.status = 3 | 1u << 3 | 1u << 6 | 2u << 8 | 5u << 12 | 1u << 16;
    vi.origin = 0x1234;
    vi.burst = 57 | 34u << 8 | 5u << 16 | 62u << 20;
    vi.hSync = 3093 | 21u << 16;
    vi.leap = 3093u << 16 | 3092;
    vi.hStart = 108u << 16 | 748;
    vi.vStart = 37u << 16 | 511;
    // The low 12 bits are the scale and the high half is the offset, both with 10 fraction bits.
    // The scale is shown as its reciprocal, 1024 / 512 = 2, and the offset as 256 / 1024 = 0.25.
    // The vertical scale of 0 is divided in floating point, so it prints "inf" instead of
    // trapping.
    vi.xScale = 0x200 | 0x100u << 16;
    vi.yScale = 0;
    openHeader("VI");
    draw();
    for (const char *line : {"Type: TYPE_32_BIT", "Gamma Dither Enable: 0", "Gamma Correction Enable: 1", "Serrate: 1",
                             "Anti-Aliasing Mode: RESAMP_ONLY", "Pixel Advance: 5", "Dither Filter: 1",
                             "Origin: 4660 / 0x1234", "H Sync Width: 57", "Color Width: 34", "V Sync Width: 5",
                             "Color Start: 62", "H Sync: 3093", "Leap: 21", "Leap A: 3093", "Leap B: 3092",
                             "H Start: 108", "H End: 748", "V Start: 37", "V End: 511", "X Scale: 2.000000",
                             "X Offset: 0.250000", "Y Scale: inf"}) {
        EXPECT_TRUE(shows(line)) << line << "\n" << imgui.text;
    }
    // Nothing else of the frame: no warnings, sprite commands, fog or modify lists.
    for (const char *header : {"Warnings", "S2D Commands", "Fog", "Modify"}) {
        EXPECT_FALSE(shows(std::string("##") + header + "##")) << header;
    }
}

TEST_F(DebuggerWindow, PairsShowTheirImagesOperationsAndViewports) {
    expandAll = true;
    DLR::Projection &p = f.addProjection(0, ProjectionType::Perspective, 1, 1);
    f.w.fbPairs[0].colorImage.fmt = 1;
    f.w.fbPairs[0].endReason = 3;
    // The second shift is a negative step held in an unsigned word, and the text shows it
    // unsigned, as 4294967294.
    const uint32_t shift[2] = {1, 0xFFFFFFFE}, mask[2] = {0xFFFFFFFF, 0x3F};
    DLR::FramebufferOperation op;
    op.type = DLR::FramebufferOperation::WriteChanges;
    op.address = 0x100000;
    f.w.fbPairs[0].endFbOperations.push_back(op);
    f.w.fbPairs[0].endFbOperations.push_back(
        DLR::FramebufferManager::makeReinterpretTileOperation(5, 2, 0, 6, 1, 3, 2, shift, mask, 0xABC, 1));
    DLR::DrawData &d = f.w.drawData;
    // The projection uses transform index 1, so its viewport is the second one and its clip ratios
    // are the second group of four shorts.
    d.rspViewports.resize(2);
    // Scale is half the size and translate the centre, in pixels: 160 - 160 = 0 to 160 + 160 =
    // 320, and 120 - 120 = 0 to 240. In quarter pixels that is 0 0 1280 960. The negative vertical
    // scale must not swap or empty the rectangle.
    d.rspViewports[1].scale = {160, -120, 511};
    d.rspViewports[1].translate = {160, 120, 511};
    d.projectionShorts.assign(8, 0);
    const int16_t clip[4] = {1, 1, -1, -1};
    std::copy(clip, clip + 4, d.projectionShorts.begin() + 4);
    (void)p;
    // Colour drawn, no depth written: the depth area's empty union is "none", not its extremes.
    f.w.fbPairs[0].drawColorRect = DLR::FixedRect(0, 4, 1280, 960);
    f.w.fbPairs[0].drawDepthRect.reset();
    jumpTo({0, 0, 0});
    draw();
    EXPECT_TRUE(shows("Draw Color Area: 0 4 1280 960\n")) << imgui.text;
    EXPECT_TRUE(shows("Draw Depth Area: none\n")) << imgui.text;
    EXPECT_TRUE(shows("Color format: Unknown (1)"));
    EXPECT_TRUE(shows("Pixel size: G_IM_SIZ_16b"));
    EXPECT_TRUE(shows("Flush Reason: The color image was changed."));
    EXPECT_TRUE(shows("Framebuffer Operations(End)"));
    EXPECT_FALSE(shows("Framebuffer Operations(Start)"));
    EXPECT_TRUE(shows("Operation #0 WriteChanges\n"));
    EXPECT_TRUE(shows("Address: 0x00100000"));
    // The reinterpretation's record holds no upper-left scales (its kind, 2 here, is the copy's
    // kind): no such lines.
    for (const char *line :
         {"Operation #1 ReinterpretTile\n", "Source Tile ID: 5\n", "Source Pixel Size: G_IM_SIZ_16b\n",
          "Source Pixel Format: G_IM_FMT_RGBA\n", "Destination Tile ID: 6\n", "Destination Pixel Size: G_IM_SIZ_8b\n",
          "Destination Pixel Format: G_IM_FMT_IA\n", "Texel Shift: 1 4294967294\n", "Texel Mask: 0xFFFFFFFF 0x3F\n",
          "TLUT Hash: 0x0000000000000abc\n"}) {
        EXPECT_TRUE(shows(line)) << line << imgui.text;
    }
    EXPECT_FALSE(shows("UL Scale")) << imgui.text;
    // Checks that two lines are neighbours: after the format line, and past the indentation, the
    // next text has to be the texel shift. A search for "UL Scale" alone would miss an extra line
    // with a different label.
    const std::string format = "Destination Pixel Format: G_IM_FMT_IA\n";
    const size_t after = imgui.text.find(format);
    ASSERT_NE(after, std::string::npos);
    const size_t next = imgui.text.find_first_not_of(' ', after + format.size());
    EXPECT_EQ(imgui.text.compare(next, 12, "Texel Shift:"), 0) << imgui.text.substr(after, 200);
    EXPECT_TRUE(shows("Viewport Rect: 0 0 1280 960"));
    EXPECT_TRUE(shows("Viewport Clip Ratios: 1 1 -1 -1"));
}

TEST_F(DebuggerWindow, RenderStateNamesTheOtherModesAndReadsTheFillColourByPixelSize) {
    expandAll = true;
    f.addProjection(0, ProjectionType::Rectangle, 1);
    DLR::DrawCall &call = f.call(0, 0, 0);
    // Index 1 is the high word of the other modes and index 0 the low one. High: filter 1, which
    // has no name, two cycles, and RGB dither 3. Low: Z mode 2 and the Z compare bit.
    call.otherMode[1] = 1u << 12 | 1u << 20 | 3u << 6;
    call.otherMode[0] = 2u << 10 | 1u << 4;
    // Only the low half counts for a 16-bit image: 0xF801 is five red bits all set, no green, no
    // blue and the alpha bit set. The 0x1234 above it must not leak into the colour.
    call.fillColor = 0x1234F801;  // 16-bit: red, alpha 1
    jumpTo({0, 0, 0});
    draw();
    EXPECT_TRUE(shows("Texture filtering: Unknown\n") || shows("Texture filtering: Unknown\r")) << imgui.text;
    EXPECT_TRUE(shows("Cycle type: G_CYC_2CYCLE"));
    EXPECT_TRUE(shows("RGB Dither: G_CD_DISABLE"));
    EXPECT_TRUE(shows("Z mode: ZMODE_XLU"));
    EXPECT_TRUE(shows("Z compare: 1"));
    EXPECT_TRUE(shows("Fill color: 1.000000 0.000000 0.000000 1.000000"));
    EXPECT_TRUE(shows("(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"));
    // The same register read for a 32-bit image has one byte a channel: 0x00, 0xFF, 0x00 and 0x80,
    // and 128 / 255 = 0.501961. The pair's pixel size decides the reading, not the call.
    f.w.fbPairs[0].colorImage.siz = 3;
    call.fillColor = 0x00FF0080;
    draw();  // the call stays open
    EXPECT_TRUE(shows("Fill color: 0.000000 1.000000 0.000000 0.501961"));
}

// Random other-mode and geometry-mode words, read back by a decoder of the RDP's SetOtherMode
// layout (G_MDSFT_* shifts, render-mode flags, blender inputs per cycle) and of the geometry
// flags of the microcode.
TEST_F(DebuggerWindow, OtherModesAndGeometryModeAgreeWithTheRDPLayoutsForRandomWords) {
    expandAll = true;
    f.addProjection(0, ProjectionType::Rectangle, 1);
    DLR::DrawCall &call = f.call(0, 0, 0);
    std::mt19937 random(78);
    const auto flag = [](uint32_t word, uint32_t mask) { return std::to_string((word & mask) != 0 ? 1 : 0); };
    // Each round puts random bits in all three words, so a field read at the wrong shift, or from
    // the wrong word, shows up. The seed is fixed and the failure message prints the words in hex.
    for (int round = 0; round < 12; round++) {
        const uint32_t h = uint32_t(random()), l = uint32_t(random()), g = uint32_t(random());
        call.otherMode[0] = l, call.otherMode[1] = h, call.geometryMode = g;
        jumpTo({0, 0, 0});
        draw();
        // Takes a two-bit field at a given shift, which is why each name table below has exactly
        // four entries. Single-bit modes go through a mask instead.
        const auto field = [](uint32_t word, int shift) { return (word >> shift) & 3; };
        const char *cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
        const char *filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
        const char *detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
        const char *lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
        const char *alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
        const char *rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
        const char *compare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
        const char *coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
        const char *zmode[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
        const char *clr[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};  // G_BL_CLR_*
        const char *a[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};                     // G_BL_A_*, G_BL_0
        const char *b[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};                 // G_BL_1MA ...
        std::vector<std::string> lines = {
            std::string("Cycle type: ") + cycle[field(h, 20)],
            std::string("Texture filtering: ") + filter[field(h, 12)],
            std::string("Texture detail: ") + detail[field(h, 17)],
            std::string("Texture LUT: ") + lut[field(h, 14)],
            std::string("Alpha Dither: ") + alphaDither[field(h, 4)],
            std::string("RGB Dither: ") + rgbDither[field(h, 6)],
            std::string("Combiner key: ") + ((h & 0x100) ? "G_CK_KEY" : "G_CK_NONE"),
            std::string("Texture LOD: ") + ((h & 0x10000) ? "G_TL_LOD" : "G_TL_TILE"),
            std::string("Texture perspective: ") + ((h & 0x80000) ? "G_TP_PERSP" : "G_TP_NONE"),
            std::string("Alpha compare: ") + compare[field(l, 0)],
            std::string("Z source: ") + ((l & 0x4) ? "G_ZS_PRIM" : "G_ZS_PIXEL"),
            "Anti-aliasing enabled: " + flag(l, 0x8),  // AA_EN
            "Z compare: " + flag(l, 0x10),
            "Z update: " + flag(l, 0x20),
            "Color on coverage: " + flag(l, 0x80),
            std::string("Coverage destination: ") + coverage[field(l, 8)],
            std::string("Z mode: ") + zmode[field(l, 10)],
            "Coverage multiply alpha: " + flag(l, 0x1000),
            "Alpha coverage select: " + flag(l, 0x2000),
            "Force blender: " + flag(l, 0x4000),
            "Lighting: " + flag(g, 0x20000),
            "Point lighting: " + flag(g, 0x400000),
            "Texture gen: " + flag(g, 0x40000),
            "Texture gen linear: " + flag(g, 0x80000),
            "Fog: " + flag(g, 0x10000),
            "Shading: " + flag(g, 0x4),
            "Other mode high: " + std::to_string(h),
            "Other mode low: " + std::to_string(l),
            "Geometry mode: " + std::to_string(g),
        };
        // GBL_c1 (bits 30, 26, 22, 18) and GBL_c2 (28, 24, 20, 16): P * A + M * B.
        for (int shift : {18, 16}) {
            lines.push_back(std::string("Color = (") + clr[field(l, shift + 12)] + " * " + a[field(l, shift + 8)] + " + " +
                            clr[field(l, shift + 4)] + " * " + b[field(l, shift)] + ")");
        }
        for (const std::string &line : lines) {
            // A line must be followed by a newline or a space. Without that, a decimal word such
            // as 12 would also be found at the start of 123.
            EXPECT_TRUE(shows(line + "\n") || shows(line + " ")) << std::hex << h << " " << l << " " << g << ": " << line;
        }
    }
}

// Random VI registers, read back by a decoder of the VI's register layout.
TEST_F(DebuggerWindow, VIFieldsAgreeWithTheVILayoutForRandomRegisters) {
    expandAll = true;
    openHeader("VI");
    std::mt19937 random(64);
    // Extracts a field as decimal text. The mask is built by shifting 1 by the count, so the count
    // has to stay below 32; the widest field read here has 12 bits.
    const auto bits = [](uint32_t word, int low, int count) {
        return std::to_string((word >> low) & ((1u << count) - 1));
    };
    // Computes the expected text with the same "%f" format as the panel, so rounding agrees digit
    // for digit. Only the low 12 bits take part, since random registers fill the bits above as
    // well.
    const auto scale = [](uint32_t word) {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", 1024.0f / float(word & 0xFFF));
        return std::string(text);
    };
    const auto offset = [](uint32_t word) {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", float((word >> 16) & 0xFFF) / 1024.0f);
        return std::string(text);
    };
    for (int round = 0; round < 8; round++) {
        uint32_t *registers[] = {&vi.status, &vi.origin, &vi.width, &vi.intr, &vi.current, &vi.burst, &vi.vSync,
                                 &vi.hSync, &vi.leap, &vi.hStart, &vi.vStart, &vi.vBurst, &vi.xScale, &vi.yScale};
        for (uint32_t *r : registers) {
            *r = uint32_t(random());
        }
        draw();
        const char *types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
        const char *modes[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
        const uint32_t st = vi.status;
        char origin[64];
        std::snprintf(origin, sizeof(origin), "Origin: %u / 0x%X", vi.origin, vi.origin);
        // Both burst registers print the same four labels. Joining their lines under their own
        // heading ties the values to the right register; searched one by one, a value of the other
        // register could satisfy the check.
        const std::string burst = "H Sync Width: " + bits(vi.burst, 0, 8) + "\nColor Width: " + bits(vi.burst, 8, 8) +
                                  "\nV Sync Width: " + bits(vi.burst, 16, 4) + "\nColor Start: " + bits(vi.burst, 20, 10);
        const std::string vBurst = "H Sync Width: " + bits(vi.vBurst, 0, 8) + "\nColor Width: " +
                                   bits(vi.vBurst, 8, 8) + "\nV Sync Width: " + bits(vi.vBurst, 16, 4) +
                                   "\nColor Start: " + bits(vi.vBurst, 20, 10);
        const std::vector<std::string> lines = {
            std::string("Type: ") + types[st & 3], "Gamma Dither Enable: " + bits(st, 2, 1),
            "Gamma Correction Enable: " + bits(st, 3, 1), "Divot Enable: " + bits(st, 4, 1),
            "V Bus Clock Enable: " + bits(st, 5, 1), "Serrate: " + bits(st, 6, 1), "Test Mode: " + bits(st, 7, 1),
            std::string("Anti-Aliasing Mode: ") + modes[(st >> 8) & 3], "Reserved: " + bits(st, 10, 1),
            "Diagnostics: " + bits(st, 11, 1), "Pixel Advance: " + bits(st, 12, 4), "Dither Filter: " + bits(st, 16, 1),
            origin, "Width: " + std::to_string(vi.width), "Intr: " + std::to_string(vi.intr),
            "V Current Line: " + std::to_string(vi.current), "Burst:\n" + burst,
            "V Sync: " + std::to_string(vi.vSync), "H Sync: " + bits(vi.hSync, 0, 12) + "\nLeap: " + bits(vi.hSync, 16, 5),
            "Leap A: " + bits(vi.leap, 16, 12) + "\nLeap B: " + bits(vi.leap, 0, 12),
            "H Start: " + bits(vi.hStart, 16, 10) + "\nH End: " + bits(vi.hStart, 0, 10),
            "V Start: " + bits(vi.vStart, 16, 10) + "\nV End: " + bits(vi.vStart, 0, 10), "V Burst:\n" + vBurst,
            "X Scale: " + scale(vi.xScale) + "\nX Offset: " + offset(vi.xScale),
            "Y Scale: " + scale(vi.yScale) + "\nY Offset: " + offset(vi.yScale)};
        for (const std::string &line : lines) {
            EXPECT_TRUE(shows(line + "\n")) << line << "\n" << imgui.text;
        }
    }
}

TEST(BlenderAnalysis, OneCycleWithoutForceBlendAndTwoCyclesForcedOverTheFramebuffer) {
    // The analysis takes the low word first and the high word second. The cycle type is in the
    // high word at bit 20, the force-blend flag in the low word at bit 14.
    const uint32_t oneCycle = 0, twoCycle = 1u << 20, force = 1u << 14;
    const DLR::BlenderAnalysis a = DLR::analyseBlender(0, oneCycle);
    EXPECT_EQ(a.cycles, 1);
    EXPECT_EQ(a.computed, 0);
    EXPECT_TRUE(a.simple);
    // (P, A, M, B) = (0, 0, 1, 0) in both cycles.
    const uint32_t m1 = 1u << 22 | 1u << 20;
    const DLR::BlenderAnalysis b = DLR::analyseBlender(force | m1, twoCycle);
    EXPECT_EQ(b.cycles, 2);
    EXPECT_EQ(b.computed, 2);
    EXPECT_FALSE(b.simple);
    EXPECT_EQ(b.approximation, 1);
    EXPECT_TRUE(b.cycle[0].usesFramebuffer);
    EXPECT_FALSE(b.cycle[0].passthrough);
    // Copy and fill use none.
    EXPECT_EQ(DLR::analyseBlender(force, 2u << 20).computed, 0);
    EXPECT_EQ(DLR::analyseBlender(force, 3u << 20).cycles, 0);
}

TEST_F(DebuggerWindow, BlenderLinesOfOneCycleWithoutForceBlend) {
    expandAll = true;
    f.addProjection(0, ProjectionType::Rectangle, 1);
    jumpTo({0, 0, 0});
    draw();
    EXPECT_TRUE(shows("Blender cycles used: 1"));
    EXPECT_TRUE(shows("Blender cycles computed: 0"));
    EXPECT_TRUE(shows("Blender simple emulation: 1"));
    EXPECT_FALSE(shows("Blender approximation"));
    EXPECT_FALSE(shows(" / ("));
    EXPECT_TRUE(shows("Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)"));
}


// A type-0 warning of a load operation of a call in the third pair opens that pair, projection,
// call and load in the same draw; a warning of an index in no call changes nothing.
TEST_F(DebuggerWindow, AWarningOfALoadOpensItsCallAndLoadInOneDraw) {
    f.addProjection(0, ProjectionType::Rectangle, 1);
    f.addProjection(1, ProjectionType::Rectangle, 1);
    f.addProjection(2, ProjectionType::Rectangle, 1);
    f.addProjection(2, ProjectionType::Rectangle, 2);
    f.w.drawData.loadOperations.resize(4);
    f.w.drawData.loadOperations[3].type = DLR::LoadOperation::Block;
    DLR::DrawCall &call = f.call(2, 1, 1);
    // The call owns load operations 2 and 3. A warning carries the index in the whole workload, so
    // 3 must first be traced to the call whose range contains it; within the call it is then shown
    // as #1.
    call.loadOperationStart = 2;
    call.loadOperationCount = 2;
    f.w.validationMessages.push_back({DLR::WorkloadMessage::LoadOperationMessage, "Load beyond TMEM", {3, 0, 0}});
    f.w.validationMessages.push_back({DLR::WorkloadMessage::LoadOperationMessage, "Nowhere", {9, 0, 0}});
    openHeader("Warnings");
    ImGuiWindow *window = ImGui::FindWindowByID(childWindowId());
    // Selectables in the scope of their index.
    int index = 1;
    // Index 9 lies in no call's range, so this click has nothing to open. It is tried first, while
    // everything is still closed, so that a wrongly opened path would be visible.
    ImGui::ActivateItem(ImHashStr("Nowhere", 0, ImHashData(&index, sizeof(index), window->ID)));
    draw();
    EXPECT_FALSE(shows("Rectangle #1"));
    index = 0;
    ImGui::ActivateItem(ImHashStr("Load beyond TMEM", 0, ImHashData(&index, sizeof(index), window->ID)));
    draw();
    EXPECT_EQ(debugger.jumpCall, (CallIndices{2, 1, 1}));
    // The record keeps the index of the whole workload, 3, while the heading below counts from the
    // call's first load.
    EXPECT_EQ(debugger.jumpLoadOpIndex, 3u);
    EXPECT_FALSE(debugger.jumpRequested) << "performed in the same draw";
    EXPECT_TRUE(shows("Rectangle #1"));
    EXPECT_TRUE(shows("Load operation #1:"));
    EXPECT_TRUE(shows("Type: Block")) << imgui.text;
    EXPECT_FALSE(shows("Load operation #0:\nOperation")) << "the other load stays closed";
}

TEST_F(DebuggerWindow, DumpPixelShaderWritesTheGeneratedText) {
    f.addProjection(0, ProjectionType::Rectangle, 1);
    DLR::DrawCall &call = f.call(0, 0, 0);
    call.shaderDescription.ccL = 0x12345678;
    call.shaderDescription.omH = 1u << 20;
    // The process id keeps test runs that share a temporary directory from writing to the same
    // file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("debugger_shader_" + std::to_string(getpid()) + ".hlsl");
    std::vector<DLR::FileFilter> asked;
    // The save dialog is a replaceable function, so the test answers with a path at once and keeps
    // the filters it was asked with. The lambda refers to locals of this test, so the dialog must
    // not be invoked after the test body ends.
    debugger.saveFile = [&](const std::vector<DLR::FileFilter> &filters) {
        asked = filters;
        return file;
    };
    jumpTo({0, 0, 0});
    draw();
    ImGuiWindow *window = ImGui::FindWindowByID(childWindowId());
    ImGuiID scope = window->ID;
    for (int id : {0, 0, 0}) {
        scope = ImHashData(&id, sizeof(id), scope);
    }
    for (const char *button : {"Dump Pixel Shader", "Dump Vertex Shader"}) {
        SCOPED_TRACE(button);
        // Removed before each press, so the text read back cannot be what the previous button
        // wrote.
        std::filesystem::remove(file);
        ImGui::ActivateItem(ImHashStr(button, 0, scope));
        draw();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].description, "HLSL");
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The expected text comes from a separate description holding the same two values. It
        // matches only if the button used the call's description and picked the right one of the
        // two shaders.
        DLR::ShaderDescription description;
        description.ccL = 0x12345678;
        description.omH = 1u << 20;
        const DLR::RasterShaderText text = DLR::generateRasterShaderText(description);
        EXPECT_EQ(written, std::string(button) == "Dump Pixel Shader" ? text.pixelShader : text.vertexShader);
        EXPECT_FALSE(written.empty());
    }
    std::filesystem::remove(file);
}

// A call without world transforms (minimum index 0xFFFF) reads "none" and has no group tint; a
// call with one shows its matrix.
TEST_F(DebuggerWindow, ACallWithoutWorldTransformsReadsNone) {
    expandAll = true;
    DLR::Projection &p = f.addProjection(0, ProjectionType::Perspective, 2);
    DLR::DrawData &d = f.w.drawData;
    // One transform, used by call 1 alone. Call 0 keeps its default indices, which mean that it
    // has no world transforms, so every lookup through them has to be skipped.
    d.worldTransforms.assign(1, DLR::translationMatrix({7, 8, 9}));
    d.projectionWordsA = {0};
    d.projectionWordsC = {0x06001000};
    d.projectionWordsD = {0x00101000};
    d.extendedRecords.assign(1, DLR::TransformGroup());
    d.extendedRecords[0].id = 5;
    p.drawCalls[1].minWorldIndex = 0;
    p.drawCalls[1].maxWorldIndex = 0;
    debugger.viewTransformGroups = true;
    jumpTo({0, 0, 0});
    draw();
    EXPECT_TRUE(shows("Min/Max model matrix: none/none"));
    EXPECT_TRUE(shows("Min matrix: none"));
    EXPECT_EQ(f.call(0, 0, 0).highlightColor, 0u);
    EXPECT_EQ(f.call(0, 0, 1).highlightColor, 0x8F3B007Fu);  // group 5
    jumpTo({0, 0, 1});
    draw();
    EXPECT_TRUE(shows("Min/Max model matrix: 0/0"));
    EXPECT_TRUE(shows("Min matrix segmented address: 0x06001000"));
    EXPECT_TRUE(shows("Max matrix physical address: 0x00101000"));
    // The translation sits in the last row, as expected with row vectors, and is printed with its
    // closing 1.
    EXPECT_TRUE(shows("7.000000 8.000000 9.000000 1.000000"));
}

// Lines as the log writes them inside `depth` tree nodes.
std::string logged(int depth, std::initializer_list<std::string> lines) {
    // Each open tree node indents the log by four spaces. Building the expected block this way
    // checks the nesting along with the text.
    std::string text;
    for (const std::string &line : lines) {
        text += std::string(size_t(depth) * 4, ' ') + line + "\n";
    }
    return text;
}

// The changed attributes and the geometry of a perspective call (face-index positions from
// its start, each with its vertex) and of a rectangle (its triangle vertices); indexes past the
// draw data read "none".
TEST_F(DebuggerWindow, ACallListsItsChangedAttributesAndItsVertices) {
    expandAll = true;
    f.addProjection(0, ProjectionType::Perspective, 2);
    f.addProjection(0, ProjectionType::Rectangle, 1);
    DLR::DrawData &d = f.w.drawData;
    // Two vertices, the second with 100 added to its float attributes. The arrays are flat with
    // different strides, 3 floats for a position, 2 for texture coordinates and 4 bytes for the
    // normal or colour, so a wrong stride would mix recognisably different numbers.
    for (uint32_t v = 0; v < 2; v++) {
        const float b = 100.0f * float(v);
        d.positions.insert(d.positions.end(), {b + 1, b + 2, b + 3});
        d.texcoords.insert(d.texcoords.end(), {b + 0.5f, b + 0.25f});
        d.colorNormalBytes.insert(d.colorNormalBytes.end(), {uint8_t(v + 1), 2, 3, 255});
        d.viewProjIndices.push_back(uint16_t(v + 5));
        d.worldIndices.push_back(6);
        d.fogIndices.push_back(7);
        d.lightIndices.push_back(8);
        d.lightCounts.push_back(2);
        d.lookAtIndices.push_back(9);
        d.vertexRecords.push_back({b + 10, b + 11, b + 12, b + 13});
        d.screenPositions.push_back({b + 14, b + 15, 0.125f, 0});
    }
    // The three leading nines lie before the call's start and must not appear. Two triangles from
    // start 3 use positions 3 to 8, whose vertices are 0, 1, 1, 0, 1 and 7, and vertex 7 is beyond
    // the two that exist.
    d.faceIndices = {9, 9, 9, 0, 1, 1, 0, 1, 7};  // position 8: a vertex the draw data lacks
    DLR::DrawCall &call = f.call(0, 0, 0);
    call.indexStart = 3;
    call.triangleCount = 2;
    call.changedAttributes.set(DLR::DrawAttribute::Combine);
    call.changedAttributes.set(DLR::DrawAttribute::Tris);
    // An attribute number that has no name. It is listed as "Unknown" instead of being dropped,
    // and the list does not follow the order in which the attributes were set.
    call.changedAttributes.set(3u);
    // Six corners from position 6 reach 11, but the array ends at 8. The text separates the two
    // ways of running out: a position that exists but names a missing vertex prints its index,
    // while a position past the array prints only "none".
    f.call(0, 0, 1).indexStart = 6;
    f.call(0, 0, 1).triangleCount = 2;  // runs past the face indices
    jumpTo({0, 0, 0});
    draw();
    const std::string v0 = "INDEX 0 POS 1.00 2.00 3.00 TC 0.50 0.25 NORM/COL 1 2 3 255 VIEWPROJ 5 WORLD 6 FOG 7 LIGHT 8/2 "
                           "LOOKAT 9 POS_TF 10.00 11.00 12.00 13.00 POS_SCR 14.00 15.00 0.1250";
    const std::string v1 = "INDEX 1 POS 101.00 102.00 103.00 TC 100.50 100.25 NORM/COL 2 2 3 255 VIEWPROJ 6 WORLD 6 FOG 7 "
                           "LIGHT 8/2 LOOKAT 9 POS_TF 110.00 111.00 112.00 113.00 POS_SCR 114.00 115.00 0.1250";
    // The expected block runs from the line break before its heading to the start of the next
    // node, so extra, missing or reordered lines inside it fail the check.
    EXPECT_TRUE(shows("\n" + logged(0, {"Draw Attributes Changed", "Tris", "Unknown", "Combine", "Triangle count: 2",
                                        "Face Indices Start: 3", "> Vertex contents"}) +
                      logged(1, {"#3: " + v0, "#4: " + v1, "#5: " + v1, "#6: " + v0, "#7: " + v1, "#8: INDEX 7 none"}) +
                      "> Min/Max model matrix"))
        << imgui.text;
    EXPECT_TRUE(shows("\nViewport: none\n")) << "a transform index past the viewports";

    jumpTo({0, 0, 1});
    draw();
    EXPECT_FALSE(shows("Draw Attributes Changed"));
    EXPECT_TRUE(shows("> Vertex contents\n" +
                      logged(1, {"#6: " + v0, "#7: " + v1, "#8: INDEX 7 none", "#9: none", "#10: none", "#11: none"}) +
                      "> Min/Max"))
        << imgui.text;

    // Rectangle: the triangle vertices from the call's first one.
    DLR::DrawCall &rect = f.call(0, 1, 0);
    // Raw vertices are addressed directly, without face indices. Start 1 and one triangle mean
    // vertices 1 to 3, but only 0 to 2 are stored, so the last one reads "none".
    rect.rectIndexStart = 1;
    rect.triangleCount = 1;
    d.rdpPositions = {0, 0, 0, 1, 4, 8, 0.5f, 1, 16, 8, 0.5f, 1};
    d.rdpTexcoords = {0, 0, 1.5f, 2.25f, 3, 2};
    d.rdpColors = {0, 0, 0, 0, 1, 0.5f, 0.25f, 1, 0, 1, 0, 0.125f};
    jumpTo({0, 1, 0});
    draw();
    EXPECT_TRUE(shows("Triangle count: 1\n> Triangle contents\n" +
                      logged(1, {"#1: POS 4.000 8.000 0.500 1.000 TC 1.500 2.250 COL 1.000 0.500 0.250 1.000",
                                 "#2: POS 16.000 8.000 0.500 1.000 TC 3.000 2.000 COL 0.000 1.000 0.000 0.125",
                                 "#3: none"}) +
                      "> Combine"))
        << imgui.text;
    EXPECT_FALSE(shows("Vertex contents"));
    EXPECT_FALSE(shows("Face Indices Start"));
}

// Each load shows the texture it read, the tile it used and its own coordinates (DXT for a
// block); each tile its descriptor, its sampled range and either its tile copy or its hash.
TEST_F(DebuggerWindow, LoadsAndTilesShowTheirDescriptorsAndTileCopies) {
    expandAll = true;
    f.addProjection(0, ProjectionType::Rectangle, 1);
    DLR::DrawData &d = f.w.drawData;
    DLR::TileDescriptor descriptor;
    descriptor.fmt = 2, descriptor.siz = 1, descriptor.line = 4, descriptor.tmem = 256, descriptor.palette = 3;
    descriptor.cms = 1, descriptor.cmt = 3, descriptor.masks = 5, descriptor.maskt = 6;
    descriptor.shifts = 7, descriptor.shiftt = 8;
    // Tile corners are in quarter texels and are printed both ways: 6 is 1.50 and 124 is 31.00.
    descriptor.uls = 6, descriptor.ult = 9, descriptor.lrs = 124, descriptor.lrt = 61;
    d.loadOperations.resize(3);
    DLR::LoadOperation &block = d.loadOperations[1];
    block.type = DLR::LoadOperation::Block;
    block.tile = descriptor;
    block.textureImage = {0x123400, 3, 2, 320};
    block.tileIndex = 7;
    // For a block load the fourth coordinate is not a position but the DXT step, so it is shown
    // raw as 2048, without the division by four that the other three get.
    block.uls = 1, block.ult = 2, block.lrs = 255, block.lrt = 2048;
    DLR::LoadOperation &tlut = d.loadOperations[2];
    tlut.type = DLR::LoadOperation::TLUT;
    tlut.lrs = 1020, tlut.lrt = 5;
    DLR::FramebufferManager manager;
    // Obtains the id of a 16 by 8 copy from a real manager; the panel later resolves the same id
    // through the `framebuffers` pointer. The manager is local to this test, so the pointer may
    // only be used by draws made within it.
    const uint64_t copyId = manager.findTileCopyId(16, 8);
    DLR::TileCopy *copy = manager.findTileCopy(copyId);
    copy->address = 0x1000, copy->left = 3, copy->top = 4;
    framebuffers = &manager;
    d.callTiles.resize(3);
    d.callTiles[0].tile = descriptor;
    // The flag decides how the reference is read: as the id of a tile copy when set, as a texture
    // hash when clear. Tile 1 names a copy the manager does not have, and its number must not be
    // passed off as a hash.
    d.callTiles[0].fromTileCopy = 1;
    d.callTiles[0].textureReference = copyId;
    d.callTiles[0].width = 32, d.callTiles[0].height = 16;
    d.callTiles[0].minS = -2, d.callTiles[0].minT = 0, d.callTiles[0].maxS = 30, d.callTiles[0].maxT = 15;
    d.callTiles[1].fromTileCopy = 1;
    d.callTiles[1].textureReference = copyId + 40;  // no such copy
    // A minimum above the maximum marks an empty sampled range. S alone is empty here, yet both
    // texture coordinate lines are left out.
    d.callTiles[1].minS = 5, d.callTiles[1].maxS = 4, d.callTiles[1].minT = 0, d.callTiles[1].maxT = 0;
    d.callTiles[2].textureReference = 0xABCDE;
    DLR::DrawCall &call = f.call(0, 0, 0);
    call.loadOperationStart = 1, call.loadOperationCount = 2;
    call.textureTileIndex = 0, call.textureTileCount = 3;
    jumpTo({0, 0, 0});
    draw();
    const std::initializer_list<std::string> descriptorLines = {
        "Addressing S G_TX_MIRROR", "Addressing T G_TX_MIRROR | G_TX_CLAMP", "Mask S 5", "Mask T 6", "Shift S 7",
        "Shift T 8", "Upper left S 6 (1.50)", "Upper left T 9 (2.25)", "Lower right S 124 (31.00)",
        "Lower right T 61 (15.25)", "Color format: G_IM_FMT_CI", "Pixel size: G_IM_SIZ_8b", "Line 4", "TMEM 256",
        "Palette 3"};
    EXPECT_TRUE(shows("> Load operation #0:\n" +
                      logged(1, {"Texture", "Address: 0x00123400", "Color format: G_IM_FMT_IA", "Pixel size: G_IM_SIZ_16b",
                                 "Width: 320", "Tile"}) +
                      logged(1, descriptorLines) +
                      logged(1, {"Operation", "Type: Block", "Tile #7", "Upper left S 1 (0.25)", "Upper left T 2 (0.50)",
                                 "Lower right S 255 (63.75)", "DXT 2048"}) +
                      "> Load operation #1:\n"))
        << imgui.text;
    EXPECT_TRUE(shows(logged(1, {"Type: TLUT", "Tile #0", "Upper left S 0 (0.00)", "Upper left T 0 (0.00)",
                                 "Lower right S 1020 (255.00)", "Lower right T 5 (1.25)"}) +
                      "> Texture tile #0:\n"));
    EXPECT_TRUE(shows("> Texture tile #0:\n" + logged(1, descriptorLines) +
                      logged(1, {"Sample Width 32", "Sample Height 16", "Min Texcoord: -2 0", "Max Texcoord: 30 15",
                                 "> Tile Copy ID " + std::to_string(copyId)}) +
                      logged(2, {"Address 4096 / 0x1000", "Left 3", "Top 4", "Width 16", "Height 8"}) +
                      logged(1, {"[ Dump TMEM ]"}) + "> Texture tile #1:\n"))
        << imgui.text;
    // The copy that is gone shows neither its node nor a hash; min S past max S hides both
    // texcoord lines.
    EXPECT_TRUE(shows(logged(1, {"Palette 0", "Sample Width 0", "Sample Height 0", "[ Dump TMEM ]"}) +
                      "> Texture tile #2:\n"))
        << imgui.text;
    EXPECT_TRUE(shows("Hash: 0x00000000000abcde"));
    // The first and the last match being the same proves a single hash panel, that of tile 2.
    // Neither tile that refers to a copy may show one.
    EXPECT_EQ(imgui.text.find("Hash: 0x"), imgui.text.rfind("Hash: 0x")) << "one panel";
}

// ---------------------------------------------------------------------------------------
// Texture replacement panel

namespace panel_test {

// A cache that knows at most one replacement and writes down what it is asked to change. The panel
// can thus be tested for what it requests, without any textures or database.
class PanelCache : public dlr_test::TextureCacheDouble {
public:
    bool findReplacement(uint64_t hash, DLR::ReplacementResolvedPath &found) override {
        // The entry is found only under its own key. `entryHash` is separate from the hash stored
        // inside the entry, which lets a test return an entry that carries a hash of 0.
        if (!entry || hash != entryHash) return false;
        found = *entry;
        return true;
    }
    bool assignReplacement(uint64_t hash, const std::string &path, DLR::ReplacementShift shift) override {
        // Requests are kept as text: hash in decimal, path, shift number. Assignments always
        // report success, so the error popup must stay closed in these tests.
        assigned.push_back(std::to_string(hash) + " " + path + " " + std::to_string(uint32_t(shift)));
        return true;
    }
    void setReplacementShift(uint64_t hash, DLR::ReplacementShift shift) override {
        assigned.push_back("shift " + std::to_string(hash) + " " + std::to_string(uint32_t(shift)));
    }
    std::optional<DLR::ReplacementResolvedPath> entry;
    uint64_t entryHash = 0;
    std::vector<std::string> assigned;
};

class ReplacementPanel : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("replacement_panel_" + std::to_string(getpid()));
        // Creating the inner folder creates the outer ones too. The pack is a subfolder, which
        // leaves room beside it for a file outside the pack.
        std::filesystem::create_directories(folder / "pack" / "sub");
        cache.packState.sources = {DLR::ReplacementSource{folder / "pack", std::string()}};
        cache.packState.singleDirectory = true;
        cache.packState.hashVersion = 5;
        panel.textureCache = &cache;
        panel.directoryOnlyPopupId = "Replace directory only";
        panel.outdatedPopupId = "Replace outdated";
        panel.errorPopupId = "Replace error";
        // Stands in for the file dialog: it counts its calls and returns `answer`. An empty path
        // plays the part of a cancelled dialog.
        panel.openFile = [this](const std::vector<DLR::FileFilter> &filters) {
            EXPECT_EQ(filters.size(), 1u);
            dialogs++;
            return answer;
        };
        ImGuiIO &io = ImGui::GetIO();
        io.ClipboardUserData = this;
        // ImGui takes a plain function pointer here, so the lambda cannot capture; the fixture
        // arrives through the user data set above. Both the panel's copies and the logged text of
        // each frame land in `clipboard`, so after a frame its last element is that frame's text.
        io.SetClipboardTextFn = [](void *self, const char *text) {
            static_cast<ReplacementPanel *>(self)->clipboard.push_back(text);
        };
        // The first frame creates the "Panel" window, which click() looks up by name. It has to
        // come after the cache and the dialog are in place.
        frame();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void frame() {
        imgui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Panel");
        panel.draw(0xABCDE, 2);
        ImGui::End();
        imgui.endFrame();
    }
    void click(const char *label) {
        ImGui::SetCurrentContext(imgui.context);
        // The press is queued and reaches the button in the first frame. The second frame shows
        // what the press left behind, such as a popup that has just opened.
        ImGui::ActivateItem(ImGui::FindWindowByName("Panel")->GetIDNoKeepAlive(label));
        frame();
        frame();
    }
    bool popupShown(const char *id) const { return imgui.windowShown(id); }

    dlr_test::HeadlessImGui imgui{1600.0f, 1200.0f};
    PanelCache cache;
    DLR::TextureReplacementPanel panel;
    std::filesystem::path folder, answer;
    std::vector<std::string> clipboard;
    int dialogs = 0;
};

TEST_F(ReplacementPanel, ShowsAndCopiesAllSixteenDigits) {
    EXPECT_NE(clipboard.back().find("Hash: 0x00000000000abcde"), std::string::npos) << clipboard.back();
    click("Copy hash");
    // The whole list is searched and not only its end, since the logged frames are pushed after
    // the copied digits. The hash is padded to sixteen digits and copied without the 0x prefix.
    EXPECT_NE(std::find(clipboard.begin(), clipboard.end(), "00000000000abcde"), clipboard.end());
    EXPECT_EQ(clipboard.back().find("Replacement:"), std::string::npos) << "no entry, no properties";
}

TEST_F(ReplacementPanel, ReplaceHandsOnThePathRelativeToThePack) {
    // The dialog returns an absolute path, while the request must hold one relative to the pack's
    // folder: "sub/a.png". The hash is written in decimal by the test cache.
    answer = folder / "pack" / "sub" / "a.png";
    click("Replace");
    ASSERT_EQ(cache.assigned, std::vector<std::string>{std::to_string(0xABCDE) + " sub/a.png 2"});
    EXPECT_FALSE(popupShown("Replace error"));

    // Elsewhere: the path climbs out of the pack and is handed on as it is (the pack's file
    // system refuses it).
    answer = folder / "elsewhere.png";
    click("Replace");
    ASSERT_EQ(cache.assigned.size(), 2u);
    EXPECT_EQ(cache.assigned[1], std::to_string(0xABCDE) + " ../elsewhere.png 2");
    EXPECT_FALSE(popupShown("Replace error"));

    // The dialog is opened once more but returns nothing, so its counter rises while the list of
    // assignments stays at two.
    answer.clear();  // cancelled
    const int before = dialogs;
    click("Replace");
    EXPECT_EQ(dialogs, before + 1);
    EXPECT_EQ(cache.assigned.size(), 2u);
}

TEST_F(ReplacementPanel, ArchivesAndOldDatabasesOpenTheirPopupsWithoutADialog) {
    cache.packState.singleDirectory = false;
    click("Replace");
    EXPECT_TRUE(popupShown("Replace directory only"));
    // Closes the first popup through ImGui's internals, so the second press starts without one
    // open.
    ImGui::ClosePopupToLevel(0, false);
    cache.packState.singleDirectory = true;
    cache.packState.hashVersion = 1;  // a database without "hashVersion"
    click("Replace");
    EXPECT_TRUE(popupShown("Replace outdated"));
    // Both conditions are checked before a file is asked for, so the user is not sent through a
    // dialog whose answer would be refused.
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(cache.assigned.empty());
}

TEST_F(ReplacementPanel, AnEntryShowsItsPathAndStoredValues) {
    DLR::ReplacementResolvedPath entry;
    entry.relativePath = "sub/a.png";
    entry.hash = 0xABCDE;
    // Resolved and stored values differ on purpose. The panel edits what the database holds, so it
    // has to show the stored "Auto" and not the "Half" it was resolved to.
    entry.shift = DLR::ReplacementShift::Half;  // resolved
    entry.databaseShift = DLR::ReplacementShift::Auto;
    entry.operation = DLR::ReplacementOperation::Stream;
    entry.databaseOperation = DLR::ReplacementOperation::Auto;
    cache.entry = entry;
    cache.entryHash = 0xABCDE;
    frame();
    EXPECT_NE(clipboard.back().find("Replacement: sub/a.png"), std::string::npos) << clipboard.back();
    EXPECT_NE(clipboard.back().find("Auto"), std::string::npos);
    EXPECT_EQ(clipboard.back().find("Half"), std::string::npos) << "the stored shift, not the resolved one";
    cache.packState.singleDirectory = false;
    frame();
    EXPECT_NE(clipboard.back().find("Properties can only be edited when loading a texture pack as a single directory."),
              std::string::npos);
    // An entry whose own hash is 0 shows nothing.
    cache.entry->hash = 0;
    frame();
    EXPECT_EQ(clipboard.back().find("Replacement:"), std::string::npos);
}

} // namespace panel_test

} // namespace
