/*
 * Runs one RSP task on the host: run_task asks the registered callback for the microcode function,
 * fills DMEM with the task record and microcode data, then calls it. set_callbacks must come
 * first, or no microcode is found. The two lookup tables are built once by init_tables and are not
 * filled by run_task.
 */
#include "kravel/rsp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kravel::rsp {
namespace {

alignas(16) std::uint8_t dmem_bytes[dmem_size];
std::uint16_t rcp[512];
std::uint16_t rsq[512];
std::once_flag tables_built;
callbacks_t callbacks;

// The task record as host words.
std::uint32_t task_word(const osemu::OSTask* task, std::uint32_t byte_offset) {
    return reinterpret_cast<const std::uint32_t*>(task)[byte_offset / 4];
}

void build_tables() {
    // The formula would give 0x20000 here, which truncates to 0 in 16 bits. Entry 1 shows the
    // normal case: 2^34 / 513 + 1, shifted right by 8, is 0x1FF00 and is stored as 0xFF00.
    rcp[0] = 0xFFFF;
    for (std::uint64_t i = 1; i < 512; i++) {
        rcp[i] = std::uint16_t((((1ull << 34) / (i + 512)) + 1) >> 8);
    }
    constexpr std::uint64_t limit = 1ull << 44;
    for (std::uint64_t i = 0; i < 512; i++) {
        const std::uint64_t a = (i & 1) ? (i + 512) >> 1 : i + 512;
        // The smallest b >= 2^17 with a * (b + 1)^2 >= 2^44, found from an estimate below it.
        std::uint64_t b = std::uint64_t(std::sqrt(double(limit) / double(a)));
        b = b > (1ull << 17) + 2 ? b - 2 : 1ull << 17;
        while (a * (b + 1) * (b + 1) < limit) b++;
        // Drops the low bit and keeps 16 bits: for i = 0, a is 512, b is 185363 and the entry is
        // 0x6A09.
        rsq[i] = std::uint16_t(b >> 1);
    }
}

} // namespace

void set_callbacks(const callbacks_t& table) { callbacks = table; }

void init_tables() { std::call_once(tables_built, build_tables); }

std::uint8_t* dmem() { return dmem_bytes; }
const std::uint16_t* reciprocal_table() { return rcp; }
const std::uint16_t* inverse_sqrt_table() { return rsq; }

bool run_task(std::uint8_t* rdram, const osemu::OSTask* task) {
    const ucode_func ucode = callbacks.get_rsp_microcode ? callbacks.get_rsp_microcode(task) : nullptr;
    const std::uint32_t type = task ? task_word(task, 0) : 0;
    if (!ucode) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
        return false;
    }
    if (type == 2 && task_word(task, 52) == 0) return true;
    std::memcpy(dmem_bytes + 0xFC0, task, 64);
    const std::uint32_t data = task_word(task, 24) & 0xFFFFF8;
    // Both indexes are flipped by 3 because bytes sit reversed within host words. The copy ends at
    // 0xF80, below the task record at 0xFC0.
    for (std::uint32_t j = 0; j < 0xF80; j++) dmem_bytes[j ^ 3] = rdram[(data + j) ^ 3];
    const int exit_reason = ucode(rdram, task_word(task, 16));
    if (exit_reason == 1) return true;
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type, exit_reason);
    return false;
}

} // namespace kravel::rsp
