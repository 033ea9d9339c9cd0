// The command decoders: lists assembled by the test encoder from the public GBI layouts, walked
// through each family's table on synthetic RDRAM.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>
#include <vector>

#include "dlr/gbi/gbi_manager.h"
#include "kravel_test/gbi.h"
#include "support/gbi/interpreter_fixture.h"
#include "support/gbi_encoder.h"

namespace {

using dlr_test::gbi::Cmd;
namespace enc = dlr_test::gbi;

// An interpreter with one GBI family selected. A test usually builds one, calls vertices() or
// openPair() so that there is a pair to draw into, and then run() for each list. State and draw
// data carry over from one run to the next, so later expectations build on earlier lists.
struct Decoding : dlr_test::Interpreter {
    DLR::GBIManager manager;

    // The set-up record is copied, given the manager and passed back, which keeps the fixture's
    // other settings. The RDP table is registered separately from the family, because
    // processRDPList() walks raw buffers without a display list.
    explicit Decoding(uint32_t family) {
        manager.setState(&state);
        DLR::StateSetup setup = state.setupRecord;
        setup.gbiManager = &manager;
        state.setup(setup);
        state.setRDPListDescription(manager.getRDPGBI());
        select(family);
    }
    // Picks the family by its index and builds its table from a blank GBI. The order matters: the
    // shared RDP commands go in first, then the constants, and the family's own set-up last, so
    // that its entries win where both write the same opcode.
    void select(uint32_t id) {
        DLR::GBI &g = manager.gbis[id];
        g = DLR::GBI();
        g.id = id;
        DLR::gbiDecoders().installRDPCommands(g.map, 0xC0);
        DLR::setFamilyConstants(g);
        DLR::gbiDecoders().setupFamily[id](g);
        manager.currentGBI = &g;
        rsp().setGBI(g);
    }
    // Commands are 8 bytes each, so entry 2 of a list at 0x10000 lands at 0x10010. Nothing is run,
    // which suits lists that are reached through a call or a branch.
    void put(uint32_t address, const std::vector<Cmd> &list) {
        for (size_t i = 0; i < list.size(); i++) {
            rdram.putCommand(address + uint32_t(i) * 8, list[i].w0, list[i].w1);
        }
    }
    // The manager gets the same place twice, as an N64 address and as a host pointer. No length is
    // passed, so the list has to end itself with an end command or a branch to a list that does.
    void run(uint32_t address, const std::vector<Cmd> &list) {
        put(address, list);
        manager.processDisplayList(address, rdram.data() + address);
    }
    // Four vertices at 0x4000 under the screen set-up, loaded by the caller's command.
    void vertices() {
        // The slots run around a square, so 0, 1, 2 and 0, 2, 3 are its two halves. Vertices are
        // 16 bytes apart.
        openPair();
        setupScreen();
        const int16_t xy[4][2] = {{-100, 100}, {-100, -100}, {100, -100}, {100, 100}};
        for (int i = 0; i < 4; i++) {
            putVertex(0x4000 + 16 * i, xy[i][0], xy[i][1], 0);
        }
    }
    // The draw-data indices of the triangles drawn so far, as slots.
    std::vector<uint32_t> slotsDrawn() {
        // Looks each drawn index up backwards in the RSP's slot table. This works only while the
        // slots still hold the vertices that were drawn: loading over them loses the match, and an
        // index without a slot is left out, which shortens the result.
        std::vector<uint32_t> slots;
        for (uint32_t index : data().faceIndices) {
            for (uint32_t s = 0; s < 256; s++) {
                if (rsp().vertexIndices[s] == index) {
                    slots.push_back(s);
                    // The first match wins, so a higher slot holding the same index cannot add a
                    // second entry.
                    break;
                }
            }
        }
        return slots;
    }
};

// The encoder's F3D commands read back by the test kit's own decoder of the public layouts.
TEST(Encoder, AgreesWithTheTestKitDecoder) {
    // Two independent readings of the layout meet here. Without this, an encoder and a DLR decoder
    // sharing the same mistake would still agree in the tests below.
    const Cmd tri = enc::f3d::triangle(1, 2, 3, 0);
    const auto t = kravel_test::gbi::decode(tri.w0, tri.w1);
    EXPECT_EQ(t.name, "G_TRI1");
    EXPECT_EQ(t["v0"], 1u);
    EXPECT_EQ(t["v2"], 3u);
    const Cmd vtx = enc::f3d::vertex(4, 2, 0x4000);
    const auto v = kravel_test::gbi::decode(vtx.w0, vtx.w1);
    EXPECT_EQ(v["count"], 4u);
    EXPECT_EQ(v["first"], 2u);
    // Neighbouring fields hold different values (maskt 4 lies between 1 and 2), so a field read
    // one place off would show.
    const Cmd tile = enc::rdp::setTile(2, 1, 8, 256, 5, 3, 1, 4, 2, 2, 5, 1);
    const auto st = kravel_test::gbi::decode(tile.w0, tile.w1);
    EXPECT_EQ(st["line"], 8u);
    EXPECT_EQ(st["tmem"], 256u);
    EXPECT_EQ(st["maskt"], 4u);
    // Both widths are above 255, so they also check that the fields are wider than a byte.
    const Cmd key = enc::rdp::setKeyGB(1, 2, 300, 4, 5, 600);
    const auto k = kravel_test::gbi::decode(key.w0, key.w1);
    EXPECT_EQ(k["width_g"], 300u);
    EXPECT_EQ(k["width_b"], 600u);
    const Cmd seg = enc::f3d::segment(6, 0x123400);
    EXPECT_EQ(kravel_test::gbi::decode(seg.w0, seg.w1)["segment"], 6u);
}

TEST(F3DDecoders, TrianglesMovesAndDisplayListCalls) {
    Decoding d(DLR::GBIF3D);
    d.vertices();
    // F3D stores a slot times 10: 0x0A, 0x14 and 0x1E are 10, 20 and 30, hence slots 1, 2 and 3.
    d.run(0x10000, {enc::f3d::vertex(4, 0, 0x4000), {0xBF000000u, 0x000A141Eu}, enc::f3d::endDisplayList()});
    EXPECT_EQ(d.slotsDrawn(), (std::vector<uint32_t>{1, 2, 3}));

    // Move memory 0x9E takes four commands: the three after it (cull both) are not run.
    d.putFixedMatrix(0x5000, DLR::Matrix4x4::identity());
    d.run(0x10100, {enc::f3d::moveMemory(0x9E, 64, 0x5000), enc::f3d::setGeometryMode(0x3000),
                    enc::f3d::setGeometryMode(0x3000), enc::f3d::setGeometryMode(0x3000),
                    enc::f3d::triangle(0, 1, 2), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rsp().geometryMode() & 0x3000, 0u);
    EXPECT_EQ(d.rsp().modelViewProjForced, 1);
    // Three indices from the first list and three from the triangle after the skipped commands, so
    // decoding resumed at the right place.
    EXPECT_EQ(d.data().faceIndices.size(), 6u);

    // Move word 0 and 14 change nothing; 2, 4, 6 and 8 reach the RSP.
    const auto segments = d.rsp().segments;
    const DLR::Matrix4x4 modelView = d.rsp().modelView();
    d.run(0x10200, {enc::f3d::moveWord(0, 0, 0x12345678), enc::f3d::moveWord(14, 0, 0xFFFF),
                    enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rsp().segments, segments);
    EXPECT_TRUE(d.rsp().modelView().sameBits(modelView));
    // Clip ratio offset 0x0C selects entry 1, and 0xFFFE is read as a signed half word, -2. Offset
    // 0x404 names no clip ratio and must be ignored. The fog word splits into 0x0100 = 256 for the
    // multiplier and 0x0200 = 512 for the offset.
    d.run(0x10300, {enc::f3d::numLights(2), enc::f3d::segment(5, 0x300000),
                    enc::f3d::moveWord(4, 0x0C, 0xFFFE), enc::f3d::moveWord(8, 0, 0x01000200u),
                    enc::f3d::moveWord(4, 0x404, 5), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rsp().numLights, 2);
    EXPECT_EQ(d.rsp().segments[5], 0x300000u);
    EXPECT_EQ(d.rsp().clipRatio[1], -2);
    EXPECT_EQ(d.rsp().fog.mul, 256.0f);
    EXPECT_EQ(d.rsp().fog.offset, 512.0f);

    // A branch does not return: the target's end pops the caller's caller.
    d.rdp().setEnvColor(0);
    d.put(0x11000, {enc::f3d::displayList(0x11100, true), enc::rdp::setColor(0xFB, 0x22), enc::f3d::endDisplayList()});
    d.put(0x11100, {enc::f3d::endDisplayList()});
    d.run(0x10400, {enc::f3d::displayList(0x11000), enc::rdp::setColor(0xFB, 0x11), enc::f3d::endDisplayList()});
    // The alpha is 0x11 and not 0x22: the command after the branch was skipped, and the end at
    // 0x11100 went straight back to the list at 0x10400.
    EXPECT_EQ(d.rdp().envColorStack[0].w, 0x11 / 255.0f);
    EXPECT_TRUE(d.state.displayListStack.empty());
}

TEST(F3DDecoders, VariantsAndF3DEX) {
    // The families pack the same triangle 1, 2, 3 differently. Wave Race multiplies slots by 5
    // (0x05, 0x0A, 0x0F) and F3DEX by 2 (2, 4, 6). The GE007 command 0xB1 holds four triangles in
    // nibbles: the first takes 1 and 2 from 0x21 and 3 from the low nibble of word 0. Triangles of
    // all zeros are skipped, which is why the second case draws nothing.
    struct Case {
        uint32_t family;
        std::vector<Cmd> list;
        std::vector<uint32_t> slots;
    } cases[] = {
        {DLR::GBIF3DGE007, {enc::f3d::vertex(4, 0, 0x4000), {0xB1000003u, 0x00000021u}}, {1, 2, 3}},
        {DLR::GBIF3DGE007, {enc::f3d::vertex(4, 0, 0x4000), {0xB1000000u, 0}}, {}},
        {DLR::GBIF3DWaveRace, {{0x04000000u | (0 << 16) | (4 << 9), 0x4000}, {0xBF000000u, 0x00050A0Fu}}, {1, 2, 3}},
        {DLR::GBIF3DEX, {enc::f3dex::vertex(4, 0, 0x4000), {0xBF000000u, 0x00020406u}}, {1, 2, 3}},
        {DLR::GBIF3DEX, {enc::f3dex::vertex(4, 0, 0x4000), enc::f3dex::twoTriangles(0, 1, 2, 0, 2, 3)},
         {0, 1, 2, 0, 2, 3}},
    };
    for (const Case &c : cases) {
        // A fresh interpreter for each case, since slotsDrawn() would otherwise also return the
        // triangles of earlier cases.
        Decoding d(c.family);
        d.vertices();
        std::vector<Cmd> list = c.list;
        list.push_back(enc::f3d::endDisplayList());
        d.run(0x10000, list);
        EXPECT_EQ(d.slotsDrawn(), c.slots) << c.family;
    }

    // F3DEX: modify vertex and the branch on depth with its target in RDP half word 1.
    Decoding d(DLR::GBIF3DEX);
    d.vertices();
    // Alpha 0x33 stands for a branch taken and 0x44, further down the main list, for one that fell
    // through.
    d.put(0x12000, {enc::rdp::setColor(0xFB, 0x33), enc::f3d::endDisplayList()});
    // The branch takes its target from the half word command, which therefore has to come before
    // it. Comparing with 0xFFFFFFFF lets any depth pass.
    d.run(0x10000, {enc::f3dex::vertex(4, 0, 0x4000), enc::f3dex::modifyVertex(2, 0x10, 0xAABBCCDD),
                    enc::f3d::rdpHalf1(0x12000), enc::f3dex::branchZ(1, 0xFFFFFFFF),
                    enc::rdp::setColor(0xFB, 0x44), enc::f3d::endDisplayList()});
    // Colours take 4 bytes per vertex, so byte 8 is the first one of vertex 2, the top byte of
    // 0xAABBCCDD.
    EXPECT_EQ(d.data().colorNormalBytes[8], 0xAA);
    EXPECT_EQ(d.rdp().envColorStack[0].w, 0x33 / 255.0f);
}

TEST(F3DEX2Decoders, LayoutsOfTheTable) {
    Decoding d(DLR::GBIF3DEX2);
    d.vertices();
    // Vertex 0x01020010 0x06000000: count 32 ending at slot 8: rejected.
    d.run(0x10000, {{0x01020010u, 0x06000000u}, enc::f3dex2::endDisplayList()});
    // The command gives the end slot, not the first: 0x10 / 2 = 8, and 8 - 32 would start at slot
    // -24. Nothing may be loaded, not even the part that would fit.
    EXPECT_TRUE(d.data().worldIndices.empty());
    d.run(0x10000, {enc::f3dex2::vertex(4, 0, 0x4000), enc::f3dex2::triangle(1, 2, 3), enc::f3dex2::endDisplayList()});
    EXPECT_EQ(d.slotsDrawn(), (std::vector<uint32_t>{1, 2, 3}));

    // Set other mode high 0xE3001801: length 2 at shift 6.
    d.rsp().setOtherMode(0xFFFFFFFF, 0);
    // The shift is stored as 32 - shift - length and the length less one: 0x18 = 24 and 1 give
    // length 2 and shift 32 - 24 - 2 = 6. Mask 0xC0 is cleared and 0x40 put in, which turns 0xFF
    // into 0x7F.
    d.run(0x10100, {{0xE3001801u, 0x00000040u}, enc::f3dex2::endDisplayList()});
    EXPECT_EQ(d.rsp().otherMode().H, 0xFFFFFF7Fu);
    d.run(0x10100, {enc::f3dex2::setOtherModeH(20, 2, 0x00200000), enc::f3dex2::endDisplayList()});
    EXPECT_EQ(d.rsp().otherMode().H & 0x00300000, 0x00200000u);

    // Move memory: 0xDC08060A light 0, 0xDC08030A lookAt 1, 0xDC08000A lookAt 0.
    for (uint32_t i = 0; i < 16; i++) {
        // One record serves as both a light and a look-at: the colour bytes 0 to 2 are 200 and the
        // direction is (100, 0, 0), which normalises to x = 1.
        d.rdram.putByte(0x7000 + i, uint8_t(i == 8 ? 100 : (i < 3 ? 200 : 0)));
    }
    // The offset byte counts in units of 8 and entries are 24 bytes, with the two look-at entries
    // before the lights. So 6 * 8 = 48 is light 0, 3 * 8 = 24 is look-at 1 and 0 is look-at 0.
    d.run(0x10200, {{0xDC08060Au, 0x7000}, {0xDC08030Au, 0x7000}, enc::f3dex2::endDisplayList()});
    EXPECT_EQ(d.rsp().lightByte(0, 0), 200);
    EXPECT_EQ(d.rsp().lookAt[1].x, 1.0f);
    // Look-at 0 must still be untouched here, which shows that the two loads above did not spill
    // into it.
    EXPECT_EQ(d.rsp().lookAt[0].x, 0.0f);
    d.run(0x10200, {{0xDC08000Au, 0x7000}, enc::f3dex2::endDisplayList()});
    EXPECT_EQ(d.rsp().lookAt[0].x, 1.0f);
    EXPECT_EQ(enc::f3dex2::moveMemory(16, 10, 48, 0).w0, 0xDC08060Au);

    // Geometry mode 0xD9FFFFFF 0: bits 24..31 cleared, the rest kept.
    d.rsp().setGeometryMode(0xFF00F0F0);
    d.run(0x10300, {{0xD9FFFFFFu, 0}, enc::f3dex2::endDisplayList()});
    // Bit 23 is expected to be set although neither the old mode nor the command contains it, so
    // the value does not follow from the mask alone.
    EXPECT_EQ(d.rsp().geometryMode(), 0x0080F0F0u);

    // The matrix push bit reads the other way round; move word 2 counts lights by 24.
    d.putFixedMatrix(0x5000, DLR::Matrix4x4::identity());
    d.run(0x10400, {enc::f3dex2::matrix(enc::f3dex2::MtxLoad | enc::f3dex2::MtxPush, 0x5000),
                    enc::f3dex2::moveWord(2, 0, 3 * 24), enc::f3dex2::endDisplayList()});
    // The stack starts with one matrix, and the push makes it two.
    EXPECT_EQ(d.rsp().modelViewStackSize, 2);
    EXPECT_EQ(d.rsp().numLights, 3);

    // The reset hook of the family sets the clip ratio to 2.
    d.manager.currentGBI->resetFromTask(&d.state);
    EXPECT_EQ(d.rsp().clipRatio[0], 2);
}

TEST(RDPDecoders, PlacementsAndFields) {
    Decoding d(DLR::GBIF3D);
    d.vertices();
    // Width field 0x3FF gives 1024; key GB keeps both centres and scales.
    d.run(0x10000, {enc::rdp::setColorImage(0, 2, 1024, 0x200000), enc::rdp::setKeyGB(51, 102, 300, 153, 204, 600),
                    enc::rdp::setConvert(1, 2, 0x1FF, 4, 5, 6), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rdp().colorImage.width, 1024);
    // Centre and scale are bytes taken as fractions of 255: green centre 51 / 255 = 0.2, blue
    // scale 204 / 255 = 0.8.
    EXPECT_FLOAT_EQ(d.rdp().keyCenter[1], 0.2f);
    EXPECT_FLOAT_EQ(d.rdp().keyScale[2], 0.8f);
    // K2 is spread over both command words. With all nine bits set it shows a piece lost from
    // either, and it is kept as the raw 511 without sign extension.
    EXPECT_EQ(d.rdp().convertK[2], 0x1FF);
    EXPECT_EQ(d.rdp().convertK[5], 6);

    // 0xE4 takes three commands; the fourth runs.
    d.run(0x10100, {enc::rdp::textureRectangle(0, 0, 64, 64, 0), enc::f3d::rdpHalf1(0x00400080),
                    enc::f3d::rdpHalf2(0x04000400), enc::rdp::setColor(0xFB, 0x55), enc::f3d::endDisplayList()});
    // The last draw call is held back until something ends it, so it has to be flushed before the
    // projection is read.
    d.state.flush();
    const DLR::Projection &p = d.pair().projections[d.pair().projectionCount - 1];
    EXPECT_EQ(p.type, DLR::ProjectionType::Rectangle);
    EXPECT_EQ(p.drawCalls[p.drawCallCount - 1].rectStep[0], 0x400);
    EXPECT_EQ(d.rdp().envColorStack[0].w, 0x55 / 255.0f);
    // A rectangle is six vertices of two coordinates, so its first one lies 12 floats from the
    // end. With five fraction bits, 0x40 / 32 = 2 and 0x80 / 32 = 4.
    const float *tc = &d.data().rdpTexcoords[d.data().rdpTexcoords.size() - 12];
    EXPECT_EQ(tc[0], 2.0f);  // s 0x40 in s10.5
    EXPECT_EQ(tc[1], 4.0f);

    // Raw buffers: 0x24 is 16 bytes, unhandled opcodes are skipped by their length, the full
    // sync hands the workload over and raises the DP interrupt.
    std::vector<Cmd> raw = {enc::rdp::raw(enc::rdp::textureRectangle(0, 0, 32, 32, 0)), {0x00400080u, 0x04000400u},
                            {0x11000000u, 0}, enc::rdp::raw(enc::rdp::setColor(0xFB, 0x66)),
                            enc::rdp::raw(enc::rdp::fullSync())};
    d.put(0x20000, raw);
    // The full sync replaces the current workload, so the old one is remembered here in order to
    // look at what the list drew.
    DLR::Workload *before = d.state.currentWorkload();
    const size_t rects = before->drawData.rdpPositions.size();
    d.interrupts = 0;
    // Unlike run(), this takes an explicit end pointer: a raw buffer has no end command.
    d.manager.processRDPList(0x20000, d.rdram.data() + 0x20000, d.rdram.data() + 0x20000 + raw.size() * 8);
    // Six vertices of four floats make 24.
    EXPECT_EQ(before->drawData.rdpPositions.size(), rects + 24);
    EXPECT_EQ(d.rdp().envColorStack[0].w, 0x66 / 255.0f);
    EXPECT_NE(d.state.currentWorkload(), before);
    EXPECT_EQ(d.interrupts & 0x20, 0x20u);
}

TEST(RDPDecoders, TrianglesComeBackAsTheirVertices) {
    // Each flag adds a block of coefficients to the command, so the combinations check that every
    // block is found at its place when others before it are left out.
    struct Case {
        bool shade, texture, depth, perspective;
    } cases[] = {{false, false, false, false}, {true, false, false, false}, {true, true, false, false},
                 {true, true, true, true},     {false, true, true, true}};
    enc::rdp::TriangleVertex v[3];
    v[0].x = 20.25;
    v[0].y = 1.25;  // YH 5 quarter pixels: f = 1
    v[1].x = 100.5;
    v[1].y = 40.0;
    v[2].x = 50.0;
    v[2].y = 90.75;
    // The three corners differ in every channel that varies, so a gradient taken along the wrong
    // edge would give a wrong colour.
    const double rgba[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
    const double st[3][2] = {{0, 0}, {64, 8}, {16, 96}};
    // W fields of 100, 150 and 200: the 16.16 gradients keep w and s, t within the tolerances.
    const double w[3] = {655360.0, 65536000.0 / 150.0, 327680.0};
    const double z[3] = {0.1, 0.5, 0.9};
    for (int i = 0; i < 3; i++) {
        std::copy(rgba[i], rgba[i] + 4, v[i].rgba);
        v[i].s = st[i][0];
        v[i].t = st[i][1];
        v[i].w = w[i];
        v[i].z = z[i];
    }
    for (const Case &c : cases) {
        Decoding d(DLR::GBIF3D);
        d.openPair();
        // Bit 19 of the high word turns on perspective. The decoder reads it from the state and
        // not from the triangle, so it has to be set before the list runs.
        d.rdp().setOtherMode(c.perspective ? (1u << 19) : 0, 0);
        const std::vector<uint32_t> words = enc::rdp::triangle(v, c.shade, c.texture, c.depth, c.perspective);
        for (size_t i = 0; i < words.size(); i++) {
            d.rdram.putWord(0x20000 + uint32_t(i) * 4, words[i]);
        }
        d.manager.processRDPList(0x20000, d.rdram.data() + 0x20000, d.rdram.data() + 0x20000 + words.size() * 4);
        const DLR::DrawData &data = d.data();
        // Three vertices of four floats, so exactly one triangle came out. An assert, because the
        // loop below indexes into these arrays.
        ASSERT_EQ(data.rdpPositions.size(), 12u) << c.shade << c.texture << c.depth;
        // Out come the top vertex, the bottom one (the major edge's ends), then the middle one.
        const enc::rdp::TriangleVertex *order[3] = {&v[0], &v[2], &v[1]};
        for (int i = 0; i < 3; i++) {
            const enc::rdp::TriangleVertex &e = *order[i];
            const float *p = &data.rdpPositions[size_t(i) * 4];
            const float *col = &data.rdpColors[size_t(i) * 4];
            const float *tc = &data.rdpTexcoords[size_t(i) * 2];
            EXPECT_NEAR(p[0], e.x, 1.0 / 64);
            EXPECT_NEAR(p[1], e.y, 1.0 / 64);
            EXPECT_NEAR(p[2], c.depth ? e.z : 0.0, 1e-4);
            // W is recovered only when the triangle is textured and perspective is on; otherwise
            // it is 1. The tolerance is relative, since w runs into the hundreds of thousands.
            EXPECT_NEAR(p[3], c.texture && c.perspective ? e.w : 1.0, c.texture && c.perspective ? e.w * 1e-4 : 1e-6);
            for (int k = 0; k < 4; k++) {
                // Without the shade block the colour is expected to be zero, not white, alpha
                // included.
                EXPECT_NEAR(col[k], c.shade ? e.rgba[k] / 255.0 : 0.0, 1.0 / 255);
            }
            EXPECT_NEAR(tc[0], c.texture ? e.s : 0.0, 0.05);
            EXPECT_NEAR(tc[1], c.texture ? e.t : 0.0, 0.05);
        }
    }
}

TEST(RDPDecoders, PerspectiveWAndS) {
    // W 2.0 and s 64 give w 32768000 and s 32768: a flat triangle of constant values.
    std::vector<uint32_t> words(8 + 16, 0);
    // The Y fields count quarter pixels: 40 is 10 pixels and 20 is 5.
    words[0] = (0x0Au << 24) | 40;  // texture, YL 10 pixels
    words[1] = (20u << 16) | 0;     // YM 5, YH 0
    words[2] = 10u << 16;           // XL
    words[8] = 64u << 16;           // S 64, T 0
    words[9] = 2u << 16;            // W 2
    Decoding d(DLR::GBIF3D);
    d.openPair();
    d.rdp().setOtherMode(1u << 19, 0);
    for (size_t i = 0; i < words.size(); i++) {
        d.rdram.putWord(0x20000 + uint32_t(i) * 4, words[i]);
    }
    d.manager.processRDPList(0x20000, d.rdram.data() + 0x20000, d.rdram.data() + 0x20000 + words.size() * 4);
    ASSERT_EQ(d.data().rdpPositions.size(), 12u);
    // w is 65536000 / W, here 65536000 / 2, and s is S / W * 1024, here 32 * 1024. Both fit a
    // float exactly, so they can be compared without a tolerance.
    EXPECT_EQ(d.data().rdpPositions[3], 32768000.0f);
    EXPECT_EQ(d.data().rdpTexcoords[0], 32768.0f);
}

TEST(ExtendedDecoders, ControlSubCommandsAndTheirReset) {
    Decoding d(DLR::GBIF3D);
    d.vertices();
    d.rsp().setSegment(0, 0x100000);
    // The first command turns extended commands on under opcode 0x64. The second is a query that
    // writes its answer to a segmented address: segment 0 plus 0x1000 is 0x101000.
    d.run(0x10000, {enc::extendedControl(0x00, 1, 0x64), enc::extendedControl(0x00, 0, 0x1000),
                    enc::f3d::endDisplayList()});
    EXPECT_EQ(d.manager.extendedOpCode, 0x64);
    uint32_t word;
    std::memcpy(&word, d.rdram.data() + 0x101000, 4);
    EXPECT_EQ(word, 1u);
    // A query past RDRAM writes nothing.
    d.rsp().setSegment(1, 0xFFFF00);
    // The top byte 1 selects segment 1, so the address is 0xFFFF00. Nothing is compared
    // afterwards: the list just has to run through.
    d.run(0x10000, {enc::extendedControl(0x00, 0, 0x01000000), enc::f3d::endDisplayList()});

    // 0x64000002, the texture rectangle, takes three commands.
    d.run(0x10100, {{0x64000002u, 0x3 | (0x800u << 3) | (0x800u << 15)}, {(0u << 16) | 0, (64u << 16) | 64},
                    {0, (0x400u << 16) | 0x400}, enc::rdp::setColor(0xFB, 0x77), enc::f3d::endDisplayList()});
    // The colour command is the fourth, so its alpha shows that the two argument pairs were not
    // run as commands of their own.
    EXPECT_EQ(d.rdp().envColorStack[0].w, 0x77 / 255.0f);
    EXPECT_EQ(d.state.drawCall.rect, DLR::FixedRect(0, 0, 64, 64));
    EXPECT_EQ(d.state.drawCall.textureTile, 3);

    // Sub-commands 52 and above do nothing.
    const auto segments = d.rsp().segments;
    // 0x34 is 52, the first number past the known ones, and 0xFF is the last possible.
    d.run(0x10200, {{0x64000034u, 0xFFFFFFFF}, {0x640000FFu, 0xFFFFFFFF}, enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rsp().segments, segments);

    // Matrix-group fields reach the group record in argument order.
    const uint32_t fields = 1u | (1u << 1) | (0u << 2) | (1u << 3) | (2u << 5) | (3u << 7) | (1u << 9) | (2u << 11) |
                            (3u << 13) | (1u << 15) | (2u << 17) | (1u << 19) | (3u << 20) | (2u << 22) | (1u << 24);
    d.run(0x10300, {{0x6400000Cu, 0xCAFE}, {fields, 0}, enc::f3d::endDisplayList()});
    const DLR::TransformGroup &g = d.rsp().projectionMatrixGroups[1];
    EXPECT_EQ(d.rsp().projectionMatrixGroupsSize, 2);
    EXPECT_EQ(g.id, 0xCAFEu);
    const uint8_t expected[13] = {0, 1, 2, 3, 1, 2, 3, 2, 1, 1, 2, 3, 1};
    for (int i = 0; i < 13; i++) {
        EXPECT_EQ(g.modes[i], expected[i]) << i;
    }

    // Disable, then enable again: a full sync turns extended commands off.
    d.run(0x10400, {enc::extendedControl(0x00, 2, 0), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.manager.extendedOpCode, 0);
    // The opcode was given up above, so it must be claimed again before 0x64 means anything. The
    // wrap field 4 becomes 1.0, a quarter per unit.
    d.run(0x10400, {enc::extendedControl(0x00, 1, 0x64), {0x64000032u, 0x00040004u}, enc::f3d::endDisplayList()});
    EXPECT_EQ(d.state.texcoordWrap[0], 1.0f);
    // A full sync resets the wrap as well as the opcode, so a frame cannot inherit either from the
    // one before.
    d.state.fullSync();
    EXPECT_EQ(d.manager.extendedOpCode, 0);
    EXPECT_EQ(d.state.texcoordWrap[0], 8092.0f);
}

// The pair is opened once in the constructor, because background commands draw rectangles and need
// no vertices.
class S2DEXDecoders : public ::testing::Test {
protected:
    S2DEXDecoders() : d(DLR::GBIS2DEX) { d.openPair(); }
    // Records are in N64 byte order while RDRAM holds its words in host order, so they go in byte
    // by byte and not as one block copy.
    void putRecord(uint32_t address, const uint8_t *bytes, size_t size) {
        for (size_t i = 0; i < size; i++) {
            d.rdram.putByte(address + uint32_t(i), bytes[i]);
        }
    }
    void putBackground(uint32_t address, const enc::s2dex::Background &bg) {
        const auto b = bg.bytes();
        putRecord(address, b.data(), b.size());
    }
    // Counts the draw calls of the whole pair, after a flush that adds the pending one. The count
    // grows through a test, so a command that draws nothing shows as an unchanged number.
    uint32_t rectangles() {
        d.state.flush();
        uint32_t n = 0;
        for (uint32_t i = 0; i < d.pair().projectionCount; i++) {
            n += d.pair().projections[i].drawCallCount;
        }
        return n;
    }
    Decoding d;
};

TEST_F(S2DEXDecoders, ObjectLoadsHonourTheirStatus) {
    enc::s2dex::ObjectTexture obj;
    obj.type = 0x34;  // load tile
    obj.image = 0x100000;
    obj.tsize = 63;
    obj.tline = 15 << 2;
    // sid is a byte offset into the status words: 4 / 4 selects word 1.
    obj.sid = 4;
    obj.flag = 0x1234;
    // The load is skipped when the status word under the mask already equals the flag. The word
    // starts out different from 0x1234, so the first command loads and then stores the flag.
    obj.mask = 0xFFFF;
    auto b = obj.bytes();
    putRecord(0x8000, b.data(), b.size());
    d.run(0x10000, {enc::s2dex::objectLoad(0xC1, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.rsp().objectStatus[1], 0x1234u);
    EXPECT_EQ(d.rsp().objectStatusByte, 0x81);
    EXPECT_EQ(d.data().loadOperations.size(), 1u);
    // The width comes from tsize: 63 + 1 = 64.
    EXPECT_EQ(d.rdp().textureImage.width, 64);
    // Already loaded: the RDP is left alone.
    d.run(0x10000, {enc::s2dex::objectLoad(0xC2, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.data().loadOperations.size(), 1u);
    // A status slot beyond the four words loads nothing.
    obj.sid = 16;
    // A new flag, so that the skip cannot be put down to a status that already matches. 16 / 4
    // would be word 4, one past the last.
    obj.flag = 0x99;
    b = obj.bytes();
    putRecord(0x8000, b.data(), b.size());
    const auto status = std::vector<uint32_t>(d.rsp().objectStatus, d.rsp().objectStatus + 4);
    d.run(0x10000, {enc::s2dex::objectLoad(0xC3, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.data().loadOperations.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(d.rsp().objectStatus, d.rsp().objectStatus + 4), status);
}

TEST_F(S2DEXDecoders, CopyBackgroundStripsAndFaultRecords) {
    // With the fast path on, the background could go out as one draw, and there would be no strips
    // to count.
    d.enhancement.framebufferFastPath = false;
    enc::s2dex::Background bg;
    bg.imageW = 64 << 2;
    bg.imageH = 40 << 2;
    bg.frameW = 64 << 2;
    bg.frameH = 40 << 2;
    bg.imagePtr = 0x100000;
    bg.imageSiz = 2;
    bg.scaleH = 16 << 2;  // tmemH: 2.5 strips in the image
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x02, 0x8000), enc::f3d::endDisplayList()});
    // 40 rows at 16 per strip: the half strip left over gets no rectangle or load of its own.
    EXPECT_EQ(rectangles(), 2u);
    EXPECT_EQ(d.data().loadOperations.size(), 2u);

    // tmemH 0 (or 1 with colour-indexed images) and sizes above 3 draw nothing.
    for (auto [fmt, siz, tmemH] : {std::tuple{0, 2, 0}, std::tuple{2, 1, 1}, std::tuple{0, 7, 64}}) {
        // The rest of the record stays as it was when it drew, so these three fields alone decide
        // the outcome.
        bg.imageFmt = uint8_t(fmt);
        bg.imageSiz = uint8_t(siz);
        bg.scaleH = uint16_t(tmemH);
        putBackground(0x8000, bg);
        d.run(0x10000, {enc::s2dex::background(0x02, 0x8000), enc::f3d::endDisplayList()});
        EXPECT_EQ(rectangles(), 2u) << fmt << siz << tmemH;
    }
}

TEST_F(S2DEXDecoders, ScaledBackgroundScissorAndFaultRecords) {
    d.enhancement.framebufferFastPath = false;
    enc::s2dex::Background bg;
    bg.imageW = 320 << 2;
    bg.imageH = 240 << 2;
    bg.frameW = 320 << 2;
    bg.frameH = 240 << 2;
    bg.imagePtr = 0x100000;
    bg.imageSiz = 2;
    bg.scaleW = 0;  // taken as 1
    bg.scaleH = 1024;
    bg.frameX = 2000 << 2;  // right of the scissor
    putBackground(0x8000, bg);
    // The background is clipped against the RDP's scissor, which therefore has to be set before
    // the command. Its edges have two fraction bits.
    d.rdp().setScissor(0, 0, 0, 320 << 2, 240 << 2);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(rectangles(), 0u);

    // Inside the scissor it draws strips covering the frame.
    bg.frameX = 0;
    bg.scaleW = 1024;
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    const uint32_t drawn = rectangles();
    // A row takes 320 * 2 = 640 bytes, so 4096 bytes of TMEM hold six rows and the image cannot be
    // drawn in one piece.
    EXPECT_GT(drawn, 1u);
    const DLR::FixedRect covered = d.pair().drawColorRect;
    EXPECT_EQ(covered.ulx, 0);
    EXPECT_EQ(covered.uly, 0);
    // In quarter pixels, 1276 is 319 * 4 and 956 is 239 * 4: the strips must reach at least the
    // last column and row.
    EXPECT_GE(covered.lrx, 1276);
    EXPECT_GE(covered.lry, 956);

    // scaleW 0 draws as scaleW 1 would (a step of 1/1024 texel per pixel).
    bg.scaleW = 0;
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    // A copy, because the next run overwrites the state's draw call.
    const DLR::DrawCall zero = d.state.drawCall;
    bg.scaleW = 1;
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(d.state.drawCall.rectStep[0], zero.rectStep[0]);
    EXPECT_EQ(d.state.drawCall.rect, zero.rect);

    // Sizes above 3, and a 4-bit window too wide for any TMEM row, draw nothing.
    const uint32_t before = rectangles();
    bg.imageSiz = 10;
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    // Back to a valid size, so that this time the width is the reason for drawing nothing. One
    // check at the end covers both commands.
    bg.imageSiz = 0;
    bg.imageFmt = 2;
    bg.imageW = 0x7FFF;
    bg.frameW = 0xFFFF;
    bg.scaleW = 0xFFFF;
    putBackground(0x8000, bg);
    d.run(0x10000, {enc::s2dex::background(0x01, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(rectangles(), before);
}

TEST_F(S2DEXDecoders, FastPathDrawsAKnownBackgroundInOneCall) {
    enc::s2dex::Background bg;
    bg.imageW = 64 << 2;
    bg.imageH = 40 << 2;
    bg.frameW = 64 << 2;
    bg.frameH = 40 << 2;
    bg.imagePtr = 0x100000;
    bg.imageSiz = 2;
    bg.imageLoad = 0x33;
    bg.imagePal = 5;
    bg.scaleH = 16 << 2;
    for (uint32_t i = 0; i < 64 * 40 * 2; i++) {
        // Varying bytes make the hash depend on the whole image and on the order of its rows.
        d.rdram.putByte(0x100000 + i, uint8_t(i * 31));
    }
    putBackground(0x8000, bg);
    // The hash of the image bytes as the host holds them, then siz, fmt, load and palette.
    XXH3_state_t *h = XXH3_createState();
    XXH3_64bits_reset(h);
    // The last row counts its 128 bytes and the 39 before it a full stride each, 5120 in all. The
    // lengths must match the decoder's exactly, or the hash will not be found.
    XXH3_64bits_update(h, d.rdram.data() + 0x100000, 64 * 2 + 128 * 39);
    // Load and palette are 16-bit, low byte first: 0x33, 0 and 5, 0.
    const uint8_t tail[6] = {2, 0, 0x33, 0, 5, 0};
    XXH3_64bits_update(h, tail, sizeof(tail));
    const uint64_t hash = XXH3_64bits_digest(h);
    XXH3_freeState(h);
    // The cache has to know the hash before the list runs, since that is what selects the single
    // draw. The same geometry took two rectangles in the strip test.
    d.textureCache.replacements.insert(hash);
    d.run(0x10000, {enc::s2dex::background(0x02, 0x8000), enc::f3d::endDisplayList()});
    EXPECT_EQ(rectangles(), 1u);
    ASSERT_EQ(d.workload().callGroups.size(), 1u);
    EXPECT_EQ(d.workload().callGroups[0].textureHash, hash);
    EXPECT_EQ(d.workload().callGroups[0].callCount, 1u);
    // The replacement hash belongs to this one draw: it must be gone from the tile afterwards, or
    // later draws would pick it up.
    EXPECT_EQ(d.rdp().tileReplacementHashes[0], 0u);
}

} // namespace
