// VI shims and the 64-bit arithmetic shims.
#include <thread>

#include "../internal.h"
#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/shims.h"
#include "shim_args.h"

using namespace osemu::shim;

// Serves the game's video calls and its compiler's 64-bit arithmetic helpers. Video shims forward
// register arguments to the osemu functions, apart from the retrace wait, which polls a counter.
// Arithmetic shims join a0:a1 and a2:a3 into 64-bit operands, compute on the host and return
// through v0:v1, or through f0 for floating point. Flags count only in their low byte, so 0x100
// reads as false.
OSEMU_SHIM(osViBlack_kravel) { osemu::osViBlack((a0(ctx) & 0xFF) != 0); }
OSEMU_SHIM(osViRepeatLine_kravel) { osemu::osViRepeatLine((a0(ctx) & 0xFF) != 0); }
OSEMU_SHIM(osViSetSpecialFeatures_kravel) { osemu::osViSetSpecialFeatures(a0(ctx)); }
OSEMU_SHIM(osViSwapBuffer_kravel) { osemu::osViSwapBuffer(a0(ctx)); }
OSEMU_SHIM(osViSetMode_kravel) { osemu::osViSetMode(rdram, a0(ctx)); }
OSEMU_SHIM(osViGetCurrentFramebuffer_kravel) {
    // The cast lets set_v0 sign-extend the address: 0x80200000 becomes 0xFFFFFFFF80200000.
    set_v0(ctx, static_cast<std::int32_t>(osemu::osViGetCurrentFramebuffer()));
}
OSEMU_SHIM(osViGetNextFramebuffer_kravel) {
    set_v0(ctx, static_cast<std::int32_t>(osemu::osViGetNextFramebuffer()));
}
OSEMU_SHIM(osViSetXScale_kravel) { osemu::osViSetXScale(ctx->f12.fl); }
OSEMU_SHIM(osViSetYScale_kravel) { osemu::osViSetYScale(ctx->f12.fl); }

// The VI thread stops at the exit request, so the counter may never move again: an N64 thread
// unwinds once the runtime shuts down, any other caller returns at the exit request.
OSEMU_SHIM(viWaitRetrace_kravel) {
    const std::uint64_t seen = osemu::get_retrace_counter();
    // Tests for a change, not for one step, so a wait that misses several retraces still ends.
    while (osemu::get_retrace_counter() == seen) {
        osemu::detail::check_terminated();
        if (osemu::get_current_thread() == 0 && osemu::exit_requested()) return;
        // Gives up the host CPU only: an N64 thread keeps the baton, so no other N64 thread runs
        // during the wait.
        std::this_thread::yield();
    }
}

namespace {
std::uint64_t first_operand(const kravel_context* ctx) { return pair(a0(ctx), a1(ctx)); }
std::uint64_t second_operand(const kravel_context* ctx) { return pair(a2(ctx), a3(ctx)); }
// Same bits, read as two's complement: a0 = 0xFFFFFFFF and a1 = 0xFFFFFFFE give -2 here and 2^64 -
// 2 in first_operand.
std::int64_t signed_first(const kravel_context* ctx) { return static_cast<std::int64_t>(first_operand(ctx)); }
std::int64_t signed_second(const kravel_context* ctx) { return static_cast<std::int64_t>(second_operand(ctx)); }
void set_f0_single(kravel_context* ctx, float value) { ctx->f0.fl = value; }
} // namespace

// Division never traps: a zero divisor and INT64_MIN / -1 give the console's results.
OSEMU_SHIM(__ull_div_kravel) { set_v0_v1(ctx, kravel::divu64(first_operand(ctx), second_operand(ctx)).quot); }
OSEMU_SHIM(__ull_divremi_kravel) { set_v0_v1(ctx, kravel::divu64(first_operand(ctx), second_operand(ctx)).quot); }
OSEMU_SHIM(__ll_div_kravel) {
    set_v0_v1(ctx, static_cast<std::uint64_t>(kravel::div64(signed_first(ctx), signed_second(ctx)).quot));
}
OSEMU_SHIM(__ll_divremi_kravel) {
    set_v0_v1(ctx, static_cast<std::uint64_t>(kravel::div64(signed_first(ctx), signed_second(ctx)).quot));
}
OSEMU_SHIM(__ull_rem_kravel) { set_v0_v1(ctx, kravel::divu64(first_operand(ctx), second_operand(ctx)).rem); }
OSEMU_SHIM(__ll_rem_kravel) { set_v0_v1(ctx, kravel::divu64(first_operand(ctx), second_operand(ctx)).rem); }
// Unsigned multiplication wraps without undefined behaviour, and its low 64 bits also fit signed
// operands: -2 * 3 leaves 0xFFFFFFFFFFFFFFFA, which is -6.
OSEMU_SHIM(__ll_mul_kravel) { set_v0_v1(ctx, first_operand(ctx) * second_operand(ctx)); }
// The count is the low word of the second operand. The mask keeps it below 64, as C++ requires: 65
// shifts by 1. The unsigned operand brings in zeros from the left.
OSEMU_SHIM(__ull_rshift_kravel) { set_v0_v1(ctx, first_operand(ctx) >> (a3(ctx) & 63)); }
OSEMU_SHIM(__ll_lshift_kravel) { set_v0_v1(ctx, first_operand(ctx) << (a3(ctx) & 63)); }
OSEMU_SHIM(__ull_to_d_kravel) { ctx->f0.d = static_cast<double>(first_operand(ctx)); }
// Converts straight to float, because a detour through double could round twice.
OSEMU_SHIM(__ull_to_f_kravel) { set_f0_single(ctx, static_cast<float>(first_operand(ctx))); }
// With all 64 bits set this gives -1, where __ull_to_f_kravel gives 2^64.
OSEMU_SHIM(__ll_to_f_kravel) { set_f0_single(ctx, static_cast<float>(signed_first(ctx))); }
OSEMU_SHIM(__f_to_ll_kravel) {
    // Widening a float to double is exact, so trunc_l receives the value unchanged.
    set_v0_v1(ctx, static_cast<std::uint64_t>(kravel::trunc_l(static_cast<double>(ctx->f12.fl))));
}
OSEMU_SHIM(__ll_nop_kravel) {}
