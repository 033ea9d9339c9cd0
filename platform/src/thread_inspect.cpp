/*
 * Looks into other threads of the process: lists their ids, captures the stack of one, and watches
 * a word of memory for writes. A capture queues a real-time signal to the target thread, whose
 * handler walks its own stack into a single shared slot while the caller polls for the answer. A
 * mutex admits one capture at a time, and a generation number ties each answer to its request.
 * Write watches are hardware breakpoints opened through perf events, tried out by one function and
 * armed on a given thread by another.
 */
#include "platform/thread_inspect.h"

#include "platform/fault.h"
#include "platform/stack.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#ifndef TRAP_PERF
#define TRAP_PERF 6
#endif

namespace platform {

namespace {

// The signal that asks a thread for its stack.
int stack_signal() { return SIGRTMIN + 4; }

constexpr int max_captured = 64;

// The mailbox between the requesting thread and the signal handler. The count and frames are plain
// memory: the handler fills them before its release store to answered, and the requester reads
// them only after an acquire load has seen its own generation there.
struct CaptureSlot {
    std::atomic<long> target{0};
    std::atomic<unsigned> generation{0};
    std::atomic<unsigned> answered{0};
    int count = 0;
    void* frames[max_captured];
};

CaptureSlot slot;
std::mutex capture_mutex;
std::once_flag handler_once;

void on_stack_signal(int, siginfo_t* info, void*) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back on the way out.
    const int saved = errno;
    const unsigned gen = unsigned(info->si_value.sival_int);
    // Both the thread and the generation must match, so a signal left over from a request that was
    // given up does not write to the slot.
    if (slot.target.load(std::memory_order_acquire) == long(syscall(SYS_gettid)) &&
        slot.generation.load(std::memory_order_acquire) == gen) {
        // Skip this handler's frame and the signal trampoline.
        slot.count = capture_stack(slot.frames, max_captured, 2);
        slot.answered.store(gen, std::memory_order_release);
    }
    errno = saved;
}

void install_stack_handler() {
    // Has to come before the handler is installed: the signal may land inside the allocator, where
    // a first backtrace that allocates could deadlock.
    prepare_stack_capture();
    struct sigaction sa{};
    sa.sa_sigaction = on_stack_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(stack_signal(), &sa, nullptr);
}

} // namespace

std::vector<long> process_thread_ids() {
    std::vector<long> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return ids;
    }
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        // Keeps only names that are numbers from end to end, which drops the "." and ".." entries.
        if (end != e->d_name && *end == '\0' && id > 0) {
            ids.push_back(id);
        }
    }
    closedir(dir);
    return ids;
}

int capture_thread_stack(long tid, void** frames, int max, int timeout_ms) {
    // The calling thread cannot be its own target; 0 means that no frames were captured.
    if (tid == long(syscall(SYS_gettid)) || max <= 0) {
        return 0;
    }
    std::call_once(handler_once, install_stack_handler);
    std::lock_guard lock(capture_mutex);
    // Each request gets a new number. If request 5 times out, the generation is moved on to 6 and
    // the next request is number 7, so a signal still carrying 5 matches neither.
    const unsigned gen = slot.generation.load() + 1;
    slot.count = 0;
    slot.target.store(tid, std::memory_order_release);
    slot.generation.store(gen, std::memory_order_release);
    siginfo_t info{};
    info.si_signo = stack_signal();
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = int(gen);
    // Fails at once when the thread has already ended, for example, so the caller does not sit out
    // the timeout.
    if (syscall(SYS_rt_tgsigqueueinfo, getpid(), tid, stack_signal(), &info) != 0) {
        slot.target.store(0);
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (slot.answered.load(std::memory_order_acquire) != gen) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A late answer finds another generation and records nothing.
            slot.target.store(0);
            slot.generation.store(gen + 1);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The slot may hold more than the caller has room for: with 40 frames captured and a max of
    // 16, the 16 innermost are copied.
    const int n = slot.count < max ? slot.count : max;
    std::memcpy(frames, slot.frames, sizeof(void*) * size_t(n));
    slot.target.store(0);
    return n;
}

namespace {

perf_event_attr write_watch_attr(const void* address) {
    perf_event_attr attr{};
    attr.size = sizeof(attr);
    attr.type = PERF_TYPE_BREAKPOINT;
    attr.bp_type = HW_BREAKPOINT_W;
    attr.bp_addr = reinterpret_cast<std::uint64_t>(address);
    // The watch covers four bytes; x86 debug registers need the address aligned to that length.
    attr.bp_len = HW_BREAKPOINT_LEN_4;
    attr.sample_period = 1;
    // Only writes made in user mode count: a system call that stores into the word does not
    // trigger the watch.
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return attr;
}

} // namespace

// Tries the mechanism for real, since a kernel setting, a container or a virtual machine may deny
// breakpoints or never fire them. The event has no sigtrap, so the write to the volatile word is
// merely counted and no signal is raised.
bool write_watch_works() {
    static volatile std::uint32_t probe_word = 0;
    perf_event_attr attr = write_watch_attr(const_cast<std::uint32_t*>(&probe_word));
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    probe_word = probe_word + 1;
    std::uint64_t count = 0;
    const bool fired = read(int(fd), &count, sizeof(count)) == ssize_t(sizeof(count)) && count > 0;
    close(int(fd));
    return fired;
}

// The caller owns the returned descriptor, and the watch lasts until it is closed. A failure gives
// -1 with errno set by the system call.
int arm_write_watch(long tid, const void* address) {
    perf_event_attr attr = write_watch_attr(address);
    // Each hit raises SIGTRAP in the thread that wrote. The kernel accepts sigtrap only together
    // with remove_on_exec, and hands sig_data to the handler, which can tell from it which address
    // was hit.
    attr.sigtrap = 1;
    attr.remove_on_exec = 1;
    attr.sig_data = reinterpret_cast<std::uint64_t>(address);
    const long fd = syscall(SYS_perf_event_open, &attr, pid_t(tid), -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd < 0 ? -1 : int(fd);
}

bool is_write_watch_trap(const FaultInfo& info) {
    return info.signal == SIGTRAP && info.code == TRAP_PERF;
}

} // namespace platform
