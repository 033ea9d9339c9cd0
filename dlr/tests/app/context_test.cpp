// The renderer context: the menu's graphics settings and the graphics ini mapped onto the
// user configuration, the resolution scale it reports, configuration changes, a failed
// set-up, the calls up into the settings and the fatal conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include "application_window_test.h"
#include "dlr/app/dlr_context.h"
#include "dlr/services/graphics_ini.h"
#include "osemu/renderer/renderer_context.h"

namespace {

using dlr_test::ApplicationDoubles;
using DLR::UserConfiguration;
using kravelui::renderer::GraphicsIniSettings;
using osemu::renderer::GraphicsConfig;

// Sets the process-wide ini record for the life of the object.
class IniRecord {
public:
    // The settings go in through the pointer that load_graphics_ini returns, so later code that
    // loads the ini reads them without being passed anything. Create the object before the code
    // under test runs. The old contents are copied first because the assignment overwrites them in
    // place.
    explicit IniRecord(const GraphicsIniSettings &settings) {
        auto ini = kravelui::renderer::load_graphics_ini();
        saved = *ini;
        *ini = settings;
    }
    // Loads the record again instead of keeping the pointer, which relies on every load returning
    // the same object. Nested instances unwind correctly because destruction runs in reverse
    // order.
    ~IniRecord() { *kravelui::renderer::load_graphics_ini() = saved; }

private:
    GraphicsIniSettings saved;
};

class ContextTest : public dlr_test::ApplicationWindowTest {
protected:
    ContextTest() : ApplicationWindowTest("dlr_context") {}
    // Hooks are global state that a test may have set, so an empty set replaces them before the
    // base class tears down; otherwise they would carry over into the next test.
    void TearDown() override {
        kravelui::renderer::set_context_hooks({});
        VulkanTest::TearDown();
    }
};

// Positional arguments keep the case table to one row per case. Fields not listed here, such as
// wm_option, keep their GraphicsConfig defaults.
GraphicsConfig menu(int res, int ds, int msaa, int rr, int rrValue, int ar, int hr, int hpfb) {
    GraphicsConfig config;
    config.res_option = res;
    config.ds_option = ds;
    config.msaa_option = msaa;
    config.rr_option = rr;
    config.rr_manual_value = rrValue;
    config.ar_option = ar;
    config.hr_option = hr;
    config.hpfb_option = hpfb;
    return config;
}

// Values are the raw ini option numbers, not the factors they select: in the table below
// resolution 6 yields 8x and supersample 2 yields 4x.
GraphicsIniSettings ini(int resolution, int supersample, int msaa, int framerate, int aspect, int upscale2d,
                        bool threepoint) {
    GraphicsIniSettings settings;
    settings.resolution = resolution;
    settings.supersample = supersample;
    settings.msaa = msaa;
    settings.framerate = framerate;
    settings.aspect = aspect;
    settings.upscale2d = upscale2d;
    settings.threepoint = threepoint;
    return settings;
}

// The Application is only constructed, never set up, so this test needs no window fixture.
TEST(ContextUserConfig, TheIniOrItsDefaultsOverrideTheMenu) {
    using R = UserConfiguration::Resolution;
    using AA = UserConfiguration::Antialiasing;
    using RR = UserConfiguration::RefreshRate;
    using AR = UserConfiguration::AspectRatio;
    using U = UserConfiguration::Upscale2D;
    using F = UserConfiguration::InternalColorFormat;
    struct Expected {
        R resolution;
        // Compared only when the resolution is Manual; in the WindowIntegerScale rows the 1.0 is
        // just a filler.
        double multiplier;
        uint32_t downsample;
        AA antialiasing;
        RR refreshRate;
        uint32_t rateTarget;
        AR aspect;
        AR extAspect;
        U upscale;
        bool threePoint;
        F colorFormat;
    };
    struct Case {
        const char *name;
        GraphicsConfig menu;
        GraphicsIniSettings ini;
        Expected expected;
    };
    // The multiplier is resolution times supersampling: 3 x 4 = 12 with downsample 4, and 8 x 2 =
    // 16 with downsample 2. A manual ini rate replaces the menu's number (60 becomes 144 or 240),
    // while Original and Display leave it at 90 and 75. The extended aspect ratio and the colour
    // format have no ini field, so they follow the menu's hr and hpfb options.
    const Case cases[] = {
        // No ini: its defaults win over the menu's 2x, downsampling, MSAA, manual rate and aspect.
        {"ini defaults", menu(1, 2, 2, 2, 90, 1, 1, 1), GraphicsIniSettings(),
         {R::WindowIntegerScale, 1.0, 1, AA::None, RR::Original, 90, AR::Original, AR::Manual, U::ScaledOnly, true,
          F::High}},
        {"ini 3x with 4x supersampling", menu(0, 0, 0, 0, 60, 0, 2, 2), ini(3, 2, 2, 4, 1, 2, false),
         {R::Manual, 12.0, 4, AA::MSAA4X, RR::Manual, 144, AR::Expand, AR::Expand, U::All, false, F::Standard}},
        {"ini 8x, display rate", menu(2, 4, 3, 2, 75, 1, 0, 0), ini(6, 1, 3, 1, 0, 0, true),
         {R::Manual, 16.0, 2, AA::MSAA8X, RR::Display, 75, AR::Original, AR::Original, U::Original, true, F::Automatic}},
        // Without an ini resolution the supersampling factor is dropped.
        {"supersampling without resolution", menu(0, 2, 0, 0, 60, 0, 0, 0), ini(0, 2, 1, 6, 0, 1, true),
         {R::WindowIntegerScale, 1.0, 1, AA::MSAA2X, RR::Manual, 240, AR::Original, AR::Original, U::ScaledOnly, true,
          F::Automatic}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before set_application_user_config, which receives only the menu and takes
        // the ini from the shared record. Its scope is one iteration, so no row sees the settings
        // of another.
        IniRecord record(c.ini);
        DLR::ApplicationCore core;
        DLR::ApplicationConfiguration configuration;
        configuration.useConfigurationFile = false;
        DLR::Application app(core, configuration);
        kravelui::renderer::set_application_user_config(app, c.menu);
        const UserConfiguration &user = app.userConfig;
        EXPECT_EQ(user.resolution, c.expected.resolution);
        if (c.expected.resolution == R::Manual) {
            EXPECT_EQ(user.resolutionMultiplier, c.expected.multiplier);
        }
        EXPECT_EQ(user.downsampleMultiplier, c.expected.downsample);
        EXPECT_EQ(user.antialiasing, c.expected.antialiasing);
        EXPECT_EQ(user.refreshRate, c.expected.refreshRate);
        EXPECT_EQ(user.refreshRateTarget, c.expected.rateTarget);
        EXPECT_EQ(user.aspectRatio, c.expected.aspect);
        EXPECT_EQ(user.extAspectRatio, c.expected.extAspect);
        // The target ratio matters only for a Manual extended aspect, which the first row alone
        // selects with hr 1.
        if (c.expected.extAspect == AR::Manual) {
            EXPECT_EQ(user.extAspectTarget, 16.0 / 9.0);
        }
        EXPECT_EQ(user.upscale2D, c.expected.upscale);
        EXPECT_EQ(user.threePointFiltering, c.expected.threePoint);
        EXPECT_EQ(user.internalColorFormat, c.expected.colorFormat);
        EXPECT_EQ(user.displayBuffering, 1u);
    }
}

TEST_F(ContextTest, ResolutionScaleAndConfigurationChanges) {
    // Installed before the context is built, because the context's constructor is not handed the
    // doubles. Being declared first, it also outlives the context.
    dlr_test::FactoryInstallation installation(doubles);
    // Default ini settings make the window-based resolution mode certain, and the height table
    // below depends on it.
    IniRecord record{GraphicsIniSettings()};
    kravelui::renderer::DLRContext context(rdram, kravel::WindowHandle{}, 2, false);
    // Stops the test on failure, since the lines below dereference context.app, which is null
    // after a failed set-up.
    ASSERT_TRUE(context.valid());
    EXPECT_EQ(context.get_setup_result(), osemu::renderer::SetupResult::Success);
    EXPECT_EQ(context.get_chosen_api(), osemu::renderer::GraphicsApi::Vulkan);
    DLR::Application &app = *context.app;
    EXPECT_EQ(app.enhancementConfig.presentationMode, 2u);
    EXPECT_TRUE(app.enhancementConfig.forceBranch);
    EXPECT_TRUE(app.enhancementConfig.scaleLOD);
    DLR::SharedQueueResources &shared = *app.sharedQueueResources;

    // Whole 240-line units covering the window height.
    ASSERT_EQ(app.userConfig.resolution, UserConfiguration::Resolution::WindowIntegerScale);
    // The scale is the height divided by 240, rounded up, and at least 1: 720 gives exactly 3, one
    // more line gives 4, and a height of 0 still gives 1.
    const std::pair<uint32_t, float> heights[] = {{0, 1.0f}, {239, 1.0f}, {240, 1.0f}, {720, 3.0f}, {721, 4.0f}};
    for (const auto &[height, scale] : heights) {
        {
            // The inner block releases the mutex before the scale is queried; std::mutex is not
            // recursive, so a query that locked it too would deadlock.
            std::lock_guard<std::mutex> lock(shared.configMutex);
            shared.swapChainHeight = height;
        }
        EXPECT_EQ(context.get_resolution_scale(), scale) << height;
    }
    app.userConfig.resolution = UserConfiguration::Resolution::Manual;
    app.userConfig.resolutionMultiplier = 2.5;
    EXPECT_EQ(context.get_resolution_scale(), 2.5f);
    // The multiplier is still 2.5 here, so a result of 1 shows that it counts only in Manual mode.
    app.userConfig.resolution = UserConfiguration::Resolution::Original;
    EXPECT_EQ(context.get_resolution_scale(), 1.0f);

    // Reads and clears both flags under one lock, so each call reports what was raised since the
    // previous call.
    auto published = [&] {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        const bool changed = shared.userConfigChanged;
        const bool discard = shared.discardFramebuffers;
        shared.userConfigChanged = false;
        shared.discardFramebuffers = false;
        return std::make_pair(changed, discard);
    };
    // Drops whatever set-up raised, so that the next read reflects update_config alone.
    published();
    GraphicsConfig old;
    EXPECT_FALSE(context.update_config(old, old));
    EXPECT_EQ(published(), std::make_pair(false, false));

    // A window mode change publishes the configuration but keeps the framebuffers; the resolution
    // change further down discards them as well.
    GraphicsConfig windowOnly = old;
    windowOnly.wm_option = 1;
    EXPECT_TRUE(context.update_config(old, windowOnly));
    EXPECT_EQ(published(), std::make_pair(true, false));
    EXPECT_TRUE(app.appWindow->fullScreen);
    EXPECT_TRUE(context.update_config(windowOnly, old));
    EXPECT_FALSE(app.appWindow->fullScreen);

    GraphicsConfig resolution = old;
    resolution.res_option = 1;
    EXPECT_TRUE(context.update_config(old, resolution));
    // This read covers two updates, the return to windowed mode and the new resolution. The second
    // flag is what tells a resolution change from a window change.
    EXPECT_EQ(published(), std::make_pair(true, true));

    // Comes last because app and shared refer to objects reached through the context.
    context.shutdown();
    EXPECT_EQ(context.get_display_framerate(), 0u);
}

// The hook lambdas capture nothing, so they record into namespace-scope variables. These outlive a
// test, and each test resets its own before counting.
std::atomic<int> registrations{0};
std::vector<int> framerateDescriptions;

TEST_F(ContextTest, AFailedSetUpLeavesAnInvalidContextThatReportsWhatItTried) {
    doubles.interfaceMode = ApplicationDoubles::InterfaceMode::None;
    dlr_test::FactoryInstallation installation(doubles);
    kravelui::renderer::ContextHooks hooks;
    hooks.registerUiCallbacks = [] { registrations++; };
    kravelui::renderer::set_context_hooks(hooks);

    // The UI callbacks are registered even though set-up fails, once per context, unless
    // ZORVA_NO_UI is set.
    for (const bool noUI : {false, true}) {
        SCOPED_TRACE(noUI);
        registrations = 0;
        if (noUI) {
            setenv("ZORVA_NO_UI", "1", 1);
        } else {
            // Clears a value inherited from the environment, which would otherwise suppress the
            // registration expected in this pass.
            unsetenv("ZORVA_NO_UI");
        }
        // Capture has to start before construction, because the message is printed by the
        // constructor. Matching only the end tolerates other output ahead of it.
        testing::internal::CaptureStderr();
        kravelui::renderer::DLRContext context(rdram, kravel::WindowHandle{}, 2, false);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_THAT(errors, testing::EndsWith("\nUnable to initialize graphics API.\n"));
        EXPECT_FALSE(context.valid());
        EXPECT_FALSE(context.app);
        EXPECT_EQ(context.get_setup_result(), osemu::renderer::SetupResult::GraphicsAPIFailure);
        EXPECT_EQ(context.get_chosen_api(), osemu::renderer::GraphicsApi::Vulkan);
        EXPECT_EQ(context.get_display_framerate(), 0u);
        EXPECT_EQ(registrations, noUI ? 0 : 1);
    }
    unsetenv("ZORVA_NO_UI");
}

TEST_F(ContextTest, DisplayRateChangesReachTheSettingsOnce) {
    dlr_test::FactoryInstallation installation(doubles);
    kravelui::renderer::ContextHooks hooks;
    hooks.updateFramerateDescriptions = [](int rate) { framerateDescriptions.push_back(rate); };
    kravelui::renderer::set_context_hooks(hooks);
    kravelui::renderer::DLRContext context(rdram, kravel::WindowHandle{}, 2, false);
    ASSERT_TRUE(context.valid());
    DLR::SharedQueueResources &shared = *context.app->sharedQueueResources;
    // Construction may already have reported a rate, so the list is emptied before the sequence
    // starts.
    framerateDescriptions.clear();
    // The first 75 is reported and its repeat is not. A rate of 0 is remembered but never
    // reported, and 144 is reported as a new rate, which leaves 75 and 144.
    for (const uint32_t rate : {75u, 75u, 0u, 0u, 144u}) {
        shared.displayRefreshRate = rate;
        kravelui::renderer::check_display_refresh_rate(context);
        EXPECT_EQ(context.lastDisplayRefreshRate, rate);
    }
    EXPECT_EQ(framerateDescriptions, (std::vector<int>{75, 144}));
}

TEST(ContextConversions, MsaaLevelsAndApiNumbering) {
    using namespace rhi::RenderSampleCount;
    struct Case {
        bool positions;
        rhi::RenderSampleCounts color, depth;
        int32_t level;
    };
    // The level climbs through 2, 4 and 8 samples (levels 1, 2 and 3) and stops at the first count
    // missing from either mask. Colour 2|8 therefore gives 1 and colour 1|8 gives 0, although both
    // masks contain 8. With positions false the result is 0 even for full masks.
    const Case cases[] = {
        {false, COUNT_2 | COUNT_4 | COUNT_8, COUNT_2 | COUNT_4 | COUNT_8, 0},
        {true, COUNT_1 | COUNT_8, COUNT_8, 0},
        {true, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, COUNT_1 | COUNT_8, 0},
        {true, COUNT_2 | COUNT_8, COUNT_2 | COUNT_4 | COUNT_8, 1},
        {true, COUNT_2 | COUNT_4, COUNT_2 | COUNT_4 | COUNT_8, 2},
        {true, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, COUNT_2 | COUNT_4 | COUNT_8, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kravelui::renderer::max_msaa_level(c.positions, c.color, c.depth), c.level)
            << c.positions << " " << c.color << " " << c.depth;
    }

    using API = UserConfiguration::GraphicsAPI;
    // Numbers outside 1 to 3, including -1, fall back to Automatic instead of ending the process.
    const std::pair<int, API> toRenderer[] = {{0, API::Automatic}, {1, API::D3D12}, {2, API::Vulkan},
                                              {3, API::Metal},     {4, API::Automatic}, {-1, API::Automatic}};
    for (const auto &[option, api] : toRenderer) {
        EXPECT_EQ(kravelui::renderer::to_renderer_api(option), api) << option;
    }
    using G = osemu::renderer::GraphicsApi;
    // This direction numbers the APIs differently: Vulkan is 1 here but 2 in the table above, and
    // the automatic choice comes last, at 3.
    EXPECT_EQ(kravelui::renderer::to_runtime_api(0), G::D3D12);
    EXPECT_EQ(kravelui::renderer::to_runtime_api(1), G::Vulkan);
    EXPECT_EQ(kravelui::renderer::to_runtime_api(2), G::Metal);
    EXPECT_EQ(kravelui::renderer::to_runtime_api(3), G::Auto);
    // Set-up results keep their number across the conversion, so the two enumerations must stay in
    // the same order.
    for (uint32_t result = 0; result <= 6; result++) {
        EXPECT_EQ(uint32_t(kravelui::renderer::to_runtime_setup_result(result)), result);
    }
}

TEST(ContextConversionsDeathTest, ValuesOutsideTheTablesEndTheProcess) {
    // The threadsafe style runs the test binary afresh for each death check instead of continuing
    // from a fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4 and 7 are the first values past the accepted ranges, 0 to 3 and 0 to 6. The anchored
    // patterns require the message to be the whole of the stderr output.
    EXPECT_EXIT(kravelui::renderer::to_runtime_api(4), testing::ExitedWithCode(1),
                "^Unhandled `DLR::UserConfiguration::GraphicsAPI` \\?\n$");
    EXPECT_EXIT(kravelui::renderer::to_runtime_setup_result(7), testing::ExitedWithCode(1),
                "^Unhandled `DLR::Application::SetupResult` \\?\n$");
}

} // namespace
