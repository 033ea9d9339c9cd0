/*
 * Reserves one host range that stands for console addresses from 0x80000000 up and fills it in
 * pieces: RDRAM, its KSEG1 alias, the register area and the cartridge ROM window. Allocation works
 * under a mutex and publishes the base last, so readers without the lock see null or a finished
 * layout. The ROM source may come before or after allocation; whichever call completes the pair
 * maps the window. Without a shared section, private memory backs RDRAM alone.
 */
#include "kravel/address_space.h"

#include "platform/vm.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace kravel {
namespace {

// Offsets count from the base, which stands for 0x80000000, so 0x20000000 is console address
// 0xA0000000 and 0x30000000 is 0xB0000000.
constexpr std::uint64_t kseg1_offset = 0x20000000;
constexpr std::uint64_t kseg1_size = 0x800000;
constexpr std::uint64_t regs_offset = 0x24000000;
constexpr std::uint64_t regs_size = 0x900000;
constexpr std::uint64_t regs_rw_offset = 0x24400000;
constexpr std::uint64_t regs_rw_size = 0x300000;
constexpr std::uint64_t rom_offset = 0x30000000;
constexpr std::uint64_t rom_window_max = 0xFC00000;

// Code that holds the mutex uses base, code that does not uses published. Once a base is
// published, only the ROM fields change.
struct State {
    std::mutex mutex;
    std::atomic<std::uint8_t*> published{nullptr};   // set once the layout is complete
    std::uint8_t* base = nullptr;
    std::uint64_t reserve_size = 0;
    platform::SharedSection section;
    std::uint64_t section_size = 0;
    const std::uint8_t* rom = nullptr;
    std::size_t rom_size = 0;
    bool rom_mapped = false;
    std::uint64_t rom_window = 0;  // bytes of the mapped window
};

State& state() {
    static State* s = new State;   // lives to the end of the process, like the mappings
    return *s;
}

bool fits(const State& s, std::uint64_t offset, std::uint64_t size) {
    return offset + size <= s.reserve_size;
}

// The caller holds the mutex. Returns quietly while a piece is missing or the window is already
// there, so each path that supplies a piece can call it.
void map_rom_window_locked(State& s) {
    if (s.rom_size == 0 || s.rom_mapped || !s.base || !s.section.valid() || !s.rom) return;
    const std::uint64_t window = std::min<std::uint64_t>((std::uint64_t(s.rom_size) + 0xFFFF) & ~0xFFFFull, rom_window_max);
    if (!fits(s, rom_offset, window)) return;
    std::uint8_t* dst = s.base + rom_offset;
    if (!platform::map_private(dst, window, platform::Protection::read_write)) {
        platform::release_to_reservation(dst, window);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.rom_size, window));
    const std::size_t whole = n & ~std::size_t(3);
    // Reverses each group of four bytes, so a word read on a little-endian host has the value of
    // the big-endian ROM: bytes 80 37 12 40 read as 0x80371240.
    for (std::size_t i = 0; i < whole; i += 4) {
        dst[i + 0] = s.rom[i + 3];
        dst[i + 1] = s.rom[i + 2];
        dst[i + 2] = s.rom[i + 1];
        dst[i + 3] = s.rom[i + 0];
    }
    // One to three leftover bytes go where a full group would put them. With 0x100001 bytes, the
    // last lands at 0x100003, inside the window rounded up to 0x110000.
    for (std::size_t i = whole; i < n; ++i) dst[i ^ 3] = s.rom[i];
    platform::protect(dst, window, platform::Protection::read);
    s.rom_mapped = true;
    s.rom_window = window;
    std::fprintf(stderr, "[ZORVA] cartridge ROM readable at 0xB0000000 (%u KB)\n", unsigned(n / 1024));
}

std::uint8_t* fallback(State& s, std::uint64_t reserve_size, std::uint64_t backed_size) {
    auto* base = static_cast<std::uint8_t*>(platform::reserve(reserve_size));
    if (!base) return nullptr;
    if (!platform::map_private(base, backed_size, platform::Protection::read_write)) {
        platform::release(base, reserve_size);
        return nullptr;
    }
    s.base = base;
    s.reserve_size = reserve_size;
    s.section_size = backed_size;
    return base;
}

} // namespace

// A second call returns the first base and ignores its sizes; after a failure, a later call tries
// again.
std::uint8_t* allocate_rdram(std::uint64_t reserve_size, std::uint64_t backed_size) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.base) return s.base;
    if (backed_size == 0 || backed_size > reserve_size) return nullptr;

    auto section = platform::SharedSection::create(backed_size, "rdram");
    std::uint8_t* base = nullptr;
    if (section) {
        base = static_cast<std::uint8_t*>(platform::reserve(reserve_size));
        if (base && !section.map_view(base, 0, backed_size, platform::Protection::read_write)) {
            platform::release(base, reserve_size);
            base = nullptr;
        }
    }
    if (!base) {
        std::fprintf(stderr, "[ZORVA] TLB: shared RDRAM unavailable (error %lu); TLB mapping disabled\n",
                     static_cast<unsigned long>(platform::last_vm_error()));
        std::uint8_t* fb = fallback(s, reserve_size, backed_size);
        s.published.store(fb, std::memory_order_release);
        return fb;
    }

    s.base = base;
    s.reserve_size = reserve_size;
    s.section = std::move(section);
    s.section_size = backed_size;

    // A second view of section offset 0 makes both address ranges the same bytes. A failure here
    // costs just the alias, as the allocation goes on.
    if (backed_size >= kseg1_size && fits(s, kseg1_offset, kseg1_size)) {
        if (!s.section.map_view(base + kseg1_offset, 0, kseg1_size, platform::Protection::read_write))
            platform::release_to_reservation(base + kseg1_offset, kseg1_size);
    }
    if (fits(s, regs_offset, regs_size)) {
        // The whole area is mapped read-only, then 0xA4400000 to 0xA46FFFFF is opened for writing.
        if (platform::map_private(base + regs_offset, regs_size, platform::Protection::read)) {
            platform::protect(base + regs_rw_offset, regs_rw_size, platform::Protection::read_write);
        } else {
            platform::release_to_reservation(base + regs_offset, regs_size);
        }
    }
    map_rom_window_locked(s);
    s.published.store(base, std::memory_order_release);
    return base;
}

// Lock-free: the crash and TLB fault handlers read the layout from signal handlers.
std::uint8_t* get_rdram_base() { return state().published.load(std::memory_order_acquire); }

void set_rom_window_source(const std::uint8_t* rom, std::size_t size) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A new image (a ROM patch) replaces what the window shows.
    if (s.rom_mapped && (rom != s.rom || size != s.rom_size)) {
        // The old window's own size is given back, since the new image may differ in length.
        // Clearing the flag lets the call below map again.
        platform::release_to_reservation(s.base + rom_offset, s.rom_window);
        s.rom_mapped = false;
        s.rom_window = 0;
    }
    s.rom = rom;
    s.rom_size = size;
    map_rom_window_locked(s);
}

void map_cartridge_rom_window() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    map_rom_window_locked(s);
}

// Returns default values before publication. The acquire load pairs with the release store, so the
// unlocked reads after it see the fields as allocate_rdram left them.
AddressSpaceInfo address_space_info() {
    State& s = state();
    AddressSpaceInfo info;
    info.base = s.published.load(std::memory_order_acquire);
    if (!info.base) return info;
    info.reserve_size = s.reserve_size;
    info.section = s.section.valid() ? &s.section : nullptr;
    info.section_size = s.section_size;
    return info;
}

} // namespace kravel
