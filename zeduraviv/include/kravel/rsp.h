// Non-graphics RSP tasks: each known microcode is one translated host function that runs on an
// emulated DMEM; the runtime lays the task out there and calls it.
#pragma once

#include <cstdint>

namespace osemu {
struct OSTask;
}

// The translated audio microcode.
extern "C" int rsp_ucode_7F330(std::uint8_t* rdram, std::uint32_t ucode_address);

namespace kravel::rsp {

// A translated microcode: (RDRAM base, microcode address) -> exit reason, 1 for a normal end.
using ucode_func = int (*)(std::uint8_t* rdram, std::uint32_t ucode_address);

struct callbacks_t {
    // The microcode that serves a task (the 64-byte record, host words), or null.
    ucode_func (*get_rsp_microcode)(const osemu::OSTask* task) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);

// Builds the reciprocal and inverse-square-root tables (once; later calls do nothing).
void init_tables();
// Runs a task on its microcode; false when there is none or it ended abnormally.
bool run_task(std::uint8_t* rdram, const osemu::OSTask* task);

constexpr std::uint32_t dmem_size = 0x1000;
// The emulated DMEM: 32-bit words in host order (byte address XOR 3), like RDRAM.
std::uint8_t* dmem();
// 512 entries each, valid after init_tables.
const std::uint16_t* reciprocal_table();
const std::uint16_t* inverse_sqrt_table();

} // namespace kravel::rsp
