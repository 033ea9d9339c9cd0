// Live-translated snippets for tests: a code context from assembled MIPS (one section at
// 0x80000000, see assembled_context.h), translated by the live generator with the core's
// entry points and recording stand-ins for the others, run over a small RDRAM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "N64Kravel/live_generator.h"
#include "N64Kravel/translate.h"
#include "kravel/kravel.h"
#include "support/assembled_context.h"

namespace livetest {

// What the recording entry points saw, in call order ("pause", "event 7", "hook 2", ...).
inline std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

inline void record_pause(uint8_t*) { calls().push_back("pause"); }
inline void record_event(uint8_t*, kravel_context*, uint32_t index) { calls().push_back("event " + std::to_string(index)); }
inline void record_hook(uint8_t*, kravel_context* ctx, size_t slot) {
    calls().push_back("hook " + std::to_string(slot) + " a0=" + std::to_string(ctx->r4));
}
inline void record_syscall(uint8_t*, kravel_context*, uint32_t vram) { calls().push_back("syscall " + std::to_string(vram)); }

inline int32_t& section_address() {
    static int32_t address[1] = {int32_t(0x80000000u)};
    return address[0];
}
inline int32_t* reference_sections() {
    static int32_t addresses[4] = {int32_t(0x80400000u), int32_t(0x80500000u), 0, 0};
    return addresses;
}

inline N64Kravel::LiveGeneratorSetup default_setup() {
    N64Kravel::LiveGeneratorSetup setup;
    setup.base_event_index = 100;
    setup.cop0_status_write = cop0_status_write;
    setup.cop0_status_read = cop0_status_read;
    setup.switch_error = switch_error;
    setup.do_break = do_break;
    setup.get_function = get_function;
    setup.syscall_handler = record_syscall;
    setup.pause_self = record_pause;
    setup.trigger_event = record_event;
    setup.reference_section_addresses = reference_sections();
    setup.local_section_addresses = &section_address();
    setup.run_hook = record_hook;
    return setup;
}

struct Translated {
    N64Kravel::CodeContext context;
    std::unique_ptr<N64Kravel::LiveCodeOutput> output = std::make_unique<N64Kravel::LiveCodeOutput>();
    bool all_translated = true;

    kravel_func function(const std::string& name) const {
        return output->function_entries.at(kravel_test::function_index(context, name));
    }
};

// Assembles and translates every function; `adjust` may change the context first.
inline Translated translate(const std::string& source, const N64Kravel::LiveGeneratorSetup& setup = default_setup(),
                            const std::function<void(N64Kravel::CodeContext&)>& adjust = {}) {
    Translated t;
    t.context = kravel_test::context_from(kravel_test::assemble_mips(source));
    if (adjust) adjust(t.context);
    N64Kravel::LiveGenerator generator(t.context.functions.size(), setup);
    std::vector<std::vector<uint32_t>> statics(t.context.sections.size());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (size_t f = 0; f < t.context.functions.size(); f++) {
        std::ostringstream discarded;
        t.all_translated = N64Kravel::translate_function(generator, t.context, f, discarded, statics, true) &&
                           t.all_translated;
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    generator.finalize(*t.output);
    return t;
}

// 1 MB of RDRAM at N64 0x80000000 (words in host order), and a register file.
struct Machine {
    std::vector<uint32_t> words = std::vector<uint32_t>(0x40000, 0);
    kravel_context ctx;

    Machine() {
        kravel::init_context(ctx);
        ctx.r29 = kravel::sext32(0x800F0000u);
    }
    // A copy's f_odd points into its own register file.
    Machine(const Machine& other) : words(other.words), ctx(other.ctx) {
        ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) +
                                                (reinterpret_cast<const uint8_t*>(other.ctx.f_odd) -
                                                 reinterpret_cast<const uint8_t*>(&other.ctx)));
    }
    Machine& operator=(const Machine&) = delete;
    uint8_t* rdram() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint32_t& w(uint32_t address) { return kravel::mem_w(rdram(), address); }
    uint64_t& gpr(int n) { return (&ctx.r0)[n]; }
    void run(kravel_func f) { f(rdram(), &ctx); }
};

} // namespace livetest
