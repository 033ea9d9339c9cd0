/*
 * Names threads, sets their scheduling priority by kernel thread id, and gives the calling thread
 * an alternate stack for signal handlers. The priority call for the current thread goes through
 * the one that takes an id, so both follow the same rules. The alternate stack is held in a
 * thread-local owner whose destructor takes it down when the thread ends, so a thread that wants
 * one has to install it itself.
 */
#include "platform/thread.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kAltStackSize = 256 * 1024;

// Owns the thread's alternate signal stack; detaches and frees it when the thread ends.
struct AltStack {
    void* mapping = nullptr;
    std::size_t size = 0;
    ~AltStack() {
        if (!mapping) return;
        // The kernel has to forget the stack before its memory goes, or a signal arriving late in
        // the thread's exit would be delivered onto unmapped pages.
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        munmap(mapping, size);
    }
};

thread_local AltStack t_alt_stack;

} // namespace

bool set_current_thread_name(std::string_view name) {
    // Linux takes at most 15 bytes plus the terminator and refuses longer names outright. With 14
    // ASCII bytes followed by a two-byte character, n starts at 15, name[15] is a continuation
    // byte, and n drops to 14, leaving the whole character out.
    std::size_t n = name.size() < 15 ? name.size() : 15;
    // Never cut a UTF-8 sequence in half.
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    std::string truncated(name.substr(0, n));
    return pthread_setname_np(pthread_self(), truncated.c_str()) == 0;
}

std::string current_thread_name() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

bool set_current_thread_priority(ThreadPriority priority) { return set_thread_priority(current_thread_id(), priority); }

bool set_thread_priority(long thread_id, ThreadPriority priority) {
    const pid_t tid = static_cast<pid_t>(thread_id);
    sched_param param{};
    // Idle is a scheduling policy, not a nice value, so it returns before the nice step.
    if (priority == ThreadPriority::idle) {
        return sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
    }
    bool ok = true;
    // A thread has to leave the idle policy first, or a new nice value would not bring it back to
    // normal scheduling. If that is refused, the nice value is still set, but the result is false.
    if (sched_getscheduler(tid) == SCHED_IDLE) {
        ok = sched_setscheduler(tid, SCHED_OTHER, &param) == 0;
    }
    int nice = 0;
    switch (priority) {
    case ThreadPriority::idle: break;
    case ThreadPriority::lowest: nice = 19; break;
    case ThreadPriority::below_normal: nice = 5; break;
    case ThreadPriority::normal: nice = 0; break;
    case ThreadPriority::above_normal: nice = -5; break;
    case ThreadPriority::highest: nice = -10; break;
    }
    // On Linux the nice value of a thread id applies to that thread only.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 && ok;
}

bool install_alternate_signal_stack() {
    if (t_alt_stack.mapping) return true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;  // set up by others
    const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t total = kAltStackSize + guard;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    // Stacks grow downwards, so the guard is the lowest page and the usable part starts just above
    // it.
    mprotect(p, guard, PROT_NONE);  // an overflow of the handler's own stack faults cleanly
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(p) + guard;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(p, total);
        return false;
    }
    // Recorded only once the kernel has accepted the stack, so the destructor never disables one
    // that other code installed.
    t_alt_stack.mapping = p;
    t_alt_stack.size = total;
    return true;
}

long current_thread_id() { return static_cast<long>(syscall(SYS_gettid)); }

} // namespace platform
