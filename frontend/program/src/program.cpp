#include "kravel/program.h"

#include "audio/audio.h"
#include "sdk/sdk.h"

#include "kravel/audio_output.h"
#include "kravel/diagnostics.h"
#include "kravel/files.h"
#include "kravel/game.h"
#include "kravel/rom_image.h"
#include "kravel/rsp_microcode.h"
#include "kravel/runtime.h"
#include "kravel/save.h"
#include "kravel/startup.h"
#include "kravel/window.h"
#include "kravelinput/n64_callbacks.h"
#include "kravelinput/players.h"
#include "kravelinput/services.h"
#include "kravelui/config/config_registry.h"
#include "kravelui/config/general_tab.h"
#include "kravelui/config/graphics_tab.h"
#include "kravelui/config/program_config.h"
#include "kravelui/config/sound_tab.h"
#include "kravelui/core/ui_services.h"
#include "kravelui/core/ui_state.h"
#include "kravelui/menus/ui_input_mod_tabs.h"
#include "kravelui/menus/config_modal.h"
#include "kravelui/menus/menus.h"
#include "osemu/error_handling.h"
#include "osemu/time.h"
#include "platform/file_lock.h"
#include "platform/shell.h"
#include "platform/standard_streams.h"
#include "platform/termination.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace kravel {

namespace {

// What the input library needs of the runtime.
class InputRuntime final : public kravelinput::RuntimeServices {
public:
    bool is_game_started() override { return kravel::is_game_started(); }
    void quit() override { kravel::quit(); }
    std::uint64_t time_since_start() override { return std::uint64_t(osemu::time_since_start()); }
};

InputRuntime input_runtime;

// What the menus ask of the runtime: the game status, the start, and the quit, which starts the
// watchdog as closing the window does.
const kravelui::MenuRuntime menu_runtime{
    [] { return kravel::is_game_started(); },
    [](const std::string& id, const std::string& mode) { kravel::start_game(id, mode); },
    [] {
        kravel::quit();
        kravel::start_quit_watchdog();
    }};

bool auto_start_enabled = true;

// SIGTERM, SIGINT and SIGHUP quit as the quit dialog's confirmation does, menus or not: the
// save is written and every thread stopped. A message box still open (a start-up failure's too)
// is closed, and no other opens. A second signal ends the process at once.
void quit_on_signal(int signal) {
    std::fprintf(stderr, "[ZORVA] %s received: quitting\n", platform::termination_signal_name(signal));
    platform::close_dialogs();
    kravel::quit();
    kravel::start_quit_watchdog();
}

// Starts the game half a second after the main loop began, unless the program quits first.
// Joined before the program ends: a start request after the runtime's teardown would use
// what the exit handlers destroy.
void auto_start_thread(std::string id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!exit_requested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            start_game(id, "");
            return;
        }
        osemu::sleep_milliseconds(std::uint32_t(std::min<std::int64_t>(left.count(), 10)));
    }
}

Version project_version() { return Version(0, 1, 0); }

StartSettings make_start_settings(RendererFactory create_renderer) {
    StartSettings s;
    s.project_version = project_version();
    s.window_handle = WindowHandle{};
    // Audio tasks run on the audio microcode the program links (rsp_ucode_7F330).
    s.rsp.get_rsp_microcode = get_rsp_microcode;
    s.renderer.create_render_context = create_renderer;
    s.audio.queue_samples = audio::queue_samples;
    s.audio.get_frames_remaining = audio::get_frames_remaining;
    s.audio.set_frequency = audio::set_frequency;
    // The game's controllers are read through the input library: profiles, bindings, rumble.
    s.input = kravelinput::n64_input_callbacks();
    s.gfx.create_window = window::create_window;
    s.gfx.update_gfx = window::update_gfx;
    // The OS emulation prints its errors itself; the callback adds the message box.
    s.error.show_error_message = show_error_box;
    s.requeue_flags.timer = true;
    s.requeue_flags.sp = true;
    s.requeue_flags.si = true;
    s.requeue_flags.dp = true;
    return s;
}

// "Background Input Mode": controllers are read while the window is out of focus only when on.
void apply_background_input_mode(bool on) { SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, on ? "1" : "0"); }

// The boot copies the first megabyte of game code from ROM offset 0x1000: no image of the game
// is shorter.
constexpr std::uintmax_t min_rom_size = 0x1000 + 0x100000;

bool stored_rom_is_truncated() {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(stored_rom_path(game_id), ec);
    return !ec && size < min_rom_size;
}

// Ends start-up with a message the user must see; nothing of the game has run yet.
int fail_startup(const std::string& message) {
    std::fprintf(stderr, "[ZORVA] %s\n", message.c_str());
    show_error_box(message.c_str());
    window::close_early_presenter();
    SDL_Quit();
    return 1;
}

// Takes the data folder's lock for the rest of the program's life: empty when held (or when its
// file system has no locks), else the message that ends the start.
std::string lock_data_folder() {
    const fs::path folder = get_app_folder_path();
    const fs::path lock = folder / "ostrevan.lock";
    std::error_code ec;
    platform::FileLock result = platform::lock_file_for_process(lock, ec);
    // A folder, a FIFO or a link in the lock's place goes aside as the save's would (twice: a
    // second program starting beside this one may have put the lock there meanwhile).
    for (int moved = 0; result == platform::FileLock::in_the_way && moved < 2; ++moved) {
        std::string why;
        if (!move_aside(lock, &why) && fs::exists(fs::symlink_status(lock))) {
            return "Could not lock the data folder \"" + folder.string() + "\": what stands at its lock file's name is " +
                   "no file and could not be moved aside (" + why + ").\n\nMove it away before starting the program again.";
        }
        result = platform::lock_file_for_process(lock, ec);
    }
    switch (result) {
    case platform::FileLock::held:
        return {};
    case platform::FileLock::taken:
        return "Ostrevan is already running with the data folder \"" + folder.string() +
               "\".\n\nClose it before starting the program again.";
    case platform::FileLock::unsupported:
        std::fprintf(stderr, "[ZORVA] the data folder \"%s\" cannot be locked (%s): another copy of the program "
                             "started in it will not be stopped\n",
                     folder.string().c_str(), ec.message().c_str());
        return {};
    case platform::FileLock::in_the_way:
        ec = std::make_error_code(std::errc::file_exists);
        break;
    case platform::FileLock::failed:
        break;
    }
    return "Could not lock the data folder \"" + folder.string() + "\" (its file ostrevan.lock): " + ec.message();
}

} // namespace

void disable_auto_start_for_testing() { auto_start_enabled = false; }

int program_main(int argc, char** argv, const GameCode* code) {
    return program_main(argc, argv, code, window::create_render_context);
}

int program_main(int argc, char** argv, const GameCode* code, RendererFactory create_renderer) {
    platform::open_closed_standard_descriptors();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Options are answered before anything starts; none is taken for a ROM path.
    const startup::CommandLine command_line = startup::parse_command_line(argc, argv);
    switch (command_line.action) {
    case startup::CommandLine::Action::help:
        std::printf("%s\n", startup::usage_line);
        return 0;
    case startup::CommandLine::Action::version:
        std::printf("ostrevan %s\n", project_version().to_string().c_str());
        return 0;
    case startup::CommandLine::Action::refuse:
        std::fprintf(stderr, "ostrevan: unknown option \"%s\"\n%s\n", command_line.refused.c_str(), startup::usage_line);
        return 2;
    case startup::CommandLine::Action::run:
        break;
    }
    install_terminate_handler();
    // Before any other thread exists; SDL would turn the signals into a window close instead.
    platform::watch_termination_signals(quit_on_signal, exit_shutdown_hung);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::optional<std::filesystem::path> assets = startup::find_assets_folder(startup::base_folder());
    install_crash_handlers();
    std::fputs("[ZORVA] starting\n", stderr);

    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    // SDL's core first, alone: it connects to the session bus, and with none in the environment
    // libdbus forks to autolaunch one, the child allocating before its exec. A child forked while
    // another thread holds an allocator lock waits on it for ever (the sanitizers' allocator is
    // not locked across a fork), and the start with it: no thread that allocates runs yet.
    const bool core_started = SDL_Init(0) == 0;
    // The renderer's presenter, from now on beside the start on a thread of its own: it makes
    // the renderer's interface and device while SDL's subsystems, the folders, the settings and
    // the ROM are checked, and shows the window's first frame as soon as the window exists (a
    // renderer of a test program's own makes its own).
    const bool early_presenter = core_started && create_renderer == window::create_render_context;
    if (early_presenter) window::start_early_presenter();
    if (!core_started ||
        SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) !=
            0) {
        const char* error = SDL_GetError();
        show_error_message(error && *error ? error : "Unknown runtime error");
        window::close_early_presenter();
        return 1;
    }
    osemu::set_error_message_callback(show_error_box);
    window::end_when_the_display_goes();
    // Until the controls menu can assign players: one player, driven by the keyboard and by
    // every controller at once.
    kravelinput::set_single_player_mode(true);

    const std::filesystem::path base = startup::base_folder();
    startup::load_controller_mappings(base);
    const int joystick_count = SDL_NumJoysticks();
    for (int i = 0; i < joystick_count; ++i) {
        window::open_input_device(i);
    }
    if (joystick_count <= 0) {
        std::fputs("[ZORVA] no controller found (keyboard only); plug one in any time\n", stderr);
    }

    const std::optional<std::filesystem::path>& argument = command_line.rom;
    std::string stored_name(game_id);
    stored_name += ".z64";
    const std::filesystem::path rom_path = startup::choose_rom_path(argument, base, stored_name);
    std::string folder_error;
    startup::prepare_data_folder(base, &folder_error);
    if (!folder_error.empty()) {
        // Settings, saves and the stored ROM would all be lost: stop before the game runs.
        return fail_startup(folder_error);
    }
    // One program per data folder: a second one would share the save and rewrite the stored ROM
    // under the first. The system drops the lock when the holder ends, however it ends.
    if (std::string lock_error = lock_data_folder(); !lock_error.empty()) {
        return fail_startup(lock_error);
    }
    // The same for the game's saves: a save folder that cannot take the save stops the start.
    if (const std::string save_folder_error = prepare_save_folder(); !save_folder_error.empty()) {
        return fail_startup(save_folder_error);
    }

    kravelinput::set_runtime_services(&input_runtime);
    if (std::getenv("ZORVA_NO_UI") == nullptr) {
        // The menu layer: its fonts (from the assets folder), the UI's share of the SDL events
        // and the menus' requests, which its frames run.
        if (assets) kravelui::set_assets_folder(*assets);
        kravelui::register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        kravelui::register_extra_font("DejaVuSans-Bold.ttf");
        kravelinput::set_ui_services(&kravelui::ui_input_services());
        kravelinput::set_menu_services(&kravelui::menu_request_services());
        // The launcher, the prompt and the settings modal (a test program may have put its own).
        if (kravelui::get_menu_set() == nullptr) kravelui::install_program_menus();
        kravelui::config::set_config_menu(&kravelui::config::get_config_menu());
        kravelui::set_menu_runtime(&menu_runtime);
    }
    kravelui::programconfig::set_program_name("BRANDOVIL");
    kravelui::programconfig::set_program_id("zorva.universal");
    kravelui::config::create_general_tab({true, false, false}, "General");
    kravelui::config::create_graphics_tab("Graphics");
    kravelui::config::create_sound_tab("Sound");
    kravelui::register_controls_and_mods_tabs();
    kravelui::config::connect_input_layer();
    kravelui::config::finalize();
    apply_background_input_mode(kravelui::config::get_background_input_mode());
    kravelui::config::get_general_config().set_option_change_callback(
        "background_input_mode", [](kravel::config::ConfigValueVariant value, kravel::config::ConfigValueVariant,
                                    kravel::config::OptionChangeContext) {
            if (const auto* mode = std::get_if<std::uint32_t>(&value)) apply_background_input_mode(*mode == 1);
        });

    GameEntry entry;
    entry.rom_hash = rom_identity_hash(rom_path);
    entry.internal_name = "BRANDOVIL";
    entry.display_name = "BRANDOVIL";
    entry.game_id = game_id;
    entry.mod_game_id = "universal";
    entry.save_type = SaveType::AllowAll;
    entry.entrypoint_address = 0xFFFFFFFF80000400ull;
    for (const auto library : {sdk::sdk_functions(), audio::audio_functions()}) {
        entry.library_functions.insert(entry.library_functions.end(), library.begin(), library.end());
    }
    if (code) {
        overlays::register_overlays(code->sections, code->overlays);
        entry.entrypoint = overlays::find_registered_function(game_entry_address);
    }
    register_game(entry);

    const StartSettings settings = make_start_settings(create_renderer);

    bool stored = false;
    const RomSelectResult rom_result = select_rom(rom_path, game_id, &stored);
    if (rom_result != RomSelectResult::Ok) {
        // Another release of the game: its message names the two header CRC pairs.
        std::optional<startup::CrcPairs> pairs;
        if (rom_result == RomSelectResult::WrongVersion) {
            if (const std::optional<uint64_t> file_pair = rom_header_crc_pair(read_file_bytes(rom_path))) {
                pairs = startup::CrcPairs{*file_pair, KRAVEL_EXPECTED_CRC_PAIR};
            }
        }
        return fail_startup(startup::rom_error_message(rom_result, rom_path, pairs, argument.has_value()));
    }
    if (stored && stored_rom_is_truncated()) {
        // The header is the game's, but the image ends inside the code the boot copies: a
        // damaged or cut-off file, on which the game would run into missing code.
        std::error_code ec;
        fs::remove(stored_rom_path(game_id), ec);
        const std::uintmax_t size = fs::file_size(rom_path, ec);
        return fail_startup(startup::cut_off_rom_message(rom_path, ec ? 0 : size, min_rom_size));
    }
    if (!stored) {
        // The copy the game boots from could not be written (a folder or a full disk in its way).
        return fail_startup("Could not store the game ROM in the data folder:\n" + stored_rom_path(game_id).string());
    }
    if (!entry.entrypoint) {
        osemu::report_error("The game code is missing from this build of Ostrevan: no translated function is "
                            "registered for the game's entry point 0x80000400.");
        window::close_early_presenter();
        SDL_Quit();
        return 1;
    }

    // The window once the start has what the game needs (a failed start shows its message box
    // without one); the presenter shows its first frame at once.
    if (early_presenter) {
        // Its renderer draws into an X11 window: without one the start ends here, not in a
        // renderer that cannot present.
        if (const std::string problem = window::display_problem(); !problem.empty()) return fail_startup(problem);
        window::open_window_early();
    }

    std::thread auto_start;
    if (auto_start_enabled) auto_start = std::thread(auto_start_thread, game_id);
    const int status = start(settings);
    if (auto_start.joinable()) auto_start.join();
    // A message box still open (a dialog program of its own) goes with the program.
    platform::close_dialogs();
    window::close_early_presenter();
    SDL_Quit();
    return status;
}

} // namespace kravel
