// The general, graphics and sound settings.
#include <thread>

#include "config/settings_test_support.h"
#include "kravel/config/main_volume.h"

using namespace kravelui::config;
using kravel::config::ConfigOptionUpdateType;
using kravel::config::ConfigValueVariant;
using namespace settings_test;

namespace {

// The lookup result is dereferenced without a check, so id must name an option that the
// configuration already has.
size_t index_of(kravel::config::Config& config, const char* id) { return *config.get_option_index(id); }

} // namespace

// No tab is created here. Each accessor has to fail with a message naming the create call it
// lacks, and the messages are compared in full, including the lower-case start of the sound one.
TEST_F(Settings, GettersBeforeTheirTabThrow) {
    const std::string general = "General config has not been created yet. Call create_general_tab() first.";
    const std::string graphics = "Graphics config has not been created yet. Call create_graphics_tab() first.";
    const std::string sound = "sound config has not been created yet. Call create_sound_tab() first.";
    EXPECT_EQ(runtime_error_of([] { get_general_config(); }), general);
    EXPECT_EQ(runtime_error_of([] { get_joystick_deadzone(); }), general);
    EXPECT_EQ(runtime_error_of([] { has_mouse_sensitivity_option(); }), general);
    EXPECT_EQ(runtime_error_of([] { get_graphics_config(); }), graphics);
    EXPECT_EQ(runtime_error_of([] { apply_graphics_config(); }), graphics);
    EXPECT_EQ(runtime_error_of([] { update_msaa_availability(true); }), graphics);
    EXPECT_EQ(runtime_error_of([] { update_framerate_descriptions(144); }), graphics);
    EXPECT_EQ(runtime_error_of([] { get_main_volume(); }), sound);
    EXPECT_EQ(runtime_error_of([] { get_sound_config(); }), sound);
    toggle_fullscreen(); // from the event handler: nothing to toggle yet
    // The sentinel is still in place, so neither the failed apply nor the toggle handed anything
    // to the renderer.
    EXPECT_EQ(handed_to_renderer(), sentinel_graphics());
}

TEST_F(Settings, GeneralOptionsOfThisProgram) {
    start_program();
    EXPECT_TRUE(has_rumble_strength_option());
    EXPECT_FALSE(has_gyro_sensitivity_option());
    EXPECT_FALSE(has_mouse_sensitivity_option());
    // The tab exists but was created without a gyro option, so the failure differs from the one
    // before creation: a bad variant access instead of a runtime_error. Callers are expected to
    // ask has_gyro_sensitivity_option() first.
    EXPECT_THROW(get_gyro_sensitivity(), std::bad_variant_access);
    EXPECT_EQ(get_rumble_strength(), 25.0);
    EXPECT_EQ(get_joystick_deadzone(), 5.0);
    EXPECT_TRUE(get_background_input_mode());
    EXPECT_FALSE(get_debug_mode());
    // The option is hidden from the page but still registered, which is why get_debug_mode() can
    // read it above.
    EXPECT_TRUE(get_general_config().is_option_hidden(index_of(get_general_config(), "debug_mode")));
}

TEST_F(Settings, GeneralOptionsFollowTheFlagsAndDeviceDefaults) {
    // This has to be set before the graphics tab is created, because the default window mode is
    // chosen there: 1 on such a device, against 0 in the first-run test. finalize() is not called,
    // so the values checked are the defaults from creation.
    services.device_defaults = true;
    create_general_tab({false, true, true}, "General");
    EXPECT_FALSE(has_rumble_strength_option());
    EXPECT_EQ(get_gyro_sensitivity(), 25.0);
    EXPECT_EQ(get_mouse_sensitivity(), 50.0);
    create_graphics_tab("Graphics");
    EXPECT_EQ(get_graphics_config().get_option_value("wm_option"), ConfigValueVariant(uint32_t{1}));
}

TEST_F(Settings, BackgroundInputModeKeysIgnoreCase) {
    struct Case {
        const char* stored;
        bool expected;
    };
    // The first two cases differ from the usual spelling in letter case and are still recognised.
    // The numbers are no keys, so the default, on, applies: a stored 0 gives true although 0 is
    // the index of off.
    for (const Case& c : {Case{R"("off")", false}, Case{R"("ON")", true}, Case{"1", true}, Case{"0", true}}) {
        SCOPED_TRACE(c.stored);
        // Each round needs a new registry, and its file has to be in place before finalize() loads
        // it.
        reset_config_registry();
        write_text(folder / "general.json", std::string(R"({"background_input_mode": )") + c.stored + "}");
        create_general_tab({true, false, false}, "General");
        // The numeric cases may complain on stderr; the text is captured and dropped to keep the
        // test output readable.
        testing::internal::CaptureStderr();
        finalize();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(get_background_input_mode(), c.expected);
    }
}

TEST_F(Settings, FirstRunHandsTheDefaultsToTheRenderer) {
    start_program();
    const auto g = handed_to_renderer(); // by the first-run save
    EXPECT_FALSE(g.developer_mode);
    // The numbers are indexes into the options' value lists, except for ds_option and
    // rr_manual_value, which are the numbers themselves.
    EXPECT_EQ(g.res_option, 2);
    EXPECT_EQ(g.wm_option, 0);
    EXPECT_EQ(g.hr_option, 1);
    EXPECT_EQ(g.api_option, 0);
    EXPECT_EQ(g.ar_option, 1);
    EXPECT_EQ(g.msaa_option, 1);
    EXPECT_EQ(g.rr_option, 1);
    EXPECT_EQ(g.hpfb_option, 2);
    EXPECT_EQ(g.rr_manual_value, 60);
    EXPECT_EQ(g.ds_option, 0);

    // The next start loads the file and hands it over once more.
    reset_config_registry();
    // Without putting the sentinel back, the comparison below would also pass if the second start
    // handed nothing over, since the renderer would still hold the values of the first.
    osemu::renderer::set_graphics_config(sentinel_graphics());
    start_program();
    EXPECT_EQ(handed_to_renderer(), g);
}

TEST_F(Settings, StoredGraphicsValuesReachTheRenderer) {
    // The file mixes spellings and types on purpose: keys in another letter case, a downsampling
    // factor stored as a number, and a fractional frame rate. Options it leaves out keep their
    // defaults.
    write_text(folder / "graphics.json",
               R"({"res_option": "original2X", "ds_option": 4, "api_option": "vulkan", "developer_mode": true,)"
               R"( "rr_option": "Manual", "rr_manual_value": 59.9, "wm_option": "Fullscreen"})");
    start_program();
    auto g = handed_to_renderer();
    EXPECT_EQ(g.res_option, 1);
    EXPECT_EQ(g.ds_option, 4);
    EXPECT_EQ(g.api_option, 2);
    EXPECT_TRUE(g.developer_mode);
    EXPECT_EQ(g.rr_option, 2);
    EXPECT_EQ(g.rr_manual_value, 59); // truncated toward zero
    EXPECT_EQ(g.wm_option, 1);
    auto& config = get_graphics_config();
    // The text combines two options: index 1 doubles the 240p base to 480p, and factor 4 renders
    // 1920 lines, which the text calls 4K.
    EXPECT_EQ(config.get_option_details(index_of(config, "ds_option")), "Rendered in 4K and scaled to 480p");
    // The manual value is visible straight after loading because the stored mode is Manual, so the
    // dependency is also evaluated for loaded values and not just for edits.
    EXPECT_FALSE(config.is_option_hidden(index_of(config, "rr_manual_value")));
}

TEST_F(Settings, BadGraphicsValuesFallBackToDefaultsAlone) {
    // Three values are bad in different ways: 3 is not an offered factor, 1e12 is out of range and
    // MSAA16X is an unknown key. The two good ones beside them must survive, so one bad entry does
    // not discard the whole file.
    write_text(folder / "graphics.json",
               R"({"res_option": "Original", "ds_option": 3, "rr_manual_value": 1e12, "msaa_option": "MSAA16X",)"
               R"( "hr_option": "Expand"})");
    create_graphics_tab("Graphics");
    // The capture surrounds finalize() alone, since that is where the file is read and the
    // complaints are written.
    testing::internal::CaptureStderr();
    finalize();
    std::string errors = testing::internal::GetCapturedStderr();
    auto g = handed_to_renderer();
    EXPECT_EQ(g.res_option, 0);
    EXPECT_EQ(g.hr_option, 2);
    EXPECT_EQ(g.ds_option, 0);
    EXPECT_EQ(g.rr_manual_value, 60);
    EXPECT_EQ(g.msaa_option, 1);
    // The quotes are part of the search, so an id has to appear as a complete quoted name in the
    // messages. The check after the loop makes sure that a valid option is not blamed.
    for (const char* id : {"\"ds_option\"", "\"rr_manual_value\"", "\"msaa_option\""}) {
        EXPECT_NE(errors.find(id), std::string::npos) << id << "\n" << errors;
    }
    EXPECT_EQ(errors.find("\"hr_option\""), std::string::npos) << errors;
    // After a load with errors, a file with the .bad suffix stands beside the settings, so the
    // user's text is not lost when the settings are saved again.
    EXPECT_TRUE(std::filesystem::exists(folder / "graphics.json.bad"));
}

TEST_F(Settings, ResolutionDrivesDownsamplingStateAndDetails) {
    write_text(folder / "graphics.json", R"({"res_option": "Original", "ds_option": 2})");
    start_program();
    auto& config = get_graphics_config();
    const size_t ds = index_of(config, "ds_option");
    EXPECT_EQ(config.get_option_details(ds), "Rendered in 480p and scaled to 240p");
    EXPECT_FALSE(config.is_option_disabled(ds));

    // Index 2 is the auto resolution. It has no fixed height to multiply, so the downsampling
    // option is switched off and its details explain why.
    config.set_option_value("res_option", uint32_t{2});
    EXPECT_TRUE(config.is_option_disabled(ds));
    EXPECT_EQ(config.get_option_details(ds), "Downsampling is not available at auto resolution");
    auto updates = config.take_option_updates();
    // Changing one option yields a single entry that carries both kinds of change, not one entry
    // per kind. Nothing is left over from loading either, or the count would be higher.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].updates,
              (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::EnumDetails, ConfigOptionUpdateType::Disabled}));

    // Discarding returns the resolution to the stored Original, and the dependent state has to
    // follow it back just as it followed the edit.
    config.discard_changes();
    EXPECT_FALSE(config.is_option_disabled(ds));
    EXPECT_EQ(config.get_option_details(ds), "Rendered in 480p and scaled to 240p");

    struct Case {
        uint32_t res, ds;
        const char* details;
    };
    // The output height is 240 for resolution 0 and 480 for 1, and the rendered height is that
    // times the factor: 240 x 4 = 960 and 480 x 2 = 960. A factor of 0 means no downsampling and
    // leaves the details empty.
    const Case cases[] = {{0, 4, "Rendered in 960p and scaled to 240p"}, {0, 0, ""},
                          {1, 2, "Rendered in 960p and scaled to 480p"}, {1, 4, "Rendered in 4K and scaled to 480p"},
                          {1, 0, ""}};
    for (const Case& c : cases) {
        // Both options feed the same text, so it is compared after both are set; between the two
        // calls it describes a mixture of the old and new case.
        config.set_option_value("res_option", c.res);
        config.set_option_value("ds_option", c.ds);
        EXPECT_EQ(config.get_option_details(ds), c.details) << c.res << " " << c.ds;
    }
    // Pending edits never reach the renderer.
    EXPECT_EQ(handed_to_renderer().res_option, 0);
}

TEST_F(Settings, ManualFramerateValueShowsOnlyWithManualMode) {
    start_program();
    auto& config = get_graphics_config();
    const size_t manual = index_of(config, "rr_manual_value");
    EXPECT_TRUE(config.is_option_hidden(manual)); // Display after the load
    // Index 2 is Manual. Index 0 below is neither Manual nor the default Display, and it has to
    // hide the value as well. The edits are not saved, so visibility follows pending values.
    config.set_option_value("rr_option", uint32_t{2});
    EXPECT_FALSE(config.is_option_hidden(manual));
    config.set_option_value("rr_option", uint32_t{0});
    EXPECT_TRUE(config.is_option_hidden(manual));
}

TEST_F(Settings, DeviceLimitsAndRefreshRateAdjustTheOptions) {
    start_program();
    auto& config = get_graphics_config();
    // The index is looked up once and reused after the resets in the loop, which works because
    // start_program() registers the options in the same order each time.
    const size_t msaa = index_of(config, "msaa_option");
    struct Case {
        int level;
        bool none_off, x2_off, x4_off;
    };
    // The level is the highest sample choice the device offers: 0 leaves just no MSAA, 1 adds the
    // second choice and 2 allows all three. Single choices are disabled while the option itself
    // stays usable.
    for (const Case& c : {Case{0, false, true, true}, Case{1, false, false, true}, Case{2, false, false, false}}) {
        reset_config_registry();
        start_program();
        // The limit is set after the tab exists, so it has to be read by
        // update_msaa_availability() and not remembered from creation.
        services.max_msaa_level = c.level;
        update_msaa_availability(true);
        auto& fresh = get_graphics_config();
        EXPECT_EQ(fresh.is_enum_option_value_disabled(msaa, 0), c.none_off) << c.level;
        EXPECT_EQ(fresh.is_enum_option_value_disabled(msaa, 1), c.x2_off) << c.level;
        EXPECT_EQ(fresh.is_enum_option_value_disabled(msaa, 2), c.x4_off) << c.level;
        EXPECT_FALSE(fresh.is_option_disabled(msaa));
    }

    // The reference is fetched again because the loop has reset the registry since config was
    // bound.
    auto& graphics = get_graphics_config();
    graphics.set_option_value("msaa_option", uint32_t{2});
    // Saving makes the choice a committed value; a pending one would not reach the renderer in the
    // check below.
    graphics.save_config();
    update_msaa_availability(false);
    EXPECT_TRUE(graphics.is_option_disabled(msaa));
    EXPECT_EQ(graphics.get_option_details(msaa), "Not available (missing sample positions support)");
    apply_graphics_config();
    EXPECT_EQ(handed_to_renderer().msaa_option, 2); // the stored choice is kept

    // Earlier changes are dropped so that the count at the end covers this call alone. Two entries
    // are expected because the frame rate mode and the manual value share one description, and the
    // page must redraw both.
    graphics.clear_option_updates();
    update_framerate_descriptions(144);
    const std::string at_144 =
        "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have issues "
        "with <kravel-color primary>Display</kravel-color> mode while using an external frame limiter, use "
        "<kravel-color primary>Manual</kravel-color> mode instead and configure it to that same frame limit.<br /><br />"
        "<kravel-color primary>Detected display refresh rate: 144hz</kravel-color>";
    EXPECT_EQ(graphics.get_option_description(index_of(graphics, "rr_option")), at_144);
    EXPECT_EQ(graphics.get_option_description(index_of(graphics, "rr_manual_value")), at_144);
    EXPECT_EQ(graphics.get_option_updates().size(), 2u);
}

TEST_F(Settings, ToggleFullscreenCommitsOnlyTheWindowMode) {
    start_program();
    auto& config = get_graphics_config();
    // This edit is left pending on purpose, so that toggling the window mode can be shown not to
    // commit or drop it.
    config.set_option_value("res_option", uint32_t{0});
    toggle_fullscreen();
    auto g = handed_to_renderer();
    EXPECT_EQ(g.wm_option, 1);
    EXPECT_EQ(g.res_option, 2); // the other edit stays pending
    EXPECT_EQ(config.get_option_value("wm_option"), ConfigValueVariant(uint32_t{1}));
    // The window mode is absent from the modified set since the toggle committed it at once; the
    // resolution is the one entry left.
    EXPECT_EQ(config.get_modified_options(), std::set<size_t>{index_of(config, "res_option")});
    // The file still has the text from the first-run save, so a toggle lasts for this run unless
    // the configuration is saved later.
    EXPECT_EQ(jq(folder / "graphics.json", ".wm_option"), "\"Windowed\""); // not written
    toggle_fullscreen();
    EXPECT_EQ(handed_to_renderer().wm_option, 0);
}

TEST_F(Settings, SoundVolumeIsStoredAndReachesTheAudioOutput) {
    write_text(folder / "sound.json", R"({"main_volume": 55.5})");
    start_program();
    EXPECT_EQ(get_main_volume(), 55.5);
    // The gain is the square of the volume fraction: 0.555 x 0.555 is about 0.308.
    EXPECT_FLOAT_EQ(kravel::config::get_main_volume_gain(), 0.555f * 0.555f);
    get_sound_config().save_config();
    // Saving writes a whole number and cuts the fraction off, so 55.5 becomes 55, while the value
    // in memory was still 55.5 before it.
    EXPECT_EQ(jq(folder / "sound.json", ".main_volume"), "55");

    // The gain follows the edit immediately, without a save, unlike the graphics options, whose
    // edits wait until they are committed.
    get_sound_config().set_option_value("main_volume", 0.0);
    EXPECT_EQ(kravel::config::get_main_volume_gain(), 0.0f);
    int16_t samples[] = {32767, -32768, 1000};
    kravel::config::apply_main_volume(samples, 3);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);

    // Half volume gives a gain of 0.25. The samples are rounded to the nearest integer, not cut:
    // 8191.75 becomes 8192 and -0.75 becomes -1, where truncation would give 8191 and 0.
    get_sound_config().set_option_value("main_volume", 50.0);
    int16_t half[] = {32767, -32768, 1000, -3};
    kravel::config::apply_main_volume(half, 4);
    EXPECT_EQ(half[0], 8192); // 32767 / 4, rounded
    EXPECT_EQ(half[1], -8192);
    EXPECT_EQ(half[2], 250);
    EXPECT_EQ(half[3], -1);

    // At full volume the gain is 1, and both ends of the 16-bit range have to come through
    // unchanged, without wrapping.
    get_sound_config().set_option_value("main_volume", 100.0);
    int16_t full[] = {32767, -32768};
    kravel::config::apply_main_volume(full, 2);
    EXPECT_EQ(full[0], 32767);
    EXPECT_EQ(full[1], -32768);
}

TEST_F(Settings, SoundVolumeOfTheWrongTypeLoadsTheDefault) {
    write_text(folder / "sound.json", R"({"main_volume": "loud"})");
    // The capture has to begin before the start sequence, which loads the file inside finalize().
    testing::internal::CaptureStderr();
    start_program();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_main_volume(), 100.0);
    EXPECT_EQ(kravel::config::get_main_volume_gain(), 1.0f);
    EXPECT_NE(errors.find("sound.json"), std::string::npos);
    EXPECT_NE(errors.find("\"main_volume\""), std::string::npos);
}

// The window thread toggles full screen while the settings page edits, applies
// and discards the graphics configuration; run under the tsan preset too.
TEST_F(Settings, GraphicsConfigurationIsSharedBetweenThreads) {
    start_program();
    auto& config = get_graphics_config();
    // The number must stay even, since the checks after the join expect the window mode back at 0.
    constexpr int kToggles = 400;
    std::thread window([] {
        for (int i = 0; i < kToggles; i++) toggle_fullscreen();
    });
    std::thread page([&config] {
        for (int i = 0; i < 400; i++) {
            // The two edits move together through the pairs 0 and 0, 1 and 2, 2 and 4, all of them
            // offered values, so neither call is refused for its value.
            config.set_option_value("res_option", static_cast<uint32_t>(i % 3));
            config.set_option_value("ds_option", static_cast<uint32_t>((i % 3) * 2));
            (void)config.get_option_details(2);
            (void)config.take_option_updates();
            // Saves happen at 99, 199, 299 and 399, and discards at every multiple of 7. The last
            // round, 399, does both in that order, so no edit is pending when the thread ends.
            if (i % 100 == 99) config.save_config();
            if (i % 7 == 0) config.discard_changes();
        }
    });
    // Both threads must have ended before the configuration is compared, or the values could still
    // move between two checks.
    window.join();
    page.join();
    // An even number of toggles leaves the committed window mode where it started.
    EXPECT_EQ(config.get_option_value("wm_option"), ConfigValueVariant(uint32_t{0}));
    EXPECT_EQ(handed_to_renderer().wm_option, 0);
    // A thread that built its copy earlier but handed it over later would leave the renderer with
    // old values; comparing with a fresh build detects that.
    EXPECT_EQ(handed_to_renderer(), build_graphics_config());
    // The saves fall at arbitrary points between toggles, so either window mode may be in the
    // file. What can be checked is that a key was written as a string.
    EXPECT_EQ(jq(folder / "graphics.json", ".wm_option | type"), "\"string\"");
}

// Every option of the three tabs set away from its default survives a restart.
TEST_F(Settings, EveryOptionRoundTripsThroughItsFile) {
    start_program();
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, ConfigValueVariant>>>> edits = {
        {"general",
         {{"debug_mode", true},
          {"rumble_strength", 0.0},
          {"joystick_deadzone", 17.0},
          {"background_input_mode", uint32_t{0}}}},
        {"graphics",
         {{"developer_mode", true},
          {"res_option", uint32_t{1}},
          {"ds_option", uint32_t{4}},
          {"ar_option", uint32_t{0}},
          {"wm_option", uint32_t{1}},
          {"rr_option", uint32_t{2}},
          {"rr_manual_value", 144.0},
          {"msaa_option", uint32_t{2}},
          {"hr_option", uint32_t{2}},
          {"api_option", uint32_t{2}},
          {"hpfb_option", uint32_t{1}}}},
        {"sound", {{"main_volume", 42.0}}},
    };
    for (const auto& [id, values] : edits) {
        auto& config = get_config(id);
        // The table has to cover each tab completely: an option added to a tab without an entry
        // here fails at this count.
        ASSERT_EQ(config.get_option_count(), values.size()) << id;
        for (const auto& [option, value] : values) {
            // A value equal to the default would survive a restart even if it were never stored,
            // so such an entry would prove nothing.
            ASSERT_NE(config.get_option_default_value(option), value) << option;
            config.set_option_value(option, value);
        }
        ASSERT_TRUE(config.save_config()) << id;
    }
    // Options with named choices are written as their keys, while the downsampling factor and the
    // frame rate are written as numbers.
    EXPECT_EQ(jq(folder / "graphics.json", "[.ds_option, .rr_manual_value, .api_option, .msaa_option]"),
              R"([4,144,"Vulkan","MSAA4X"])");

    // With the registry emptied, the second start has just the files to take the edited values
    // from.
    reset_config_registry();
    start_program();
    for (const auto& [id, values] : edits) {
        for (const auto& [option, value] : values) {
            EXPECT_EQ(get_config(id).get_option_value(option), value) << id << "." << option;
        }
    }
    auto g = handed_to_renderer();
    EXPECT_EQ(g.ds_option, 4);
    EXPECT_EQ(g.rr_manual_value, 144);
    EXPECT_EQ(get_main_volume(), 42.0);
}
