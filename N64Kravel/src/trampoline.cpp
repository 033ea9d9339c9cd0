// JIT trampolines.
#include "N64Kravel/trampoline.h"

#include "N64Kravel/jit.h"

namespace kravel::mods {

JitCodeBlock& JitCodeBlock::operator=(JitCodeBlock&& other) noexcept {
    if (this != &other) {
        release();
        code = other.code;
        entry = other.entry;
        other.code = nullptr;
        other.entry = nullptr;
    }
    return *this;
}

void JitCodeBlock::release() {
    N64Kravel::jit::free_code(code);
    code = nullptr;
    entry = nullptr;
}

JitCodeBlock make_jit_trampoline(TrampolineTarget target, uint64_t constant) {
    using namespace N64Kravel::jit;
    Compiler c;
    const Label entry = c.new_label();
    c.place(entry);
    // rdram and ctx stay in R0 and R1; the constant becomes the third argument.
    c.enter_trampoline_frame();
    c.mov(Width::W64, reg(Reg::R2), imm(int64_t(constant)));
    c.tail_call(reinterpret_cast<const void*>(target));
    GeneratedCode code;
    if (!c.generate(code)) return {};
    return JitCodeBlock(code.code, reinterpret_cast<kravel_func>(c.label_address(entry)));
}

} // namespace kravel::mods
