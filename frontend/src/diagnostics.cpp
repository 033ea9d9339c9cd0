#include "kravel/diagnostics.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "kravel/address_space.h"
#include "osemu/events.h"
#include "osemu/thread_terminated.h"
#include "platform/exception.h"
#include "platform/fault.h"
#include "platform/shell.h"
#include "platform/stack.h"
#include "platform/throw_observer.h"

namespace kravel {
namespace {

constexpr int max_frames = 48;
constexpr size_t crash_dump_size = 0x800000;
constexpr const char* crash_dump_name = "zorva_crash_rdram.bin";

// Exception codes of the reports, one per kind of CPU exception.
constexpr unsigned long code_access_violation = 0xC0000005;
constexpr unsigned long code_illegal_instruction = 0xC000001D;
constexpr unsigned long code_integer_divide_by_zero = 0xC0000094;
constexpr unsigned long code_stack_overflow = 0xC00000FD;

std::atomic<SDL_Window*> error_parent{nullptr};

// Writes the first 8 MB of RDRAM as they lie in host memory to "zorva_crash_rdram.bin" in the
// working directory, with plain system calls only (safe inside a signal handler). False when
// RDRAM is not reserved or the file cannot be written.
bool write_crash_rdram_dump() {
    uint8_t* rdram = get_rdram_base();
    if (rdram == nullptr) {
        return false;
    }
    return platform::write_file_raw(crash_dump_name, rdram, crash_dump_size);
}

// One line of a report, built without locks or allocation (no stdio: a signal may have
// arrived inside the allocator or inside stdio itself) and written straight to stderr.
class Line {
public:
    Line& text(const char* s) {
        while (*s && used_ < sizeof(buffer_)) buffer_[used_++] = *s++;
        return *this;
    }
    Line& hex(unsigned long long value, int min_digits = 1, bool upper = false) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[16];
        int n = 0;
        do {
            reversed[n++] = digits[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        while (n < min_digits && n < 16) reversed[n++] = '0';
        while (n > 0 && used_ < sizeof(buffer_)) buffer_[used_++] = reversed[--n];
        return *this;
    }
    void write() const { platform::write_stderr(buffer_, used_); }

private:
    char buffer_[512];
    size_t used_ = 0;
};

void print_location(const char* label, const void* address) {
    char module[256];
    uintptr_t base = 0;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    Line line;
    line.text("[ZORVA]   ").text(label).text(" ");
    if (platform::find_module(address, module, sizeof(module), &base)) {
        line.text(module).text("+0x").hex(a - base);
    } else {
        line.text("?+0x").hex(a);
    }
    line.text("\n").write();
}

void print_frames(void* const* frames, int count) {
    for (int i = 0; i < count; i++) {
        print_location("at", frames[i]);
    }
}

// The "at" lines of a fault: the frames from the faulting instruction outward (the
// handler's own frames and the signal trampoline are left out).
void print_fault_frames(const void* instruction) {
    void* frames[max_frames + 16];
    int count = platform::capture_stack(frames, max_frames + 16, 0);
    int first = 0;
    for (int i = 0; i < count; i++) {
        if (frames[i] == instruction) {
            first = i;
            break;
        }
    }
    if (count - first > max_frames) {
        count = first + max_frames;
    }
    print_frames(frames + first, count - first);
}

bool is_stack_overflow(const platform::FaultInfo& info) {
    if (info.signal != SIGSEGV || info.ucontext == nullptr) {
        return false;
    }
    const uintptr_t sp = platform::ucontext_stack_pointer(info.ucontext);
    const uintptr_t address = reinterpret_cast<uintptr_t>(info.address);
    return address + 0x10000 >= sp && address <= sp + 0x1000;
}

// The exception code of a fault, or 0 for faults that are not reported.
unsigned long code_of(const platform::FaultInfo& info) {
    switch (info.signal) {
    case SIGSEGV:
    case SIGBUS:
        return is_stack_overflow(info) ? code_stack_overflow : code_access_violation;
    case SIGILL:
        return code_illegal_instruction;
    case SIGFPE:
        return (info.code == FPE_INTDIV || info.code == FPE_INTOVF) ? code_integer_divide_by_zero : 0;
    default:
        return 0;
    }
}

platform::FaultAction crash_reporter(platform::FaultInfo& info, void*) {
    const unsigned long code = code_of(info);
    if (code == 0) {
        return platform::FaultAction::next;
    }
    Line line;
    line.text("[ZORVA] CPU exception 0x").hex(code, 8, true);
    if (code == code_access_violation) {
        line.text(info.access == platform::FaultAccess::write ? " (write to" : " (read from")
            .text(" address 0x")
            .hex(reinterpret_cast<uintptr_t>(info.address))
            .text(")");
        uint32_t n64 = 0;
        if (n64_address_of(info.address, n64)) {
            line.text(" = N64 address 0x").hex(n64, 8, true);
        }
    }
    line.text("\n").write();
    print_location("in", info.instruction);
    print_fault_frames(info.instruction);
    return platform::FaultAction::next;
}

// Last on the chain: a reported fault that nobody handled is about to end the process.
platform::FaultAction crash_dumper(platform::FaultInfo& info, void*) {
    if (code_of(info) != 0) {
        write_crash_rdram_dump();
        platform::close_dialogs();
    }
    return platform::FaultAction::next;
}

__attribute__((noinline)) void report_thrown(const std::type_info& type, void* object) noexcept try {
    // Ending an N64 thread unwinds its host thread by an exception; that is no error.
    if (platform::thrown_object_as(type, object, typeid(osemu::thread_terminated)) != nullptr) {
        return;
    }
    // Nor is a quit that cuts the renderer's start short: the program ends as asked.
    if (platform::thrown_object_as(type, object, typeid(osemu::StartupCancelled)) != nullptr) {
        return;
    }
    const std::string name = platform::demangle(type.name());
    const char* message = nullptr;
    if (void* p = platform::thrown_object_as(type, object, typeid(std::exception))) {
        message = static_cast<const std::exception*>(p)->what();
    }
    Line()
        .text("[ZORVA] C++ exception thrown: ")
        .text(name.empty() ? "?" : name.c_str())
        .text(message ? " : " : "")
        .text(message ? message : "")
        .text("\n")
        .write();
    void* frames[max_frames];
    // Skips this function and the throw entry point.
    const int count = platform::capture_stack(frames, max_frames, 2);
    print_frames(frames, count);
} catch (...) {
    // A report that cannot be made (no memory for the name) is left out.
}

// Runs in the signal handler: nothing here may allocate or take a lock, since the abort may
// come from inside the allocator (heap corruption) while another thread waits for it.
void abort_handler(int) {
    Line().text("[ZORVA] abort() was called\n").write();
    void* frames[max_frames];
    const int count = platform::capture_stack(frames, max_frames, 1);
    print_frames(frames, count);
    write_crash_rdram_dump();
    platform::close_dialogs();
    std::_Exit(3);
}

[[noreturn]] void terminate_handler() {
    std::string text = "unknown";
    std::string type;
    if (std::exception_ptr current = std::current_exception()) {
        type = platform::current_exception_type_name();
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "[ZORVA] fatal: uncaught exception: %s\n", text.c_str());
    if (!type.empty()) {
        std::fprintf(stderr, "[ZORVA]   exception type: %s\n", type.c_str());
    }
    show_error_box(text.c_str());
    // Other message boxes (a save's failed write) do not outlive the program.
    platform::close_dialogs();
    std::fflush(nullptr);
    std::_Exit(3);
}

// SDL's dummy and offscreen video drivers (the latter its choice when there is no display) have
// no message boxes; without this check SDL would still try the desktop's own dialogs.
bool message_boxes_disabled() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    }
    return driver != nullptr && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0);
}

} // namespace

void show_error_message(const char* text) {
    const char* shown = text != nullptr ? text : "Unknown runtime error";
    std::fprintf(stderr, "%s\n", shown);
    show_error_box(shown);
}

void show_error_box(const char* text) {
    const char* shown = text != nullptr ? text : "Unknown runtime error";
    if (message_boxes_disabled()) {
        return;
    }
    // The desktop's dialog program draws the box, started by the platform layer without a fork.
    // SDL's own box forks this multi-threaded program and runs X11 and allocator code in the
    // child, which can wait for ever on a lock another thread held at the fork (and it needs
    // core fonts that many X servers no longer have): it is only the fallback.
    if (platform::show_error_dialog("Ostrevan", shown)) {
        return;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Ostrevan", shown, error_parent.load()) == 0) {
        return;
    }
    const char* why = SDL_GetError();
    std::fprintf(stderr, "[ZORVA] the message box could not be shown: %s\n", why && *why ? why : "unknown reason");
}

void set_error_message_parent(SDL_Window* window) {
    error_parent.store(window);
}

void install_terminate_handler() {
    std::set_terminate(terminate_handler);
}

void install_crash_handlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        return;
    }
    platform::prepare_stack_capture();
    platform::add_fault_handler(crash_reporter, nullptr, platform::FaultPriority::first);
    platform::add_fault_handler(crash_dumper, nullptr, platform::FaultPriority::last);
    platform::set_throw_observer(report_thrown);
    std::signal(SIGABRT, abort_handler);
}

bool n64_address_of(const void* host_address, uint32_t& n64_address) {
    return n64_address_in_window(host_address, get_rdram_base(), n64_address);
}

bool n64_address_in_window(const void* host_address, const void* rdram_base, uint32_t& n64_address) {
    if (rdram_base == nullptr) {
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(host_address);
    const uintptr_t base = reinterpret_cast<uintptr_t>(rdram_base);
    if (address < base || address - base >= 0x100000000ull) {
        return false;
    }
    n64_address = uint32_t(address - base) + 0x80000000u;
    return true;
}

} // namespace kravel
