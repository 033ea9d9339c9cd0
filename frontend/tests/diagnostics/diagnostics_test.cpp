/*
 * Causes real crashes, aborts, uncaught exceptions and caught throws, and checks what kravel
 * reports about them. Failures that end the process run inside EXPECT_EXIT: a child process
 * installs the handlers and fails, and the parent matches its exit status and its stderr. Where
 * the child reserved RDRAM first, the parent then reads the dump file the child left in the
 * working folder. Throws that are caught run in the test process itself, with stderr captured. The
 * fixture gives each test a working folder of its own and requires that the parent has no RDRAM.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kravel/address_space.h"
#include "kravel/diagnostics.h"
#include "kravel/kravel.h"
#include "osemu/thread_terminated.h"
#include "platform/sanitizers.h"
#include "platform/throw_observer.h"

namespace fs = std::filesystem;

// A translated function that stores a0 into the word at a1.
KRAVEL_FUNC(func_80001000) {
    // The one memory access of this function, so a bad address in r5 faults here, and as a write.
    MEM_W(0, ctx->r5) = uint32_t(ctx->r4);
}

namespace {

// T is the static type of the argument, so it is also the exception type the handler has to name:
// std::runtime_error in one case, int in another.
template <typename T>
__attribute__((noinline)) void throw_it(T value) {
    throw value;
}

// The emulated address space, reserved only inside death-test children so that the
// test process itself never has RDRAM; every word of RDRAM holds its own N64 address.
uint8_t* allocate_patterned_rdram() {
    // The reserved range is larger than the backed one, which leaves addresses that lie inside the
    // window but fault when touched.
    uint8_t* base = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
    if (base == nullptr) {
        // Status 99 is one no test expects, so a failed reservation fails the test instead of
        // passing for a crash.
        std::fputs("no address space\n", stderr);
        std::_Exit(99);
    }
    // Covers 0x800000 bytes, the size the dump must have. The word at offset 0x400000, for
    // example, becomes 0x80400000, so a dump that is shifted or byte-swapped shows up.
    for (uint32_t a = 0x80000000; a < 0x80800000; a += 4) {
        kravel::mem_w(base, a) = a;
    }
    return base;
}

// AddressSanitizer owns the fault signals in a sanitizer build.
#if KRAVEL_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "fault signals belong to AddressSanitizer"
#else
// Must stay a macro: GTEST_SKIP returns from the function it stands in, which has to be the test
// body.
#define SKIP_UNDER_ASAN() (void)0
#endif

class Diagnostics : public testing::Test {
protected:
    // The process id and test name keep test processes running side by side out of each other's
    // folders. The old working folder is saved before the change so that TearDown can go back to
    // it.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("kravel_diag_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        old_cwd = fs::current_path();
        fs::current_path(dir);
        // Tests that expect no dump, or no N64 address, depend on this.
        ASSERT_EQ(kravel::get_rdram_base(), nullptr);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process is not left in a folder that no
        // longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    fs::path dump_path() const { return dir / "zorva_crash_rdram.bin"; }
    fs::path dir, old_cwd;
};

// Checks the size, then the first, a middle and the last word; 0x7FFFFC + 4 is exactly 0x800000. A
// failing ASSERT returns from this helper only, and the calling test goes on.
void expect_dump_of_window(const fs::path& path) {
    ASSERT_TRUE(fs::exists(path));
    ASSERT_EQ(fs::file_size(path), 0x800000u);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Host word order, exactly as in memory.
    for (size_t offset : {size_t(0), size_t(0x400000), size_t(0x7FFFFC)}) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + offset, 4);
        EXPECT_EQ(word, 0x80000000u + offset);
    }
}

TEST_F(Diagnostics, N64AddressOnlyInsideTheWindowAboveTheBase) {
    uint32_t n64 = 0;
    // An invented base that is never dereferenced; the checks only do arithmetic on it.
    uint8_t* base = reinterpret_cast<uint8_t*>(uintptr_t(0x7f0000000000));
    EXPECT_FALSE(kravel::n64_address_of(base + 0x10, n64));  // not reserved
    EXPECT_FALSE(kravel::n64_address_in_window(base + 0x10, nullptr, n64));
    struct Case {
        int64_t offset;
        bool inside;
        uint32_t n64;
    };
    // The expected address is 0x80000000 plus the offset, cut to 32 bits: offset 0x20000000 gives
    // 0xA0000000, and 0x80000000 wraps to 0. The last offset inside is 0xFFFFFFFF; one more, or
    // one byte below the base, is rejected.
    const Case cases[] = {
        {0x10, true, 0x80000010},
        {0x0, true, 0x80000000},
        {0x20000000, true, 0xA0000000},
        {0x7FFFFFFF, true, 0xFFFFFFFF},
        {0x80000000, true, 0x00000000},
        {0xFFFFFFFF, true, 0x7FFFFFFF},
        {0x100000000, false, 0},
        {-1, false, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, so the rejected ones also show that the output was left at 0.
        n64 = 0;
        EXPECT_EQ(kravel::n64_address_in_window(base + c.offset, base, n64), c.inside) << c.offset;
        EXPECT_EQ(n64, c.n64) << c.offset;
    }
}

TEST_F(Diagnostics, FaultInTranslatedCodeReportsN64AddressBacktraceAndDumpsRdram) {
    SKIP_UNDER_ASAN();
    // After the report the child must still die of SIGSEGV, not exit normally. The closing $
    // allows no output after the backtrace, which must have 3 to 48 frames.
    EXPECT_EXIT({
        uint8_t* base = allocate_patterned_rdram();
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r4 = 0x1234;
        ctx.r5 = kravel::sext32(0xA8000010);  // inside the window, not mapped
        kravel::install_crash_handlers();
        func_80001000(base, &ctx);
    }, testing::KilledBySignal(SIGSEGV),
        "\\[ZORVA\\] CPU exception 0xC0000005 \\(write to address 0x[0-9a-f]+\\) = N64 address 0xA8000010\n"
        "\\[ZORVA\\]   in frontend_diagnostics_tests\\+0x[0-9a-f]+\n"
        "(\\[ZORVA\\]   at [^ ]+\\+0x[0-9a-f]+\n){3,48}$");
    expect_dump_of_window(dump_path());
}

TEST_F(Diagnostics, FaultOutsideTheWindowHasNoN64Address) {
    SKIP_UNDER_ASAN();
    // Volatile hides the constant from the compiler and keeps the load, whose result is unused,
    // from being dropped.
    volatile uintptr_t bad_address = 0x10;
    volatile uint32_t* bad = reinterpret_cast<volatile uint32_t*>(bad_address);
    EXPECT_EXIT({
        kravel::install_crash_handlers();
        (void)*bad;
    }, testing::KilledBySignal(SIGSEGV),
        "\\[ZORVA\\] CPU exception 0xC0000005 \\(read from address 0x10\\)\n\\[ZORVA\\]   in ");
    EXPECT_FALSE(fs::exists(dump_path()));  // RDRAM not reserved
}

TEST_F(Diagnostics, IntegerDivisionTrapIsReported) {
    SKIP_UNDER_ASAN();
    // The volatile divisor keeps the division until run time. The pattern has a newline right
    // after the code, so no address may be reported for this trap.
    EXPECT_EXIT({
        kravel::install_crash_handlers();
        volatile int zero = 0;
        volatile int x = 7 / zero;
        (void)x;
    }, testing::KilledBySignal(SIGFPE), "\\[ZORVA\\] CPU exception 0xC0000094\n\\[ZORVA\\]   in ");
}

TEST_F(Diagnostics, AbortReportsDumpsAndExitsWith3) {
    // The process ends with status 3 rather than by SIGABRT. The leading ^ means nothing may be
    // printed before the abort line.
    EXPECT_EXIT({
        allocate_patterned_rdram();
        kravel::install_crash_handlers();
        std::abort();
    }, testing::ExitedWithCode(3), "^\\[ZORVA\\] abort\\(\\) was called\n(\\[ZORVA\\]   at [^\n]+\n)+$");
    expect_dump_of_window(dump_path());
}

// glibc detects this double free inside free() while it holds the arena lock; with a second
// thread alive every later malloc takes that lock, so a handler that allocates never returns.
__attribute__((noinline)) void double_free_with_the_heap_locked() {
    // volatile: the compiler may not drop an allocation whose memory is never used.
    void* volatile a = std::malloc(4096);   // too large for the per-thread cache: freed under the lock
    void* volatile b = std::malloc(4096);   // keeps `a` from merging into the top chunk
    std::free(a);
    // The second free of the same block is where glibc aborts, so the free of b below is not
    // reached.
    std::free(a);
    std::free(b);
}

TEST_F(Diagnostics, AbortInsideTheAllocatorStillReportsDumpsAndExitsWith3) {
#if KRAVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer reports the double free itself";
#endif
    // The second thread must be alive before the double free, hence the order; it only pauses, and
    // is detached because nobody joins it. Unlike the plain abort test, the pattern has no ^,
    // since glibc may print its own message first.
    EXPECT_EXIT({
        alarm(20);   // a deadlock ends the child by SIGALRM instead of hanging the test
        allocate_patterned_rdram();
        kravel::install_crash_handlers();
        std::thread other([] { pause(); });
        other.detach();
        double_free_with_the_heap_locked();
    }, testing::ExitedWithCode(3), "\\[ZORVA\\] abort\\(\\) was called\n(\\[ZORVA\\]   at [^\n]+\n)+$");
    expect_dump_of_window(dump_path());
}

TEST_F(Diagnostics, UncaughtExceptionsEndWithStatus3) {
    // The noexcept lambda makes the escaping exception call std::terminate. Without it GoogleTest
    // would catch the exception around the death-test statement and the handler would not run.
    EXPECT_EXIT({
        kravel::install_terminate_handler();
        []() noexcept { throw_it(std::runtime_error("wheel fell off")); }();
    }, testing::ExitedWithCode(3), "\\[ZORVA\\] fatal: uncaught exception: wheel fell off\n"
                                   "\\[ZORVA\\]   exception type: std::runtime_error\n$");
    EXPECT_EXIT({
        kravel::install_terminate_handler();
        []() noexcept { throw_it(42); }();
    }, testing::ExitedWithCode(3), "\\[ZORVA\\] fatal: uncaught exception: unknown\n"
                                   "\\[ZORVA\\]   exception type: int\n$");
    // With no exception in flight there is no type to name, so the output ends after the first
    // line.
    EXPECT_EXIT({
        kravel::install_terminate_handler();
        std::terminate();
    }, testing::ExitedWithCode(3), "^\\[ZORVA\\] fatal: uncaught exception: unknown\n$");
}

TEST_F(Diagnostics, ThrownExceptionsAreReportedEvenWhenCaught) {
    // Nothing dies here, so the handlers are installed in the test process, not in a child.
    kravel::install_crash_handlers();
    struct Custom {};
    testing::internal::CaptureStderr();
    try {
        throw std::out_of_range("lap 4 of 3");
    } catch (const std::exception&) {
    }
    try {
        throw Custom{};
    } catch (...) {
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZORVA] C++ exception thrown: std::out_of_range : lap 4 of 3\n[ZORVA]   at "),
              std::string::npos) << err;
    // Custom is local to a test in the unnamed namespace, so only the start of its demangled name
    // is matched.
    EXPECT_NE(err.find("C++ exception thrown: (anonymous namespace)::"), std::string::npos) << err;
    EXPECT_EQ(err.find("Custom : "), std::string::npos) << err;  // no message for non-standard types
}

// Inside a scope that names what it catches, those throws go unreported; any other type, and
// the same type once the scope is left, is still reported.
TEST_F(Diagnostics, ThrowsCaughtByTheirScopeAreNotReported) {
    kravel::install_crash_handlers();
    testing::internal::CaptureStderr();
    {
        // The scope names a base class: std::out_of_range derives from std::logic_error and is
        // silenced, while std::runtime_error does not and must still be reported.
        platform::ThrowsCaughtHere quiet(typeid(std::logic_error));
        try {
            throw std::out_of_range("a refused file");
        } catch (const std::exception&) {
        }
        try {
            throw std::runtime_error("not caught by the scope's type");
        } catch (const std::exception&) {
        }
    }
    try {
        throw std::out_of_range("after the scope");
    } catch (const std::exception&) {
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("a refused file"), std::string::npos) << err;
    EXPECT_NE(err.find("[ZORVA] C++ exception thrown: std::runtime_error : not caught by the scope's type\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("[ZORVA] C++ exception thrown: std::out_of_range : after the scope\n"), std::string::npos)
        << err;
}

TEST_F(Diagnostics, EndingAnN64ThreadIsNotReported) {
    kravel::install_crash_handlers();
    testing::internal::CaptureStderr();
    try {
        throw osemu::thread_terminated();
    } catch (const osemu::thread_terminated&) {
    }
    // Compares the whole output, so not even a partial report may appear.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Diagnostics, ErrorMessageGoesToStandardErrorAndReturns) {
    testing::internal::CaptureStderr();
    kravel::show_error_message("That file is not an N64 ROM:\n/tmp/x.z64");
    // A null message is replaced by a fallback text; the box call after it must add nothing to
    // stderr.
    kravel::show_error_message(nullptr);
    kravel::show_error_box("shown in the box only");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "That file is not an N64 ROM:\n/tmp/x.z64\nUnknown runtime error\n");
}

} // namespace
