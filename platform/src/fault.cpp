/*
 * Catches fault signals for the whole process and offers them to a chain of registered handlers
 * before whatever was installed earlier. Adding or removing a handler builds a new chain under
 * g_mutex and publishes it through g_chain; the signal handler loads that pointer once and walks
 * the chain without the mutex. The signal handlers go in with the first registration and stay
 * after the last removal, when an empty chain simply forwards.
 */
#include "platform/fault.h"

#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <ucontext.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int kMaxHandlers = 32;

struct Entry {
    FaultHandler fn;
    void* user;
    FaultHandlerId id;
};

// An immutable snapshot of the chain; the signal handler reads the current one without locks.
// Replaced snapshots are never freed, since a handler on another thread may still be walking one;
// each keeps the one it replaced, so that all stay reachable (no leak report).
struct Chain {
    int count = 0;
    Entry entries[kMaxHandlers];
    const Chain* replaced = nullptr;
};

std::mutex g_mutex;
std::atomic<const Chain*> g_chain{nullptr};
// Starts at 1 because 0 is the failure result of add_fault_handler. Guarded by g_mutex.
FaultHandlerId g_next_id = 1;
bool g_installed = false;
struct sigaction g_previous[NSIG];

// An earlier SIG_IGN is treated like SIG_DFL, so a fault that nobody handled ends the process.
void forward(int sig, siginfo_t* si, void* uc) {
    const struct sigaction& prev = g_previous[sig];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, si, uc);
        return;
    }
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    // Default disposition: ends the process once this handler returns and the signal unblocks.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

FaultAccess access_of(int sig, void* uc) {
#if defined(__x86_64__)
    if (uc && (sig == SIGSEGV || sig == SIGBUS)) {
        auto err = static_cast<const ucontext_t*>(uc)->uc_mcontext.gregs[REG_ERR];
        // The instruction fetch bit is tested before the write bit: 0x14 gives execute, 0x6 write
        // and 0x4 read.
        if (err & 0x10) return FaultAccess::execute;
        if (err & 0x2) return FaultAccess::write;
        return FaultAccess::read;
    }
#else
    (void)sig;
    (void)uc;
#endif
    return FaultAccess::unknown;
}

void on_signal(int sig, siginfo_t* si, void* uc) {
    // Restored on both ways out, since the interrupted code may be about to read errno.
    const int saved_errno = errno;
    FaultInfo info{sig, si ? si->si_code : 0, si ? si->si_addr : nullptr, access_of(sig, uc),
                   uc ? ucontext_instruction_pointer(uc) : nullptr, si, uc};
    const Chain* chain = g_chain.load(std::memory_order_acquire);
    if (chain) {
        for (int i = 0; i < chain->count; ++i) {
            FaultAction a = chain->entries[i].fn(info, chain->entries[i].user);
            // Returning resumes at the context in uc, which a handler may have changed with
            // set_ucontext_instruction_pointer.
            if (a == FaultAction::continue_execution) {
                errno = saved_errno;
                return;
            }
            if (a == FaultAction::pass_on) break;
        }
    }
    forward(sig, si, uc);
    errno = saved_errno;
}

void install_locked() {
    if (g_installed) return;
    install_alternate_signal_stack();
    for (int sig : kSignals) {
        struct sigaction sa{};
        sa.sa_sigaction = on_signal;
        // SA_ONSTACK lets the handler run even when a thread's own stack is exhausted, provided
        // that thread has an alternate stack.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &g_previous[sig]);
    }
    g_installed = true;
}

} // namespace

FaultHandlerId add_fault_handler(FaultHandler handler, void* user, FaultPriority priority) {
    if (!handler) return 0;
    std::lock_guard lock(g_mutex);
    const Chain* old = g_chain.load(std::memory_order_relaxed);
    // The entries array is full at kMaxHandlers, so a 33rd handler is refused before anything is
    // allocated.
    if (old && old->count >= kMaxHandlers) return 0;
    auto* next = new Chain;
    next->replaced = old;
    FaultHandlerId id = g_next_id++;
    Entry e{handler, user, id};
    int n = 0;
    // With A and B registered, adding C as first gives C, A, B; as last it gives A, B, C.
    if (priority == FaultPriority::first) next->entries[n++] = e;
    if (old)
        for (int i = 0; i < old->count; ++i) next->entries[n++] = old->entries[i];
    if (priority == FaultPriority::last) next->entries[n++] = e;
    next->count = n;
    install_locked();
    // Release pairs with the acquire load in on_signal: a thread that sees the new pointer also
    // sees the filled entries.
    g_chain.store(next, std::memory_order_release);
    return id;
}

// Another thread may still be walking the replaced chain, so the removed handler can be called
// after this returns; its user data has to stay valid for that.
bool remove_fault_handler(FaultHandlerId id) {
    std::lock_guard lock(g_mutex);
    const Chain* old = g_chain.load(std::memory_order_relaxed);
    if (!old || id == 0) return false;
    auto* next = new Chain;
    next->replaced = old;
    int n = 0;
    for (int i = 0; i < old->count; ++i)
        if (old->entries[i].id != id) next->entries[n++] = old->entries[i];
    if (n == old->count) {
        // This chain was never published, so no signal handler can hold it and it may be freed.
        delete next;
        return false;
    }
    next->count = n;
    g_chain.store(next, std::memory_order_release);
    return true;
}

#if defined(__x86_64__)
void* ucontext_instruction_pointer(const void* uc) {
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
}
void set_ucontext_instruction_pointer(void* uc, void* address) {
    static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(address);
}
std::uintptr_t ucontext_stack_pointer(const void* uc) {
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(uc)->uc_mcontext.gregs[REG_RSP]);
}
#elif defined(__aarch64__)
void* ucontext_instruction_pointer(const void* uc) {
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(uc)->uc_mcontext.pc);
}
void set_ucontext_instruction_pointer(void* uc, void* address) {
    static_cast<ucontext_t*>(uc)->uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(address);
}
std::uintptr_t ucontext_stack_pointer(const void* uc) {
    return static_cast<const ucontext_t*>(uc)->uc_mcontext.sp;
}
#else
#error "unsupported architecture"
#endif

} // namespace platform
