// The N64 RSP task record, as it lies in RDRAM (16 words in host word order).
#pragma once

#include <cstdint>

namespace osemu {

struct OSTask {
    std::uint32_t type;             // 1 graphics, 2 audio
    std::uint32_t flags;
    std::uint32_t ucode_boot;
    std::uint32_t ucode_boot_size;
    std::uint32_t ucode;
    std::uint32_t ucode_size;
    std::uint32_t ucode_data;
    std::uint32_t ucode_data_size;
    std::uint32_t dram_stack;
    std::uint32_t dram_stack_size;
    std::uint32_t output_buff;
    std::uint32_t output_buff_size;
    std::uint32_t data_ptr;         // display list or audio command list
    std::uint32_t data_size;
    std::uint32_t yield_data_ptr;
    std::uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

namespace task_type {
constexpr std::uint32_t graphics = 1;
constexpr std::uint32_t audio = 2;
// A request for the DP completion message only.
constexpr std::uint32_t dp_only = 0x4E365244;
} // namespace task_type

} // namespace osemu
