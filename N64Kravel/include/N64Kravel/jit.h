// A small JIT kit over asmjit for x86-64 with the System V calling convention: just the
// operations the live generator and the JIT trampolines need.
//
// Registers: scratch R0-R3 (caller-saved; R0-R2 are also the first three word arguments of a
// call, R0 its word result), saved S0-S4 (callee-saved, kept across calls), float scratch FR0
// (also a call's float argument). Nothing else of the machine is visible: the kit keeps its
// own temporaries.
//
// Frames: the common frame saves S0-S4 and receives its two pointer arguments in S0 and S1;
// every function entered with it can leave through any of its returns. The trampoline frame
// keeps its arguments in R0-R2 and ends with a tail call.
//
// Code lives in memory mapped twice: a read-execute view and a read-write view of the same
// pages. No page of either view is both writable and executable, but both views stay mapped
// for as long as the code exists (the session), since calls are retargeted by writing through
// the read-write view: whoever finds that view can change the code. The executable offset is
// the distance between the views. Each
// generated block registers its call-frame information with the unwinder, so exceptions thrown
// below generated code unwind through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace N64Kravel::jit {

enum class Reg : uint8_t { R0, R1, R2, R3, S0, S1, S2, S3, S4 };

enum class Width : uint8_t { W32, W64 };

// A value: a register, a constant, or memory at base (+ index) + displacement. 32-bit
// operations read the low 32 bits of their operands.
struct Operand {
    enum class Kind : uint8_t { Reg, Imm, Mem };
    Kind kind = Kind::Imm;
    Reg reg = Reg::R0;        // Reg; Mem: the base
    Reg index = Reg::R0;      // Mem with has_index
    bool has_index = false;
    int32_t disp = 0;         // Mem
    int64_t imm = 0;          // Imm
};

inline Operand reg(Reg r) {
    Operand o;
    o.kind = Operand::Kind::Reg;
    o.reg = r;
    return o;
}
inline Operand imm(int64_t value) {
    Operand o;
    o.imm = value;
    return o;
}
inline Operand mem(Reg base, int32_t disp = 0) {
    Operand o;
    o.kind = Operand::Kind::Mem;
    o.reg = base;
    o.disp = disp;
    return o;
}
inline Operand mem(Reg base, Reg index, int32_t disp = 0) {
    Operand o = mem(base, disp);
    o.index = index;
    o.has_index = true;
    return o;
}

// Float operands: FR0 or memory.
struct FOperand {
    bool is_reg = true;
    Operand memory;
};
inline FOperand fr0() { return FOperand{}; }
inline FOperand fmem(const Operand& memory) { return FOperand{false, memory}; }

// Two-operand integer operations. Shift and rotate counts are taken modulo the width; Mul is
// the low half of the product. A 32-bit result written to a register is zero-extended.
enum class Op2 : uint8_t { Add, Sub, And, Or, Xor, Mul, Shl, Lshr, Ashr, Rotl };

enum class Cond : uint8_t {
    Equal, NotEqual,
    Less, LessEqual, Greater, GreaterEqual,        // signed
    LessU, LessEqualU, GreaterU, GreaterEqualU,    // unsigned
};

// Memory and extension types.
enum class Type : uint8_t { U8, S8, U16, S16, U32, S32, U64 };

enum class Float : uint8_t { F32, F64 };
enum class FOp1 : uint8_t { Neg, Abs, Sqrt };
enum class FOp2 : uint8_t { Add, Sub, Mul, Div };
// Ordered comparisons: false when either value is NaN.
enum class FCond : uint8_t { Equal, Less, LessEqual };

class Label {
public:
    Label() = default;
    bool valid() const { return id_ != invalid; }

private:
    friend class Compiler;
    static constexpr uint32_t invalid = 0xFFFFFFFFu;
    explicit Label(uint32_t id) : id_(id) {}
    uint32_t id_ = invalid;
};

// The result of a generation.
struct GeneratedCode {
    void* code = nullptr;           // the executable view; release with free_code
    size_t size = 0;
    intptr_t executable_offset = 0; // executable address minus writable address
};

class Compiler {
public:
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Set when an operation could not be encoded; generate() then fails.
    bool failed() const;

    // Frames.
    void enter_common_frame();
    void enter_trampoline_frame();
    // Marks the end of the prologue that began with enter_common_frame (the caller's set-up of
    // the saved registers included).
    void end_prologue();
    // After the last return of a function entered with enter_common_frame: when its body
    // calls nothing, jumps through no register and names no saved register but S1, its
    // prologue and returns are rewritten to save and restore S1 alone.
    void end_frame();
    // Restores S0-S4 and returns from the common frame.
    void return_void();
    // The code emitted next runs inside a common frame (code reached only by jumps from
    // function bodies, placed after the last function).
    void assume_common_frame();
    // Pads to a 16-byte boundary.
    void align_code();

    // Labels: made unplaced, placed once. Jumps may go either way.
    Label new_label();
    void place(Label label);
    bool is_placed(Label label) const;
    // A label to reach `target` from an indirect jump (a jump table): `target` itself, or an
    // entry emitted here that sets up what the code at `target` expects in registers and
    // jumps there. For placed labels; emitted where nothing falls through.
    Label indirect_entry(Label target);
    void jump(Label target);
    void cmp_jump(Cond cond, Width width, const Operand& a, const Operand& b, Label target);
    void jump_indirect(Reg target);

    // Calls; S0-S4 survive them, R0-R3 and FR0 do not. With `word_result` the callee's word
    // result lands in R0.
    void call(Label target);
    void call(const void* function, bool word_result = false);
    void call(Reg function);
    // A call whose 64-bit target is rewritten after generation (set_jump_addr); the result
    // is the site's number for rewritable_site_address.
    size_t call_rewritable(uint64_t placeholder);
    // Jumps to the function with the arguments in R0-R2; its return is this frame's.
    void tail_call(const void* function);

    // Integer data.
    void mov(Width width, const Operand& dst, const Operand& src);
    void op2(Op2 op, Width width, const Operand& dst, const Operand& a, const Operand& b);
    // dst (64 bits) := src converted from `from` (sign- or zero-extended).
    void extend(Type from, const Operand& dst, const Operand& src);
    // Memory: load extends to 64 bits; store writes the low bytes of the value (U8, U16, U32,
    // U64).
    void load(Type type, Reg dst, const Operand& address);
    void store(Type type, const Operand& address, const Operand& value);
    // dst := 1 when `a cond b` holds, else 0.
    void cmp_set(Cond cond, Width width, const Operand& dst, const Operand& a, const Operand& b);
    // dst := src when `a cond b` holds.
    void cmp_select(Cond cond, Width width, const Operand& a, const Operand& b, Reg dst, const Operand& src);
    // R0 := low 64 bits, R1 := high 64 bits of R0 * R1 (signed or unsigned).
    void lmul(bool is_signed);
    // R0 := R0 / R1, R1 := R0 % R1 (a 32-bit width divides the low halves). The divisor must
    // not be 0, nor -1 with the most negative dividend.
    void divmod(bool is_signed, Width width);

    // Float data.
    void fmov(Float type, const FOperand& dst, const FOperand& src);
    void fop1(FOp1 op, Float type, const FOperand& dst, const FOperand& src);
    void fop2(FOp2 op, Float type, const FOperand& dst, const FOperand& a, const FOperand& b);
    // dst (of type `to`) := src (of the other type).
    void fconvert(Float to, const FOperand& dst, const FOperand& src);
    // dst := src (a signed integer of `width`) in the current rounding mode.
    void from_int(Float type, const FOperand& dst, Width width, const Operand& src);
    // dst := src truncated to a signed integer of `width` (NaN and out of range give the
    // most negative value).
    void truncate(Width width, const Operand& dst, Float type, const FOperand& src);
    void fcmp_set(FCond cond, Float type, const Operand& dst, const FOperand& a, const FOperand& b);

    // Makes the executable block. False when encoding or allocation failed.
    bool generate(GeneratedCode& out);
    // After generate: the executable address of a placed label, and of a rewritable site.
    void* label_address(Label label) const;
    void* rewritable_site_address(size_t site) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Releases a block made by Compiler::generate (null is ignored).
void free_code(void* code);

// Rewrites the target of a rewritable call site through the block's writable view.
void set_jump_addr(void* site, const void* target, intptr_t executable_offset);

} // namespace N64Kravel::jit
