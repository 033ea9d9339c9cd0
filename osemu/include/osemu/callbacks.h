// Callback tables the host hands to the OS emulation, and the hooks into the runtime core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osemu/window_handle.h"

namespace osemu {

struct OSTask;

namespace renderer {
class RendererContext;

struct callbacks_t {
    // Mandatory: creates the renderer on the graphics thread.
    std::unique_ptr<RendererContext> (*create_render_context)(std::uint8_t* rdram, kravel::WindowHandle window,
                                                              bool developer_mode) = nullptr;
    // Optional: the display name of a graphics API value.
    std::string (*get_graphics_api_name)(std::uint32_t api) = nullptr;
};
} // namespace renderer

// RSP task execution for non-graphics tasks (the audio microcode).
struct rsp_callbacks_t {
    void (*init)() = nullptr;
    // `task` points at a copy of the 64-byte task record; true when the task was run.
    bool (*run_task)(std::uint8_t* rdram, const OSTask* task) = nullptr;
};

struct audio_callbacks_t {
    void (*queue_samples)(std::int16_t* samples, std::size_t sample_count) = nullptr;
    std::size_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(std::uint32_t frequency) = nullptr;
};

// What is plugged into a controller port: low 32 bits the device kind, high 32 bits the pak.
struct connected_device_info_t {
    std::uint32_t connected_device = 0;
    std::uint32_t connected_pak = 0;
};

struct input_callbacks_t {
    void (*poll_input)() = nullptr;
    bool (*get_n64_input)(std::uint32_t controller, std::uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(std::uint32_t controller, bool on) = nullptr;
    connected_device_info_t (*get_connected_device_info)(std::uint32_t controller) = nullptr;
};

// Used by the runtime start itself; not kept by the OS emulation.
struct gfx_callbacks_t {
    using gfx_data_t = void*;
    gfx_data_t (*create_gfx)() = nullptr;
    kravel::WindowHandle (*create_window)(gfx_data_t) = nullptr;
    void (*update_gfx)(gfx_data_t) = nullptr;
};

struct events_callbacks_t {
    void (*vi_callback)() = nullptr;        // end of every retrace, on the VI thread
    void (*gfx_init_callback)() = nullptr;  // once the renderer context is valid, on the graphics thread
};

struct error_callbacks_t {
    void (*show_error_message)(const char* text) = nullptr;
};

struct threads_callbacks_t {
    std::string (*get_game_thread_name)(std::uint8_t* rdram, std::uint32_t thread) = nullptr;
};

// Stores every table through its owner's setter, in this order.
void set_callbacks(const rsp_callbacks_t& rsp, const renderer::callbacks_t& renderer,
                   const audio_callbacks_t& audio, const input_callbacks_t& input,
                   const gfx_callbacks_t& gfx, const events_callbacks_t& events,
                   const error_callbacks_t& error, const threads_callbacks_t& threads);

void set_rsp_callbacks(const rsp_callbacks_t& callbacks);
void set_event_callbacks(const events_callbacks_t& callbacks);
void set_thread_name_callback(const threads_callbacks_t& callbacks);
void set_audio_callbacks(const audio_callbacks_t& callbacks);
void set_input_callbacks(const input_callbacks_t& callbacks);
const audio_callbacks_t& get_audio_callbacks();
const input_callbacks_t& get_input_callbacks();

// What the OS emulation needs of the runtime core: its game and exit state, the shutdown signal
// of the graphics thread, and the body of an N64 thread. Installed by the runtime start; every
// entry may be null (then: not started, no exit, no wait, and the built-in thread body).
struct runtime_hooks_t {
    bool (*is_game_started)() = nullptr;
    bool (*exit_requested)() = nullptr;
    void (*wait_gfx_shutdown)() = nullptr;
    void (*run_thread_function)(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t sp,
                                std::uint32_t arg) = nullptr;
};

void set_runtime_hooks(const runtime_hooks_t& hooks);
const runtime_hooks_t& get_runtime_hooks();
bool game_started();
bool exit_requested();

// The built-in thread body: a zeroed context with sp and a0 set, then the translated function at
// `entry` (looked up through the code-section table).
void run_thread_function_default(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t sp,
                                 std::uint32_t arg);

// The address translation of osVirtualToPhysical for addresses outside KSEG0 and KSEG1
// (the TLB); null leaves such addresses unchanged.
void set_tlb_translate_callback(std::uint32_t (*translate)(std::uint32_t address));

} // namespace osemu
