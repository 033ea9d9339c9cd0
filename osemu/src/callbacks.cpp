// Callback tables of the host and the hooks into the runtime core.
#include "osemu/callbacks.h"

#include <atomic>

#include "kravel/kravel.h"

#include "osemu/audio.h"
#include "osemu/error_handling.h"
#include "osemu/renderer/renderer_context.h"

namespace osemu {

namespace {
// Keeps the host's audio, input and runtime tables as plain copies and hands them out by
// reference, so that other code looks a callback up when it needs it. The tables have no lock: set
// them before the threads that read them start. The audio rate alone is atomic, since it changes
// while the game runs.
runtime_hooks_t runtime_hooks;
audio_callbacks_t audio_callbacks;
input_callbacks_t input_callbacks;
std::atomic<std::uint32_t> audio_frequency{48000};
} // namespace

// The graphics table is accepted but not stored, and the runtime hooks are not part of this call;
// they go through set_runtime_hooks.
void set_callbacks(const rsp_callbacks_t& rsp, const renderer::callbacks_t& renderer,
                   const audio_callbacks_t& audio, const input_callbacks_t& input,
                   const gfx_callbacks_t&, const events_callbacks_t& events,
                   const error_callbacks_t& error, const threads_callbacks_t& threads) {
    set_rsp_callbacks(rsp);
    renderer::set_callbacks(renderer);
    set_audio_callbacks(audio);
    set_input_callbacks(input);
    set_event_callbacks(events);
    set_error_message_callback(error.show_error_message);
    set_thread_name_callback(threads);
}

void set_audio_callbacks(const audio_callbacks_t& callbacks) { audio_callbacks = callbacks; }
void set_input_callbacks(const input_callbacks_t& callbacks) { input_callbacks = callbacks; }
const audio_callbacks_t& get_audio_callbacks() { return audio_callbacks; }
const input_callbacks_t& get_input_callbacks() { return input_callbacks; }

void init_audio() {
    // Host and stored rate start out equal, because the length calculations turn the host's queue
    // into time with the stored one.
    if (audio_callbacks.set_frequency) audio_callbacks.set_frequency(48000);
    audio_frequency.store(48000);
}
std::uint32_t get_audio_frequency() { return audio_frequency.load(); }
void set_audio_frequency(std::uint32_t frequency) { audio_frequency.store(frequency); }

void set_runtime_hooks(const runtime_hooks_t& hooks) { runtime_hooks = hooks; }
const runtime_hooks_t& get_runtime_hooks() { return runtime_hooks; }
// A hook that is not set counts as false, here and in exit_requested.
bool game_started() { return runtime_hooks.is_game_started && runtime_hooks.is_game_started(); }
bool exit_requested() { return runtime_hooks.exit_requested && runtime_hooks.exit_requested(); }

void run_thread_function_default(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t sp, std::uint32_t arg) {
    // The context lives on this stack frame for as long as the game function runs. Stack pointer
    // and argument are sign-extended as MIPS registers hold 32-bit values: 0x80400000 becomes
    // 0xFFFFFFFF80400000.
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r29 = kravel::sext32(sp);
    ctx.r4 = kravel::sext32(arg);
    get_function(entry)(rdram, &ctx);
}

} // namespace osemu
