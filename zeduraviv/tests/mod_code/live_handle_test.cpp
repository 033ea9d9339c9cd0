// Code handles over live-translated mod code, and live code on real N64 threads at shutdown.
#include <gtest/gtest.h>

#include <atomic>

#include "kravel/mods/code_handle.h"
#include "kravel_test/calls.h"
#include "kravel_test/game_runtime.h"
#include "kravel_test/rdram.h"
#include "mod_code_support.h"
#include "osemu/mesgqueue.h"

namespace {

using namespace kravel::mods;
using N64Kravel::CodeContext;

std::vector<std::string> events;
void record_event(uint8_t*, kravel_context*, uint32_t index) { events.push_back(std::to_string(index)); }
void imported(uint8_t*, kravel_context* ctx) { ctx->r2 += 1; }
int32_t game_sections[4] = {int32_t(0x80000400u), 0, int32_t(0x80000000u), 0};

ModRuntimeBindings bindings(uint32_t base_event_index = 30) {
    ModRuntimeBindings b = make_runtime_bindings(base_event_index);
    b.trigger_event = record_event;
    b.reference_section_addresses = game_sections;
    return b;
}

const char* const mod_source = R"(
fn_calls:
    addiu $29,$29,-24
    sw $31,16($29)
    jal 0
    nop
    jal 0
    nop
    jal 0
    nop
    lui $3,0
    addiu $3,$3,0
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
)";

CodeContext mod_context() {
    CodeContext c = modcode::context_from(mod_source);
    c.add_dependency("dep");
    c.add_import("imported", 0);
    c.add_event("ready");
    c.add_event("done");
    N64Kravel::Reloc hi, lo;
    hi.address = 0x80000020;
    hi.type = N64Kravel::RelocType::R_MIPS_HI16;
    hi.target_section_offset = 0x123458;
    lo = hi;
    lo.address = 0x80000024;
    lo.type = N64Kravel::RelocType::R_MIPS_LO16;
    c.sections[0].relocs = {modcode::call_reloc(0x80000008, N64Kravel::import_section_index, 0, 0),
                            modcode::call_reloc(0x80000010, 0, 0x40),
                            modcode::call_reloc(0x80000018, N64Kravel::event_section_index, 0, 1), hi, lo};
    return c;
}

TEST(LiveHandle, TranslatesAtConstructionAndBindsLikeALibrary) {
    modcode::BaseGame game;
    const CodeContext context = mod_context();
    LiveVoziroilerCodeHandle handle(context, bindings(), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 30u);

    std::string error;
    ASSERT_EQ(handle.populate_reference_symbols(context, error), CodeModLoadError::Good);
    handle.set_imported_function(0, imported);
    handle.set_local_section_address(0, int32_t(0x80200000u));
    kravel_test::Rdram rdram;
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r29 = kravel::sext32(0x80100000u);
    events.clear();
    const kravel_func f = std::get<kravel_func>(handle.get_function_handle(0));
    ASSERT_EQ(f, handle.output().function_entries[0]);
    f(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 201u);  // the import, then the base-game function at offset 0x40
    EXPECT_EQ(events, (std::vector<std::string>{"31"}));
    EXPECT_EQ(ctx.r3, kravel::sext32(0x80323458u));  // the section as placed after translation
    EXPECT_EQ(std::get<kravel_func>(handle.get_function_handle(7)), nullptr);

    // A call to a base-game function that does not exist.
    CodeContext missing = mod_context();
    missing.sections[0].relocs[1] = modcode::call_reloc(0x80000010, 0x12, 0x1A0);
    LiveVoziroilerCodeHandle unresolved(missing, bindings(), {}, {}, {}, false);
    ASSERT_TRUE(unresolved.good());
    EXPECT_EQ(unresolved.populate_reference_symbols(missing, error), CodeModLoadError::MissingReferenceSymbol);
    EXPECT_EQ(error, "section: 12 func offset: 0x1a0");
}

TEST(LiveHandle, StopsAtTheFirstFunctionThatCannotBeTranslated) {
    const CodeContext context = modcode::context_from(R"(
fn_one:
    jr $31
    nop
fn_two:
    jr $31
    nop
fn_three:
    eret
    jr $31
    nop
fn_four:
    eret
    jr $31
    nop
)");
    testing::internal::CaptureStderr();
    LiveVoziroilerCodeHandle handle(context, bindings(), {}, {}, {}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    // fn_four was never translated: one failure only.
    EXPECT_NE(err.find("Error in voziroiling fn_three"), std::string::npos) << err;
    EXPECT_EQ(err.find("fn_four"), std::string::npos) << err;
}

TEST(LiveHandle, RegeneratedCodeReadsTheRuntimesSectionTable) {
    // A switch of a relocatable section taken from game section 2: its base comes from entry 2
    // of the runtime's table, and the handle keeps no table of its own.
    const CodeContext context = modcode::context_from(R"(
fn_switch:
    lui $1,0x8000
    addiu $1,$1,0x100
    addu $1,$1,$4
    lw $1,0($1)
    jr $1
    nop
    jr $31
    addiu $2,$0,10
    jr $31
    addiu $2,$0,11
data:
    .org 0x100
    .word 0x80000018, 0x80000020
)");
    LiveVoziroilerCodeHandle handle(context, bindings(), {}, {}, {2}, true);
    ASSERT_TRUE(handle.good());
    handle.set_local_section_address(0, 0x1234);  // nothing to set
    EXPECT_EQ(game_sections[0], int32_t(0x80000400u));
    kravel_test::Rdram rdram;
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r4 = 4;
    std::get<kravel_func>(handle.get_function_handle(0))(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 11u);
}

// Live code on game threads: a thread paused for good in live code, and one blocked in a
// message wait below live code, both end when the runtime shuts down.
std::atomic<bool> in_live_code{false};
void signal(uint8_t*, kravel_context*) { in_live_code = true; }
void signal_and_receive_forever(uint8_t* rdram, kravel_context*) {
    constexpr uint32_t queue = 0x80100000, buffer = 0x80100020;
    osemu::osCreateMesgQueue(rdram, queue, buffer, 1);
    in_live_code = true;
    osemu::osRecvMesg(rdram, queue, 0, 1);
}

TEST(LiveHandle, GameThreadsInsideLiveCodeEndAtShutdown) {
    CodeContext context = modcode::context_from(R"(
fn_pause:
    addiu $29,$29,-24
    sw $31,16($29)
    jal 0
    nop
1:  j 1b
    nop
fn_wait:
    addiu $29,$29,-24
    sw $31,16($29)
    jal 0
    nop
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
)");
    context.add_dependency("test");
    context.add_import("signal", 0);
    context.add_import("signal_and_receive_forever", 0);
    context.sections[0].relocs = {modcode::call_reloc(0x80000008, N64Kravel::import_section_index, 0, 0),
                                  modcode::call_reloc(0x80000020, N64Kravel::import_section_index, 0, 1)};
    LiveVoziroilerCodeHandle handle(context, make_runtime_bindings(0), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    handle.set_imported_function(0, signal);
    handle.set_imported_function(1, signal_and_receive_forever);

    for (size_t function : {0, 1}) {
        SCOPED_TRACE(context.functions[function].name);
        in_live_code = false;
        kravel_test::Rdram rdram;
        kravel_test::FunctionTable table;
        kravel_test::GameRuntime runtime(rdram, table);
        const kravel_func f = std::get<kravel_func>(handle.get_function_handle(function));
        runtime.boot(10, [f](uint8_t* rdram, kravel_context* ctx) {
            ctx->r29 = kravel::sext32(0x80200000u);
            f(rdram, ctx);
            ADD_FAILURE() << "live code returned";
        });
        kravel_test::GameRuntime::wait_until(in_live_code, std::chrono::seconds(10), "the main thread");
        runtime.shutdown();
    }
}

} // namespace
