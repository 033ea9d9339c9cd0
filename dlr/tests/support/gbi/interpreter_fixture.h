// An interpreter over synthetic RDRAM with a workload queue of test workloads, the renderer
// configurations, a recording framebuffer tracker and a texture cache double. Records are
// written in the N64 layouts of the public GBI documentation.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dlr/gbi/gbi.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"
#include "support/render/frame_doubles.h"
#include "support/textures/texture_cache_double.h"
#include "synthetic_rdram.h"

namespace dlr_test {

inline void noInterrupts() {}

struct Interpreter {
    SyntheticRDRAM rdram;
    uint32_t interrupts = 0;
    DLR::State state;
    WorkloadFactory factory;
    DLR::WorkloadQueue queue{factory};
    DLR::EmulatorConfiguration emulator;
    DLR::EnhancementConfiguration enhancement;
    DLR::UserConfiguration user;
    FramebufferTrackerDouble tracker;
    TextureCacheDouble textureCache;
    DLR::GBI gbi;

    Interpreter() : state(rdram.data(), rdram.size(), &interrupts, noInterrupts) {
        DLR::StateSetup setup;
        setup.workloadQueue = &queue;
        setup.emulatorConfig = &emulator;
        setup.enhancementConfig = &enhancement;
        setup.userConfig = &user;
        setup.textureCache = &textureCache;
        state.setup(setup);
        state.framebufferTracker = &tracker;
        // F3D's encodings (public GBI): projection 1, load 2, push 4, cull front 0x1000, back 0x2000.
        gbi.id = DLR::GBIF3D;
        DLR::setFamilyConstants(gbi);
        state.rsp->setGBI(gbi);
    }

    // Display lists run through `manager` with F3D's decoders, as the GBI database would set it up.
    void useManagerWithF3D(DLR::GBIManager &manager) {
        manager.setState(&state);
        DLR::StateSetup setup = state.setupRecord;
        setup.gbiManager = &manager;
        state.setup(setup);
        state.setRDPListDescription(manager.getRDPGBI());
        DLR::GBI &g = manager.gbis[DLR::GBIF3D];
        g = DLR::GBI();
        g.id = DLR::GBIF3D;
        DLR::gbiDecoders().installRDPCommands(g.map, 0xC0);
        DLR::setFamilyConstants(g);
        DLR::gbiDecoders().setupFamily[DLR::GBIF3D](g);
        manager.currentGBI = &g;
        rsp().setGBI(g);
    }

    DLR::Workload &workload() { return *state.currentWorkload(); }
    DLR::DrawData &data() { return workload().drawData; }
    DLR::FramebufferPair &pair() { return *state.currentFramebufferPair(); }
    DLR::RSP &rsp() { return *state.rsp; }
    DLR::RDP &rdp() { return *state.rdp; }

    // A colour image that opens the first framebuffer pair at the next draw.
    void openPair(uint32_t address = 0x200000, uint16_t width = 320) {
        rdp().setColorImage(0, 2, width, address);
        rdp().setDepthImage(0x300000);
        rdp().checkFramebufferPair();
    }

    // An s15.16 matrix: 16 integer halves, then 16 fraction halves, big-endian, row by row.
    void putFixedMatrix(uint32_t address, const DLR::Matrix4x4 &m) {
        for (int k = 0; k < 16; k++) {
            const int32_t fixed = int32_t(std::lround(double(m.m[k / 4][k % 4]) * 65536.0));
            rdram.putHalf(address + 2 * k, uint16_t(uint32_t(fixed) >> 16));
            rdram.putHalf(address + 32 + 2 * k, uint16_t(uint32_t(fixed) & 0xFFFF));
        }
    }
    void putFloatMatrix(uint32_t address, const DLR::Matrix4x4 &m) {
        for (int k = 0; k < 16; k++) {
            uint32_t bits;
            std::memcpy(&bits, &m.m[k / 4][k % 4], 4);
            rdram.putWord(address + 4 * k, bits);
        }
    }
    // A standard vertex: x, y, z, flag, s, t, then r, g, b, a.
    void putVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0,
                   uint32_t rgba = 0xFFFFFFFF) {
        rdram.putHalf(address + 0, uint16_t(x));
        rdram.putHalf(address + 2, uint16_t(y));
        rdram.putHalf(address + 4, uint16_t(z));
        rdram.putHalf(address + 6, 0);
        rdram.putHalf(address + 8, uint16_t(s));
        rdram.putHalf(address + 10, uint16_t(t));
        rdram.putByte(address + 12, uint8_t(rgba >> 24));
        rdram.putByte(address + 13, uint8_t(rgba >> 16));
        rdram.putByte(address + 14, uint8_t(rgba >> 8));
        rdram.putByte(address + 15, uint8_t(rgba));
    }
    // Viewport: scale x, y, z, pad, translate x, y, z, pad (s16; x, y in quarter pixels).
    void putViewport(uint32_t address, int16_t sx, int16_t sy, int16_t sz, int16_t tx, int16_t ty, int16_t tz) {
        const int16_t values[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
        for (int i = 0; i < 8; i++) {
            rdram.putHalf(address + 2 * i, uint16_t(values[i]));
        }
    }
    // A 320x240 screen viewport, identity modelview and an orthographic projection that maps
    // x and y in [-160, 160] x [-120, 120] to clip space.
    void setupScreen() {
        putViewport(0x1000, 640, 480, 511, 640, 480, 511);
        rsp().setViewportDefault(0x1000);
        putFixedMatrix(0x1100, DLR::Matrix4x4::identity());
        rsp().matrix(0x1100, uint8_t(rsp().mtxLoadBit));
        DLR::Matrix4x4 ortho = DLR::Matrix4x4::identity();
        ortho.m[0][0] = 1.0f / 160.0f;
        ortho.m[1][1] = 1.0f / 120.0f;
        ortho.m[2][2] = 1.0f / 1024.0f;
        putFixedMatrix(0x1200, ortho);
        rsp().matrix(0x1200, uint8_t(rsp().mtxLoadBit | rsp().mtxProjectionBit));
    }
};

// A perspective projection in the RSP's row-vector layout: x and y scales, z's scale and offset.
inline DLR::Matrix4x4 perspective(float sx, float sy, float a, float b) {
    DLR::Matrix4x4 p;
    p.m[0][0] = sx;
    p.m[1][1] = sy;
    p.m[2][2] = a;
    p.m[2][3] = -1.0f;
    p.m[3][2] = b;
    return p;
}

// A rotation about y by `degrees`, then a translation.
inline DLR::Matrix4x4 rigid(float degrees, float tx, float ty, float tz) {
    const float r = degrees * 3.14159265f / 180.0f;
    DLR::Matrix4x4 m = DLR::Matrix4x4::identity();
    m.m[0][0] = std::cos(r);
    m.m[0][2] = -std::sin(r);
    m.m[2][0] = std::sin(r);
    m.m[2][2] = std::cos(r);
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    m.m[3][2] = tz;
    return m;
}

inline double matrixDifference(const DLR::Matrix4x4 &a, const DLR::Matrix4x4 &b) {
    double sum = 0.0;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            sum += std::fabs(double(a.m[i][j]) - double(b.m[i][j]));
        }
    }
    return sum;
}

} // namespace dlr_test
