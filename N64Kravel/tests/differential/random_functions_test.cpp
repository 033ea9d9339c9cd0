// Random MIPS functions against qemu-mips, from a fixed seed: integer ALU (register 0 and
// negative immediates included), shifts, multiply and divide through HI and LO, loads and
// stores of every width with the unaligned forms, forward branches and likely branches with
// their delay slots, rounding-mode changes, and float arithmetic, compares and conversions
// with NaN, infinities and out-of-range values. One qemu process runs every function and
// dumps registers, HI, LO, the rounding mode and the function's memory after each; the same
// functions go through the C generator (compiled into one library) and the live generator,
// and both must leave exactly the dumped state.
//
// The qemu build of a function differs in one way: after each float-to-integer conversion it
// reads the FCSR cause and, when qemu flagged the conversion invalid (NaN or out of range,
// where the MIPS default result is 0x7FFFFFFF), writes 0x80000000 into the result: the
// translated code's rule for such values. The inputs are chosen to stay clear of what the
// translation does differently from the console on purpose (see differential_test.cpp): no
// overflow traps, no division by zero, no unordered compares, no round.w of an exact half,
// and no arithmetic that could produce a NaN (whose bits differ between hosts).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "N64Kravel/c_generator.h"
#include "N64Kravel/live_generator.h"
#include "kravel/kravel.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"
#include "platform/dynlib.h"
#include "support/assembled_context.h"

namespace random_functions {
namespace {

// The whole run derives from this one value through a single Rng, so a failing function can be
// reproduced by its index. Adding, removing or reordering a draw anywhere changes everything
// generated after it.
constexpr uint64_t seed = 0x5EED2026C0DE0041ull;
// The qemu loop compares its counter with this number loaded by one ori, so it has to fit in 16
// bits. With 2100 functions the program writes 2100 * 1024 + 4 = 2150404 bytes.
constexpr int function_count = 2100;
// The linker script in the test repeats this address as a literal for .text; the two have to
// change together.
constexpr uint32_t text_vram = 0x00400000u;
// Also repeated as a literal in the linker script, for .data. The label "regions" comes first in
// that section, so function i's memory is at data_vram + 512 * i in qemu, which is the address
// that write() puts in a0.
constexpr uint32_t data_vram = 0x01000000u;
// Each function's memory: bytes [0, 256) for loads and stores around a0 = region + 128, and a
// constant pool of 32 singles and 16 doubles at [256, 512), which nothing stores into.
constexpr uint32_t region_size = 512;
// a0 points 128 bytes into the region, so offset 128 is region byte 256, where the singles start.
// They take 32 * 4 = 128 bytes, which puts the doubles at byte 384, offset 256 from a0.
constexpr int pool_singles = 128;  // pool offsets from a0
constexpr int pool_doubles = 256;
// The qemu loop finds a dump by shifting the function index left by 9, so this has to stay 512
// unless that shift changes too.
constexpr uint32_t dump_size = 512;  // 32 GPRs, 32 FPR words, HI, LO, FCSR; padded
// Tied in the same way to a shift by 8 in the qemu loop.
constexpr uint32_t init_size = 256;  // 32 GPRs, 32 FPR words
constexpr uint32_t regions_at = data_vram;
// Standard output of the qemu program: the regions, the dumps, and the number of conversions
// that qemu flagged invalid.
constexpr uint32_t output_size = function_count * (region_size + dump_size) + 4;

// SplitMix64: the state advances by a constant and the output is a mix of it. Unlike the standard
// library's distributions, the integer arithmetic here gives the same sequence with every standard
// library.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive: 0 would divide by zero. The modulo bias is of no concern for ranges this
    // small.
    int below(int n) { return int(next() % uint64_t(n)); }
    // Both ends are included: range(0, 3) can return 0, 1, 2 or 3.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // The vector must not be empty, and the reference returned points into it.
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[size_t(below(int(v.size())))]; }
};

// What a float register is known to hold. `finite`: a float or double, not NaN or infinite,
// with a magnitude of at most `bound`; `nohalf`: never exactly halfway between two integers.
// Arbitrary bits are neither.
struct FpClass {
    bool finite = false;
    bool nohalf = false;
    double bound = INFINITY;
};
// What holds on both paths into a point: a property survives only if both sides have it, and the
// bound is the larger one. Merging {finite, bound 10} with {finite, bound 300} gives bound 300;
// merging with arbitrary bits gives arbitrary.
FpClass merge(const FpClass& a, const FpClass& b) {
    return {a.finite && b.finite, a.nohalf && b.nohalf, std::max(a.bound, b.bound)};
}
// The class for bits nobody tracks, such as integer data moved into a float register. Arithmetic
// avoids it, and round.w replaces it with a pool value first.
const FpClass arbitrary{};
// Not finite, so arithmetic and format conversions leave these values out, but known not to be a
// half, so round.w may take them directly. That is how NaN and out-of-range inputs reach round.w.
const FpClass special{false, true, INFINITY};  // NaN, infinities, huge or tiny values

// Two views of the same 32 registers: single[r] describes register r as a float, pair[p] describes
// f(2p) and f(2p+1) together as a double. Writing through one view makes the other arbitrary, so a
// double's halves are never taken for known floats, nor the reverse.
struct FpState {
    FpClass single[32];
    FpClass pair[16];
    // Takes the class by value, so passing an element of this same state, as a move from a
    // register to itself does, still stores the right class. Register 5 invalidates pair 2 but
    // leaves single 4 as it was.
    void set_single(int r, FpClass c) {
        single[r] = c;
        pair[r / 2] = arbitrary;
    }
    void set_pair(int p, FpClass c) {
        pair[p] = c;
        single[2 * p] = single[2 * p + 1] = arbitrary;
    }
    // Used where control flow joins; the result claims only what is true whichever path ran.
    void merge_from(const FpState& o) {
        for (int i = 0; i < 32; i++) single[i] = merge(single[i], o.single[i]);
        for (int i = 0; i < 16; i++) pair[i] = merge(pair[i], o.pair[i]);
    }
};

// A pool constant with its class. A single sits in the low 32 bits of `bits`. The class stays true
// for the whole function because generated stores only reach the lower half of the region.
struct PoolValue {
    uint64_t bits;
    FpClass cls;
};

// True for 2.5 and -0.5, false for 2.25, NaN and infinity. trunc is exact, and so is the
// subtraction, so comparing with 0.5 needs no tolerance.
bool has_half(double v) {
    return std::isfinite(v) && std::fabs(v - std::trunc(v)) == 0.5;
}

// Values at the edges of the 32-bit conversions (none of them a half).
const std::vector<float> special_singles = {
    NAN, -NAN, INFINITY, -INFINITY, 2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483904.0f, 3.0e9f,
    -3.0e9f, 1.0e20f, 1.0e-40f, -0.0f, 4294967296.0f, 8388607.75f, -8388608.0f};
const std::vector<double> special_doubles = {
    NAN, INFINITY, -INFINITY, 2147483648.0, 2147483647.75, -2147483648.75, -2147483649.0, 2147483647.0,
    -2147483648.0, 4294967296.0, 1.0e300, 1.0e-310, 3.0e9, -0.0};
const std::vector<uint32_t> special_words = {
    0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x8000, 0x7FFF, 0xFFFF, 0xFFFF8000, 0x10000, 31, 32, 0x12345678,
    0xDEADBEEF, 0x55555555, 0xAAAAAAAA, 2, 3, 0xFFFFFFFE, 100, 0xFFFFFF9C};

// An integer of up to a million in magnitude over a power of two up to 4096, so many results carry
// a fraction. With nohalf set, a draw such as 3 / 2 = 1.5 is thrown away and drawn again.
float random_single(Rng& rng, bool nohalf) {
    for (;;) {
        const float v = float(int(rng.next() % 2000001) - 1000000) / float(1 << rng.range(0, 12));
        if (!nohalf || !has_half(v)) return v;
    }
}
// The same scheme with a numerator up to 1e11, which goes beyond the 32-bit integer range when the
// divisor is small, so ordinary doubles also produce out-of-range conversions.
double random_double(Rng& rng, bool nohalf) {
    for (;;) {
        const double v = double(int64_t(rng.next() % 200000000001ull) - 100000000000ll) / double(1 << rng.range(0, 20));
        if (!nohalf || !has_half(v)) return v;
    }
}

// One generated function in both builds, with the memory and registers it starts from. The two
// texts differ only in the check that conversion() adds, so a result can be compared register by
// register.
struct Function {
    std::string plain;         // what the translators get
    std::string instrumented;  // what qemu runs
    std::vector<uint8_t> region;
    std::vector<uint8_t> init;  // big-endian words
};

// Overwrites four bytes in place; the caller must have sized the vector already.
void put_be32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

// Builds one function, then is spent: write() moves the texts out, and labels, flags and register
// classes start fresh only in a new object. It keeps a reference to the shared Rng, so consecutive
// writers continue one sequence. While emitting, it follows in fp_ what each float register may
// hold, and uses that to refuse operations whose result could be NaN.
class FunctionWriter {
public:
    FunctionWriter(Rng& rng, int index) : rng_(rng), index_(index) {}

    Function write() {
        Function f;
        f.region.resize(region_size);
        f.init.resize(init_size);
        // Fills the whole region; the pool loops below then overwrite bytes 256 to 511.
        for (auto& b : f.region) b = uint8_t(rng_.next());
        // The constant pool: divisors (a quarter and more in magnitude), plain values and edge values.
        for (int i = 0; i < 32; i++) {
            PoolValue p;
            const int kind = rng_.below(10);
            // The divisor kind. The magnitude is forced into 0.25 to 10000, so a quotient is at
            // most four times its dividend and cannot overflow from a tiny divisor. A draw of 0
            // becomes 1.25. The replacement values are not halves either, so the nohalf class
            // remains true.
            if (kind < 4) {
                float v = random_single(rng_, true);
                if (std::fabs(v) < 0.25f) v = v < 0 ? -0.75f : 1.25f;
                if (std::fabs(v) > 10000.0f) v = 9999.25f;
                p = {std::bit_cast<uint32_t>(v), {true, true, std::fabs(double(v))}};
                divisor_singles_.push_back(i);
            } else if (kind < 7) {
                const float v = random_single(rng_, true);
                p = {std::bit_cast<uint32_t>(v), {true, true, std::fabs(double(v))}};
            } else {
                p = {std::bit_cast<uint32_t>(rng_.pick(special_singles)), special};
            }
            pool_single_.push_back(p);
            put_be32(f.region, 256 + 4 * i, uint32_t(p.bits));
        }
        for (int i = 0; i < 16; i++) {
            PoolValue p;
            const int kind = rng_.below(10);
            if (kind < 4) {
                double v = random_double(rng_, true);
                if (std::fabs(v) < 0.25) v = v < 0 ? -0.75 : 1.25;
                p = {std::bit_cast<uint64_t>(v), {true, true, std::fabs(v)}};
                divisor_doubles_.push_back(i);
            } else if (kind < 7) {
                const double v = random_double(rng_, true);
                p = {std::bit_cast<uint64_t>(v), {true, true, std::fabs(v)}};
            } else {
                p = {std::bit_cast<uint64_t>(rng_.pick(special_doubles)), special};
            }
            pool_double_.push_back(p);
            // High word first, the order in which ldc1 reads a double from big-endian memory.
            put_be32(f.region, 384 + 8 * i, uint32_t(p.bits >> 32));
            put_be32(f.region, 384 + 8 * i + 4, uint32_t(p.bits));
        }
        // With no divisor drawn, a single -1 marks the list, so float_arithmetic() can test
        // element 0 without checking for an empty vector.
        if (divisor_singles_.empty()) divisor_singles_.push_back(-1);
        if (divisor_doubles_.empty()) divisor_doubles_.push_back(-1);

        // Registers on entry; a0 and sp are the harness's.
        for (int r = 1; r < 32; r++) {
            const uint32_t v = rng_.chance(60) ? rng_.pick(special_words) : uint32_t(rng_.next());
            put_be32(f.init, 4 * r, v);
        }
        // The address as qemu sees it; for index 3 it is 0x01000000 + 3 * 512 + 128 = 0x01000680.
        // run() loads the same number, so a0 can also be used as plain data by the generated code
        // and still agree.
        put_be32(f.init, 4 * 4, regions_at + uint32_t(index_) * region_size + 128);
        put_be32(f.init, 4 * 29, 0x00FF0000u);
        // f0-f15 hold singles, f16-f31 doubles.
        for (int r = 0; r < 16; r++) {
            const bool edge = rng_.chance(20);
            const float v = edge ? rng_.pick(special_singles) : random_single(rng_, false);
            put_be32(f.init, 128 + 4 * r, std::bit_cast<uint32_t>(v));
            // Drawn without the half filter, so nohalf has to be false here although the value is
            // finite.
            fp_.set_single(r, edge ? special : FpClass{true, false, std::fabs(double(v))});
        }
        for (int p = 8; p < 16; p++) {
            const bool edge = rng_.chance(20);
            const double v = edge ? rng_.pick(special_doubles) : random_double(rng_, false);
            const uint64_t bits = std::bit_cast<uint64_t>(v);
            // Low word first, the opposite of the pool: these words are loaded one register at a
            // time, and with FR=0 the even register holds the low half of the double. For f16 the
            // low word goes to f16 and the high word to f17.
            put_be32(f.init, 128 + 8 * p, uint32_t(bits));
            put_be32(f.init, 128 + 8 * p + 4, uint32_t(bits >> 32));
            fp_.set_pair(p, edge ? special : FpClass{true, false, std::fabs(v)});
        }

        const std::string name = "fn_r" + std::to_string(index_);
        emit_label(name);
        const int length = rng_.range(6, 28);
        // A label due at position p goes in front of statement p, so labels are placed before each
        // statement. A statement may emit nothing and still use up its position.
        for (position_ = 0; position_ < length; position_++) {
            place_due_labels();
            statement();
        }
        // Branches near the end may aim past the last statement: from position 27 a target can be
        // as far as 34. Those labels go here, before the closing code, so every branch finds its
        // target and the closing code runs on all paths.
        place_due_labels(true);
        // differences() does not compare HI and LO themselves, so their final values are moved
        // into general registers, which it does compare.
        if (used_hilo_) {
            emit("mfhi $" + std::to_string(gpr_dest(false)));
            emit("mflo $" + std::to_string(gpr_dest(false)));
        }
        // The translation keeps the condition flag out of the FCSR, and differences() looks only
        // at the rounding bits, so the flag is made visible as a number: a false flag takes the
        // branch and leaves 7, a true one falls through to 9.
        if (used_compare_) {
            // The condition flag, into a register.
            const int r = gpr_dest(false);
            const std::string label = "c" + std::to_string(index_);
            emit("addiu $" + std::to_string(r) + ",$0,7");
            emit("bc1f " + label);
            emit("nop");
            emit("addiu $" + std::to_string(r) + ",$0,9");
            emit_label(label);
        }
        emit("jr $31");
        emit("nop");
        f.plain = std::move(plain_);
        f.instrumented = std::move(instrumented_);
        return f;
    }

private:
    // A forward branch whose label is not in the text yet, with the register classes on its taken
    // path. They are merged in when the label is placed.
    struct Pending {
        std::string label;
        int at;  // statement position of the target
        FpState state;
    };

    Rng& rng_;
    int index_;
    int position_ = 0;
    int labels_ = 0;
    // Set as soon as HI or LO is used; makes write() append the moves that expose them.
    bool used_hilo_ = false;
    // Set by a compare or by a branch on the flag. From then on rounding_mode() emits no ctc1, and
    // write() appends the code that exposes the flag.
    bool used_compare_ = false;
    // The emitters that have two-instruction forms read this and leave those forms out, since the
    // second instruction would land outside the slot.
    bool in_slot_ = false;  // a delay slot: one instruction only
    FpState fp_;
    std::vector<PoolValue> pool_single_, pool_double_;
    std::vector<int> divisor_singles_, divisor_doubles_;
    std::vector<Pending> pending_;
    std::string plain_, instrumented_;

    // Both builds get every line through here or emit_label(); only the check in conversion() goes
    // to the qemu text alone.
    void emit(const std::string& line) {
        plain_ += "    " + line + "\n";
        instrumented_ += "    " + line + "\n";
    }
    void emit_label(const std::string& label) {
        plain_ += label + ":\n";
        instrumented_ += label + ":\n";
    }

    // Places the labels due here; the state there is that of every path that reaches it.
    void place_due_labels(bool all = false) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (all || it->at == position_) {
                // fp_ holds the fall-through's classes at this point. Several labels can be due at
                // one position, and each merges its own state before any later statement relies on
                // the result.
                fp_.merge_from(it->state);
                emit_label(it->label);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static std::string g(int r) { return "$" + std::to_string(r); }
    static std::string f(int r) { return "$f" + std::to_string(r); }

    // Registers the random code reads and writes: not a0 (the memory base), k0 and k1 (the
    // harness's), sp or ra.
    int gpr_dest(bool allow_zero = true) {
        static const std::vector<int> pool = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 30};
        if (allow_zero && rng_.chance(6)) return 0;
        return rng_.pick(pool);
    }
    // Unlike a destination, a source may be register 4: reading the memory base as data does no
    // harm, while writing it would send later loads and stores outside the region.
    int gpr_src() {
        if (rng_.chance(12)) return 0;
        if (rng_.chance(4)) return 4;
        return gpr_dest(false);
    }
    // A signed 16-bit value, with extra weight on small numbers and on the ends of the range.
    // Logical instructions need it masked, which alu() does.
    int imm16() {
        switch (rng_.below(4)) {
        case 0: return rng_.range(-32768, 32767);
        case 1: return rng_.range(-16, 16);
        case 2: return rng_.pick(std::vector<int>{-1, -32768, 32767, 0, 1, -2, 0x7F00});
        default: return rng_.range(-300, 300);
        }
    }
    // Word operands (lwc1, mtc1, a conversion's integer side) take any register; a single
    // operand takes an even one: with FR=0 an odd register is only the high word of a pair.
    int fpr_any() { return rng_.below(32); }
    int fpr_single() { return 2 * rng_.below(16); }
    int fpr_pair() { return rng_.below(16); }

    std::string mem(int offset) { return std::to_string(offset) + "($4)"; }
    // A multiple of align that keeps the access within region bytes 0 to 255, below the pool. For
    // align 4 the factor runs from -32 to 31, giving offsets -128 to 124; for align 8 the last is
    // 120.
    int offset(int align) { return rng_.range(-128 / align, 127 / align) * align; }

    // Picks one statement by weight. Branches, conversions, rounding changes and divisions are
    // chosen only here and not in simple(), because a delay slot cannot hold another branch or a
    // sequence of instructions.
    void statement() {
        const int roll = rng_.below(100);
        if (roll < 9 && position_ + 2 < 40) return branch();
        if (roll < 14) return conversion();
        if (roll < 17) return compare();
        if (roll < 19) return rounding_mode();
        if (roll < 24) return multiply_divide();
        simple();
    }

    // One instruction that may sit in a delay slot.
    void simple() {
        const int roll = rng_.below(100);
        if (roll < 30) return alu();
        if (roll < 42) return shift();
        if (roll < 55) return load();
        if (roll < 66) return store();
        if (roll < 72) return hilo_move();
        if (roll < 88) return float_arithmetic();
        return float_move();
    }

    void alu() {
        static const std::vector<std::string> reg3 = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu"};
        static const std::vector<std::string> regimm = {"addiu", "slti", "sltiu", "andi", "ori", "xori"};
        const int d = gpr_dest();
        if (rng_.chance(45)) {
            emit(rng_.pick(reg3) + " " + g(d) + "," + g(gpr_src()) + "," + g(gpr_src()));
        } else if (rng_.chance(85)) {
            const std::string op = rng_.pick(regimm);
            // andi, ori and xori zero-extend their immediate and the others sign-extend it.
            // Masking turns -300 into 65236, which fits the unsigned field, so the assembler emits
            // exactly one instruction, as a delay slot needs.
            const bool logical = op == "andi" || op == "ori" || op == "xori";
            const int imm = imm16();
            emit(op + " " + g(d) + "," + g(gpr_src()) + "," + std::to_string(logical ? (imm & 0xFFFF) : imm));
        } else {
            emit("lui " + g(d) + "," + std::to_string(imm16() & 0xFFFF));
        }
    }

    void shift() {
        const int d = gpr_dest();
        if (rng_.chance(55)) {
            static const std::vector<std::string> ops = {"sll", "srl", "sra"};
            emit(rng_.pick(ops) + " " + g(d) + "," + g(gpr_src()) + "," + std::to_string(rng_.range(0, 31)));
        } else {
            // These use only the low five bits of the amount register. The special word 32
            // therefore shifts by 0, and 0xFFFFFFFF shifts by 31, where a plain C shift would be
            // undefined.
            static const std::vector<std::string> ops = {"sllv", "srlv", "srav"};
            emit(rng_.pick(ops) + " " + g(d) + "," + g(gpr_src()) + "," + g(gpr_src()));
        }
    }

    void load() {
        const int d = gpr_dest();
        // In a delay slot the ninth choice, a pair of instructions, is out of reach. A lone lwl or
        // lwr replaces only some bytes of the register, so the old contents count as an input too.
        switch (rng_.below(in_slot_ ? 8 : 9)) {
        case 0: emit("lb " + g(d) + "," + mem(offset(1))); break;
        case 1: emit("lbu " + g(d) + "," + mem(offset(1))); break;
        case 2: emit("lh " + g(d) + "," + mem(offset(2))); break;
        case 3: emit("lhu " + g(d) + "," + mem(offset(2))); break;
        case 4:
        case 5: emit("lw " + g(d) + "," + mem(offset(4))); break;
        case 6: emit("lwl " + g(d) + "," + mem(offset(1))); break;
        case 7: emit("lwr " + g(d) + "," + mem(offset(1))); break;
        default: {
            // The pair that assembles one unaligned word.
            const int at = rng_.range(-128, 124);
            emit("lwl " + g(d) + "," + mem(at));
            // In big-endian order lwl takes the word's first byte and lwr its last, three bytes
            // on. The start stops at 124 so that the last byte is at most offset 127, still below
            // the pool.
            emit("lwr " + g(d) + "," + mem(at + 3));
            break;
        }
        }
    }

    void store() {
        const int v = gpr_src();
        // As in load(), a delay slot excludes the two-instruction choice. These stores, with swc1
        // and sdc1 in float_move(), are what changes the region, and all of them take offsets
        // below the pool.
        switch (rng_.below(in_slot_ ? 6 : 7)) {
        case 0: emit("sb " + g(v) + "," + mem(offset(1))); break;
        case 1: emit("sh " + g(v) + "," + mem(offset(2))); break;
        case 2:
        case 3: emit("sw " + g(v) + "," + mem(offset(4))); break;
        case 4: emit("swl " + g(v) + "," + mem(offset(1))); break;
        case 5: emit("swr " + g(v) + "," + mem(offset(1))); break;
        default: {
            const int at = rng_.range(-128, 124);
            emit("swl " + g(v) + "," + mem(at));
            emit("swr " + g(v) + "," + mem(at + 3));
            break;
        }
        }
    }

    void hilo_move() {
        used_hilo_ = true;
        switch (rng_.below(4)) {
        case 0: emit("mfhi " + g(gpr_dest())); break;
        case 1: emit("mflo " + g(gpr_dest())); break;
        case 2: emit("mthi " + g(gpr_src())); break;
        default: emit("mtlo " + g(gpr_src())); break;
        }
    }

    void multiply_divide() {
        used_hilo_ = true;
        const int a = gpr_src();
        if (rng_.chance(50)) {
            emit(std::string(rng_.chance(50) ? "mult " : "multu ") + g(a) + "," + g(gpr_src()));
        } else {
            // A divisor that is never 0: some register ORed with a non-zero immediate.
            const int d = gpr_dest(false);
            // ORing with at least 1 gives a non-zero result even when the source is register 0.
            // The destination excludes register 0, which would discard the result and divide by
            // zero. It may be the dividend's register too; then the value is divided by itself.
            emit("ori " + g(d) + "," + g(gpr_src()) + "," + std::to_string(rng_.chance(30) ? 0xFFFF : rng_.range(1, 0xFFFF)));
            // With $0 as the destination the assembler emits the bare instruction. The other forms
            // are macros that add a zero check and a move from LO.
            emit(std::string(rng_.chance(50) ? "div $0," : "divu $0,") + g(a) + "," + g(d));
        }
        if (rng_.chance(60)) emit(std::string(rng_.chance(50) ? "mflo " : "mfhi ") + g(gpr_dest()));
    }

    // Float operations whose result cannot be a NaN: finite inputs whose results stay well
    // inside the format's range.
    void float_arithmetic() {
        const bool dbl = rng_.chance(35);
        // Far below the largest finite value of each format, about 3.4e38 and 1.8e308. An infinity
        // must not arise, because infinity minus infinity or zero times infinity would be a NaN.
        const double limit = dbl ? 1e300 : 1e30;
        if (!dbl) {
            const int a = fpr_single(), b = fpr_single();
            const FpClass ca = fp_.single[a], cb = fp_.single[b];
            const int d = fpr_single();
            // Choices 4 and 5 are the square root and the division, which take two instructions
            // each, so a delay slot draws only from 0 to 3. Outside a slot they fall through to
            // the plain operations when their conditions fail.
            const int op = rng_.below(in_slot_ ? 4 : 6);
            if (op == 4 && ca.finite) {
                // sqrt of a magnitude
                emit("abs.s " + f(d) + "," + f(a));
                emit("sqrt.s " + f(d) + "," + f(d));
                fp_.set_single(d, {true, false, std::sqrt(ca.bound) + 1});
                return;
            }
            if (op == 5 && ca.finite && divisor_singles_[0] >= 0) {
                const int t = fpr_single();
                const int k = rng_.pick(divisor_singles_);
                emit("lwc1 " + f(t) + "," + mem(pool_singles + 4 * k));
                fp_.set_single(t, pool_single_[size_t(k)].cls);
                // Read again after the load: if t is a, the dividend is now the pool constant, and
                // the class copied earlier no longer describes it.
                const FpClass cn = fp_.single[a];  // t may be a
                if (!cn.finite) return;
                emit("div.s " + f(d) + "," + f(a) + "," + f(t));
                // Divisors are at least 0.25 in magnitude, so the quotient is at most four times
                // the dividend; 100 / 0.25 = 400 stays under the bound of 401.
                fp_.set_single(d, {true, false, cn.bound * 4 + 1});
                return;
            }
            // With one operand unknown, only neg or abs of the finite one is emitted. They change
            // just the sign, so the class carries over whole. If the first operand is the unknown
            // one, nothing is emitted.
            if (!ca.finite || !cb.finite) {
                if (ca.finite) {
                    emit(std::string(rng_.chance(50) ? "neg.s " : "abs.s ") + f(d) + "," + f(a));
                    fp_.set_single(d, {true, ca.nohalf, ca.bound});
                }
                return;
            }
            const char* name = "add.s ";
            double bound = ca.bound + cb.bound + 1;
            if (op == 1) name = "sub.s ";
            // A product that could reach the limit becomes an addition: bounds of 1e6 and 1e6 give
            // 1e12 and multiply, while 1e18 and 1e18 give 1e36 and do not.
            if (op == 2 || op == 3) {
                if (ca.bound * cb.bound < limit) {
                    name = "mul.s ";
                    bound = ca.bound * cb.bound + 1;
                }
            }
            if (bound >= limit) return;
            emit(name + f(d) + "," + f(a) + "," + f(b));
            // nohalf is dropped because arithmetic can produce a half from values that are none:
            // 0.25 + 0.25 = 0.5.
            fp_.set_single(d, {true, false, bound});
        } else {
            // The same steps as for singles, on pair numbers 0 to 15; the register written in the
            // text is twice that.
            const int a = fpr_pair(), b = fpr_pair();
            const FpClass ca = fp_.pair[a], cb = fp_.pair[b];
            const int d = fpr_pair();
            const int op = rng_.below(in_slot_ ? 4 : 6);
            if (op == 4 && ca.finite) {
                emit("abs.d " + f(2 * d) + "," + f(2 * a));
                emit("sqrt.d " + f(2 * d) + "," + f(2 * d));
                fp_.set_pair(d, {true, false, std::sqrt(ca.bound) + 1});
                return;
            }
            if (op == 5 && ca.finite && divisor_doubles_[0] >= 0) {
                const int t = fpr_pair();
                const int k = rng_.pick(divisor_doubles_);
                emit("ldc1 " + f(2 * t) + "," + mem(pool_doubles + 8 * k));
                fp_.set_pair(t, pool_double_[size_t(k)].cls);
                const FpClass cn = fp_.pair[a];
                if (!cn.finite) return;
                emit("div.d " + f(2 * d) + "," + f(2 * a) + "," + f(2 * t));
                fp_.set_pair(d, {true, false, cn.bound * 4 + 1});
                return;
            }
            if (!ca.finite || !cb.finite) {
                if (ca.finite) {
                    emit(std::string(rng_.chance(50) ? "neg.d " : "abs.d ") + f(2 * d) + "," + f(2 * a));
                    fp_.set_pair(d, {true, ca.nohalf, ca.bound});
                }
                return;
            }
            const char* name = "add.d ";
            double bound = ca.bound + cb.bound + 1;
            if (op == 1) name = "sub.d ";
            if ((op == 2 || op == 3) && ca.bound * cb.bound < limit) {
                name = "mul.d ";
                bound = ca.bound * cb.bound + 1;
            }
            if (bound >= limit) return;
            emit(name + f(2 * d) + "," + f(2 * a) + "," + f(2 * b));
            fp_.set_pair(d, {true, false, bound});
        }
    }

    // Moves, loads and stores of float registers: bits only.
    void float_move() {
        switch (rng_.below(9)) {
        case 0: {
            const int d = fpr_single(), s = fpr_single();
            emit("mov.s " + f(d) + "," + f(s));
            fp_.set_single(d, fp_.single[s]);
            break;
        }
        case 1: {
            const int d = fpr_pair(), s = fpr_pair();
            emit("mov.d " + f(2 * d) + "," + f(2 * s));
            // Only the pair view carries over. The two words of d are marked arbitrary as floats,
            // even where those of s were known.
            fp_.set_pair(d, fp_.pair[s]);
            break;
        }
        case 2: {
            const int d = fpr_any();
            emit("mtc1 " + g(gpr_src()) + "," + f(d));
            // General registers are not tracked, so the bits may form a NaN or anything else when
            // read as a float.
            fp_.set_single(d, arbitrary);
            break;
        }
        case 3: emit("mfc1 " + g(gpr_dest()) + "," + f(fpr_any())); break;
        case 4: {
            const int d = fpr_any();
            if (rng_.chance(50)) {
                emit("lwc1 " + f(d) + "," + mem(offset(4)));
                // The lower half of the region is random bytes that the function may also have
                // overwritten, so nothing is known about the value; the pool load in the other
                // branch brings its recorded class.
                fp_.set_single(d, arbitrary);
            } else {
                const int k = rng_.below(32);
                emit("lwc1 " + f(d) + "," + mem(pool_singles + 4 * k));
                fp_.set_single(d, pool_single_[size_t(k)].cls);
            }
            break;
        }
        case 5: {
            const int d = fpr_pair();
            if (rng_.chance(40)) {
                emit("ldc1 " + f(2 * d) + "," + mem(offset(8)));
                fp_.set_pair(d, arbitrary);
            } else {
                const int k = rng_.below(16);
                emit("ldc1 " + f(2 * d) + "," + mem(pool_doubles + 8 * k));
                fp_.set_pair(d, pool_double_[size_t(k)].cls);
            }
            break;
        }
        case 6:
        case 7: emit("swc1 " + f(fpr_any()) + "," + mem(offset(4))); break;
        default: emit("sdc1 " + f(2 * fpr_pair()) + "," + mem(offset(8))); break;
        }
    }

    // A conversion to a 32-bit integer, or between formats; never in a delay slot, so that the
    // qemu build can follow it with its check.
    void conversion() {
        const bool from_double = rng_.chance(40);
        const int roll = rng_.below(10);
        if (roll < 6) {
            static const std::vector<std::string> ops = {"cvt.w", "trunc.w", "round.w", "ceil.w", "floor.w"};
            const std::string op = rng_.pick(ops);
            int s = from_double ? fpr_pair() : fpr_single();
            FpClass cs = from_double ? fp_.pair[s] : fp_.single[s];
            // The choices made so far stay; only the source register is refilled. Every pool entry
            // qualifies, the edge values included, since none of them is a half.
            if (op == "round.w" && !cs.nohalf) {
                // Round only values that are never a half: load one from the pool.
                if (from_double) {
                    const int k = rng_.below(16);
                    emit("ldc1 " + f(2 * s) + "," + mem(pool_doubles + 8 * k));
                    fp_.set_pair(s, pool_double_[size_t(k)].cls);
                } else {
                    const int k = rng_.below(32);
                    emit("lwc1 " + f(s) + "," + mem(pool_singles + 4 * k));
                    fp_.set_single(s, pool_single_[size_t(k)].cls);
                }
            }
            const int d = fpr_any();
            const std::string src = from_double ? f(2 * s) : f(s);
            emit(op + (from_double ? ".d " : ".s ") + f(d) + "," + src);
            // The FCSR cause field describes the latest float instruction only, so the check comes
            // directly after the conversion. Shifting right by 14 brings overflow to bit 0 and
            // invalid to bit 2, hence the mask 5. Only $26 and $27 are used as scratch, which the
            // random code does not touch and differences() skips. The counter it raises ends up as
            // the last word of the output.
            instrumented_ += "    cfc1 $26,$31\n"
                             "    srl $27,$26,14\n"
                             "    andi $27,$27,5\n"  // cause: invalid or overflow
                             "    beq $27,$0,1f\n"
                             "    nop\n"
                             "    lui $27,0x8000\n"
                             "    mtc1 $27," + f(d) + "\n"
                             "    lui $27,%hi(invalid_conversions)\n"
                             "    lw $26,%lo(invalid_conversions)($27)\n"
                             "    addiu $26,$26,1\n"
                             "    sw $26,%lo(invalid_conversions)($27)\n"
                             "1:\n";
            // The register now holds an integer, whose bits could mean anything as a float.
            fp_.set_single(d, arbitrary);
        } else if (roll < 8) {
            // Integers to floats: integral values.
            const int s = fpr_any();
            if (rng_.chance(50)) {
                const int d = fpr_single();
                emit("cvt.s.w " + f(d) + "," + f(s));
                // A 32-bit integer is at most 2^31 in magnitude and has no fraction, so it is
                // finite and not a half whatever bits the source register held.
                fp_.set_single(d, {true, true, 2147483648.0});
            } else {
                const int d = fpr_pair();
                emit("cvt.d.w " + f(2 * d) + "," + f(s));
                fp_.set_pair(d, {true, true, 2147483648.0});
            }
        } else if (roll < 9) {
            const int s = fpr_single(), d = fpr_pair();
            const FpClass cs = fp_.single[s];
            if (!cs.finite) return;
            emit("cvt.d.s " + f(2 * d) + "," + f(s));
            // Every single is exactly representable as a double, so all three properties carry
            // over.
            fp_.set_pair(d, cs);
        } else {
            const int s = fpr_pair(), d = fpr_single();
            const FpClass cs = fp_.pair[s];
            if (!cs.finite) return;
            emit("cvt.s.d " + f(d) + "," + f(2 * s));
            // Rounding to a single can create a half: 2.5000000001 becomes 2.5, so nohalf is
            // dropped, and the bound grows a little for rounding upwards. From 1e30 on, the result
            // is treated as unknown instead of relying on it staying finite.
            fp_.set_single(d, cs.bound < 1e30 ? FpClass{true, false, cs.bound * 1.01 + 1} : arbitrary);
        }
    }

    // Ordered compares (NaN operands included) and c.f.
    void compare() {
        // Branches only go forward, so position in the text decides what can run later: once this
        // is set, no ctc1 can follow a compare on any path.
        used_compare_ = true;
        static const std::vector<std::string> ops = {"c.eq", "c.lt", "c.le", "c.f"};
        if (rng_.chance(60)) {
            emit(rng_.pick(ops) + ".s " + f(fpr_single()) + "," + f(fpr_single()));
        } else {
            emit(rng_.pick(ops) + ".d " + f(2 * fpr_pair()) + "," + f(2 * fpr_pair()));
        }
    }

    // Only before the first compare: ctc1 writes the whole FCSR on the console, condition flag
    // included, while the translation keeps that flag apart.
    void rounding_mode() {
        if (used_compare_) return simple();
        const int r = gpr_dest(false);
        // The four MIPS modes: 0 nearest, 1 toward zero, 2 up, 3 down. The other FCSR bits are
        // written as zero. Register 0 is excluded as a destination, as it would always give mode
        // 0.
        emit("addiu " + g(r) + ",$0," + std::to_string(rng_.range(0, 3)));
        emit("ctc1 " + g(r) + ",$31");
    }

    // A forward branch over a few statements; its delay slot is one simple instruction.
    void branch() {
        static const std::vector<std::string> two = {"beq", "bne", "beql", "bnel"};
        static const std::vector<std::string> one = {"bgez", "bgtz", "blez", "bltz", "bgezl", "bgtzl", "blezl", "bltzl"};
        static const std::vector<std::string> cc = {"bc1t", "bc1f", "bc1tl", "bc1fl"};
        // The function's index and a running number keep labels unique, because all functions are
        // assembled as one source.
        const std::string label = "b" + std::to_string(index_) + "_" + std::to_string(labels_++);
        const int roll = rng_.below(10);
        if (roll < 4) {
            emit(rng_.pick(two) + " " + g(gpr_src()) + "," + g(rng_.chance(30) ? 0 : gpr_src()) + "," + label);
        } else if (roll < 8) {
            emit(rng_.pick(one) + " " + g(gpr_src()) + "," + label);
        } else {
            // A branch may read the flag before any compare has run. The qemu loop clears the FCSR
            // before each call, so the flag starts out false there.
            used_compare_ = true;
            emit(rng_.pick(cc) + " " + label);
        }
        // The taken path skips what follows the delay slot up to the target, so the state at
        // the target merges the state after the slot with the fall-through's.
        // A likely branch's slot runs only when taken, and a slot statement of two
        // instructions has its second after the slot: both paths get the merged state.
        const FpState before = fp_;
        const size_t length = plain_.size();
        in_slot_ = true;
        simple();
        in_slot_ = false;
        // If simple() emitted nothing, the next statement would slide into the slot, and that
        // could be a branch or the first half of a sequence. A nop fills it.
        if (plain_.size() == length) emit("nop");
        fp_.merge_from(before);
        // The target lies zero to six statements past the slot: a branch at position 5 that draws
        // 3 gets 9 and skips statements 6, 7 and 8. The smallest value is position_ + 1, so a
        // label is always still ahead of the loop in write().
        pending_.push_back({label, position_ + 1 + rng_.range(0, 6), fp_});
    }
};

// One Rng runs through all functions in order, so function i depends on every draw made for those
// before it.
std::vector<Function> write_functions() {
    Rng rng{seed};
    std::vector<Function> functions;
    for (int i = 0; i < function_count; i++) functions.push_back(FunctionWriter(rng, i).write());
    return functions;
}

// The qemu program: every function, then a loop that loads each one's registers, calls it and
// dumps what it leaves; at the end the regions and dumps go to standard output.
std::string qemu_program(const std::vector<Function>& functions, const std::string& regions_file,
                         const std::string& inits_file) {
    std::ostringstream s;
    // noreorder keeps the assembler from moving instructions or filling delay slots itself, so the
    // slots hold what the generator put there. noat lets the code use $1 as an ordinary register.
    s << "\t.set noreorder\n\t.set noat\n\t.text\n";
    for (const Function& f : functions) s << f.instrumented;
    // The counter and the call target are kept in memory, because a generated function may
    // overwrite any register but a few. $26 and $27 do all address work: first the entry address
    // is looked up and stored in target, then $26 is pointed at the function's initial registers.
    // FCSR, HI and LO are cleared so that nothing leaks in from the previous function.
    s << "\t.globl _start\n_start:\n"
         "\tlui $26,%hi(cursor)\n\tsw $0,%lo(cursor)($26)\n"
         "next_function:\n"
         "\tlui $26,%hi(cursor)\n\tlw $27,%lo(cursor)($26)\n"
         "\tori $26,$0," << function_count << "\n"
         "\tbeq $27,$26,finished\n\tnop\n"
         "\tsll $26,$27,2\n\tlui $27,%hi(entries)\n\taddu $27,$27,$26\n\tlw $27,%lo(entries)($27)\n"
         "\tlui $26,%hi(target)\n\tsw $27,%lo(target)($26)\n"
         "\tlui $26,%hi(cursor)\n\tlw $26,%lo(cursor)($26)\n\tsll $26,$26,8\n"
         "\tlui $27,%hi(inits)\n\taddiu $27,$27,%lo(inits)\n\taddu $26,$26,$27\n"
         "\tctc1 $0,$31\n\tmthi $0\n\tmtlo $0\n";
    for (int r = 0; r < 32; r++) s << "\tlwc1 $f" << r << "," << 128 + 4 * r << "($26)\n";
    for (int r = 1; r < 32; r++) {
        // $26 is the base address of these loads and must survive them, $27 is needed for the
        // call, and $31 is set by jalr.
        if (r != 26 && r != 27 && r != 31) s << "\tlw $" << r << "," << 4 * r << "($26)\n";
    }
    // The target is fetched only now, when the other registers already hold their initial values.
    // After the return, $26 is pointed at the function's dump, index * 512 bytes in.
    s << "\tlui $27,%hi(target)\n\tlw $27,%lo(target)($27)\n\tjalr $27\n\tnop\n"
         "\tlui $26,%hi(cursor)\n\tlw $27,%lo(cursor)($26)\n\tsll $27,$27,9\n"
         "\tlui $26,%hi(dumps)\n\taddiu $26,$26,%lo(dumps)\n\taddu $26,$26,$27\n";
    for (int r = 1; r < 32; r++) {
        if (r != 26 && r != 27) s << "\tsw $" << r << "," << 4 * r << "($26)\n";
    }
    for (int r = 0; r < 32; r++) s << "\tswc1 $f" << r << "," << 128 + 4 * r << "($26)\n";
    // HI, LO and FCSR follow the 64 register words, at 256, 260 and 264. $27 is free for this
    // since its own value is not dumped. At the end one write call (4004) sends regions, dumps and
    // the counter, so these three must stay adjacent and in this order in .data. Its length is
    // split for lui and ori: 2150404 is 0x20D004, giving 0x20 and 0xD004. Call 4001 then exits.
    s << "\tmfhi $27\n\tsw $27,256($26)\n\tmflo $27\n\tsw $27,260($26)\n\tcfc1 $27,$31\n\tsw $27,264($26)\n"
         "\tctc1 $0,$31\n"
         "\tlui $26,%hi(cursor)\n\tlw $27,%lo(cursor)($26)\n\taddiu $27,$27,1\n\tsw $27,%lo(cursor)($26)\n"
         "\tb next_function\n\tnop\n"
         "finished:\n"
         "\tori $4,$0,1\n\tlui $5,%hi(regions)\n\taddiu $5,$5,%lo(regions)\n"
         "\tlui $6," << ((output_size) >> 16) << "\n\tori $6,$6," << (output_size & 0xFFFF) << "\n"
         "\tori $2,$0,4004\n\tsyscall\n"
         "\tori $4,$0,0\n\tori $2,$0,4001\n\tsyscall\n\tnop\n"
         "\t.data\nregions:\n\t.incbin \"" << regions_file << "\"\n"
         "dumps:\n\t.space " << function_count * dump_size << "\n"
         "invalid_conversions:\n\t.word 0\n"
         "inits:\n\t.incbin \"" << inits_file << "\"\n"
         "entries:\n";
    // One address per function in index order, which the loop reads at index * 4.
    for (int i = 0; i < function_count; i++) s << "\t.word fn_r" << i << "\n";
    s << "cursor:\n\t.word 0\ntarget:\n\t.word 0\n";
    return s.str();
}

uint32_t be32_at(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads the compiler command from a file with one argument per line, so arguments containing
// spaces need no quoting. A file that cannot be opened gives an empty list, which the test checks
// for.
std::vector<std::string> compile_command() {
    std::ifstream in(KRAVEL_C_TEXT_COMPILE);
    std::vector<std::string> args;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) args.push_back(line);
    }
    return args;
}

// The setup keeps the pointer, not the values, so the caller's array has to outlive it; the test
// holds it until its last run is over. Both address tables can be the same array, as the code has
// a single section.
N64Kravel::LiveGeneratorSetup live_setup(int32_t* section_addresses) {
    N64Kravel::LiveGeneratorSetup setup;
    setup.cop0_status_write = cop0_status_write;
    setup.cop0_status_read = cop0_status_read;
    setup.switch_error = switch_error;
    setup.do_break = do_break;
    setup.get_function = get_function;
    setup.syscall_handler = kravel_syscall_handler;
    setup.local_section_addresses = section_addresses;
    setup.reference_section_addresses = section_addresses;
    return setup;
}

// What one translated run leaves, in the dump's layout.
struct State {
    uint32_t gpr[32];
    uint32_t fpr[32];
    uint32_t fcsr;
    std::vector<uint32_t> region;
};

// Starts from a fresh copy of the function's memory and registers each time, so the C and the live
// version of a function cannot influence each other. The function must match the index, since a0
// and the memory mapping both depend on it.
State run(const Function& fn, int index, kravel_func function) {
    State s{};
    s.region.resize(region_size / 4);
    for (size_t i = 0; i < s.region.size(); i++) s.region[i] = be32_at(&fn.region[4 * i]);
    const uint32_t region_vram = regions_at + uint32_t(index) * region_size;
    // Translated code addresses memory relative to rdram with 0x80000000 taken off. The base is
    // therefore moved back by the region's distance, so that only this small buffer needs to
    // exist: for index 0 the distance is 0x81000000, and rdram plus that is the first word of
    // s.region. Accesses outside the region would hit unrelated memory.
    uint8_t* rdram = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(s.region.data()) -
                                                uintptr_t(uint32_t(region_vram - 0x80000000u)));
    kravel_context ctx;
    kravel::init_context(ctx);
    // Indexing from r0 relies on the context's general registers lying next to each other in
    // number order; the float registers are reached from f0 in the same way.
    uint64_t* gpr = &ctx.r0;
    // The context's registers are 64 bits wide and hold 32-bit values sign-extended: 0x80000000 is
    // loaded as 0xFFFFFFFF80000000.
    for (int r = 1; r < 32; r++) gpr[r] = kravel::sext32(be32_at(&fn.init[4 * r]));
    gpr[26] = gpr[27] = gpr[31] = 0;
    for (int r = 0; r < 32; r++) {
        const uint32_t v = be32_at(&fn.init[128 + 4 * r]);
        // With FR=0 an odd register is the high word of the even one before it, so it is reached
        // through fpr_odd instead of a slot of its own.
        if (r % 2 == 0) (&ctx.f0)[r].u32l = v;
        else kravel::fpr_odd(&ctx, r) = v;
    }
    kravel::fcsr_write(0);
    function(rdram, &ctx);
    // Read before the reset on the next line, which keeps a rounding mode set by the function from
    // affecting the code that runs afterwards.
    s.fcsr = kravel::fcsr_read();
    kravel::fcsr_write(0);
    for (int r = 0; r < 32; r++) s.gpr[r] = uint32_t(gpr[r]);
    for (int r = 0; r < 32; r++) s.fpr[r] = r % 2 == 0 ? (&ctx.f0)[r].u32l : kravel::fpr_odd(&ctx, r);
    return s;
}

// The differences of a run from the qemu dump, as text ("" when it agrees).
std::string differences(const State& s, const uint8_t* region, const uint8_t* dump) {
    std::ostringstream out;
    out << std::hex;
    for (int r = 1; r < 32; r++) {
        // The harness's own registers: qemu leaves its scratch values and return address in them,
        // while run() zeroes them.
        if (r == 26 || r == 27 || r == 31) continue;
        if (s.gpr[r] != be32_at(dump + 4 * r)) out << " r" << std::dec << r << std::hex << "=0x" << s.gpr[r] << " qemu 0x" << be32_at(dump + 4 * r);
    }
    for (int r = 0; r < 32; r++) {
        const uint32_t q = be32_at(dump + 128 + 4 * r);
        if (s.fpr[r] != q) out << " f" << std::dec << r << std::hex << "=0x" << s.fpr[r] << " qemu 0x" << q;
    }
    // Only the two rounding bits are compared. The qemu value also carries cause, flag and
    // condition bits.
    if (s.fcsr != (be32_at(dump + 264) & 3)) out << " rounding mode " << s.fcsr << " qemu " << (be32_at(dump + 264) & 3);
    for (size_t i = 0; i < s.region.size(); i++) {
        // Compares all 128 words, the constant pool included, so a stray store into the pool shows
        // up as well. The offset printed is in hex, from the start of the region.
        const uint32_t q = be32_at(region + 4 * i);
        if (s.region[i] != q) out << " word +" << 4 * i << "=0x" << s.region[i] << " qemu 0x" << q;
    }
    return out.str();
}

// Generates the functions, has qemu produce the reference state in the background, builds both
// translations meanwhile, then runs each function through both and compares. Nothing is compared
// until all builds have succeeded, so a broken build shows up as an assertion with the tool's
// error text.
TEST(RandomFunctions, BothTranslationsMatchQemu) {
    const std::vector<Function> functions = write_functions();
    kravel_test::TempFolder folder("kravel_random");
    const auto regions_file = folder.path() / "regions.bin";
    const auto inits_file = folder.path() / "inits.bin";
    {
        // Both files are closed at the end of this block, so they are complete before the
        // assembler reads them through .incbin.
        std::ofstream regions(regions_file, std::ios::binary), inits(inits_file, std::ios::binary);
        for (const Function& f : functions) {
            regions.write(reinterpret_cast<const char*>(f.region.data()), f.region.size());
            inits.write(reinterpret_cast<const char*>(f.init.data()), f.init.size());
        }
    }

    // qemu, in the background while the translations are built.
    auto qemu = std::async(std::launch::async, [&] {
        const auto dir = folder.path();
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the assembler starts. Each failed step returns its own result, and the status check at
        // the end of the test reports it.
        std::ofstream(dir / "program.s") << qemu_program(functions, regions_file.string(), inits_file.string());
        std::ofstream(dir / "program.ld") << "ENTRY(_start)\nSECTIONS {\n"
                                             "  . = 0x00400000; .text : { *(.text) }\n"
                                             "  . = 0x01000000; .data : { *(.data) }\n"
                                             "  . = 0x02000000; .MIPS.abiflags : { *(.MIPS.abiflags) }\n"
                                             "  .reginfo : { *(.reginfo) }\n}\n";
        auto r = kravel_test::run_process({"mips-linux-gnu-as", "-march=vr4300", "-EB", "-o",
                                           (dir / "program.o").string(), (dir / "program.s").string()});
        if (r.status != 0) return r;
        r = kravel_test::run_process({"mips-linux-gnu-ld", "-static", "-T", (dir / "program.ld").string(), "-o",
                                      (dir / "program.elf").string(), (dir / "program.o").string()});
        if (r.status != 0) return r;
        return kravel_test::run_process({"qemu-mips", (dir / "program.elf").string()});
    });

    std::string source = ".set noreorder\n.set noat\n";
    for (const Function& f : functions) source += f.plain;
    const auto assembled = kravel_test::assemble_mips(source);
    ASSERT_TRUE(assembled.ok) << assembled.errors.substr(0, 2000);
    const auto context = kravel_test::context_from(assembled, text_vram);
    // Each fn_ label has to become one function, with no branch label counted as another. The
    // order is not assumed to match; functions are looked up by name further down.
    ASSERT_EQ(context.functions.size(), size_t(function_count));

    // The C text, in three parts compiled side by side.
    std::vector<std::vector<uint32_t>> statics(1);
    std::string parts[3];
    for (size_t f = 0; f < context.functions.size(); f++) {
        std::ostringstream out;
        // The captures are collected before the assertion, because gtest allows one capture per
        // stream at a time. The error text is shown only if the translation failed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = N64Kravel::translate_function_to_c(context, f, out, statics, false);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << context.functions[f].name << ": " << err;
        // The part is the context index modulo 3. The lookup libs[index % 3] below uses the same
        // rule, so the two have to change together.
        parts[f % 3] += out.str();
    }
    std::vector<std::future<kravel_test::ProcessResult>> compiles;
    std::vector<std::filesystem::path> libraries;
    for (int p = 0; p < 3; p++) {
        const auto c_file = folder.path() / ("part" + std::to_string(p) + ".c");
        libraries.push_back(folder.path() / ("part" + std::to_string(p) + ".so"));
        std::ofstream(c_file) << "#include \"kravel_test/c_text.h\"\n" << parts[p];
        std::vector<std::string> cc = compile_command();
        ASSERT_FALSE(cc.empty());
        cc.insert(cc.end(), {"-I", KRAVEL_SOURCE_ROOT "/testing", "-o", libraries.back().string(), c_file.string(), "-lm"});
        // The command is captured by value, since cc is gone when the loop iteration ends and the
        // compiler may still be running.
        compiles.push_back(std::async(std::launch::async, [cc] { return kravel_test::run_process(cc); }));
    }

    int32_t section_addresses[1] = {int32_t(text_vram)};
    N64Kravel::LiveGenerator live(context.functions.size(), live_setup(section_addresses));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool all_live = true;
    for (size_t f = 0; f < context.functions.size(); f++) {
        std::ostringstream discarded;
        // The translation stands on the left of && so that it runs for every function, even after
        // one has failed.
        all_live = N64Kravel::translate_function(live, context, f, discarded, statics, false) && all_live;
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(all_live);
    N64Kravel::LiveCodeOutput live_code;
    live.finalize(live_code);
    ASSERT_TRUE(live_code.good);

    // The libraries have to stay open as long as functions from them are called, so they are held
    // until the end of the test.
    std::vector<platform::DynamicLibrary> libs;
    for (int p = 0; p < 3; p++) {
        const auto compiled = compiles[size_t(p)].get();
        ASSERT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
        std::string error;
        libs.push_back(platform::DynamicLibrary::open(libraries[size_t(p)], &error));
        ASSERT_TRUE(libs.back().valid()) << error;
    }

    const auto q = qemu.get();
    ASSERT_EQ(q.status, 0) << q.err.substr(0, 4000);
    // All indexing into the output below relies on this exact size; output cut short would fail
    // here.
    ASSERT_EQ(q.out.size(), size_t(output_size));
    const auto* out = reinterpret_cast<const uint8_t*>(q.out.data());
    // NaN and out-of-range conversions are part of the run.
    EXPECT_GE(be32_at(out + output_size - 4), 200u);

    int failures = 0;
    // Stops after six differing functions, as one faulty instruction is likely to break many and
    // each report prints a whole function.
    for (int i = 0; i < function_count && failures < 6; i++) {
        // i is the order of generation, which the qemu output follows; index is the place in the
        // context, which the translations follow.
        const size_t index = kravel_test::function_index(context, "fn_r" + std::to_string(i));
        std::string error;
        auto c_function = libs[index % 3].function<kravel_func>(context.functions[index].name.c_str(), &error);
        ASSERT_NE(c_function, nullptr) << error;
        ASSERT_NE(live_code.function_entries[index], nullptr);
        const uint8_t* region = out + size_t(i) * region_size;
        // The dumps start after all regions: for i = 1 that is 2100 * 512 + 512 = 1075712 bytes
        // in.
        const uint8_t* dump = out + size_t(function_count) * region_size + size_t(i) * dump_size;
        const std::string from_c = differences(run(functions[size_t(i)], i, c_function), region, dump);
        const std::string from_live = differences(run(functions[size_t(i)], i, live_code.function_entries[index]), region, dump);
        if (!from_c.empty() || !from_live.empty()) {
            failures++;
            ADD_FAILURE() << "fn_r" << i << "\n  C text:" << from_c << "\n  live:" << from_live << "\n"
                          << functions[size_t(i)].plain;
        }
    }
}

} // namespace
} // namespace random_functions
