// The runtime's start, main loop and shutdown, the game state (start and quit requests), and
// the Game Start Thread that boots the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kravel/game.h"
#include "kravel/kravel.h"
#include "kravel/mods/errors.h"
#include "kravel/rsp.h"
#include "osemu/callbacks.h"
#include "osemu/mesgqueue.h"
#include "osemu/window_handle.h"

namespace kravel {

// What main hands to start(). An empty callback is null and skipped.
struct StartSettings {
    Version project_version{0, 1, 0};
    WindowHandle window_handle{};  // null handle and thread id 0xFFFFFFFF: ask create_window
    rsp::callbacks_t rsp;  // the microcode of a non-graphics RSP task
    osemu::renderer::callbacks_t renderer;
    osemu::audio_callbacks_t audio;
    osemu::input_callbacks_t input;
    osemu::gfx_callbacks_t gfx;
    osemu::events_callbacks_t events;
    osemu::error_callbacks_t error;
    osemu::threads_callbacks_t threads;
    osemu::RequeueFlags requeue_flags;
};

enum class GameStatus : std::uint32_t {
    Idle = 0,     // nothing requested
    Running = 1,  // start requested or game running
    Quit = 2,     // quit before any start
};

// Exit statuses of the runtime.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;         // memory, window or renderer could not be had
inline constexpr int exit_shutdown_hung = 4;   // the quit watchdog ended a shutdown that hung

// Installs the callbacks, creates the window, prepares the mods, reserves the emulated memory,
// starts the Game Start Thread and runs the main loop on the calling thread until quit; then
// shuts down in order (graphics, Game Start Thread, event threads, game threads, saves, mods).
// Returns the exit status: exit_ok, or exit_failure after a reported start-up failure.
int start(const StartSettings& settings);

// Requests the start of a registered game (the game mode goes to the mod loader).
void start_game(const std::string& game_id, const std::string& game_mode);
// True once a start or a quit was requested.
bool is_game_started();
GameStatus game_status();
// Requests the end of the program; safe from any thread.
void quit();
bool exit_requested();
std::string get_current_game_mode();
// The entry of the game that was booted (kept after quit clears the current game).
std::optional<GameEntry> running_game();

// Starts the detached watchdog that ends the process `exit_shutdown_hung` 2 s after a quit
// request when the orderly shutdown has not finished by then (later while a save is being
// written: until half a second after the write, at most 12 s after the request).
void start_quit_watchdog();
void quit_watchdog();
// Ends the process at once with `status`, without the orderly shutdown or exit handlers, after
// writing what the game saved and the file does not hold yet (at most about a second: a thread
// that hangs may hold what the write needs) and closing the message boxes: for ends that cannot
// wait for the shutdown (the watchdog, the display gone).
[[noreturn]] void exit_after_saving(int status);

// The Game Start Thread.
struct GameStartRecord {
    std::uint8_t* rdram = nullptr;
    WindowHandle window;
};
void game_start_thread_func(GameStartRecord* record);  // owns and frees the record
// One wait for a start request and, when it comes, the boot. True when the thread should stop.
bool wait_and_run_game(std::uint8_t* rdram, kravel_context* ctx);
// The body of every N64 thread's host thread.
void run_thread_function(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t sp, std::uint32_t arg);

// Mod loading at boot: the enabled mods of the game are loaded at `base_address`; the size of
// their code comes back in `code_size` (0 when none). Installed by the mod runtime; while none is
// installed no mod is loaded.
using ModLoadFailure = mods::ModLoadFailure;
using ModLoader = std::function<std::vector<ModLoadFailure>(const GameEntry& game, const std::string& game_mode,
                                                            std::uint8_t* rdram, std::uint32_t base_address,
                                                            std::uint32_t& code_size)>;
void set_mod_loader(ModLoader loader);

// "Error loading mods:\n\n" and one line per failure, naming each mod by its display name when
// `display_name` knows it.
std::string describe_mod_load_failures(
    const std::vector<ModLoadFailure>& failures,
    const std::function<std::optional<std::string>(const std::string& mod_id)>& display_name);
namespace mods {
struct ModOpenFailure;
}
// "Error opening mods:\n\n" and one line per mod that could not be opened: its file or folder
// name, the reason and its detail in parentheses.
std::string describe_mod_open_failures(const std::vector<mods::ModOpenFailure>& failures);

} // namespace kravel
