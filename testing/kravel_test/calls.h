// Calling translated functions from a test, as a translated caller would, and checking what the
// calling convention promises that caller; a function table holding the code under test, the
// runtime's shims and fakes at N64 addresses.
//
//   kravel_test::Rdram rdram;
//   kravel_test::FunctionTable table;
//   table.add_all(kravel::sdk::sdk_functions());
//   kravel_test::Caller caller(rdram);
//   caller.call(guScaleF, kravel_test::Args().w(0x80100000).f(2.0f).f(3.0f).f(4.0f));
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "kravel/kravel.h"
#include "kravel_test/rdram.h"

namespace kravel_test {

std::uint32_t bits(float v);
std::uint64_t bits(double v);
float float_from(std::uint32_t bits);
double double_from(std::uint64_t bits);

// The o32 argument area of one call, as 32-bit slots from the caller's sp: slots 0-3 travel in
// a0-a3 (their home slots stay free for the callee), slot 4 on at sp+0x10. A 64-bit value or a
// variadic double takes an even-aligned pair, high word first.
class Args {
public:
    Args& w(std::uint32_t value);
    Args& f(float value);            // a float's bit pattern in one slot
    Args& dw(std::uint64_t value);   // aligned pair
    Args& d(double value);           // a double's bit pattern in an aligned pair
    const std::vector<std::uint32_t>& slots() const { return slots_; }

private:
    std::vector<std::uint32_t> slots_;
};

// Calls translated code on a fresh context per call: distinct sentinels in every register,
// sp at the stack top (a 64 KB stack below it), the arguments placed. After the call it checks
// that sp, s0-s8, gp, ra and the even registers f20-f30 hold what they held, that v0 and v1 are
// sign-extended 32-bit values, and that nothing above the argument area changed.
class Caller {
public:
    static constexpr std::uint32_t default_stack_top = 0x80380000;
    explicit Caller(Rdram& rdram, std::uint32_t stack_top = default_stack_top);

    // A fresh context with the argument slots placed; adjust it before invoke().
    kravel_context& setup(const Args& args = Args());
    // Runs `f` on the context set up last, then checks the contract.
    void invoke(kravel_func f);
    // setup + invoke; v0.
    std::int32_t call(kravel_func f, const Args& args = Args());
    // f12 in, f0 out.
    float call_f(kravel_func f, float f12);

    // Functions that hand values on in callee-saved registers by design: skip that check.
    void expect_saved_registers(bool check) { check_saved_ = check; }

    kravel_context& ctx() { return ctx_; }
    std::uint32_t sp() const { return stack_top_; }
    std::int32_t v0() const { return std::int32_t(std::uint32_t(ctx_.r2)); }
    std::uint64_t v0v1() const { return std::uint64_t(std::uint32_t(ctx_.r2)) << 32 | std::uint32_t(ctx_.r3); }
    float f0() const { return ctx_.f0.fl; }
    double f0_d() const { return ctx_.f0.d; }

private:
    Rdram& rdram_;
    std::uint32_t stack_top_;
    std::uint32_t arg_bytes_ = 0x10;
    kravel_context ctx_{};
    kravel_context before_{};
    bool check_saved_ = true;
};

// One call of a recording fake: its argument registers, the stack argument words, the N64 thread
// it ran on and its place among every recorded event of the test (renderer calls included).
struct RecordedCall {
    std::uint32_t vram = 0;
    std::uint32_t a[4] = {};
    std::uint32_t stack[4] = {};   // sp+0x10 .. sp+0x1C (0 when sp lies outside RDRAM)
    std::uint32_t sp = 0;
    std::uint32_t thread = 0;      // the N64 thread (0 outside one)
    std::uint64_t sequence = 0;
};

// The function lookup for one test: empty at construction and again at destruction.
class FunctionTable {
public:
    using Body = std::function<void(std::uint8_t* rdram, kravel_context* ctx)>;
    FunctionTable();
    ~FunctionTable();
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    void add(std::uint32_t vram, kravel_func func);
    // Any list of records with `vram` and `func` (a folder's registration list, a shim table).
    template <typename List>
    void add_all(const List& list) {
        for (const auto& entry : list) add(entry.vram, entry.func);
    }
    // The OS, peripheral, cartridge and EEPROM shims at the addresses of the game's OS routines.
    void add_os_shims();
    // A host body standing at an N64 address (up to 64 per test).
    void fake(std::uint32_t vram, Body body);
    // A fake that records every call, then runs `body` (if given).
    void record(std::uint32_t vram, Body body = {});
    // Records the calls of each function of a list (at its address) and runs it.
    template <typename List>
    void record_all(const List& list) {
        for (const auto& entry : list) record(entry.vram, entry.func);
    }

    // The recorded calls of this test in order: all, or those of one address.
    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> calls(std::uint32_t vram) const;
    std::size_t count(std::uint32_t vram) const;
    // The addresses of the recorded calls in order.
    std::vector<std::uint32_t> call_order() const;
    void forget_calls();
};

} // namespace kravel_test
