// Shared pieces of the translated serial routines: the game's globals and the PIF exchange.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "kravel/kravel.h"
#include "osemu/peripherals.h"

namespace kravel::sdk {

using namespace kravel::translated;

// Globals of the OS library in the game's data.
constexpr std::uint32_t cont_image = 0x801AAB90;       // 64-byte PIF image of the controller routines
constexpr std::uint32_t pak_image = 0x801AD350;        // ... of the Controller Pak routines
constexpr std::uint32_t eep_image = 0x801AAC30;        // ... of the EEPROM routines
constexpr std::uint32_t last_command = 0x801AABD0;     // u8: last SI command sent
constexpr std::uint32_t max_controllers = 0x801AABD1;  // u8: controllers to address
constexpr std::uint32_t si_access_queue = 0x801AD2F8;
constexpr std::uint32_t si_access_buffer = 0x801AD2F0;
constexpr std::uint32_t si_access_created = 0x80094B80;
constexpr std::uint32_t motor_ready = 0x80093670;      // 4 x u32 by channel
constexpr std::uint32_t motor_stop_images = 0x801AAC70;
constexpr std::uint32_t motor_start_images = 0x801AAD70;
constexpr std::uint32_t motor_stop_data = 0x801AAE70;
constexpr std::uint32_t motor_start_data = 0x801AAE90;

// OS calls the routines make (the shims stand at these addresses).
constexpr std::uint32_t os_create_mesg_queue = 0x80065E30;
constexpr std::uint32_t os_recv_mesg = 0x80066090;
constexpr std::uint32_t os_send_mesg = 0x800686D0;
constexpr std::uint32_t os_get_count = 0x80076D10;

constexpr std::uint32_t mesg_noblock = 0;
constexpr std::uint32_t mesg_block = 1;
constexpr std::uint32_t pif_write = 1;
constexpr std::uint32_t pif_read = 0;

// OSPfs fields.
namespace pfs {
constexpr std::uint32_t status = 0x00;
constexpr std::uint32_t queue = 0x04;
constexpr std::uint32_t channel = 0x08;
constexpr std::uint32_t id = 0x0C;
constexpr std::uint32_t label = 0x2C;
constexpr std::uint32_t version = 0x4C;
constexpr std::uint32_t dir_size = 0x50;
constexpr std::uint32_t inode_table = 0x54;
constexpr std::uint32_t minode_table = 0x58;
constexpr std::uint32_t dir_table = 0x5C;
constexpr std::uint32_t inode_start_page = 0x60;
constexpr std::uint32_t banks = 0x64;
constexpr std::uint32_t activebank = 0x65;
} // namespace pfs

// The PIF transfer of the runtime (no N64 address of its own).
inline std::int32_t pif_transfer(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t direction,
                                 std::uint32_t image) {
    return call(rdram, ctx, __osSiRawStartDma_kravel, direction, image);
}
inline void recv_blocking(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t queue) {
    call_at(rdram, ctx, os_recv_mesg, queue, 0, mesg_block);
}

} // namespace kravel::sdk
