// Entry patches of host functions declared like generated code: the jump written, what it
// disassembles to, restoring, code on the same page running meanwhile, and no page ever both
// writable and executable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "N64Kravel/trampoline.h"
#include "kravel/mods/code_handle.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"
#include "mod_code_support.h"

// Two functions at the start of one page.
extern "C" __attribute__((aligned(4096), section(".text.kravel_patch_fixture"))) void patch_target(uint8_t*,
                                                                                                   kravel_context*);
extern "C" __attribute__((section(".text.kravel_patch_fixture"))) void page_neighbour(uint8_t*, kravel_context*);

KRAVEL_FUNC(patch_target) {
    (void)rdram;
    ctx->r2 = 1;
    ctx->r3 = ctx->r4 * 3 + 7;
    ctx->r5 = ctx->r6 ^ 0x1234567;
}
KRAVEL_FUNC(page_neighbour) {
    (void)rdram;
    ctx->r2 += 1;
}
KRAVEL_FUNC(patch_replacement) {
    (void)rdram;
    ctx->r2 = 2;
}

namespace {

using namespace kravel::mods;

uint64_t call(kravel_func f) {
    kravel_context ctx;
    kravel::init_context(ctx);
    f(nullptr, &ctx);
    return ctx.r2;
}

// Mappings that are writable and executable at once, from /proc/self/maps.
std::vector<std::string> writable_and_executable() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x') found.push_back(line);
    }
    return found;
}

TEST(EntryPatch, RedirectsAndRestoresAHostFunction) {
    kravel_func volatile target = patch_target;
    ASSERT_GE(reinterpret_cast<uintptr_t>(page_neighbour) - reinterpret_cast<uintptr_t>(patch_target), 16u)
        << "the fixture function owns its first 16 bytes";
    const FunctionEntryBytes saved = save_function_entry(reinterpret_cast<void*>(patch_target));
    ASSERT_EQ(call(target), 1u);

    ASSERT_TRUE(patch_function_entry(reinterpret_cast<void*>(patch_target), patch_replacement));
    EXPECT_EQ(call(target), 2u);

    // The 12 bytes are movabs rax, <target>; jmp rax, as the host's disassembler reads them.
    kravel_test::TempFolder folder("kravel_entry_patch");
    const auto bytes_file = folder.path() / "entry.bin";
    std::ofstream(bytes_file, std::ios::binary).write(reinterpret_cast<const char*>(patch_target), 12);
    const auto disassembled = kravel_test::run_process(
        {"objdump", "-D", "-b", "binary", "-m", "i386:x86-64", "-M", "intel", bytes_file.string()});
    ASSERT_EQ(disassembled.status, 0) << disassembled.err;
    std::ostringstream movabs;
    movabs << "movabs rax,0x" << std::hex << reinterpret_cast<uintptr_t>(patch_replacement) << "\n";
    EXPECT_NE(disassembled.out.find(movabs.str()), std::string::npos) << disassembled.out;
    EXPECT_TRUE(std::regex_search(disassembled.out, std::regex("\n +a:\t[^\t]*\tjmp +rax\n"))) << disassembled.out;
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(patch_target) + 12, saved.data() + 12, 4), 0);

    ASSERT_TRUE(restore_function_entry(reinterpret_cast<void*>(patch_target), saved));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(patch_target), saved.data(), saved.size()), 0);
    EXPECT_EQ(call(target), 1u);

    EXPECT_FALSE(patch_function_entry(reinterpret_cast<void*>(patch_target), kravel_func(nullptr)));
    EXPECT_EQ(call(target), 1u);
}

TEST(EntryPatch, CodeOnThePageKeepsRunningWhileItIsPatched) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(patch_target) / 4096, reinterpret_cast<uintptr_t>(page_neighbour) / 4096);
    const FunctionEntryBytes saved = save_function_entry(reinterpret_cast<void*>(patch_target));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> runs{0};
    std::thread runner([&] {
        kravel_context ctx;
        kravel::init_context(ctx);
        kravel_func volatile neighbour = page_neighbour;
        while (!stop.load(std::memory_order_relaxed)) {
            neighbour(nullptr, &ctx);
            runs.store(ctx.r2, std::memory_order_relaxed);
        }
    });
    while (runs.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(patch_function_entry(reinterpret_cast<void*>(patch_target), patch_replacement));
        ASSERT_TRUE(restore_function_entry(reinterpret_cast<void*>(patch_target), saved));
    }
    const uint64_t before = runs.load();
    while (runs.load() == before) std::this_thread::yield();
    stop = true;
    runner.join();
    EXPECT_EQ(call(patch_target), 1u);
}

TEST(EntryPatch, NoMappingIsEverWritableAndExecutable) {
    EXPECT_EQ(writable_and_executable(), std::vector<std::string>{});
    // Live code, a trampoline and a patched entry all exist now.
    const N64Kravel::CodeContext context = modcode::context_from("fn_f:\n jr $31\n addiu $2,$0,5\n");
    LiveVoziroilerCodeHandle handle(context, make_runtime_bindings(0), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    JitCodeBlock trampoline = make_jit_trampoline(
        reinterpret_cast<TrampolineTarget>(reinterpret_cast<void (*)()>(patch_replacement)), 1);
    ASSERT_NE(trampoline.entry, nullptr);
    const FunctionEntryBytes saved = save_function_entry(reinterpret_cast<void*>(patch_target));
    ASSERT_TRUE(patch_function_entry(reinterpret_cast<void*>(patch_target), handle.get_function_handle(0)));
    EXPECT_EQ(call(patch_target), 5u);
    EXPECT_EQ(call(trampoline.entry), 2u);
    EXPECT_EQ(writable_and_executable(), std::vector<std::string>{});
    ASSERT_TRUE(restore_function_entry(reinterpret_cast<void*>(patch_target), saved));
}

} // namespace
