#include "kravel/runtime.h"

#include "runtime_internal.h"

#include "kravel/cart_shims.h"
#include "kravel/heap.h"
#include "kravel/mods/mods.h"
#include "kravel/overlays.h"
#include "kravel/pi.h"
#include "kravel/rom_contents.h"
#include "kravel/rom_image.h"
#include "kravel/save.h"
#include "osemu/error_handling.h"
#include "osemu/events.h"
#include "osemu/peripherals.h"
#include "osemu/shims.h"
#include "osemu/thread_terminated.h"
#include "osemu/threads.h"
#include "osemu/trace.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace kravel {

namespace {

constexpr std::uint32_t boot_code_rom = 0x1000;
constexpr std::uint32_t boot_code_bus = 0x10001000;
constexpr std::uint32_t boot_code_size = 0x100000;
constexpr std::uint32_t patch_data_address = 0x80801000;
constexpr std::uint32_t mod_code_address = 0x81000000;

std::mutex loader_mutex;
ModLoader mod_loader;

std::mutex running_mutex;
std::optional<GameEntry> running_entry;

void write_boot_variables(std::uint8_t* rdram) {
    mem_w(rdram, 0x80000300) = 1;           // osTvType: NTSC
    store_d(rdram, 0x80000308, 0xB0000000ull << 32);  // osRomBase, osResetType = 0 (cold reset)
    mem_w(rdram, 0x80000318) = 0x800000;    // osMemSize: 8 MB
}

// The runtime's stand-ins for the game's OS and peripheral routines, and the game's translated
// library routines, at their N64 addresses: entered where the game's own table maps nothing, so
// that a table entry (a shim entry or a translated body) always holds.
void enter_runtime_functions(const GameEntry& entry) {
    const auto enter = [](std::uint32_t vram, kravel_func func) {
        if (overlays::find_loaded_function(vram) == nullptr) {
            overlays::add_loaded_function(static_cast<std::int32_t>(vram), func);
        }
    };
    for (const osemu::OsShim& shim : osemu::os_shims()) enter(shim.vram, shim.func);
    for (const osemu::OsShim& shim : osemu::peripheral_shims()) enter(shim.vram, shim.func);
    for (const osemu::OsShim& shim : cart_shims()) enter(shim.vram, shim.func);
    for (const TranslatedFunction& f : entry.library_functions) enter(f.vram, f.func);
}

// Calls a translated function, tracing its call and return when it is watched.
void call_traced(kravel_func func, std::uint32_t vram, std::uint8_t* rdram, kravel_context* ctx) {
    if (!osemu::tracing_enabled()) {
        func(rdram, ctx);
        return;
    }
    const char* name = osemu::trace_function_name(vram);
    osemu::trace_watch_call(name, ctx);
    osemu::trace_enter(name, ctx);
    func(rdram, ctx);
    osemu::trace_exit(name, ctx);
    osemu::trace_watch_return(name, ctx);
}

// The mods of the game; an empty result when they loaded (or none were asked for).
std::vector<ModLoadFailure> load_mods(const GameEntry& entry, std::uint8_t* rdram, std::uint32_t& code_size) {
    code_size = 0;
    if (entry.mod_game_id.empty()) {
        return {};
    }
    ModLoader loader;
    {
        std::lock_guard lock(loader_mutex);
        loader = mod_loader;
    }
    if (!loader) {
        return {};
    }
    return loader(entry, get_current_game_mode(), rdram, mod_code_address, code_size);
}

} // namespace

void set_mod_loader(ModLoader loader) {
    std::lock_guard lock(loader_mutex);
    mod_loader = std::move(loader);
}

std::optional<GameEntry> running_game() {
    std::lock_guard lock(running_mutex);
    return running_entry;
}

std::string describe_mod_load_failures(
    const std::vector<ModLoadFailure>& failures,
    const std::function<std::optional<std::string>(const std::string& mod_id)>& display_name) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadFailure& f : failures) {
        std::optional<std::string> name = display_name ? display_name(f.mod_id) : std::nullopt;
        text += name ? *name : f.mod_id;
        text += ": ";
        text += mods::describe_mod_load_error(f.error);
        if (!f.error_param.empty()) {
            text += " (" + f.error_param + ")";
        }
        text += "\n";
    }
    return text;
}

std::string describe_mod_open_failures(const std::vector<mods::ModOpenFailure>& failures) {
    std::string text = "Error opening mods:\n\n";
    for (const mods::ModOpenFailure& f : failures) {
        text += f.mod_path.filename().string();
        text += ": ";
        text += mods::describe_mod_open_error(f.error);
        if (!f.error_param.empty()) {
            text += " (" + f.error_param + ")";
        }
        text += "\n";
    }
    return text;
}

bool wait_and_run_game(std::uint8_t* rdram, kravel_context* ctx) {
    std::atomic<std::uint32_t>& status = runtime_detail::status_word();
    std::uint32_t s = status.load();
    while (s == static_cast<std::uint32_t>(GameStatus::Idle)) {
        status.wait(s);
        s = status.load();
    }
    // A quit before the boot began: nothing is booted, even if a start request came after it
    // (the auto-start thread's request may arrive after the window was closed).
    if (s != static_cast<std::uint32_t>(GameStatus::Running) || exit_requested()) {
        return true;
    }
    std::string game_id;
    try {
        game_id = get_current_game_id();
    } catch (const std::bad_optional_access&) {
        return true;  // a quit cleared the request before the boot began
    }
    if (!load_stored_rom(game_id)) {
        osemu::report_error("Error opening stored ROM! Please restart this program.");
        return true;
    }
    if (exit_requested()) {
        return true;  // the quit came while the ROM was read
    }
    const std::optional<GameEntry> found = find_game(game_id);
    if (!found) {
        return true;
    }
    const GameEntry& entry = *found;
    const std::uint32_t entry_address = static_cast<std::uint32_t>(entry.entrypoint_address);

    overlays::init_overlays();
    overlays::load_overlays(boot_code_rom, static_cast<std::int32_t>(entry_address), boot_code_size);
    enter_runtime_functions(entry);
    // The boot code's copy of the first megabyte of game code (the console's boot ROM did it
    // over the cartridge bus); only what lies inside the image and RDRAM is copied.
    read_rom_to_rdram(rdram, entry_address, boot_code_bus, boot_code_size);
    overlays::load_patch_data(rdram, static_cast<std::int32_t>(patch_data_address));

    ctx->f_odd = &ctx->f0.u32l + 1;
    ctx->fr_mode = 0;
    write_boot_variables(rdram);
    if (entry.boot_callback) {
        entry.boot_callback(rdram, ctx);
    }

    std::uint32_t mod_code_size = 0;
    const std::vector<ModLoadFailure> failures = load_mods(entry, rdram, mod_code_size);
    // Mods of the folder that could not even be opened are named too, in the same message; on
    // their own they do not stop the start (the game runs without them).
    const std::vector<mods::ModOpenFailure> unopened =
        entry.mod_game_id.empty() ? std::vector<mods::ModOpenFailure>{} : mods::get_mod_open_failures();
    std::string text;
    if (!failures.empty()) {
        text = describe_mod_load_failures(failures, [](const std::string& id) {
            std::optional<std::string> name;
            if (auto details = mods::get_mod_details(id)) {
                name = details->display_name;
            }
            return name;
        });
    }
    if (!unopened.empty()) {
        if (!text.empty()) text += "\n";
        text += describe_mod_open_failures(unopened);
    }
    if (!text.empty()) {
        osemu::report_error(text.c_str());
    }
    if (!failures.empty()) {
        // Back to idle: a later start request retries, unless a quit came meanwhile.
        std::uint32_t running = static_cast<std::uint32_t>(GameStatus::Running);
        status.compare_exchange_strong(running, static_cast<std::uint32_t>(GameStatus::Idle));
        status.notify_all();
        return exit_requested();
    }

    init_heap(rdram, mod_code_address + mod_code_size);
    set_save_type(entry.save_type);
    // The id read above: a quit meanwhile clears the current one.
    init_saving(rdram, game_id);
    {
        std::lock_guard lock(running_mutex);
        running_entry = entry;
    }
    try {
        call_traced(entry.entrypoint, entry_address, rdram, ctx);
    } catch (const osemu::thread_terminated&) {
    }
    return true;
}

void run_thread_function(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t sp, std::uint32_t arg) {
    // The booted game's entry, not the current game: a quit clears that while threads still start.
    const std::optional<GameEntry> game = running_game();
    kravel_context ctx;
    init_context(ctx);
    ctx.r29 = sext32(sp);
    ctx.r4 = sext32(arg);
    if (game && game->thread_start_callback) {
        game->thread_start_callback(rdram, &ctx);
    }
    call_traced(get_function(entry), entry, rdram, &ctx);
}

void game_start_thread_func(GameStartRecord* record) {
    std::unique_ptr<GameStartRecord> owned(record);
    platform::install_alternate_signal_stack();
    osemu::set_native_thread_name("Game Start Thread");
    try {
        osemu::preinit(owned->rdram, owned->window);
    } catch (const osemu::StartupCancelled&) {
        // The program is quitting: nothing failed.
        return;
    } catch (const std::exception&) {
        // Reported where it failed (the renderer set-up); the program ends with a failure status.
        runtime_detail::mark_start_failed();
        return;
    }
    kravel_context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    while (!wait_and_run_game(owned->rdram, &ctx)) {
    }
}

} // namespace kravel
