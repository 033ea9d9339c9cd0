// Runtime entry points that translated code calls for conditions it cannot handle itself, and
// the function lookup of its indirect calls.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kravel/function_lookup.h"
#include "kravel/kravel.h"

namespace {
constexpr uint32_t status_fr = 0x04000000u;
std::atomic<uint64_t> syscall_count{0};
// Installed before any game thread exists; never changed while translated code runs.
kravel::FunctionLookup function_lookup;

// Flushes first because the callers' messages may still sit in the standard output buffer, which
// quick_exit need not write out.
[[noreturn]] void end_process() {
    std::fflush(nullptr);
    std::quick_exit(1);
}
} // namespace

extern "C" void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    end_process();
}

extern "C" void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    end_process();
}

// fetch_add returns the count before this call, so 0 to 3 pass and four calls are reported.
extern "C" void kravel_syscall_handler(uint8_t*, kravel_context*, uint32_t vram) {
    if (syscall_count.fetch_add(1, std::memory_order_relaxed) <= 3) {
        std::fprintf(stderr, "[ZORVA] syscall at 0x%08X ignored\n", vram);
    }
}

extern "C" void cop0_status_write(kravel_context* ctx, uint32_t value) {
    // XOR leaves only the changed bits. When FR flips, f_odd moves between byte offsets 260 (FR
    // clear) and 264 (FR set); otherwise the pointer and mode byte stay untouched.
    if ((value ^ ctx->cop0_status) & status_fr) {
        const uint8_t fr = (value & status_fr) ? 1 : 0;
        ctx->f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + 260 + 4 * fr);
        ctx->fr_mode = fr;
    }
    ctx->cop0_status = value;
}

extern "C" uint64_t cop0_status_read(kravel_context* ctx) {
    return kravel::sext32(ctx->cop0_status);
}

void kravel::set_function_lookup(const FunctionLookup& lookup) { function_lookup = lookup; }

// Returns only with a non-null function. A miss, or no lookup installed, goes through on_miss if
// there is one and then ends the process, so callers need no null check.
extern "C" kravel_func get_function(uint32_t vram) {
    if (function_lookup.find != nullptr) [[likely]] {
        if (kravel_func func = function_lookup.find(vram)) [[likely]] {
            return func;
        }
    }
    if (function_lookup.on_miss != nullptr) {
        function_lookup.on_miss(vram);
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", vram);
    end_process();
}
