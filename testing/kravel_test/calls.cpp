/*
 * Calls translated functions from host tests under the N64 calling convention and stands in for
 * the functions they call. A call fills the registers with known patterns, lays out the arguments,
 * runs the function and then checks the stack pointer, saved registers, result registers and the
 * caller's frame. Fakes are host closures reached through a fixed pool of plain functions, and
 * recording fakes also log their arguments. The pool and the log are global to the program, and a
 * FunctionTable clears them when it is made and destroyed, so just one may be alive at a time.
 */
#include "kravel_test/calls.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kravel/cart_shims.h"
#include "kravel/overlays.h"
#include "osemu/peripherals.h"
#include "osemu/shims.h"
#include "osemu/threads.h"
#include "kravel_test/hooks.h"
#include "kravel_test/os/runtime.h"

namespace kravel_test {

// memcpy keeps the exact bit pattern, NaN payloads included, without the aliasing trouble of a
// pointer cast.
std::uint32_t bits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
float float_from(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
double double_from(std::uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

Args& Args::w(std::uint32_t value) {
    slots_.push_back(value);
    return *this;
}
// The bits take an ordinary word slot, so the value arrives in a0 to a3 or on the stack, not in
// f12; call_f serves functions that take a float there.
Args& Args::f(float value) { return w(bits(value)); }
Args& Args::dw(std::uint64_t value) {
    // A 64-bit argument must start on an even slot. After a single w() the filler takes a1, the
    // high word a2 and the low word a3.
    if (slots_.size() % 2) slots_.push_back(0xDEAD0000);   // the skipped slot of the pair
    slots_.push_back(std::uint32_t(value >> 32));
    slots_.push_back(std::uint32_t(value));
    return *this;
}
Args& Args::d(double value) { return dw(bits(value)); }

namespace {

constexpr std::uint32_t canary_bytes = 0x100;
constexpr std::uint8_t canary = 0xC5;

std::uint64_t* gprs(kravel_context& ctx) { return reinterpret_cast<std::uint64_t*>(&ctx); }
// The float registers follow 32 integer registers of 8 bytes each, hence 256. Both helpers rely on
// the registers lying in number order without gaps.
kravel_fpr* fprs(kravel_context& ctx) { return reinterpret_cast<kravel_fpr*>(reinterpret_cast<std::uint8_t*>(&ctx) + 256); }

} // namespace

Caller::Caller(Rdram& rdram, std::uint32_t stack_top) : rdram_(rdram), stack_top_(stack_top) {}

kravel_context& Caller::setup(const Args& args) {
    kravel::init_context(ctx_);
    // Each register gets its own value, r16 for one 0x5A101234, so a swapped or lost register
    // shows up in the checks. r0 is left as init_context set it.
    for (int n = 1; n < 32; n++) gprs(ctx_)[n] = kravel::sext32(0x5A000000u | std::uint32_t(n) << 16 | 0x1234u);
    for (int n = 0; n < 32; n++) fprs(ctx_)[n].u64 = 0x7E5A000000000000ull | std::uint64_t(n) << 32 | 0x4321;
    // Must come after the pattern loop, which also writes r29.
    ctx_.r29 = kravel::sext32(stack_top_);
    const std::vector<std::uint32_t>& slots = args.slots();
    for (std::size_t i = 0; i < slots.size(); i++) {
        if (i < 4) {
            gprs(ctx_)[4 + i] = kravel::sext32(slots[i]);
        } else {
            // The first 16 bytes at sp are the home area of a0 to a3, so the fifth argument (i =
            // 4) lies at sp + 0x10.
            rdram_.w(stack_top_ + 4 * std::uint32_t(i)) = slots[i];
        }
    }
    // The callee owns its argument area and may write there, even the 16 home bytes of a call
    // without arguments, so the canary starts above it: at sp + 0x18 for six slots.
    arg_bytes_ = std::max<std::uint32_t>(0x10, 4 * std::uint32_t(slots.size()));
    rdram_.fill(stack_top_ + arg_bytes_, canary_bytes, canary);
    return ctx_;
}

// Needs a setup() just before it, which places the sp, the argument size and the canary that are
// checked here.
void Caller::invoke(kravel_func f) {
    before_ = ctx_;
    f(rdram_, &ctx_);
    EXPECT_EQ(std::uint32_t(ctx_.r29), stack_top_) << "sp not restored";
    // The check above compares the low 32 bits; this one catches a wrong upper half of the 64-bit
    // register.
    EXPECT_EQ(ctx_.r29, before_.r29) << "sp not sign-extended";
    if (check_saved_) {
        // s0 to s7, gp, fp and ra.
        for (int n : {16, 17, 18, 19, 20, 21, 22, 23, 28, 30, 31}) {
            EXPECT_EQ(gprs(ctx_)[n], gprs(before_)[n]) << "callee-saved r" << n << " changed";
        }
        // Doubles sit in even registers, and f20 to f30 are the ones a callee must preserve.
        for (int n = 20; n <= 30; n += 2) {
            EXPECT_EQ(fprs(ctx_)[n].u64, fprs(before_)[n].u64) << "callee-saved f" << n << " changed";
        }
    }
    // This holds for functions without a result too: setup leaves sign-extended patterns in v0 and
    // v1, so an untouched register passes.
    EXPECT_EQ(ctx_.r2, kravel::sext32(std::uint32_t(ctx_.r2))) << "v0 not sign-extended";
    EXPECT_EQ(ctx_.r3, kravel::sext32(std::uint32_t(ctx_.r3))) << "v1 not sign-extended";
    const std::vector<std::uint8_t> above = rdram_.bytes(stack_top_ + arg_bytes_, canary_bytes);
    EXPECT_EQ(above, std::vector<std::uint8_t>(canary_bytes, canary)) << "the caller's frame above its arguments changed";
}

std::int32_t Caller::call(kravel_func f, const Args& args) {
    setup(args);
    invoke(f);
    return v0();
}

float Caller::call_f(kravel_func f, float f12) {
    setup();
    // Set after setup(), which overwrites every float register, and before invoke() takes its
    // snapshot.
    ctx_.f12.fl = f12;
    invoke(f);
    return f0();
}

// Fakes ------------------------------------------------------------------------------------

namespace {

constexpr std::size_t max_fakes = 64;
std::array<FunctionTable::Body, max_fakes> bodies;
std::size_t fake_count = 0;

// A kravel_func is a bare pointer and can carry no closure, so each slot number is compiled into a
// function of its own.
template <std::size_t N>
void trampoline(std::uint8_t* rdram, kravel_context* ctx) {
    bodies[N](rdram, ctx);
}
template <std::size_t... N>
constexpr std::array<kravel_func, sizeof...(N)> make_trampolines(std::index_sequence<N...>) {
    // Entry N of the array runs bodies[N], the pairing that fake() relies on.
    return {&trampoline<N>...};
}
constexpr auto trampolines = make_trampolines(std::make_index_sequence<max_fakes>());

// Fakes run on N64 threads while the test thread reads.
std::mutex calls_mutex;
std::vector<RecordedCall> recorded;

// The bodies are cleared without the lock, so no fake may still be running on another thread.
void forget_all() {
    for (auto& body : bodies) body = nullptr;
    fake_count = 0;
    std::lock_guard lock(calls_mutex);
    recorded.clear();
}

} // namespace

FunctionTable::FunctionTable() {
    kravel::overlays::reset_for_tests();
    kravel::overlays::install_function_lookup();
    forget_all();
}

FunctionTable::~FunctionTable() {
    // The registry is reset before the bodies go, so that no registered address leads to an empty
    // body, whose call would throw.
    kravel::overlays::reset_for_tests();
    forget_all();
}

void FunctionTable::add(std::uint32_t vram, kravel_func func) {
    kravel::overlays::add_loaded_function(std::int32_t(vram), func);
}

void FunctionTable::add_os_shims() {
    add_all(osemu::os_shims());
    add_all(osemu::peripheral_shims());
    add_all(kravel::cart_shims());
}

void FunctionTable::fake(std::uint32_t vram, Body body) {
    if (fake_count == max_fakes) throw std::runtime_error("too many fakes in one test");
    // The body is stored before its trampoline is registered, so the address is callable at once.
    // Slots are not given back before forget_all, so faking one address twice uses two of the 64.
    bodies[fake_count] = std::move(body);
    add(vram, trampolines[fake_count]);
    fake_count++;
}

// Wraps the body in a fake, so it counts towards the same limit. An empty body just records the
// call.
void FunctionTable::record(std::uint32_t vram, Body body) {
    fake(vram, [vram, body = std::move(body)](std::uint8_t* rdram, kravel_context* ctx) {
        RecordedCall call;
        call.vram = vram;
        for (int n = 0; n < 4; n++) call.a[n] = std::uint32_t(gprs(*ctx)[4 + n]);
        call.sp = std::uint32_t(ctx->r29);
        // The four words read end at sp + 0x20, which must lie within the 8 MB of RDRAM. With an
        // sp outside that range the stack words are skipped and the call is still recorded.
        if (call.sp >= 0x80000000u && call.sp < 0x80800000u - 0x20) {
            for (std::uint32_t n = 0; n < 4; n++) call.stack[n] = kravel::mem_w(rdram, call.sp + 0x10 + 4 * n);
        }
        call.thread = osemu::get_current_thread();
        call.sequence = next_sequence();
        {
            // The lock is released before the body runs: the body may call another recorded
            // function or block its thread, and the mutex is not recursive. An outer call is
            // therefore logged ahead of the calls made in its body.
            std::lock_guard lock(calls_mutex);
            recorded.push_back(call);
        }
        if (body) body(rdram, ctx);
    });
}

std::vector<RecordedCall> FunctionTable::calls() const {
    std::lock_guard lock(calls_mutex);
    // Returns a copy made under the lock, so the test can walk it while fakes on other threads add
    // more.
    return recorded;
}

std::vector<RecordedCall> FunctionTable::calls(std::uint32_t vram) const {
    std::vector<RecordedCall> out;
    for (const RecordedCall& call : calls()) {
        if (call.vram == vram) out.push_back(call);
    }
    return out;
}

std::size_t FunctionTable::count(std::uint32_t vram) const { return calls(vram).size(); }

std::vector<std::uint32_t> FunctionTable::call_order() const {
    std::vector<std::uint32_t> out;
    for (const RecordedCall& call : calls()) out.push_back(call.vram);
    return out;
}

void FunctionTable::forget_calls() {
    // Only the log is emptied; the fakes stay registered and keep their slots.
    std::lock_guard lock(calls_mutex);
    recorded.clear();
}

} // namespace kravel_test
