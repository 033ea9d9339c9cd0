// The JIT kit: x86-64 code through asmjit's assembler, executable memory in a dual mapping,
// and call-frame information registered with the unwinder for every block.
#include "N64Kravel/jit.h"

#include <asmjit/x86.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace N64Kravel::jit {
namespace {

namespace x86 = asmjit::x86;

// The kit's own temporaries: none of them is a kit register.
const x86::Gp& tmp_value = x86::rax;   // the value of one operation
const x86::Gp& tmp_second = x86::r9;   // a second value, flags
const x86::Gp& tmp_imm = x86::r11;     // constants beyond 32 bits
const x86::Gp& save_rcx = x86::r10;    // R3 while a shift needs CL
const x86::Gp& save_rdx = x86::r8;     // R2 while a multiply or divide needs RDX
const x86::Xmm& ftmp = x86::xmm1;

// Set when emitted code names S0 or S2-S4 (see Compiler::end_prologue); per thread, as a
// compiler is used by one thread at a time.
thread_local bool saved_named = false;

x86::Gp gp64(Reg r) {
    if (r == Reg::S0 || r == Reg::S2 || r == Reg::S3 || r == Reg::S4) saved_named = true;
    switch (r) {
    case Reg::R0: return x86::rdi;
    case Reg::R1: return x86::rsi;
    case Reg::R2: return x86::rdx;
    case Reg::R3: return x86::rcx;
    case Reg::S0: return x86::r12;
    case Reg::S1: return x86::rbx;
    case Reg::S2: return x86::r13;
    case Reg::S3: return x86::r14;
    case Reg::S4: return x86::r15;
    }
    return x86::rdi;
}

x86::Gp sized(const x86::Gp& r, unsigned bytes) {
    switch (bytes) {
    case 1: return r.r8();
    case 2: return r.r16();
    case 4: return r.r32();
    default: return r.r64();
    }
}

unsigned width_bytes(Width w) { return w == Width::W32 ? 4 : 8; }

unsigned type_bytes(Type t) {
    switch (t) {
    case Type::U8:
    case Type::S8: return 1;
    case Type::U16:
    case Type::S16: return 2;
    case Type::U32:
    case Type::S32: return 4;
    case Type::U64: return 8;
    }
    return 8;
}

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

x86::Mem to_mem(const Operand& o, unsigned bytes) {
    if (o.has_index) {
        return x86::ptr(gp64(o.reg), gp64(o.index), 0, o.disp, bytes);
    }
    return x86::ptr(gp64(o.reg), o.disp, bytes);
}

bool references(const Operand& o, Reg r) {
    switch (o.kind) {
    case Operand::Kind::Reg: return o.reg == r;
    case Operand::Kind::Mem: return o.reg == r || (o.has_index && o.index == r);
    case Operand::Kind::Imm: return false;
    }
    return false;
}

x86::CondCode cond_code(Cond c) {
    switch (c) {
    case Cond::Equal: return x86::CondCode::kE;
    case Cond::NotEqual: return x86::CondCode::kNE;
    case Cond::Less: return x86::CondCode::kL;
    case Cond::LessEqual: return x86::CondCode::kLE;
    case Cond::Greater: return x86::CondCode::kG;
    case Cond::GreaterEqual: return x86::CondCode::kGE;
    case Cond::LessU: return x86::CondCode::kB;
    case Cond::LessEqualU: return x86::CondCode::kBE;
    case Cond::GreaterU: return x86::CondCode::kA;
    case Cond::GreaterEqualU: return x86::CondCode::kAE;
    }
    return x86::CondCode::kE;
}

// Executable memory: one allocator for the process, never destroyed (code may still run
// while static objects are torn down at exit).
asmjit::JitAllocator& allocator() {
    static asmjit::JitAllocator* instance = [] {
        asmjit::JitAllocator::CreateParams params{};
        params.options = asmjit::JitAllocatorOptions::kUseDualMapping;
        return new asmjit::JitAllocator(&params);
    }();
    return *instance;
}

struct Block {
    std::vector<uint8_t> eh_frame;  // registered with the unwinder while the block lives
};

std::mutex& blocks_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<void*, Block>& blocks() {
    static auto* map = new std::unordered_map<void*, Block>;
    return *map;
}

// Call-frame information. The common frame pushes these callee-saved registers in this
// order (DWARF numbers); `pushed` registers saved means the CFA is rsp + 8 + 8 * pushed.
constexpr uint8_t frame_regs[5] = {3 /*rbx*/, 12 /*r12*/, 13 /*r13*/, 14 /*r14*/, 15 /*r15*/};

void put_uleb(std::vector<uint8_t>& out, uint64_t v) {
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v != 0) byte |= 0x80;
        out.push_back(byte);
    } while (v != 0);
}
void put_sleb(std::vector<uint8_t>& out, int64_t v) {
    for (;;) {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
        if (!done) byte |= 0x80;
        out.push_back(byte);
        if (done) break;
    }
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void set_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
}
// Pads a record that started at `start` (its length field) to a multiple of 8 bytes with
// DW_CFA_nop and writes its length.
void close_record(std::vector<uint8_t>& out, size_t start) {
    while ((out.size() - start) % 8 != 0) out.push_back(0);
    set_u32(out, start, uint32_t(out.size() - start - 4));
}

} // namespace

// Outside the anonymous namespace: Compiler::Impl, of external linkage, holds a list of them.
struct FrameEvent {
    uint32_t offset;
    uint8_t pushed;
};

namespace {

std::vector<uint8_t> build_eh_frame(uint64_t begin, uint64_t size, const std::vector<FrameEvent>& events) {
    std::vector<uint8_t> out;
    // CIE: augmentation "zR" with absolute FDE pointers; CFA = rsp + 8, return address at CFA - 8.
    put_u32(out, 0);
    put_u32(out, 0);
    out.push_back(1);
    out.insert(out.end(), {'z', 'R', 0});
    put_uleb(out, 1);
    put_sleb(out, -8);
    out.push_back(16);
    put_uleb(out, 1);
    out.push_back(0x00);  // DW_EH_PE_absptr
    out.insert(out.end(), {0x0c, 7, 8});  // DW_CFA_def_cfa rsp, 8
    out.insert(out.end(), {0x90, 1});     // DW_CFA_offset r16, CFA - 8
    close_record(out, 0);

    const size_t fde = out.size();
    put_u32(out, 0);
    put_u32(out, uint32_t(out.size()));  // distance back to the CIE
    put_u64(out, begin);
    put_u64(out, size);
    put_uleb(out, 0);
    uint32_t location = 0;
    uint8_t state = 0;
    for (size_t i = 0; i < events.size(); i++) {
        // Of events at one offset the last one counts.
        if (i + 1 < events.size() && events[i + 1].offset == events[i].offset) continue;
        const FrameEvent& e = events[i];
        if (e.pushed == state) continue;
        const uint32_t delta = e.offset - location;
        if (delta > 0) {
            if (delta < 0x40) {
                out.push_back(uint8_t(0x40 | delta));
            } else if (delta <= 0xFF) {
                out.insert(out.end(), {0x02, uint8_t(delta)});
            } else if (delta <= 0xFFFF) {
                out.insert(out.end(), {0x03, uint8_t(delta), uint8_t(delta >> 8)});
            } else {
                out.push_back(0x04);
                put_u32(out, delta);
            }
            location = e.offset;
        }
        out.push_back(0x0e);  // DW_CFA_def_cfa_offset
        put_uleb(out, 8 + 8 * uint64_t(e.pushed));
        for (uint8_t r = state; r < e.pushed; r++) {
            out.push_back(uint8_t(0x80 | frame_regs[r]));  // DW_CFA_offset: CFA - 16 - 8r
            put_uleb(out, 2 + r);
        }
        for (uint8_t r = e.pushed; r < state; r++) {
            out.push_back(uint8_t(0xc0 | frame_regs[r]));  // DW_CFA_restore
        }
        state = e.pushed;
    }
    close_record(out, fde);
    put_u32(out, 0);  // end of the list
    return out;
}

} // namespace

struct Compiler::Impl : asmjit::ErrorHandler {
    asmjit::CodeHolder code;
    x86::Assembler a;
    bool failed = false;
    std::vector<asmjit::Label> labels;
    std::vector<bool> placed;
    std::vector<bool> used;
    std::vector<uint32_t> rewritable_offsets;
    std::vector<FrameEvent> frame_events;
    uint8_t* generated = nullptr;

    // The common frame of the function being emitted: where it starts, where its prologue
    // ends, its returns, and whether it needs the whole frame (it calls, jumps through a
    // register, or names a saved register other than S1).
    struct Frame {
        size_t start = SIZE_MAX;
        size_t events_from = 0;
        size_t prologue_end = 0;
        std::vector<size_t> returns;
        bool whole = false;
    };
    Frame frame;

    Impl() {
        code.init(asmjit::Environment::host());
        code.setErrorHandler(this);
        code.attach(&a);
        forget_all();
    }
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }

    uint32_t offset() const { return uint32_t(a.offset()); }
    void frame_event(uint8_t pushed) { frame_events.push_back({offset(), pushed}); }

    // Registers that hold a copy of a whole 64-bit context slot ([S1 + 8n], n < 32). Every store
    // still goes to the slot; operations that read a slot read the copy instead, so values pass
    // between operations without the round trip through memory. The copies are valid only
    // while nothing but the operations that keep them up to date (mov, op2, extend, load,
    // store, cmp_set, cmp_jump) has been emitted since the last of them (`valid_at`), and
    // until a label is placed.
    static constexpr int slots = 32;
    int8_t copy_in[slots];  // register id holding slot n, or -1
    size_t valid_at = SIZE_MAX;
    unsigned next_pick = 0;

    void forget_all() { std::fill(std::begin(copy_in), std::end(copy_in), int8_t(-1)); }
    // At the start of an operation that keeps the copies.
    void begin_tracked() {
        if (valid_at != a.offset()) forget_all();
    }
    void end_tracked() { valid_at = a.offset(); }
    static bool is_slot(const Operand& o) {
        return o.kind == Operand::Kind::Mem && !o.has_index && o.reg == Reg::S1 && o.disp >= 0 &&
               o.disp < 8 * slots && o.disp % 8 == 0;
    }
    // The register holding a copy of `o`, if any.
    bool copy_of(const Operand& o, x86::Gp& out) const {
        if (!is_slot(o) || copy_in[o.disp / 8] < 0) return false;
        out = x86::Gpq(uint32_t(copy_in[o.disp / 8]));
        return true;
    }
    // Register r took a value that is no slot's.
    void wrote(const x86::Gp& r) {
        for (int8_t& c : copy_in) {
            if (c == int8_t(r.id())) c = -1;
        }
    }
    // Register r now holds the whole slot `o` (after wrote(r) for its old content).
    void holds(const x86::Gp& r, const Operand& o) {
        if (is_slot(o) && !is_saved(r)) copy_in[o.disp / 8] = int8_t(r.id());
    }
    static bool is_saved(const x86::Gp& r) {
        return r.id() == x86::rbx.id() || r.id() == x86::r12.id() || r.id() == x86::r13.id() ||
               r.id() == x86::r14.id() || r.id() == x86::r15.id() || r.id() == x86::rsp.id() ||
               r.id() == x86::rbp.id();
    }
    // `bytes` were stored at `dst` from `value` (null: a constant or a part of a register).
    void stored(const Operand& dst, unsigned bytes, const x86::Gp* value) {
        if (dst.kind != Operand::Kind::Mem) return;
        if (dst.reg == Reg::S0) return;  // RDRAM, not the context
        if (dst.reg == Reg::S1 && !dst.has_index) {
            for (int n = 0; n < slots; n++) {
                if (int64_t(dst.disp) < 8 * n + 8 && int64_t(dst.disp) + bytes > 8 * n) copy_in[n] = -1;
            }
            if (bytes == 8 && value != nullptr) holds(*value, dst);
            return;
        }
        forget_all();  // a store through another pointer may reach the context
    }
    // A register for a result that is kept as a copy: one holding no copy if there is one,
    // never one of `avoid`.
    x86::Gp pick(std::initializer_list<x86::Gp> avoid) {
        static const x86::Gp pool[] = {x86::rax, x86::r8, x86::r9, x86::r10};
        constexpr unsigned n = sizeof(pool) / sizeof(pool[0]);
        auto avoided = [&](const x86::Gp& r) {
            for (const x86::Gp& v : avoid) {
                if (v.id() == r.id()) return true;
            }
            return false;
        };
        auto free = [&](const x86::Gp& r) {
            for (int8_t c : copy_in) {
                if (c == int8_t(r.id())) return false;
            }
            return true;
        };
        for (int pass = 0; pass < 2; pass++) {
            for (unsigned i = 0; i < n; i++) {
                const x86::Gp& r = pool[(next_pick + i) % n];
                if (avoided(r) || (pass == 0 && !free(r))) continue;
                next_pick = (next_pick + i + 1) % n;
                return r;
            }
        }
        return tmp_value;
    }
    // Copies at labels. A label placed where code falls through keeps the copies that it and
    // every jump seen so far agree on (kept in the copy registers of `pick`, one slot each);
    // a jump that comes after the placement first puts those copies in place.
    using State = std::array<int8_t, slots>;
    struct LabelState {
        State at{};          // placed: the copies the code after the label relies on
        State incoming{};    // not placed yet: what the jumps seen so far agree on
        bool any_incoming = false;
    };
    std::vector<LabelState> label_states;
    size_t unreachable_at = SIZE_MAX;  // nothing falls through to this offset (after a jump)

    static bool is_pool(int8_t id) {
        return id == int8_t(x86::rax.id()) || id == int8_t(x86::r8.id()) || id == int8_t(x86::r9.id()) ||
               id == int8_t(x86::r10.id());
    }
    static State nothing() {
        State s;
        s.fill(-1);
        return s;
    }
    // The copies that may be kept at a label: in copy registers, one slot per register.
    static State keepable(const State& s) {
        State out = nothing();
        for (int n = 0; n < slots; n++) {
            if (!is_pool(s[n])) continue;
            bool alone = true;
            for (int m = 0; m < slots; m++) alone = alone && (m == n || s[m] != s[n]);
            if (alone) out[n] = s[n];
        }
        return out;
    }
    static State meet(const State& a, const State& b) {
        State out = nothing();
        for (int n = 0; n < slots; n++) {
            if (a[n] == b[n]) out[n] = a[n];
        }
        return out;
    }
    State current() const {
        State s;
        std::copy(std::begin(copy_in), std::end(copy_in), s.begin());
        return s;
    }
    // A jump or call to `l` from here (after begin_tracked, so copy_in is what holds now).
    void leave_for(Label l) {
        if (l.id_ >= label_states.size()) return;
        LabelState& ls = label_states[l.id_];
        if (placed[l.id_]) {
            establish(ls.at);
            return;
        }
        const State here = keepable(current());
        ls.incoming = ls.any_incoming ? meet(ls.incoming, here) : here;
        ls.any_incoming = true;
    }
    // A jump to `l` whose registers are not known (a call, an indirect jump).
    void leave_unknown(Label l) {
        if (l.id_ >= label_states.size()) return;
        LabelState& ls = label_states[l.id_];
        if (placed[l.id_]) {
            establish(ls.at);
            return;
        }
        ls.incoming = nothing();
        ls.any_incoming = true;
    }
    // Makes the registers of `s` hold their slots: moves from the registers that hold the
    // copies now, loads from the context for the rest. Flags are left alone.
    void establish(const State& s) {
        struct Move {
            int8_t to;
            int8_t from;  // -1: load the slot
            int slot;
        };
        std::vector<Move> moves;
        for (int n = 0; n < slots; n++) {
            if (s[n] < 0 || copy_in[n] == s[n]) continue;
            moves.push_back({s[n], copy_in[n], n});
        }
        // Register moves in an order that reads every source before it is overwritten; a cycle
        // is broken by loading from the context.
        std::vector<bool> done(moves.size(), false);
        for (size_t left = moves.size(); left > 0;) {
            bool progressed = false;
            for (size_t i = 0; i < moves.size(); i++) {
                if (done[i] || moves[i].from < 0) continue;
                bool blocks = false;
                for (size_t j = 0; j < moves.size(); j++) {
                    blocks = blocks || (!done[j] && j != i && moves[j].from == moves[i].to);
                }
                if (blocks) continue;
                a.mov(x86::Gpq(uint32_t(moves[i].to)), x86::Gpq(uint32_t(moves[i].from)));
                done[i] = true;
                left--;
                progressed = true;
            }
            if (progressed) continue;
            for (size_t i = 0; i < moves.size(); i++) {
                if (!done[i] && moves[i].from >= 0) {
                    moves[i].from = -1;
                    break;
                }
            }
            size_t loads = 0;
            for (size_t i = 0; i < moves.size(); i++) loads += !done[i] && moves[i].from < 0;
            if (loads == left) break;
        }
        for (size_t i = 0; i < moves.size(); i++) {
            if (done[i]) continue;
            a.mov(x86::Gpq(uint32_t(moves[i].to)), x86::qword_ptr(gp64(Reg::S1), 8 * moves[i].slot));
        }
        for (const Move& m : moves) wrote(x86::Gpq(uint32_t(m.to)));
        for (const Move& m : moves) copy_in[m.slot] = m.to;
    }

    // r holds the copy of at most one slot.
    bool only_copy(const x86::Gp& r) const {
        int n = 0;
        for (int8_t c : copy_in) n += c == int8_t(r.id());
        return n <= 1;
    }
    // The copies an operand's registers hold, as registers to avoid.
    x86::Gp copy_or_none(const Operand& o) const {
        x86::Gp r;
        return copy_of(o, r) ? r : x86::Gp(x86::rsp);
    }

    const asmjit::Label& label(Label l) {
        if (l.id_ >= labels.size()) {
            failed = true;
            static const asmjit::Label none;
            return none;
        }
        return labels[l.id_];
    }
    const asmjit::Label& use(Label l) {
        if (l.id_ < used.size()) used[l.id_] = true;
        return label(l);
    }

    // mov dst, src for a register destination.
    // `spare`: whether another register may take a copy of the slot on the way.
    void load_to(const x86::Gp& dst, unsigned bytes, const Operand& src, bool spare = true) {
        x86::Gp copy;
        if (copy_of(src, copy)) {
            // A 32-bit move still clears the upper half, as the load would.
            if (bytes != 8 || copy.id() != dst.id()) {
                a.mov(sized(dst, bytes), sized(copy, bytes));
                wrote(dst);
            }
            return;
        }
        switch (src.kind) {
        case Operand::Kind::Reg: {
            const x86::Gp s = sized(gp64(src.reg), bytes);
            if (s.id() != dst.id()) {
                a.mov(sized(dst, bytes), s);
                wrote(dst);
            } else if (bytes != 8) {
                wrote(dst);  // the upper half is cleared
            }
            break;
        }
        case Operand::Kind::Imm:
            if (src.imm == 0 || (bytes == 4 && uint32_t(src.imm) == 0)) {
                a.xor_(dst.r32(), dst.r32());  // before any flags an operation sets
            } else if (bytes == 4) {
                a.mov(dst.r32(), asmjit::Imm(uint32_t(src.imm)));
            } else {
                a.mov(dst.r64(), asmjit::Imm(src.imm));
            }
            wrote(dst);
            break;
        case Operand::Kind::Mem:
            if (is_slot(src) && bytes == 8 && !is_saved(dst)) {
                a.mov(dst.r64(), to_mem(src, 8));
                wrote(dst);
                holds(dst, src);
            } else if (is_slot(src) && bytes == 4 && spare) {
                // The whole slot into a register that keeps a copy of it, then its low half.
                const x86::Gp p = pick({dst});
                a.mov(p, to_mem(src, 8));
                wrote(p);
                holds(p, src);
                a.mov(dst.r32(), p.r32());
                wrote(dst);
            } else {
                a.mov(sized(dst, bytes), to_mem(src, bytes));
                wrote(dst);
            }
            break;
        }
    }

    // The right-hand operand of a two-operand instruction: a register, memory, or a 32-bit
    // constant (larger ones go through tmp_imm). `allow_mem`: false when the left side is
    // memory already.
    asmjit::Operand right(unsigned bytes, const Operand& src, bool allow_mem = true) {
        x86::Gp copy;
        if (copy_of(src, copy)) return sized(copy, bytes);
        switch (src.kind) {
        case Operand::Kind::Reg: return sized(gp64(src.reg), bytes);
        case Operand::Kind::Imm:
            if (bytes == 4) return asmjit::Imm(int32_t(uint32_t(src.imm)));
            if (fits_int32(src.imm)) return asmjit::Imm(src.imm);
            a.mov(tmp_imm, asmjit::Imm(src.imm));
            wrote(tmp_imm);
            return tmp_imm;
        case Operand::Kind::Mem:
            if (allow_mem) return to_mem(src, bytes);
            a.mov(sized(tmp_imm, bytes), to_mem(src, bytes));
            wrote(tmp_imm);
            return sized(tmp_imm, bytes);
        }
        return asmjit::Imm(0);
    }

    // Writes a register value to a register or memory destination.
    void write(const Operand& dst, unsigned bytes, const x86::Gp& value) {
        if (dst.kind == Operand::Kind::Reg) {
            const x86::Gp d = sized(gp64(dst.reg), bytes);
            if (d.id() != value.id()) {
                a.mov(d, sized(value, bytes));
                wrote(d);
            }
        } else if (dst.kind == Operand::Kind::Mem) {
            a.mov(to_mem(dst, bytes), sized(value, bytes));
            const x86::Gp whole = value.r64();
            stored(dst, bytes, &whole);
        } else {
            failed = true;
        }
    }

    void emit_cmp(Width width, const Operand& lhs, const Operand& rhs) {
        const unsigned bytes = width_bytes(width);
        asmjit::Operand left;
        x86::Gp copy;
        if (lhs.kind == Operand::Kind::Reg) {
            left = sized(gp64(lhs.reg), bytes);
        } else if (copy_of(lhs, copy)) {
            left = sized(copy, bytes);
        } else if (lhs.kind == Operand::Kind::Mem && (rhs.kind != Operand::Kind::Mem || copy_of(rhs, copy))) {
            left = to_mem(lhs, bytes);
        } else {
            load_to(tmp_value, bytes, lhs);
            left = sized(tmp_value, bytes);
        }
        const asmjit::Operand r = right(bytes, rhs, true);
        a.emit(x86::Inst::kIdCmp, left, r);
    }

    // A float operand as an instruction source.
    asmjit::Operand fsrc(Float type, const FOperand& o) {
        if (o.is_reg) return x86::xmm0;
        return to_mem(o.memory, type == Float::F32 ? 4 : 8);
    }
    void fload(Float type, const x86::Xmm& dst, const FOperand& src) {
        if (src.is_reg) {
            if (dst.id() != x86::xmm0.id()) a.movaps(dst, x86::xmm0);
        } else if (type == Float::F32) {
            a.movss(dst, to_mem(src.memory, 4));
        } else {
            a.movsd(dst, to_mem(src.memory, 8));
        }
    }
    void fstore(Float type, const FOperand& dst, const x86::Xmm& src) {
        if (dst.is_reg) {
            if (src.id() != x86::xmm0.id()) a.movaps(x86::xmm0, src);
        } else if (type == Float::F32) {
            a.movss(to_mem(dst.memory, 4), src);
        } else {
            a.movsd(to_mem(dst.memory, 8), src);
        }
    }
};

Compiler::Compiler() : impl_(std::make_unique<Impl>()) {}
Compiler::~Compiler() = default;

bool Compiler::failed() const { return impl_->failed; }

void Compiler::enter_common_frame() {
    auto& a = impl_->a;
    impl_->frame = Impl::Frame{};
    impl_->frame.start = a.offset();
    impl_->frame.events_from = impl_->frame_events.size();
    impl_->frame_event(0);
    const x86::Gp saved[5] = {x86::rbx, x86::r12, x86::r13, x86::r14, x86::r15};
    for (uint8_t i = 0; i < 5; i++) {
        a.push(saved[i]);
        impl_->frame_event(uint8_t(i + 1));
    }
    // Five pushes and the return address keep calls 16-byte aligned.
    a.mov(gp64(Reg::S0), x86::rdi);
    a.mov(gp64(Reg::S1), x86::rsi);
}

void Compiler::enter_trampoline_frame() { impl_->frame_event(0); }

void Compiler::end_prologue() {
    impl_->frame.prologue_end = impl_->a.offset();
    saved_named = false;
}

void Compiler::end_frame() {
    auto& im = *impl_;
    Impl::Frame f = std::move(im.frame);
    im.frame = Impl::Frame{};
    // The prologue: five pushes, S0 := rdi, S1 := rsi and what the caller adds before
    // end_prologue, at least the 4 bytes of the small frame's.
    if (im.failed || f.start == SIZE_MAX || f.prologue_end < f.start + 4 || f.whole || saved_named) return;
    for (size_t r : f.returns) {
        if (r < f.prologue_end || r + 2 > im.a.offset()) return;
    }
    // Only S1 is used: push rbx; mov rbx, rsi at the end of the prologue, long NOPs before it,
    // and pop rbx; ret at every return (its other bytes are never reached).
    uint8_t* code = im.a._bufferData;
    size_t at = f.start;
    const size_t light = f.prologue_end - 4;
    static const uint8_t nops[9][9] = {
        {0x90},
        {0x66, 0x90},
        {0x0F, 0x1F, 0x00},
        {0x0F, 0x1F, 0x40, 0x00},
        {0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    while (at < light) {
        const size_t n = std::min<size_t>(9, light - at);
        std::memcpy(code + at, nops[n - 1], n);
        at += n;
    }
    const uint8_t enter[4] = {0x53, 0x48, 0x89, 0xF3};  // push rbx; mov rbx, rsi
    std::memcpy(code + light, enter, 4);
    for (size_t r : f.returns) {
        code[r] = 0x5B;      // pop rbx
        code[r + 1] = 0xC3;  // ret
    }
    im.frame_events.resize(f.events_from);
    im.frame_events.push_back({uint32_t(f.start), 0});
    im.frame_events.push_back({uint32_t(light + 1), 1});
    for (size_t r : f.returns) {
        im.frame_events.push_back({uint32_t(r + 1), 0});
        im.frame_events.push_back({uint32_t(r + 2), 1});
    }
}

void Compiler::return_void() {
    auto& a = impl_->a;
    if (impl_->frame.start != SIZE_MAX) impl_->frame.returns.push_back(a.offset());
    const x86::Gp saved[5] = {x86::rbx, x86::r12, x86::r13, x86::r14, x86::r15};
    for (int i = 4; i >= 0; i--) {
        a.pop(saved[i]);
        impl_->frame_event(uint8_t(i));
    }
    a.ret();
    // What follows a return is more of the body, reached by jumps.
    impl_->frame_event(5);
}

void Compiler::assume_common_frame() { impl_->frame_event(5); }

void Compiler::align_code() { impl_->a.align(asmjit::AlignMode::kCode, 16); }

Label Compiler::new_label() {
    impl_->labels.push_back(impl_->a.newLabel());
    impl_->placed.push_back(false);
    impl_->used.push_back(false);
    impl_->label_states.emplace_back();
    return Label(uint32_t(impl_->labels.size() - 1));
}

void Compiler::place(Label label) {
    auto& im = *impl_;
    if (label.id_ >= im.labels.size() || im.placed[label.id_]) {
        im.failed = true;
        im.forget_all();
        return;
    }
    // The copies that hold on every road here: the code that falls through (if any) and the
    // jumps seen so far. Later jumps put them in place (leave_for).
    Impl::LabelState& ls = im.label_states[label.id_];
    const bool falls_through = im.unreachable_at != im.a.offset();
    Impl::State state = Impl::nothing();
    if (falls_through) {
        im.begin_tracked();
        state = Impl::keepable(im.current());
        if (ls.any_incoming) state = Impl::meet(state, ls.incoming);
    } else if (ls.any_incoming) {
        state = ls.incoming;
    }
    im.a.bind(im.labels[label.id_]);
    im.placed[label.id_] = true;
    im.unreachable_at = SIZE_MAX;  // a label placed here next is reached through this one too
    ls.at = state;
    std::copy(state.begin(), state.end(), std::begin(im.copy_in));
    im.end_tracked();
}

Label Compiler::indirect_entry(Label target) {
    auto& im = *impl_;
    if (target.id_ >= im.labels.size() || !im.placed[target.id_]) return target;
    const Impl::State& at = im.label_states[target.id_].at;
    if (std::all_of(at.begin(), at.end(), [](int8_t c) { return c < 0; })) return target;
    // Nothing falls into the entry: it loads the copies from the context and jumps.
    im.forget_all();
    im.unreachable_at = im.a.offset();
    const Label entry = new_label();
    place(entry);
    jump(target);
    return entry;
}

bool Compiler::is_placed(Label label) const {
    return label.id_ < impl_->placed.size() && impl_->placed[label.id_];
}

void Compiler::jump(Label target) {
    auto& im = *impl_;
    im.begin_tracked();
    im.leave_for(target);
    im.a.jmp(im.use(target));
    im.unreachable_at = im.a.offset();
}

void Compiler::cmp_jump(Cond cond, Width width, const Operand& a, const Operand& b, Label target) {
    impl_->begin_tracked();
    impl_->emit_cmp(width, a, b);
    impl_->leave_for(target);
    impl_->a.j(cond_code(cond), impl_->use(target));
    impl_->end_tracked();
}

void Compiler::jump_indirect(Reg target) {
    impl_->frame.whole = true;
    impl_->a.jmp(gp64(target));
}

void Compiler::call(Label target) {
    impl_->frame.whole = true;
    impl_->begin_tracked();
    impl_->leave_unknown(target);
    impl_->a.call(impl_->use(target));
}

void Compiler::call(const void* function, bool word_result) {
    impl_->frame.whole = true;
    auto& a = impl_->a;
    a.mov(tmp_value, asmjit::Imm(reinterpret_cast<uint64_t>(function)));
    a.call(tmp_value);
    if (word_result) a.mov(gp64(Reg::R0), x86::rax);
}

void Compiler::call(Reg function) {
    impl_->frame.whole = true;
    impl_->a.call(gp64(function));
}

size_t Compiler::call_rewritable(uint64_t placeholder) {
    impl_->frame.whole = true;
    auto& a = impl_->a;
    // movabs rax, imm64 (48 B8 imm64): the target is the 8 bytes after the opcode.
    impl_->rewritable_offsets.push_back(impl_->offset() + 2);
    a.movabs(x86::rax, asmjit::Imm(placeholder));
    a.call(x86::rax);
    return impl_->rewritable_offsets.size() - 1;
}

void Compiler::tail_call(const void* function) {
    impl_->frame.whole = true;
    auto& a = impl_->a;
    a.mov(tmp_value, asmjit::Imm(reinterpret_cast<uint64_t>(function)));
    a.jmp(tmp_value);
}

void Compiler::mov(Width width, const Operand& dst, const Operand& src) {
    auto& im = *impl_;
    im.begin_tracked();
    const unsigned bytes = width_bytes(width);
    x86::Gp copy;
    if (dst.kind == Operand::Kind::Reg) {
        im.load_to(gp64(dst.reg), bytes, src);
    } else if (dst.kind == Operand::Kind::Mem) {
        if (src.kind == Operand::Kind::Reg || im.copy_of(src, copy)) {
            const x86::Gp value = src.kind == Operand::Kind::Reg ? gp64(src.reg) : copy;
            im.a.mov(to_mem(dst, bytes), sized(value, bytes));
            im.stored(dst, bytes, &value);
        } else if (src.kind == Operand::Kind::Imm && (bytes == 4 || fits_int32(src.imm))) {
            im.a.mov(to_mem(dst, bytes), asmjit::Imm(bytes == 4 ? int64_t(int32_t(uint32_t(src.imm))) : src.imm));
            im.stored(dst, bytes, nullptr);
        } else {
            const x86::Gp t = im.pick({});
            im.load_to(t, bytes, src);
            im.a.mov(to_mem(dst, bytes), sized(t, bytes));
            im.stored(dst, bytes, &t);
        }
    } else {
        im.failed = true;
    }
    im.end_tracked();
}

void Compiler::op2(Op2 op, Width width, const Operand& dst, const Operand& lhs, const Operand& rhs) {
    auto& im = *impl_;
    auto& a = im.a;
    im.begin_tracked();
    const unsigned bytes = width_bytes(width);
    const bool shift = op == Op2::Shl || op == Op2::Lshr || op == Op2::Ashr || op == Op2::Rotl;
    auto emit_shift = [&](const x86::Gp& t, const asmjit::Operand& count) {
        uint32_t id = x86::Inst::kIdRol;
        switch (op) {
        case Op2::Shl: id = x86::Inst::kIdShl; break;
        case Op2::Lshr: id = x86::Inst::kIdShr; break;
        case Op2::Ashr: id = x86::Inst::kIdSar; break;
        default: break;
        }
        a.emit(id, t, count);
    };

    if (shift && rhs.kind != Operand::Kind::Imm) {
        // Variable counts go through CL; R3 is kept aside meanwhile.
        const x86::Gp t = sized(tmp_value, bytes);
        im.load_to(tmp_value, bytes, lhs);
        const bool count_in_rcx = rhs.kind == Operand::Kind::Reg && rhs.reg == Reg::R3;
        if (!count_in_rcx) {
            a.mov(save_rcx, x86::rcx);
            im.wrote(save_rcx);
            // save_rcx holds R3 until the shift is done.
            im.load_to(x86::rcx, 4, rhs, false);
        }
        emit_shift(t, x86::cl);
        im.wrote(tmp_value);
        if (!count_in_rcx) {
            a.mov(x86::rcx, save_rcx);
            im.wrote(x86::rcx);
            im.wrote(save_rcx);
        }
        im.write(dst, bytes, tmp_value);
        im.end_tracked();
        return;
    }

    // A sum into a register from registers (or copies) and a constant: one lea.
    if ((op == Op2::Add || op == Op2::Sub) && dst.kind == Operand::Kind::Reg) {
        x86::Gp base, index;
        const bool have_base = lhs.kind == Operand::Kind::Reg ? (base = gp64(lhs.reg), true) : im.copy_of(lhs, base);
        bool have_index = false;
        int64_t disp = 0;
        bool fits = have_base;
        if (rhs.kind == Operand::Kind::Imm) {
            disp = op == Op2::Sub ? -rhs.imm : rhs.imm;
            if (bytes == 4) disp = int32_t(uint32_t(disp));
            fits = fits && fits_int32(disp) && !(op == Op2::Sub && rhs.imm == INT64_MIN);
        } else if (op == Op2::Add) {
            have_index = rhs.kind == Operand::Kind::Reg ? (index = gp64(rhs.reg), true) : im.copy_of(rhs, index);
            fits = fits && have_index;
        } else {
            fits = false;
        }
        if (fits && (disp != 0 || have_index || base.id() != gp64(dst.reg).id() || bytes == 4)) {
            const x86::Gp d = sized(gp64(dst.reg), bytes);
            if (have_index) {
                a.lea(d, x86::ptr(base, index));
            } else {
                a.lea(d, x86::ptr(base, int32_t(disp)));
            }
            im.wrote(d);
            im.end_tracked();
            return;
        }
    }
    // Compute in the destination register when that cannot disturb the right operand; else
    // in a register that keeps a copy of the result, which may be the copy of the left
    // operand when the result replaces it.
    const bool in_dst = dst.kind == Operand::Kind::Reg && !references(rhs, dst.reg);
    x86::Gp t64;
    x86::Gp lhs_copy;
    bool in_place = false;
    if (in_dst) {
        t64 = gp64(dst.reg);
    } else if (Impl::is_slot(dst) && Impl::is_slot(lhs) && dst.disp == lhs.disp && im.copy_of(lhs, lhs_copy) &&
               im.only_copy(lhs_copy) && lhs_copy.id() != im.copy_or_none(rhs).id()) {
        t64 = lhs_copy;
        in_place = true;
    } else {
        t64 = im.pick({im.copy_or_none(lhs), im.copy_or_none(rhs)});
    }
    const x86::Gp t = sized(t64, bytes);
    if (!in_place) im.load_to(t64, bytes, lhs);
    const uint64_t all_ones = bytes == 4 ? 0xFFFFFFFFull : ~0ull;
    const bool identity =
        rhs.kind == Operand::Kind::Imm &&
        ((op == Op2::And && (uint64_t(rhs.imm) & all_ones) == all_ones) ||
         (op != Op2::And && op != Op2::Mul && (uint64_t(rhs.imm) & (shift ? (bytes == 4 ? 31 : 63) : all_ones)) == 0));
    if (identity) {
        // x op 0 (x AND all ones) is x: the load is the whole operation.
    } else if (shift) {
        const unsigned mask = bytes == 4 ? 31 : 63;
        emit_shift(t, asmjit::Imm(uint32_t(rhs.imm) & mask));
    } else if (op == Op2::Mul) {
        if (rhs.kind == Operand::Kind::Imm) {
            a.mov(sized(tmp_imm, bytes), asmjit::Imm(rhs.imm));
            im.wrote(tmp_imm);
            a.imul(t, sized(tmp_imm, bytes));
        } else {
            a.emit(x86::Inst::kIdImul, t, im.right(bytes, rhs, true));
        }
    } else {
        const asmjit::Operand r = im.right(bytes, rhs, true);
        uint32_t id = x86::Inst::kIdAdd;
        switch (op) {
        case Op2::Add: id = x86::Inst::kIdAdd; break;
        case Op2::Sub: id = x86::Inst::kIdSub; break;
        case Op2::And: id = x86::Inst::kIdAnd; break;
        case Op2::Or: id = x86::Inst::kIdOr; break;
        case Op2::Xor: id = x86::Inst::kIdXor; break;
        default: break;
        }
        a.emit(id, t, r);
    }
    if (!identity || in_place) im.wrote(t64);
    if (!in_dst) im.write(dst, bytes, t64);
    im.end_tracked();
}

void Compiler::extend(Type from, const Operand& dst, const Operand& src) {
    auto& im = *impl_;
    auto& a = im.a;
    if (src.kind == Operand::Kind::Imm) {
        int64_t v = src.imm;
        switch (from) {
        case Type::U8: v = uint8_t(v); break;
        case Type::S8: v = int8_t(v); break;
        case Type::U16: v = uint16_t(v); break;
        case Type::S16: v = int16_t(v); break;
        case Type::U32: v = uint32_t(v); break;
        case Type::S32: v = int32_t(v); break;
        case Type::U64: break;
        }
        mov(Width::W64, dst, imm(v));
        return;
    }
    im.begin_tracked();
    const unsigned bytes = type_bytes(from);
    x86::Gp copy;
    const bool from_copy = im.copy_of(src, copy);
    const x86::Gp t = dst.kind == Operand::Kind::Reg ? gp64(dst.reg)
                                                     : im.pick({from_copy ? copy : x86::Gp(x86::rsp)});
    const asmjit::Operand s = src.kind == Operand::Kind::Reg ? asmjit::Operand(sized(gp64(src.reg), bytes))
                              : from_copy                    ? asmjit::Operand(sized(copy, bytes))
                                                             : asmjit::Operand(to_mem(src, bytes));
    switch (from) {
    case Type::U8:
    case Type::U16: a.emit(x86::Inst::kIdMovzx, t.r32(), s); break;
    case Type::S8:
    case Type::S16: a.emit(x86::Inst::kIdMovsx, t.r64(), s); break;
    case Type::U32: a.emit(x86::Inst::kIdMov, t.r32(), s); break;
    case Type::S32: a.emit(x86::Inst::kIdMovsxd, t.r64(), s); break;
    case Type::U64:
        if (!(src.kind == Operand::Kind::Reg && gp64(src.reg).id() == t.id()) && !(from_copy && copy.id() == t.id())) {
            a.emit(x86::Inst::kIdMov, t.r64(), s);
        }
        break;
    }
    if (!(from == Type::U64 && ((src.kind == Operand::Kind::Reg && gp64(src.reg).id() == t.id()) ||
                                (from_copy && copy.id() == t.id())))) {
        im.wrote(t);
        if (from == Type::U64 && src.kind == Operand::Kind::Mem) im.holds(t, src);
    }
    if (dst.kind != Operand::Kind::Reg) im.write(dst, 8, t);
    im.end_tracked();
}

void Compiler::load(Type type, Reg dst, const Operand& address) { extend(type, reg(dst), address); }

void Compiler::store(Type type, const Operand& address, const Operand& value) {
    auto& im = *impl_;
    im.begin_tracked();
    const unsigned bytes = type_bytes(type);
    const x86::Mem m = to_mem(address, bytes);
    x86::Gp copy;
    if (im.copy_of(value, copy)) {
        im.a.mov(m, sized(copy, bytes));
    } else {
        switch (value.kind) {
        case Operand::Kind::Reg:
            im.a.mov(m, sized(gp64(value.reg), bytes));
            break;
        case Operand::Kind::Imm:
            if (bytes < 8 || fits_int32(value.imm)) {
                int64_t v = value.imm;
                if (bytes == 1) v = int8_t(v);
                if (bytes == 2) v = int16_t(v);
                if (bytes == 4) v = int32_t(v);
                im.a.mov(m, asmjit::Imm(v));
            } else {
                im.a.mov(tmp_imm, asmjit::Imm(value.imm));
                im.wrote(tmp_imm);
                im.a.mov(m, tmp_imm);
            }
            break;
        case Operand::Kind::Mem:
            im.load_to(tmp_value, bytes, value);
            im.a.mov(m, sized(tmp_value, bytes));
            break;
        }
    }
    im.stored(address, bytes, nullptr);
    im.end_tracked();
}

void Compiler::cmp_set(Cond cond, Width width, const Operand& dst, const Operand& a, const Operand& b) {
    auto& im = *impl_;
    im.begin_tracked();
    im.emit_cmp(width, a, b);
    const x86::Gp t = im.pick({im.copy_or_none(a), im.copy_or_none(b)});
    im.a.set(cond_code(cond), t.r8());
    im.a.movzx(t.r32(), t.r8());
    im.wrote(t);
    im.write(dst, 8, t);
    im.end_tracked();
}

void Compiler::cmp_select(Cond cond, Width width, const Operand& a, const Operand& b, Reg dst, const Operand& src) {
    auto& im = *impl_;
    im.forget_all();  // tmp_second changes before the compare reads its operands
    if (src.kind == Operand::Kind::Imm) {
        im.a.mov(tmp_second, asmjit::Imm(src.imm));
    } else if (src.kind == Operand::Kind::Reg) {
        im.a.mov(tmp_second, gp64(src.reg));
    } else {
        im.a.mov(tmp_second, to_mem(src, 8));
    }
    im.emit_cmp(width, a, b);
    im.a.cmov(cond_code(cond), gp64(dst), tmp_second);
}

void Compiler::lmul(bool is_signed) {
    auto& a = impl_->a;
    a.mov(save_rdx, x86::rdx);
    a.mov(x86::rax, gp64(Reg::R0));
    if (is_signed) {
        a.imul(x86::rdx, x86::rax, gp64(Reg::R1));
    } else {
        a.mul(x86::rdx, x86::rax, gp64(Reg::R1));
    }
    a.mov(gp64(Reg::R0), x86::rax);
    a.mov(gp64(Reg::R1), x86::rdx);
    a.mov(x86::rdx, save_rdx);
}

void Compiler::divmod(bool is_signed, Width width) {
    auto& a = impl_->a;
    const unsigned bytes = width_bytes(width);
    a.mov(save_rdx, x86::rdx);
    a.mov(sized(x86::rax, bytes), sized(gp64(Reg::R0), bytes));
    if (is_signed) {
        if (bytes == 8) {
            a.cqo(x86::rdx, x86::rax);
        } else {
            a.cdq(x86::edx, x86::eax);
        }
        a.idiv(sized(x86::rdx, bytes), sized(x86::rax, bytes), sized(gp64(Reg::R1), bytes));
    } else {
        a.xor_(x86::edx, x86::edx);
        a.div(sized(x86::rdx, bytes), sized(x86::rax, bytes), sized(gp64(Reg::R1), bytes));
    }
    a.mov(sized(gp64(Reg::R0), bytes), sized(x86::rax, bytes));
    a.mov(sized(gp64(Reg::R1), bytes), sized(x86::rdx, bytes));
    a.mov(x86::rdx, save_rdx);
}

void Compiler::fmov(Float type, const FOperand& dst, const FOperand& src) {
    auto& im = *impl_;
    if (dst.is_reg) {
        im.fload(type, x86::xmm0, src);
    } else if (src.is_reg) {
        im.fstore(type, dst, x86::xmm0);
    } else {
        im.fload(type, ftmp, src);
        im.fstore(type, dst, ftmp);
    }
}

void Compiler::fop1(FOp1 op, Float type, const FOperand& dst, const FOperand& src) {
    auto& im = *impl_;
    auto& a = im.a;
    const bool f32 = type == Float::F32;
    if (op == FOp1::Sqrt) {
        if (f32) {
            a.emit(x86::Inst::kIdSqrtss, ftmp, im.fsrc(type, src));
        } else {
            a.emit(x86::Inst::kIdSqrtsd, ftmp, im.fsrc(type, src));
        }
        im.fstore(type, dst, ftmp);
        return;
    }
    // Sign changes on the bits, as the host's negation and fabs do (NaNs included).
    const x86::Gp bits = f32 ? x86::Gp(tmp_value.r32()) : x86::Gp(tmp_value.r64());
    if (src.is_reg) {
        if (f32) {
            a.movd(bits, x86::xmm0);
        } else {
            a.movq(bits, x86::xmm0);
        }
    } else {
        a.mov(bits, to_mem(src.memory, f32 ? 4 : 8));
    }
    if (f32) {
        if (op == FOp1::Neg) {
            a.xor_(bits, asmjit::Imm(int32_t(0x80000000u)));
        } else {
            a.and_(bits, asmjit::Imm(0x7FFFFFFF));
        }
    } else if (op == FOp1::Neg) {
        a.btc(bits, asmjit::Imm(63));
    } else {
        a.btr(bits, asmjit::Imm(63));
    }
    if (dst.is_reg) {
        if (f32) {
            a.movd(x86::xmm0, bits);
        } else {
            a.movq(x86::xmm0, bits);
        }
    } else {
        a.mov(to_mem(dst.memory, f32 ? 4 : 8), bits);
    }
}

void Compiler::fop2(FOp2 op, Float type, const FOperand& dst, const FOperand& lhs, const FOperand& rhs) {
    auto& im = *impl_;
    const bool f32 = type == Float::F32;
    im.fload(type, ftmp, lhs);
    uint32_t id = 0;
    switch (op) {
    case FOp2::Add: id = f32 ? x86::Inst::kIdAddss : x86::Inst::kIdAddsd; break;
    case FOp2::Sub: id = f32 ? x86::Inst::kIdSubss : x86::Inst::kIdSubsd; break;
    case FOp2::Mul: id = f32 ? x86::Inst::kIdMulss : x86::Inst::kIdMulsd; break;
    case FOp2::Div: id = f32 ? x86::Inst::kIdDivss : x86::Inst::kIdDivsd; break;
    }
    im.a.emit(id, ftmp, im.fsrc(type, rhs));
    im.fstore(type, dst, ftmp);
}

void Compiler::fconvert(Float to, const FOperand& dst, const FOperand& src) {
    auto& im = *impl_;
    const Float from = to == Float::F32 ? Float::F64 : Float::F32;
    im.a.emit(to == Float::F64 ? x86::Inst::kIdCvtss2sd : x86::Inst::kIdCvtsd2ss, ftmp, im.fsrc(from, src));
    im.fstore(to, dst, ftmp);
}

void Compiler::from_int(Float type, const FOperand& dst, Width width, const Operand& src) {
    auto& im = *impl_;
    im.forget_all();
    const unsigned bytes = width_bytes(width);
    asmjit::Operand s;
    if (src.kind == Operand::Kind::Reg) {
        s = sized(gp64(src.reg), bytes);
    } else if (src.kind == Operand::Kind::Mem) {
        s = to_mem(src, bytes);
    } else {
        im.load_to(tmp_value, bytes, src);
        s = sized(tmp_value, bytes);
    }
    im.a.xorps(ftmp, ftmp);
    im.a.emit(type == Float::F32 ? x86::Inst::kIdCvtsi2ss : x86::Inst::kIdCvtsi2sd, ftmp, s);
    im.fstore(type, dst, ftmp);
}

void Compiler::truncate(Width width, const Operand& dst, Float type, const FOperand& src) {
    auto& im = *impl_;
    im.forget_all();
    const unsigned bytes = width_bytes(width);
    im.a.emit(type == Float::F32 ? x86::Inst::kIdCvttss2si : x86::Inst::kIdCvttsd2si, sized(tmp_value, bytes),
              im.fsrc(type, src));
    im.write(dst, bytes, tmp_value);
}

void Compiler::fcmp_set(FCond cond, Float type, const Operand& dst, const FOperand& lhs, const FOperand& rhs) {
    auto& im = *impl_;
    im.forget_all();
    auto& a = im.a;
    const uint32_t ucomi = type == Float::F32 ? x86::Inst::kIdUcomiss : x86::Inst::kIdUcomisd;
    // Unordered sets ZF, PF and CF: every condition below is false then.
    if (cond == FCond::Equal) {
        im.fload(type, ftmp, lhs);
        a.emit(ucomi, ftmp, im.fsrc(type, rhs));
        a.sete(tmp_value.r8());
        a.setnp(tmp_second.r8());
        a.and_(tmp_second.r8(), tmp_value.r8());
    } else {
        im.fload(type, ftmp, rhs);
        a.emit(ucomi, ftmp, im.fsrc(type, lhs));
        if (cond == FCond::Less) {
            a.seta(tmp_second.r8());
        } else {
            a.setae(tmp_second.r8());
        }
    }
    a.movzx(tmp_second.r32(), tmp_second.r8());
    im.write(dst, 8, tmp_second);
}

bool Compiler::generate(GeneratedCode& out) {
    auto& im = *impl_;
    out = GeneratedCode{};
    for (size_t i = 0; i < im.labels.size(); i++) {
        if (im.used[i] && !im.placed[i]) im.failed = true;
    }
    if (im.failed) return false;
    im.code.flatten();
    im.code.resolveUnresolvedLinks();
    if (im.failed || im.code.hasUnresolvedLinks()) return false;
    const size_t size = im.code.codeSize();
    if (size == 0) return false;

    std::lock_guard lock(blocks_mutex());
    void* rx = nullptr;
    void* rw = nullptr;
    if (allocator().alloc(&rx, &rw, size) != asmjit::kErrorOk) return false;
    if (im.code.relocateToBase(reinterpret_cast<uint64_t>(rx)) != asmjit::kErrorOk ||
        im.code.copyFlattenedData(rw, size, asmjit::CopySectionFlags::kPadTargetBuffer) != asmjit::kErrorOk) {
        allocator().release(rx);
        return false;
    }
    Block block;
    block.eh_frame = build_eh_frame(reinterpret_cast<uint64_t>(rx), size, im.frame_events);
    auto [it, inserted] = blocks().emplace(rx, std::move(block));
    if (!inserted) {
        allocator().release(rx);
        return false;
    }
    __register_frame(it->second.eh_frame.data());
    im.generated = static_cast<uint8_t*>(rx);
    out.code = rx;
    out.size = size;
    out.executable_offset = reinterpret_cast<intptr_t>(rx) - reinterpret_cast<intptr_t>(rw);
    return true;
}

void* Compiler::label_address(Label label) const {
    if (impl_->generated == nullptr || !is_placed(label)) return nullptr;
    return impl_->generated + impl_->code.labelOffsetFromBase(impl_->labels[label.id_]);
}

void* Compiler::rewritable_site_address(size_t site) const {
    if (impl_->generated == nullptr || site >= impl_->rewritable_offsets.size()) return nullptr;
    return impl_->generated + impl_->rewritable_offsets[site];
}

void free_code(void* code) {
    if (code == nullptr) return;
    std::lock_guard lock(blocks_mutex());
    auto it = blocks().find(code);
    if (it == blocks().end()) return;
    __deregister_frame(it->second.eh_frame.data());
    blocks().erase(it);
    allocator().release(code);
}

void set_jump_addr(void* site, const void* target, intptr_t executable_offset) {
    uint8_t* writable = reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(site) - executable_offset);
    const uint64_t value = reinterpret_cast<uint64_t>(target);
    std::memcpy(writable, &value, sizeof(value));
}

} // namespace N64Kravel::jit
