// The interpreter's inspector pass over the application's F1 state: the first frame of the
// present queue's layer after the application opened the inspector.
#include <gtest/gtest.h>

#include "dlr/app/application.h"
#include "dlr/render/present_queue.h"
#include "dlr/tools/imgui_layer.h"
#include "support/gbi/interpreter_fixture.h"

namespace {

// Closed, the pass draws nothing; the first frame of the present queue's layer after F1 switches
// the free camera off.
TEST(InspectorLayer, AClosedInspectorDrawsNothingAndTheFirstFrameStopsTheFreeCamera) {
    dlr_test::Interpreter interpreter;
    DLR::PresentQueue presentQueue{interpreter.factory};
    DLR::StateSetup setup = interpreter.state.setupRecord;
    setup.presentQueue = &presentQueue;
    interpreter.state.setup(setup);
    int draws = 0;
    interpreter.state.inspectorTools.graphicsPanel = [&](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                         uint32_t, bool &, bool &) { draws++; };
    interpreter.state.inspect();
    EXPECT_EQ(draws, 0);
    // Opened by the application (its F1): the first frame reads and clears the flag.
    uint8_t rdram[64] = {};
    uint32_t interrupt = 0;
    DLR::ApplicationCore core{.RDRAM = rdram, .MI_INTR_REG = &interrupt};
    DLR::ApplicationConfiguration configuration;
    configuration.detectDataPath = false;
    configuration.useConfigurationFile = false;
    DLR::Application application(core, configuration);
    setup.application = &application;
    interpreter.state.setup(setup);
    presentQueue.inspector = std::make_unique<DLR::ImGuiLayer>(nullptr, nullptr, 99, nullptr);
    application.inspectorOpened = true;
    interpreter.state.debugger.camera.enabled = true;
    interpreter.state.inspect();
    EXPECT_EQ(draws, 1);
    EXPECT_FALSE(application.inspectorOpened);
    EXPECT_FALSE(interpreter.state.debugger.camera.enabled);
    interpreter.state.debugger.camera.enabled = true;
    interpreter.state.inspect();
    EXPECT_EQ(draws, 2);
    EXPECT_TRUE(interpreter.state.debugger.camera.enabled);  // only the first frame
}

} // namespace
