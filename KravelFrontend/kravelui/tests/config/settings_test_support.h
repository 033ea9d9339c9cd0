// Recording stand-ins for the layers the settings call, and a fresh registry per test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../zeduraviv/tests/config/config_test_support.h"
#include "kravelui/config/config_registry.h"
#include "kravelui/config/general_tab.h"
#include "kravelui/config/graphics_tab.h"
#include "kravelui/config/program_config.h"
#include "kravelui/config/sound_tab.h"
#include "osemu/renderer/renderer_context.h"

namespace settings_test {

using config_test::DataFolder;
using config_test::jq;
using config_test::read_text;
using config_test::write_text;

// The graphics configuration the OS emulation holds for the renderer.
inline osemu::renderer::GraphicsConfig handed_to_renderer() { return osemu::renderer::get_graphics_config(); }

// A configuration no settings code would hand over: tells "nothing handed".
inline osemu::renderer::GraphicsConfig sentinel_graphics() {
    // The value-initialised fields stay as they are and one field gets a number far below zero, so
    // a comparison with handed_to_renderer() tells an untouched renderer from one that was given
    // real settings.
    osemu::renderer::GraphicsConfig config;
    config.rr_manual_value = -12345;
    return config;
}

// The answers are plain fields read at the moment of each call, so a test can change them halfway,
// before the call that should see the new value.
class RecordingServices : public kravelui::config::ConfigServices {
public:
    bool use_device_defaults() override { return device_defaults; }
    int get_max_msaa_level() override { return max_msaa_level; }

    bool device_defaults = false;
    int max_msaa_level = 3;
};

// Nothing is shown or run here: each call is appended to a list in call order, and the callbacks
// of a prompt are kept so that a test can invoke them itself.
class RecordingMenu : public kravelui::config::ConfigMenu {
public:
    struct Prompt {
        std::string header, content, confirm_label, cancel_label;
        std::function<void()> confirm, cancel;
    };

    void build_options_page(kravelui::ContextId context, kravelui::Element* parent,
                            kravel::config::Config& config) override {
        pages.push_back({context.slot_id, parent, &config});
    }
    void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                             const std::string& cancel_label, std::function<void()> confirm_action,
                             std::function<void()> cancel_action) override {
        prompts.push_back({header, content, confirm_label, cancel_label, confirm_action, cancel_action});
    }
    void open_alert_prompt(const std::string& header, const std::string& content) override {
        // An alert has no choice to offer, so both callbacks are empty; invoking one of them would
        // throw std::bad_function_call.
        alerts.push_back({header, content, "OK", "", {}, {}});
    }
    void close_config_modal() override { closes++; }
    bool has_config_modal() override { return modal_built; }
    void set_tab_enabled(const std::string& id, bool enabled) override { tab_changes.emplace_back(id, enabled); }

    struct Page {
        uint32_t context;
        kravelui::Element* parent;
        kravel::config::Config* config;
    };
    std::vector<Page> pages;
    std::vector<Prompt> prompts;
    std::vector<Prompt> alerts;
    int closes = 0;
    bool modal_built = false;
    std::vector<std::pair<std::string, bool>> tab_changes;
};

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is cleared before the fakes go in, so that a test starts without tabs. The
        // sentinel is handed over last, and whatever replaces it comes from the test body.
        kravelui::config::reset_config_registry();
        kravelui::config::set_config_services(&services);
        kravelui::config::set_config_menu(&menu);
        osemu::renderer::set_graphics_config(sentinel_graphics());
    }
    void TearDown() override {
        // Both fakes are members of the fixture and die with it after TearDown, so the pointers to
        // them must be withdrawn here.
        kravelui::config::reset_config_registry();
        kravelui::config::set_config_services(nullptr);
        kravelui::config::set_config_menu(nullptr);
    }

    // The program's start-up sequence.
    void start_program() {
        // The tabs must exist before finalize(), which reads the stored files and reports bad
        // values. A test that wants stored values therefore writes its JSON before calling this.
        kravelui::programconfig::set_program_name("BRANDOVIL");
        kravelui::programconfig::set_program_id("zorva.universal");
        // The three flags choose the rumble, gyro and mouse options, in that order; this program
        // has rumble alone.
        kravelui::config::create_general_tab({true, false, false}, "General");
        kravelui::config::create_graphics_tab("Graphics");
        kravelui::config::create_sound_tab("Sound");
        kravelui::config::finalize();
    }

    DataFolder folder;
    RecordingServices services;
    RecordingMenu menu;
};

// Returning the message lets a test compare the exact text with EXPECT_EQ. If f throws nothing,
// the fixed string makes the comparison fail readably; an exception of another type passes through
// to the test.
template <typename F>
std::string runtime_error_of(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no runtime_error";
}

} // namespace settings_test
