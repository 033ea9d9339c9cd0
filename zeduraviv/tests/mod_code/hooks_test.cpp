// Hook slots and events: mod order, each callback from the hooked registers, nesting, the
// return-value getters, the fatal ends, and hook calls built into live code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "kravel/files.h"
#include "kravel/mods/hooks.h"
#include "kravel/mods/registry.h"
#include "kravel/overlays.h"
#include "kravel_test/rdram.h"
#include "kravel_test/temp_folder.h"
#include "mod_code_support.h"
#include "osemu/threads.h"

namespace {

using namespace kravel::mods;

std::vector<std::string> calls;

// Records what it saw, then changes a0, v0 and memory.
template <char Name>
void callback(uint8_t* rdram, kravel_context* ctx) {
    calls.push_back(std::string(1, Name) + " a0=" + std::to_string(ctx->r4) + " v0=" + std::to_string(ctx->r2));
    ctx->r4 += 100;
    ctx->r2 += 1000;
    kravel::mem_w(rdram, 0x80000100) += 1;
}

kravel_func getter(const char* name) {
    kravel_func f = kravel::overlays::find_base_export(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Mods A and B, opened B first (index order) but A first in the mod order.
class Hooks : public testing::Test {
protected:
    void SetUp() override {
        kravel::set_app_folder_path(dir.path());
        for (const auto& [folder, id] : {std::pair{"1_b", "B"}, std::pair{"2_a", "A"}}) {
            std::filesystem::create_directories(dir.path() / "mods" / folder);
            std::ofstream(dir.path() / "mods" / folder / "mod.json")
                << "{\"game_id\": \"test.game\", \"id\": \"" << id << "\", \"display_name\": \"" << id
                << "\", \"version\": \"1.0.0\", \"authors\": [\"A\"], \"minimum_kravel_version\": \"0.1.0\"}";
        }
        std::ofstream(dir.path() / "mods.json") << R"({"mod_order": ["A", "B"]})";
        registry.add_supported_game("test.game");
        registry.set_mods_json_path(dir.path() / "mods.json");
        testing::internal::CaptureStdout();
        registry.scan_mods_directory(dir.path() / "mods");
        testing::internal::GetCapturedStdout();
        registry.apply_mods_json();
        a = registry.mod_index_by_id.at("A");
        b = registry.mod_index_by_id.at("B");
        ASSERT_EQ(registry.get_mod_order_index_at(a), 0u);
        ASSERT_EQ(registry.get_mod_order_index_at(b), 1u);
        ASSERT_GT(a, b);

        kravel::overlays::reset_for_tests();
        register_hook_exports();
        kravel::init_context(ctx);
        ctx.r4 = 1;
        ctx.r2 = 2;
        calls.clear();
    }
    void TearDown() override {
        clear_hook_slots();
        clear_event_callbacks();
        kravel::overlays::reset_for_tests();
    }

    kravel_test::TempFolder dir{"kravel_hooks"};
    ModRegistry registry;
    size_t a = 0, b = 0;
    kravel_test::Rdram rdram;
    kravel_context ctx;
};

TEST_F(Hooks, CallbacksRunInModOrderEachFromTheHookedRegisters) {
    resize_hook_slots(3);
    add_hook_callback(0, b, callback<'B'>);  // an entry hook
    add_hook_callback(0, a, callback<'A'>);
    add_hook_callback(1, a, callback<'A'>);  // a return hook
    add_hook_callback(1, b, callback<'B'>);
    set_hook_slot_flag(0, false);
    set_hook_slot_flag(1, true);
    sort_hook_callbacks(registry);
    resize_event_table(3);
    add_event_callback(2, b, callback<'B'>);
    add_event_callback(2, a, callback<'A'>);
    sort_event_callbacks(registry);

    const kravel_context before = ctx;
    const size_t depth = osemu::hook_context_stack().size();
    run_hook(rdram, &ctx, 0);
    run_hook(rdram, &ctx, 1);
    kravel_trigger_event(rdram, &ctx, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"A a0=1 v0=2", "B a0=1 v0=2", "B a0=1 v0=2", "A a0=1 v0=2",
                                               "A a0=1 v0=2", "B a0=1 v0=2"}));
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);  // the registers are as they were
    EXPECT_EQ(rdram.w(0x80000100), 6u);                     // memory writes stay
    EXPECT_EQ(osemu::hook_context_stack().size(), depth);

    // A slot without callbacks changes nothing.
    run_hook(rdram, &ctx, 2);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
    EXPECT_EQ(osemu::hook_context_stack().size(), depth);
    EXPECT_EQ(calls.size(), 6u);
}

// The getters each callback below reads, in this order.
std::vector<uint64_t> got;
void read_v0(uint8_t* rdram, kravel_context* ctx) {
    kravel_context mine = *ctx;
    getter("kravelhook_get_return_s32")(rdram, &mine);
    got.push_back(mine.r2);
}
void inner_hook(uint8_t* rdram, kravel_context* ctx) { read_v0(rdram, ctx); }
void outer_hook(uint8_t* rdram, kravel_context* ctx) {
    read_v0(rdram, ctx);
    ctx->r2 = 77;  // the registers the nested hooked function runs with
    run_hook(rdram, ctx, 1);
    read_v0(rdram, ctx);
}

TEST_F(Hooks, GettersReadTheInnermostHookOfTheThread) {
    resize_hook_slots(2);
    add_hook_callback(0, a, outer_hook);
    add_hook_callback(0, b, outer_hook);
    add_hook_callback(1, a, inner_hook);
    resize_event_table(1);
    add_event_callback(0, a, read_v0);
    got.clear();
    ctx.r2 = 5;
    run_hook(rdram, &ctx, 0);
    EXPECT_EQ(got, (std::vector<uint64_t>{5, 77, 5, 5, 77, 5}));
    // Outside any hook (an event included) the getters read zeros.
    got.clear();
    kravel_trigger_event(rdram, &ctx, 0);
    read_v0(rdram, &ctx);
    EXPECT_EQ(got, (std::vector<uint64_t>{0, 0}));
}

// Every getter on the registers of one hook point.
kravel_context getter_results[11];
const char* const getter_names[11] = {
    "kravelhook_get_return_s32", "kravelhook_get_return_u32", "kravelhook_get_return_ptr",
    "kravelhook_get_return_s16", "kravelhook_get_return_u16", "kravelhook_get_return_s8",
    "kravelhook_get_return_u8",  "kravelhook_get_return_s64", "kravelhook_get_return_u64",
    "kravelhook_get_return_float", "kravelhook_get_return_double"};
void run_every_getter(uint8_t* rdram, kravel_context* ctx) {
    for (int i = 0; i < 11; i++) {
        getter_results[i] = *ctx;
        getter_results[i].r2 = getter_results[i].r3 = 0xAAAA;
        getter_results[i].f0.u64 = 0xBBBBBBBBBBBBBBBBull;
        getter(getter_names[i])(rdram, &getter_results[i]);
    }
}

TEST_F(Hooks, ReturnGettersConvertTheSavedResult) {
    resize_hook_slots(1);
    add_hook_callback(0, a, run_every_getter);
    struct Case {
        uint64_t v0, v1, f0;
        uint64_t r2[9];  // s32 u32 ptr s16 u16 s8 u8 s64 u64
        uint64_t r3_64;
    };
    const uint64_t ones = ~0ull;
    const Case cases[] = {
        {0x1FF, 0, 0, {0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, ones, 0xFF, 0x1FF, 0x1FF}, 0},
        {0x18000, 0, 0, {0x18000, 0x18000, 0x18000, ones << 15, 0x8000, 0, 0, 0x18000, 0x18000}, 0},
        {0x180000001ull, 0x2FFFFFFFFull, 0x400921FB54442D18ull,
         {kravel::sext32(0x80000001u), kravel::sext32(0x80000001u), kravel::sext32(0x80000001u), 1, 1, 1, 1,
          kravel::sext32(0x80000001u), kravel::sext32(0x80000001u)},
         ones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v0);
        ctx.r2 = c.v0;
        ctx.r3 = c.v1;
        ctx.f0.u64 = c.f0;
        run_hook(rdram, &ctx, 0);
        for (int i = 0; i < 9; i++) EXPECT_EQ(getter_results[i].r2, c.r2[i]) << getter_names[i];
        EXPECT_EQ(getter_results[7].r3, c.r3_64);
        EXPECT_EQ(getter_results[8].r3, c.r3_64);
        EXPECT_EQ(getter_results[0].r3, 0xAAAAu);
        // float: only f0's word; double: f0's whole slot (f1 too with FR clear).
        EXPECT_EQ(getter_results[9].f0.u64, 0xBBBBBBBB00000000ull | uint32_t(c.f0));
        EXPECT_EQ(getter_results[10].f0.u64, c.f0);
    }
}

void with_stdout_on_stderr(const std::function<void()>& f) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    f();
}

TEST_F(Hooks, OutOfRangeSlotsAndEventsEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the registry runs its save thread
    resize_hook_slots(5);
    resize_event_table(3);
    EXPECT_EXIT(with_stdout_on_stderr([&] { run_hook(rdram, &ctx, 5); }), testing::ExitedWithCode(1),
                "^Hook slot 5 triggered, but only 5 hook slots have been registered!\n"
                "Encountered an error with loaded mods: hook slot out of bounds\n"
                "Exiting with exit status '1'. Function run_hook, at file zeduraviv/src/mod_hooks:34\n$");
    EXPECT_EXIT(with_stdout_on_stderr([&] { kravel_trigger_event(rdram, &ctx, 3); }), testing::ExitedWithCode(1),
                "^Event 3 triggered, but only 3 events have been registered!\n"
                "Encountered an error with loaded mods: event index out of bounds\n"
                "Exiting with exit status '1'. Function kravel_trigger_event, at file zeduraviv/src/mod_events:30\n$");
    clear_hook_slots();
    EXPECT_EXIT(with_stdout_on_stderr([&] { run_hook(rdram, &ctx, 0); }), testing::ExitedWithCode(1),
                "^Hook slot 0 triggered, but only 0 hook slots");
}

TEST_F(Hooks, LiveCodeRunsItsHookSlots) {
    // Entry hook slot 0 and return hook slot 1 built into a live-translated function.
    const N64Kravel::CodeContext context = modcode::context_from(R"(
fn_hooked:
    addiu $2,$0,0x1FF
    jr $31
    addiu $4,$4,1
)");
    LiveVoziroilerCodeHandle handle(context, make_runtime_bindings(0), {{0, 0}}, {{0, 1}}, {}, false);
    ASSERT_TRUE(handle.good());
    resize_hook_slots(2);
    add_hook_callback(0, a, callback<'E'>);
    add_hook_callback(1, b, callback<'R'>);
    add_hook_callback(1, a, run_every_getter);
    set_hook_slot_flag(1, true);
    sort_hook_callbacks(registry);
    std::get<kravel_func>(handle.get_function_handle(0))(rdram, &ctx);
    EXPECT_EQ(calls, (std::vector<std::string>{"E a0=1 v0=2", "R a0=2 v0=511"}));
    EXPECT_EQ(getter_results[6].r2, 0xFFu);  // u8 of the function's result
    EXPECT_EQ(ctx.r2, 0x1FFu);
    EXPECT_EQ(ctx.r4, 2u);
}

} // namespace
