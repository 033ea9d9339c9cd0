// OS events, the VI, and the event threads (VI, graphics, SP task, timer).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "osemu/callbacks.h"
#include "osemu/mesgqueue.h"
#include "osemu/os_task.h"

namespace osemu {

// Event numbers of osSetEventMesg that the runtime posts.
namespace os_event {
constexpr std::uint32_t sp = 4;
constexpr std::uint32_t si = 5;
constexpr std::uint32_t ai = 6;
constexpr std::uint32_t pi = 8;
constexpr std::uint32_t dp = 9;
constexpr std::uint32_t fault = 12;
} // namespace os_event

// The 14 VI registers in the VI's register order.
using vi_regs_t = std::array<std::uint32_t, 14>;
namespace vi_reg {
enum : std::size_t {
    control, origin, width, v_intr, v_current, burst, v_sync, h_sync, leap, h_start, v_start, v_burst,
    x_scale, y_scale
};
} // namespace vi_reg

// Brings up the OS emulation on the Game Start Thread: marks it a game thread, starts the event
// threads, the timer thread and the thread cleaner, opens audio.
void preinit(std::uint8_t* rdram, kravel::WindowHandle window);
// A quit arrived while the renderer was being set up: the set-up ended early, nothing is reported.
class StartupCancelled : public std::runtime_error {
public:
    StartupCancelled() : std::runtime_error("The program quit while the renderer started") {}
};

// Starts the graphics and SP-task threads, then (renderer ready) the VI thread. A renderer set-up
// failure is reported and thrown as std::runtime_error("Failed to initialize the renderer"); a
// set-up that a quit cut short throws StartupCancelled, unreported.
void init_events(std::uint8_t* rdram, kravel::WindowHandle window);
// Stops and joins the graphics, VI, SP-task and timer threads.
void join_event_threads();

void osSetEventMesg(std::uint32_t event, std::uint32_t mq, std::uint32_t msg);
void osViSetEvent(std::uint32_t mq, std::uint32_t msg, std::uint32_t retrace_count);
void osViSetMode(std::uint8_t* rdram, std::uint32_t mode);
void osViSwapBuffer(std::uint32_t framebuffer);
void osViBlack(bool black);
void osViRepeatLine(bool repeat);
void osViSetSpecialFeatures(std::uint32_t features);
void osViSetXScale(float scale);
void osViSetYScale(float scale);
std::uint32_t osViGetNextFramebuffer();
std::uint32_t osViGetCurrentFramebuffer();

// Hands a task to the graphics thread (graphics tasks) or the SP-task thread (all others); the
// task record is copied when it is queued.
void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task);
// A yield request for the RSP's current task (the game's scheduler has an audio task due): a
// graphics task the renderer has not finished gives the RSP up at once, its SP message now and
// its DP message once drawn, so that the audio task runs beside the drawing as on the console.
// The task is drawn to its end all the same: no task is ever reported as yielded.
void yield_rsp_task();
// The DP completion message, after every graphics action queued before it.
void queue_dp_event();

void post_si_event();
void post_pi_event();
bool post_fault_event();

// The VI registers presented with the latest screen update (read by the renderer).
const std::uint32_t* get_vi_regs();
// Retraces since the runtime's start, as the VI thread last computed it.
std::uint64_t get_retrace_counter();

// RSP callbacks.
void rsp_init();
bool run_rsp_task(std::uint8_t* rdram, const OSTask* task);

// Graphics-task hooks: an entry posts `msg` to `mq` (SP source) once, when a graphics task whose
// data pointer is `key` reaches `stage` (0 before the renderer, 1 after SP, 2 after DP).
void add_gfx_task_hook(std::uint32_t mq, std::uint32_t msg, std::uint32_t key, std::uint32_t stage);
void fire_gfx_task_hooks(std::uint32_t key, std::uint32_t stage);

// N64 virtual address to physical: KSEG0 and KSEG1 by mask, everything else through the TLB hook.
std::uint32_t osVirtualToPhysical(std::uint32_t address);

} // namespace osemu
