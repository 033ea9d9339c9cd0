// COP0 registers and the 32-entry TLB. TLB-mapped (KUSEG) pages of 64 KB and more become
// views of the shared RDRAM section; smaller pages become copies that reach RDRAM when they
// are written back. An access to an unmapped KUSEG page reaches a fault handler that maps it
// through the TLB, fills it from a registered module image, or hands the miss to the game.
#pragma once

#include "kravel/kravel.h"

#include <cstdint>

extern "C" {

// mfc0 / mtc0 of any register (number AND 31); reads are sign-extended 32-bit values.
uint64_t cop0_register_read(uint8_t* rdram, kravel_context* ctx, uint32_t reg);
void cop0_register_write(uint8_t* rdram, kravel_context* ctx, uint32_t reg, uint32_t value);

// TLB instructions on the register file.
enum { TLB_WRITE_INDEXED = 0, TLB_WRITE_RANDOM = 1, TLB_PROBE = 2, TLB_READ = 3 };
void tlb_instruction(uint32_t kind);

// Shim form: a0 index, a1 page mask, a2 virtual address, a3 even physical address,
// sp+0x10 odd physical address, sp+0x14 address-space id (-1: global). -1 as a physical
// address leaves that page invalid.
void tlb_map(uint8_t* rdram, kravel_context* ctx);
// Shim form: a0 index.
void tlb_unmap(uint8_t* rdram, kravel_context* ctx);
// Empties the entries from 31 down to the Wired index.
void tlb_unmap_all(uint8_t* rdram, kravel_context* ctx);

// The physical address through a valid TLB page, else the address unchanged.
uint32_t tlb_translate(uint32_t vaddr);
bool tlb_translate_checked(uint32_t vaddr, uint32_t* paddr);

// A module image served on a KUSEG miss: [start, start + length), with `data_length` bytes.
void tlb_register_module(uint32_t start, uint32_t length, const uint8_t* data, uint32_t data_length);
// The N64 address of the game's word that receives the faulting thread.
void tlb_set_fault_thread_variable(uint32_t vaddr);

}

namespace kravel {

// A 46.875 MHz counter value for a time in nanoseconds, exact for any 64-bit time.
constexpr std::uint32_t cop0_count_at(std::int64_t ns) {
    return static_cast<std::uint32_t>(static_cast<__int128>(ns) * 46875 / 1000000);
}

// What the miss path needs of the OS emulation to hand a miss to the game's fault handler.
struct TlbFaultServices {
    bool (*is_game_thread)() = nullptr;             // the calling host thread runs an N64 thread
    std::uint32_t (*current_thread)() = nullptr;    // its OSThread address
    bool (*post_fault_event)() = nullptr;           // true when a fault queue is registered
    void (*stop_current_thread)(std::uint8_t* rdram) = nullptr;   // returns when resumed
    // Runtime functions whose offsets a report of a miss below 0x10000 shows.
    const void* os_set_thread_pri = nullptr;
    const void* os_recv_mesg = nullptr;
    const void* os_send_mesg = nullptr;
};
void tlb_set_fault_services(const TlbFaultServices& services);

// Called with the N64 address of a miss below 0x10000, when set.
void tlb_set_debug_callback(void (*callback)(std::uint32_t vaddr));

} // namespace kravel
