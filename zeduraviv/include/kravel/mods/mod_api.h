// The functions exported to mod code by name: configuration values, version, save file, paths
// and dependency state (the heap exports are in kravel/heap.h), and the strings that cross
// between the runtime and mod code through emulated memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kravel/kravel.h"

namespace kravel {

// Registers "kravel_get_config_u32" ... "kravel_is_dependency_met" (plain or mod-context).
void register_mod_api_exports();

// The zero-terminated string at N64 address `address` (byte rule). Only memory inside
// 0x80000000-0xA0000000 is read: an address outside gives "", a string that runs to the end
// of that range stops there.
std::string read_rdram_string(uint8_t* rdram, uint32_t address);

// A copy of `text` and its terminating zero in a new heap block of (length rounded down to 16)
// + 16 bytes; the block's N64 address, or 0 when the heap cannot supply it.
uint32_t copy_string_to_heap(uint8_t* rdram, std::string_view text);

// The first N64 address after the game heap's arena: mods, the heap and mod-given addresses
// live below it.
inline constexpr uint32_t mod_memory_end = 0xA0000000u;

} // namespace kravel

extern "C" {
void kravel_get_config_u32(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_get_config_double(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_get_config_string(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_free_config_string(uint8_t* rdram, kravel_context* ctx);
void kravel_get_mod_version(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_change_save_file(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_get_save_file_path(uint8_t* rdram, kravel_context* ctx);
void kravel_get_mod_folder_path(uint8_t* rdram, kravel_context* ctx);
void kravel_get_mod_file_path(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
void kravel_is_dependency_met(uint8_t* rdram, kravel_context* ctx, size_t mod_index);
}
