// Game frames built by the interpreter from display lists of the test encoder (F3D with the
// extended commands on): objects with matrix groups, each its own draw, handed to the
// workload queue's ring by the full sync.
#pragma once

#include <cmath>
#include <vector>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/frame_matcher.h"
#include "support/gbi/interpreter_fixture.h"
#include "support/gbi_encoder.h"

namespace dlr_test {

namespace enc = dlr_test::gbi;

struct GroupModes {
    uint8_t decompose = 0, translation = 1, rotation = 1, scale = 1, skew = 1, perspective = 0, vertex = 0,
            texcoord = 0, tile = 0, ordering = 0, aspect = 0;
};

// The two commands of a matrix group (sub-command 12), fields as the decoder reads them.
inline std::vector<enc::Cmd> matrixGroup(uint32_t id, const GroupModes &m, bool projection = false) {
    const uint32_t fields = (projection ? 2u : 0u) | (uint32_t(m.decompose) << 2) | (uint32_t(m.translation) << 3) |
                            (uint32_t(m.rotation) << 5) | (uint32_t(m.scale) << 7) | (uint32_t(m.skew) << 9) |
                            (uint32_t(m.perspective) << 11) | (uint32_t(m.vertex) << 13) | (uint32_t(m.tile) << 15) |
                            (uint32_t(m.ordering) << 17) | (uint32_t(m.aspect) << 20) | (uint32_t(m.texcoord) << 22);
    return {{0x6400000Cu, id}, {fields, 0}};
}

struct Object {
    uint32_t id = 0xFFFFFFFF;
    GroupModes modes;
    float x = 0.0f;  // the modelview's translation
    float y = 0.0f;
    int16_t size = 10;     // the triangle's extent
    int16_t s = 0;         // the first vertex's texture coordinate s
};

struct Frames : Interpreter {
    DLR::GBIManager manager;
    DLR::FrameMatcher matchers[2];
    DLR::FrameMatcher none;  // a matcher never built

    Frames() {
        useManagerWithF3D(manager);
    }

    // A perspective projection of a 90-degree view (row-vector form), near 1, far 1000.
    static DLR::Matrix4x4 perspectiveMatrix(float zoom = 1.0f) {
        DLR::Matrix4x4 p;
        p.m[0][0] = zoom;
        p.m[1][1] = zoom;
        p.m[2][2] = -1.0f;
        p.m[2][3] = -1.0f;
        p.m[3][2] = -2.0f;
        return p;
    }

    // One game frame: every object is its own draw (a different primitive colour each).
    // `projection` is loaded when given (else the orthographic screen set-up stays);
    // `projectionGroup` (id) precedes it.
    void frame(const std::vector<Object> &objects, const DLR::Matrix4x4 *projection = nullptr,
               const std::vector<enc::Cmd> &before = {}, uint32_t colorImage = 0x200000) {
        openPair(colorImage);
        setupScreen();
        std::vector<enc::Cmd> list = {enc::extendedControl(0x00, 1, 0x64), enc::f3d::texture(0xFFFF, 0xFFFF, 0, 0, 1)};
        list.insert(list.end(), before.begin(), before.end());
        if (projection != nullptr) {
            putFixedMatrix(0x1300, *projection);
            list.push_back(enc::f3d::matrix(1 | 2, 0x1300));
        }
        for (size_t k = 0; k < objects.size(); k++) {
            const Object &o = objects[k];
            const uint32_t matrixAddress = 0x5000 + uint32_t(k) * 64;
            const uint32_t vertexAddress = 0x6000 + uint32_t(k) * 48;
            DLR::Matrix4x4 m = DLR::Matrix4x4::identity();
            m.m[3][0] = o.x;
            m.m[3][1] = o.y;
            m.m[3][2] = -20.0f;
            putFixedMatrix(matrixAddress, m);
            putVertex(vertexAddress, 0, 0, 0, o.s, 0);
            putVertex(vertexAddress + 16, o.size, 0, 0, int16_t(o.s + 32), 0);
            putVertex(vertexAddress + 32, 0, o.size, 0, o.s, 32);
            const std::vector<enc::Cmd> group = matrixGroup(o.id, o.modes);
            list.insert(list.end(), group.begin(), group.end());
            list.push_back(enc::f3d::matrix(2, matrixAddress));
            list.push_back(enc::rdp::setPrimColor(0, 0, 0x10101000u + uint32_t(k)));
            list.push_back(enc::f3d::vertex(3, 0, vertexAddress));
            list.push_back(enc::f3d::triangle(0, 1, 2));
        }
        list.push_back(enc::f3d::endDisplayList());
        const uint32_t address = 0x20000;
        for (size_t i = 0; i < list.size(); i++) {
            rdram.putCommand(address + uint32_t(i) * 8, list[i].w0, list[i].w1);
        }
        manager.processDisplayList(address, rdram.data() + address);
        state.fullSync();
    }

    DLR::WorkloadRing ring() { return DLR::workloadRingOf(&queue); }
    DLR::Workload &slot(uint32_t index) { return *ring()[index]; }

    // Matches slot `index` (as the current frame) against the matcher of the slot before it.
    DLR::FrameMatcher &match(uint32_t index, DLR::BufferUploader *uploader = nullptr,
                             DLR::FrameMatcher::MatchResults *results = nullptr) {
        DLR::FrameMatcher &cur = matchers[index & 1];
        const DLR::FrameMatcher &prev = (index == 0) ? none : matchers[(index - 1) & 1];
        cur.build(ring(), &index, 1);
        const auto r = cur.matchPrevious(nullptr, ring(), prev, uploader);
        if (results != nullptr) {
            *results = r;
        }
        return cur;
    }

    // The world transform of a workload whose translation is x (-1 when none).
    static int32_t transformAt(const DLR::Workload &w, float x) {
        const auto &t = w.drawData.worldTransforms;
        for (size_t i = 1; i < t.size(); i++) {
            if (t[i].m[3][0] == x) {
                return int32_t(i);
            }
        }
        return -1;
    }
};

} // namespace dlr_test
