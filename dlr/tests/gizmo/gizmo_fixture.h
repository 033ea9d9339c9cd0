// A fresh gizmo context made current for each test, reset once.
#pragma once

#include <gtest/gtest.h>

#include "dlr/tools/gizmo/context.h"

namespace gizmo_test {

class GizmoTest : public testing::Test {
protected:
    void SetUp() override {
        previous = DLR::gizmo::currentContext;
        DLR::gizmo::currentContext = &context;
        context.reset();
    }
    void TearDown() override { DLR::gizmo::currentContext = previous; }

    // The current layer's list of a kind in a lane.
    DLR::gizmo::Vector<DLR::gizmo::Vertex> &list(DLR::gizmo::PrimitiveKind kind, int lane = 0, int layer = 0) {
        return *context.laneLists[lane][uint32_t(layer) * 3 + uint32_t(kind)];
    }

    DLR::gizmo::Context context;
    DLR::gizmo::Context *previous = nullptr;
};

} // namespace gizmo_test
