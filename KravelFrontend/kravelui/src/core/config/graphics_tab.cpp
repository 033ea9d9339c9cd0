/*
 * Creates the "graphics" configuration, keeps its explanatory texts in step with the chosen values
 * and hands the result to the renderer. Edits stay temporary until they are applied; saving or
 * loading then runs apply_graphics_config, which builds a renderer configuration from the
 * committed values and passes it on. Functions that read or change several options hold the
 * configuration's lock, and some of them call each other while holding it. create_graphics_tab has
 * to come first, since the other functions reach the configuration through the pointer it stores.
 */
#include "kravelui/config/graphics_tab.h"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/config/tab_state.h"
#include "kravelui/config/config_registry.h"
#include "osemu/renderer/renderer_context.h"

namespace kravelui::config {

using kravel::config::Config;
using kravel::config::ConfigValueVariant;
using kravel::config::NumberOptionData;
using kravel::config::OptionChangeContext;

namespace {

// Not owned: the config registry holds the object and has this pointer cleared before destroying
// it.
std::atomic<Config*> graphics_config{nullptr};

Config& graphics() {
    Config* config = graphics_config.load();
    if (config == nullptr) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
    return *config;
}

// These three must equal the item values given to "res_option" below, because the detail texts and
// the disable dependency compare against them.
constexpr uint32_t kResOriginal = 0;
constexpr uint32_t kResOriginal2x = 1;
constexpr uint32_t kResAuto = 2;

// The rendered height is the output height times the factor: 240 x 4 = 960 at original resolution,
// 480 x 2 = 960 at double. Factor 0 means off and gives an empty text; auto resolution gives the
// same text whatever the factor.
std::string downsampling_details(uint32_t resolution, uint32_t downsampling) {
    switch (resolution) {
    case kResOriginal:
        if (downsampling == 4) return "Rendered in 960p and scaled to 240p";
        if (downsampling == 2) return "Rendered in 480p and scaled to 240p";
        return "";
    case kResOriginal2x:
        if (downsampling == 4) return "Rendered in 4K and scaled to 480p";
        if (downsampling == 2) return "Rendered in 960p and scaled to 480p";
        return "";
    default: return "Downsampling is not available at auto resolution";
    }
}

uint32_t enum_value(const ConfigValueVariant& value) { return std::get<uint32_t>(value); }

void refresh_downsampling_details(Config& config, uint32_t resolution, OptionChangeContext context) {
    // Reads the factor in the context of the change that triggered this. A temporary change is
    // thus described with the other temporary values, and a committed one with the committed
    // values.
    uint32_t downsampling = enum_value(get_graphics_config_value("ds_option", context));
    config.set_option_details("ds_option", downsampling_details(resolution, downsampling));
}

// The downsampling factor is stored as the number itself; only the factors of
// the items are accepted back.
ConfigValueVariant read_downsampling(const nlohmann::json& value) {
    // std::monostate stands for "no usable value", the answer for a string, a null or a number
    // that is not one of the items.
    if (!value.is_number()) return std::monostate{};
    double number = value.get<double>();
    // Integers and floats both pass is_number, so 2 and 2.0 are accepted while 3 and 2.5 are not.
    // The comparison comes before the cast, which would otherwise turn 2.5 into 2.
    if (number == 0 || number == 2 || number == 4) return static_cast<uint32_t>(number);
    return std::monostate{};
}

nlohmann::json write_downsampling(const ConfigValueVariant& value) {
    // Anything but a uint32_t is written as 0, which the reader accepts as "Off".
    if (auto* factor = std::get_if<uint32_t>(&value)) return *factor;
    return 0u;
}

} // namespace

std::string framerate_description(int refresh_rate) {
    // A negative rate becomes 0. Converted directly, -1 would wrap to a huge unsigned number and
    // appear in the text.
    unsigned rate = refresh_rate < 0 ? 0u : static_cast<unsigned>(refresh_rate);
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
           "issues with <kravel-color primary>Display</kravel-color> mode while using an external frame limiter, "
           "use <kravel-color primary>Manual</kravel-color> mode instead and configure it to that same frame "
           "limit.<br /><br /><kravel-color primary>Detected display refresh rate: " +
           std::to_string(rate) + "hz</kravel-color>";
}

Config& create_graphics_tab(const std::string& name) {
    // The true asks for confirmation, so closing the tab with pending changes opens the Apply or
    // Discard prompt.
    Config& config = create_config_tab(name, "graphics", true);
    // Has to be stored before a callback set below can run, because those callbacks find the
    // configuration through graphics().
    graphics_config.store(&config);
    config.set_save_callback(apply_graphics_config);
    // Loading uses the same function as saving, so the renderer also receives the stored settings
    // when finalize loads them.
    config.set_load_callback(apply_graphics_config);

    ConfigServices* services = get_config_services();
    const bool device_defaults =
        services != nullptr ? services->use_device_defaults() : osemu::renderer::platform_defaults_flag();
    // 60 is only the starting text; update_framerate_descriptions replaces it once a refresh rate
    // is given.
    const std::string framerate_text = framerate_description(60);

    config.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    config.add_enum_option(
        "res_option", "Resolution",
        "Sets the output resolution of the game. <kravel-color primary>Original</kravel-color> matches the game's "
        "original 240p resolution. <kravel-color primary>Original 2x</kravel-color> will render at 480p. "
        "<kravel-color primary>Auto</kravel-color> will scale based on the game window's resolution.",
        {{0, "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto"}}, kResAuto);
    // The detail text depends on resolution and factor together, so both options have a callback:
    // this one takes the new resolution and looks up the factor, the one on "ds_option" does the
    // reverse.
    config.set_option_change_callback("res_option",
                                      [&config](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext k) {
                                          refresh_downsampling_details(config, enum_value(value), k);
                                      });
    config.add_enum_option(
        "ds_option", "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. Only "
        "available in <kravel-color primary>Original</kravel-color> and <kravel-color primary>Original "
        "2x</kravel-color> resolution.<br /><br />Note: <kravel-color primary>4x</kravel-color> downsampling "
        "quality at <kravel-color primary>Original 2x</kravel-color> resolution may cause performance issues on "
        "low end devices, as it will cause the game to render <kravel-color warning>at almost 4k internal "
        "resolution</kravel-color>.",
        {{0, "Off"}, {2, "2x"}, {4, "4x"}}, 0);
    config.set_option_change_callback("ds_option",
                                      [&config](ConfigValueVariant, ConfigValueVariant, OptionChangeContext k) {
                                          uint32_t resolution = enum_value(get_graphics_config_value("res_option", k));
                                          refresh_downsampling_details(config, resolution, k);
                                      });
    // At auto resolution the option cannot be changed, matching the text downsampling_details
    // gives for that case.
    config.add_option_disable_dependency("ds_option", "res_option", kResAuto);
    config.set_option_reader("ds_option", read_downsampling);
    config.set_option_writer("ds_option", write_downsampling);
    config.add_enum_option(
        "ar_option", "Aspect Ratio",
        "Sets the horizontal aspect ratio. <kravel-color primary>Original</kravel-color> uses the game's original "
        "4:3 aspect ratio. <kravel-color primary>Expand</kravel-color> will adjust to match the game window's "
        "aspect ratio.",
        {{0, "Original"}, {1, "Expand"}}, 1);
    config.add_enum_option(
        "wm_option", "Window Mode",
        "Sets whether the game should display <kravel-color primary>Windowed</kravel-color> or <kravel-color "
        "primary>Fullscreen</kravel-color>. You can also use <kravel-color primary>F11</kravel-color> or "
        "<kravel-color primary>Alt + Enter</kravel-color> to toggle this option.",
        {{0, "Windowed"}, {1, "Fullscreen"}}, device_defaults ? 1 : 0);
    config.add_enum_option("rr_option", "Framerate", framerate_text, {{0, "Original"}, {1, "Display"}, {2, "Manual"}},
                           1);
    config.add_number_option("rr_manual_value", "", framerate_text, 20, 240, 1, 0, false, 60);
    // Hidden for 0 "Original" and 1 "Display", so the number shows only with 2 "Manual".
    config.add_option_hide_dependency("rr_manual_value", "rr_option", 0, 1);
    config.add_enum_option(
        "msaa_option", "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final image at "
        "the expense of rendering performance.<br /><br /><kravel-color primary>Note: This option won't be "
        "available if your GPU does not support programmable MSAA sample positions, as it is currently required "
        "to avoid rendering glitches.</kravel-color>",
        {{0, "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}}, 1);
    config.add_enum_option(
        "hr_option", "HUD Placement",
        "Adjusts the placement of HUD elements to fit the selected aspect ratio. <kravel-color "
        "primary>Expand</kravel-color> will use the aspect ratio of the game's output window.",
        {{0, "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand"}}, 1);
    config.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.",
                           {{0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}}, 0, true);
    config.add_enum_option("hpfb_option", "High Precision Framebuffer",
                           "Sets whether to use a high precision framebuffer.", {{0, "Auto"}, {1, "On"}, {2, "Off"}},
                           2, true);
    return config;
}

Config& get_graphics_config() { return graphics(); }

// Temporary means the edit not yet applied; any other context reads the committed value.
ConfigValueVariant get_graphics_config_value(const std::string& id, OptionChangeContext context) {
    Config& config = graphics();
    return context == OptionChangeContext::Temporary ? config.get_temp_option_value(id) : config.get_option_value(id);
}

osemu::renderer::GraphicsConfig build_graphics_config() {
    Config& config = graphics();
    // Held for the whole build so that the fields come from one state and not from both sides of a
    // concurrent commit. apply_graphics_config already holds this lock when it calls here, so the
    // lock must allow the same thread to take it again.
    auto lock = config.lock();
    // Enum options hold uint32_t while the renderer's fields take int; an id of another type would
    // make std::get throw.
    auto enum_field = [&](const char* id) { return static_cast<int>(std::get<uint32_t>(config.get_option_value(id))); };
    osemu::renderer::GraphicsConfig result;
    result.developer_mode = std::get<bool>(config.get_option_value("developer_mode"));
    result.res_option = enum_field("res_option");
    result.wm_option = enum_field("wm_option");
    result.hr_option = enum_field("hr_option");
    result.api_option = enum_field("api_option");
    result.ar_option = enum_field("ar_option");
    result.msaa_option = enum_field("msaa_option");
    result.rr_option = enum_field("rr_option");
    result.hpfb_option = enum_field("hpfb_option");
    // The option's own data is needed to turn its stored double into the renderer's integer, so
    // the option is fetched along with the value.
    const auto& manual = std::get<NumberOptionData>(config.get_option_by_id("rr_manual_value").variant);
    result.rr_manual_value = kravel::config::number_to_int32(manual, std::get<double>(config.get_option_value("rr_manual_value")));
    result.ds_option = enum_field("ds_option");
    return result;
}

void apply_graphics_config() {
    Config& config = graphics();
    // Held across the hand-over so that two threads hand over in the order they built.
    auto lock = config.lock();
    osemu::renderer::GraphicsConfig result = build_graphics_config();
    osemu::renderer::set_graphics_config(result);
}

void update_msaa_availability(bool sample_positions_supported) {
    Config& config = graphics();
    auto lock = config.lock();
    if (sample_positions_supported) {
        ConfigServices* services = get_config_services();
        // Without services the level counts as 0, which leaves "None" as the only choice.
        int level = services != nullptr ? services->get_max_msaa_level() : 0;
        // Items 1 and 2 are 2X and 4X. Level 0 disables both, level 1 disables only 4X, and level
        // 2 or more disables neither.
        if (level <= 0) {
            config.set_enum_option_value_disabled("msaa_option", 1, true);
            config.set_enum_option_value_disabled("msaa_option", 2, true);
        } else if (level == 1) {
            config.set_enum_option_value_disabled("msaa_option", 2, true);
        }
    } else {
        // Here the whole option is switched off, and the detail text tells the player why.
        config.set_option_details("msaa_option", "Not available (missing sample positions support)");
        config.set_option_disabled("msaa_option", true);
    }
}

// Both framerate options share one text, so they are updated together under the lock and a reader
// holding it sees the same rate in both.
void update_framerate_descriptions(int refresh_rate) {
    Config& config = graphics();
    auto lock = config.lock();
    std::string text = framerate_description(refresh_rate);
    config.set_option_description("rr_option", text);
    config.set_option_description("rr_manual_value", text);
}

void toggle_fullscreen() {
    Config* config = graphics_config.load();
    // Does nothing before the tab exists, where the other functions would throw through
    // graphics().
    if (config == nullptr) return;
    auto lock = config->lock();
    // Starts from the temporary value, the one the menu shows: if Fullscreen is picked but not yet
    // applied, the toggle goes to Windowed.
    uint32_t mode = std::get<uint32_t>(config->get_temp_option_value("wm_option"));
    config->set_option_value("wm_option", static_cast<uint32_t>(mode == 0 ? 1 : 0));
    // Commits this option by its id, not the whole configuration, so the toggle does not apply
    // other edits still waiting for confirmation.
    config->commit_option_by_id("wm_option");
    // Called with the lock still held, so no other change can slip in between the commit and the
    // hand-over to the renderer.
    apply_graphics_config();
}

namespace detail {
void reset_graphics_tab() { graphics_config.store(nullptr); }
} // namespace detail

} // namespace kravelui::config
