// libFuzzer target of the mod symbol file: the input is a 4-byte little-endian length, the
// symbol file of that length and then the code image. A file that reads is checked against
// the context's invariants, written back and read again, and each of its functions is
// translated to C and to machine code (generated, not run).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "N64Kravel/c_generator.h"
#include "N64Kravel/live_generator.h"
#include "N64Kravel/mod_symbols.h"

namespace {

int saved_stderr = -1;
int null_fd = -1;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Entry points of the live code: never called, as the code never runs.
void no_hook(uint8_t*, kravel_context*, size_t) {}
void no_event(uint8_t*, kravel_context*, uint32_t) {}
void no_syscall(uint8_t*, kravel_context*, uint32_t) {}
void no_pause(uint8_t*) {}
void no_status_write(kravel_context*, uint32_t) {}
uint64_t no_status_read(kravel_context*) { return 0; }
void no_switch_error(const char*, uint32_t, uint32_t) {}
void no_break(uint32_t) {}
kravel_func no_function(uint32_t) { return nullptr; }
int32_t section_addresses[16];

N64Kravel::LiveGeneratorSetup live_setup() {
    N64Kravel::LiveGeneratorSetup setup;
    setup.cop0_status_write = no_status_write;
    setup.cop0_status_read = no_status_read;
    setup.switch_error = no_switch_error;
    setup.do_break = no_break;
    setup.get_function = no_function;
    setup.syscall_handler = no_syscall;
    setup.pause_self = no_pause;
    setup.trigger_event = no_event;
    setup.reference_section_addresses = section_addresses;
    setup.local_section_addresses = section_addresses;
    setup.run_hook = no_hook;
    setup.entry_hook_slots = {{0, 0}};
    setup.return_hook_slots = {{0, 1}};
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's messages go to standard output, the driver's to standard error.
    std::freopen("/dev/null", "w", stdout);
    saved_stderr = dup(2);
    null_fd = open("/dev/null", O_WRONLY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint32_t length = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                            (uint32_t(data[3]) << 24);
    const size_t symbols_size = std::min<size_t>(length, size - 4);
    const std::span<const uint8_t> symbols(data + 4, symbols_size);
    const std::span<const uint8_t> image(data + 4 + symbols_size, size - 4 - symbols_size);
    const N64Kravel::GameSectionMap game_sections = {{0x1000, 0}, {0x2000, 1}};

    N64Kravel::CodeContext context;
    if (N64Kravel::read_mod_symbols(symbols, image, game_sections, context) != N64Kravel::ModSymbolsResult::Good) {
        check(context.sections.empty() && context.functions.empty() && context.dependencies.empty());
        return 0;
    }
    check(context.dependency_events_by_name.size() == context.dependencies.size());
    check(context.imports_by_name.size() == context.dependencies.size());
    for (const auto& function : context.functions) {
        check(function.section_index < context.sections.size());
        check(uint64_t(function.rom) + 4 * function.words.size() <= image.size());
    }
    for (const auto& import : context.imports) check(import.dependency_index < context.dependencies.size());
    for (size_t index : context.exported_functions) check(index < context.functions.size());
    for (const auto& callback : context.callbacks) {
        check(callback.function_index < context.functions.size());
        check(callback.dependency_event_index < context.dependency_events.size());
    }

    // Written back (the reader leaves the per-section lists to the caller) and read again.
    context.section_functions.assign(context.sections.size(), {});
    for (size_t i = 0; i < context.functions.size(); i++) {
        context.section_functions[context.functions[i].section_index].push_back(i);
    }
    context.reference_sections = {{0x1000, false}, {0x2000, true}};
    const std::vector<uint8_t> written = N64Kravel::write_mod_symbols_v1(context);
    if (!written.empty()) {
        N64Kravel::CodeContext again;
        check(N64Kravel::read_mod_symbols(written, image, game_sections, again) == N64Kravel::ModSymbolsResult::Good);
        check(again.functions.size() == context.functions.size());
        check(again.sections.size() == context.sections.size());
        check(again.imports.size() == context.imports.size());
        check(again.events.size() == context.events.size());
    }

    // The image's words as code: every function is translated or refused, never more.
    context.rom.assign(image.begin(), image.end());
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    dup2(null_fd, 2);
    for (size_t i = 0; i < context.functions.size() && i < 64; i++) {
        std::ostringstream text;
        try {
            N64Kravel::translate_function_to_c(context, i, text, statics, true);
        } catch (const std::runtime_error&) {
            // The C generator's documented refusals (an unexpected relocation, no symbol name).
        }
    }
    const size_t live_count = std::min<size_t>(context.functions.size(), 64);
    N64Kravel::LiveGenerator live(live_count, live_setup());
    std::vector<bool> translated(live_count, false);
    for (size_t i = 0; i < live_count; i++) {
        std::ostringstream discarded;
        translated[i] = N64Kravel::translate_function(live, context, i, discarded, statics, true);
    }
    N64Kravel::LiveCodeOutput output;
    live.finalize(output);
    if (output.good) {
        check(output.code != nullptr && output.function_entries.size() == live_count);
        for (size_t i = 0; i < live_count; i++) check(!translated[i] || output.function_entries[i] != nullptr);
    } else {
        check(output.code == nullptr);
    }
    dup2(saved_stderr, 2);
    return 0;
}
