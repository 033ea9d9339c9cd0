// The interpreter state: construction, interrupts, the setters of the extended commands.
#include <gtest/gtest.h>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/services/user_configuration.h"
#include "support/gbi/synthetic_rdram.h"

namespace {

// Builds a DLR::State over synthetic RDRAM, with an interrupt register and a counting callback,
// and checks the values that construction, setup and the setters leave behind. The tests call the
// state directly and decode no display list. The counter sits outside the fixture because the
// callback is a plain function without a context argument, so the fixture must zero it for each
// test.
int interruptChecks = 0;
void countInterrupts() { interruptChecks++; }

class StateTest : public ::testing::Test {
protected:
    // The counter is cleared in the body, after the state is built, so a test counts just the
    // interrupts it raises itself.
    StateTest() : state(rdram.data(), rdram.size(), &interruptRegister, countInterrupts) { interruptChecks = 0; }

    // Declared ahead of the state because members are built in declaration order, and the state's
    // constructor takes this memory's pointer and size.
    dlr_test::SyntheticRDRAM rdram;
    uint32_t interruptRegister = 0;
    DLR::State state;
};

TEST_F(StateTest, ConstructionLeavesEveryAttributeToReloadAndThePendingCallReset) {
    EXPECT_EQ(state.drawStatus.value(), 0x0FFFFFFFu);
    EXPECT_TRUE(state.ramCheckPending);
    const DLR::DrawCall &call = state.drawCall;
    EXPECT_EQ(call.triangleCount, 0u);
    EXPECT_TRUE(call.rect.isNull());
    EXPECT_TRUE(call.scissor.isNull());
    EXPECT_EQ(call.rectLeftOrigin, 2048);
    EXPECT_EQ(call.rectRightOrigin, 2048);
    EXPECT_EQ(call.scissorLeftOrigin, 2048);
    EXPECT_EQ(call.scissorRightOrigin, 2048);
    // Minimum above maximum marks an empty range: no world matrix is referenced yet.
    EXPECT_EQ(call.minWorldIndex, 0xFFFF);
    EXPECT_EQ(call.maxWorldIndex, 0);
    EXPECT_EQ(state.texcoordWrap[0], 8092.0f);
    EXPECT_EQ(state.texcoordWrap[1], 8092.0f);
    EXPECT_EQ(state.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(state.renderToRAMOverride, 0xFF);
    EXPECT_EQ(state.ditherNoiseStrength, 1.0f);
    EXPECT_FALSE(state.extendedRDRAM);
    EXPECT_EQ(state.rsp->state, &state);
    EXPECT_EQ(state.rdp->state, &state);

    state.beginDisplayList();
    EXPECT_FALSE(state.ramCheckPending);
}

TEST_F(StateTest, InterruptsSetTheirBitAndCheckOnce) {
    // Each half starts with the other interrupt's bit set, which shows that the new bit is ORed
    // in: 0x01 | 0x20 and 0x20 | 0x01 both give 0x21.
    interruptRegister = 0x01;
    state.dpInterrupt();
    EXPECT_EQ(interruptRegister, 0x21u);
    EXPECT_EQ(interruptChecks, 1);
    interruptRegister = 0x20;
    state.spInterrupt();
    EXPECT_EQ(interruptRegister, 0x21u);
    EXPECT_EQ(interruptChecks, 2);
}

// The shift follows the render targets' sample count: multisampling needs the device's custom
// sample locations, so without a device every setting gives single-sampled targets.
TEST_F(StateTest, SampleCountShiftFollowsTheRenderTargetsSampleCount) {
    DLR::UserConfiguration config;
    using AA = DLR::UserConfiguration::Antialiasing;
    for (AA antialiasing : {AA::MSAA8X, AA::None, AA::MSAA2X, AA::MSAA4X}) {
        config.antialiasing = antialiasing;
        DLR::StateSetup record;
        record.userConfig = &config;
        state.setup(record);
        EXPECT_EQ(state.renderTargetManager.multisampling().sampleCount, 1u);
        EXPECT_EQ(state.sampleCountShift, 0u);
    }
}

TEST_F(StateTest, ExtendedCommandSettersAndTheirReset) {
    DLR::GBIManager manager;
    // The link runs both ways: the manager gets the state here, and the state gets the manager
    // through the setup record. The opcode setters below write to the manager through that second
    // link.
    manager.setState(&state);
    DLR::StateSetup setup;
        setup.gbiManager = &manager;
        state.setup(setup);
    // The arguments act as signed 16-bit quarters: 0xFFFC is -4, giving -1.0, and 4 gives 1.0.
    state.setTexcoordWrap(0xFFFC, 0x0004);
    EXPECT_EQ(state.texcoordWrap[0], -1.0f);
    EXPECT_EQ(state.texcoordWrap[1], 1.0f);
    state.setDitherNoiseStrength(512 / 1024.0f);
    state.setRefreshRateOverride(20);
    state.setRenderToRAMOverride(0);
    state.setExtendedRDRAM(true);
    state.setExtendedOpCode(0xDD);
    EXPECT_EQ(manager.extendedOpCode, 0xDD);
    EXPECT_EQ(state.ditherNoiseStrength, 0.5f);
    state.clearExtendedOpCode();
    EXPECT_EQ(manager.extendedOpCode, 0);

    // The expected values are the same defaults that construction leaves.
    state.resetExtended();
    EXPECT_EQ(state.texcoordWrap[0], 8092.0f);
    EXPECT_EQ(state.texcoordWrap[1], 8092.0f);
    EXPECT_EQ(state.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(state.renderToRAMOverride, 0xFF);
    EXPECT_EQ(state.ditherNoiseStrength, 1.0f);
    EXPECT_FALSE(state.extendedRDRAM);

    // The return stack: last in, first out, null when empty.
    DLR::DisplayList a, b;
    state.pushReturnAddress(&a);
    state.pushReturnAddress(&b);
    EXPECT_EQ(state.popReturnAddress(), &b);
    EXPECT_EQ(state.popReturnAddress(), &a);
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    EXPECT_EQ(state.rdramPointer(0x1234), rdram.data() + 0x1234);
}

} // namespace
