// A graphics task through the renderer context on the Vulkan back end: the microcode is looked
// up and the display list walked by the interpreter.
#include <gtest/gtest.h>

#include <SDL.h>

#include "dlr/app/dlr_context.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "kravel_test/temp_folder.h"
#include "osemu/os_task.h"
#include "support/gbi/synthetic_rdram.h"

namespace {

using dlr_test::SyntheticRDRAM;

constexpr uint32_t RDRAMSize = 64 * 1024 * 1024;
// The microcode lies below the list, so that the walk of zero commands meets no other bytes.
constexpr uint32_t Text = 0x20000, Data = 0x30000, List = 0x100000;

// The interpreter over the test's RDRAM size.
class TestFactory : public DLR::SubsystemFactory {
public:
    std::unique_ptr<DLR::StateInterface> createState(uint8_t *rdram, uint32_t *miInterrupt,
                                                     void (*checkInterrupts)()) override {
        auto state = std::make_unique<DLR::State>(rdram, RDRAMSize, miInterrupt, checkInterrupts);
        created = state.get();
        return state;
    }
    DLR::State *created = nullptr;
};

TEST(RendererContext, TaskWithAnUndecodedMicrocodeWalksUntilTheLimitStopsIt) {
    kravel_test::TempFolder home("dlr_context");
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SyntheticRDRAM rdram(RDRAMSize);
    rdram.fillSegment(Text, 0x2000, 21);
    rdram.fillSegment(Data, 0x1000, 22);
    // A microcode the database knows without a family (RDP commands only): its list of zero
    // commands does nothing and never ends: 4,000,000 commands later (32,000,000 bytes) the walk is cut.
    DLR::MicrocodeRowRegistration text(DLR::MicrocodeSegment::Text, 0x1400,
                                       dlr_test::xxhsumPrefix(rdram.data(), Text, 0x1400), {"F3DTEX/A 1.23"});
    DLR::MicrocodeRowRegistration data(DLR::MicrocodeSegment::Data, 0x800,
                                       dlr_test::xxhsumPrefix(rdram.data(), Data, 0x800), {"F3DTEX/A 1.23"});
    TestFactory factory;
    DLR::setSubsystemFactory(&factory);
    {
        kravelui::renderer::DLRContext context(rdram.data(), kravel::WindowHandle{}, 2, false);
        ASSERT_TRUE(context.valid());
        ASSERT_NE(factory.created, nullptr);
        osemu::OSTask task{};
        task.type = osemu::task_type::graphics;
        task.ucode = 0x80000000u | Text;
        task.ucode_data = 0x80000000u | Data;
        task.data_ptr = 0x80000000u | List;
        DLR::displayListOverruns = 0;
        testing::internal::CaptureStderr();
        context.send_dl(&task);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[ZORVA] DLR: display list from 0x100000 never ended (now at 0x1F84800: 00000000 00000000); "
                  "stopped it\n");
        EXPECT_EQ(factory.created->displayListCount, 1u);
        EXPECT_EQ(factory.created->displayListAddress, List);
        context.shutdown();
    }
    DLR::setSubsystemFactory(nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
