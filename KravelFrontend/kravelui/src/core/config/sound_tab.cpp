/*
 * Creates the sound settings tab and carries its main volume to the audio output. create_sound_tab
 * publishes the tab through an atomic pointer and registers a callback that forwards changes; the
 * getters throw until then, and reset_sound_tab restores that state with the volume at 100
 * percent.
 */
#include "kravelui/config/sound_tab.h"

#include <atomic>
#include <stdexcept>

#include "core/config/tab_state.h"
#include "kravel/config/main_volume.h"
#include "kravelui/config/config_registry.h"

namespace kravelui::config {

using kravel::config::Config;
using kravel::config::ConfigValueVariant;
using kravel::config::OptionChangeContext;

namespace {

std::atomic<Config*> sound_config{nullptr};

Config& sound() {
    Config* config = sound_config.load();
    if (config == nullptr) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return *config;
}

} // namespace

Config& create_sound_tab(const std::string& name) {
    Config& config = create_config_tab(name, "sound", false);
    sound_config.store(&config);
    config.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    // The audio output reads the volume lock-free (kravel::config::get_main_volume_gain).
    config.set_option_change_callback("main_volume", [](ConfigValueVariant value, ConfigValueVariant,
                                                        OptionChangeContext) {
        // A value that holds no double leaves the volume as it is, where std::get would throw
        // inside the callback.
        if (auto* percent = std::get_if<double>(&value)) kravel::config::set_main_volume_percent(*percent);
    });
    // Brings the output to the option's default of 100 without relying on a change callback.
    kravel::config::set_main_volume_percent(100);
    return config;
}

Config& get_sound_config() { return sound(); }

double get_main_volume() { return std::get<double>(sound().get_option_value("main_volume")); }

namespace detail {
void reset_sound_tab() {
    sound_config.store(nullptr);
    kravel::config::set_main_volume_percent(100);
}
} // namespace detail

} // namespace kravelui::config
