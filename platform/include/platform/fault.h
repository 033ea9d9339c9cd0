// The fault-handler chain: one set of signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP)
// on a per-thread alternate stack, consulting registered handlers in order.
#pragma once

#include <csignal>
#include <cstdint>

namespace platform {

enum class FaultAccess { unknown, read, write, execute };

struct FaultInfo {
    int signal;             // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP
    int code;               // si_code
    void* address;          // si_addr: the faulting data address (or instruction for SIGILL/SIGFPE)
    FaultAccess access;     // for SIGSEGV/SIGBUS on x86-64: what the access was
    void* instruction;      // the instruction pointer at the fault
    siginfo_t* siginfo;
    void* ucontext;         // ucontext_t*, may be changed to resume elsewhere
};

enum class FaultAction {
    continue_execution,     // the fault is handled: resume (at the instruction pointer of ucontext)
    next,                   // not mine: consult the next handler of the chain
    pass_on,                // stop the chain and hand the signal to the disposition that was
                            // installed before the chain (by default: the process ends)
};

using FaultHandler = FaultAction (*)(FaultInfo& info, void* user);

enum class FaultPriority { first, last };

using FaultHandlerId = std::uint32_t;   // 0 is never a valid id

// Adds a handler at the front or the back of the chain; installs the signal handlers and the
// calling thread's alternate stack on first use. Returns 0 when the chain is full.
FaultHandlerId add_fault_handler(FaultHandler handler, void* user, FaultPriority priority);

// Removes a handler; false when the id is unknown.
bool remove_fault_handler(FaultHandlerId id);

// Instruction pointer of a ucontext, and a way to resume at another address.
void* ucontext_instruction_pointer(const void* ucontext);
void set_ucontext_instruction_pointer(void* ucontext, void* address);
// Stack pointer of a ucontext.
std::uintptr_t ucontext_stack_pointer(const void* ucontext);

} // namespace platform
