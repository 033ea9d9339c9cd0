/*
 * Emulates the COP0 registers and the 32-entry TLB, and mirrors user addresses below 0x80000000
 * into host memory. Table changes go through write_entry, after which rebuild maps pages of 64 KB
 * and more as views of the RDRAM section and copies smaller ones into private memory. An access to
 * a page that is not mapped reaches exception_handler, which retries the mapping, then offers the
 * miss to the game, then tries a registered module. One lock guards this state. Without the shared
 * address space only the registers, table and translation work.
 */
#include "kravel/tlb.h"

#include "kravel/address_space.h"
#include "osemu/time.h"
#include "platform/fault.h"
#include "platform/vm.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kravel {
namespace {

// The host base stands for N64 address 0x80000000, so user address 0 lies 2 GB above it, as if
// 32-bit addresses wrapped around. User address 0x1000 is at base + 0x80001000.
constexpr std::uint64_t kuseg_offset = 0x80000000ull;
constexpr std::uint32_t kuseg_end = 0x80000000u;
// The unit of section views. TLB pages smaller than this cannot be mapped directly and are copied
// in 4 KB steps instead.
constexpr std::uint32_t block_size = 0x10000;
constexpr std::uint32_t small_page = 0x1000;
constexpr std::int64_t no_physical = -1;

enum Reg : std::uint32_t {
    Index = 0, Random = 1, EntryLo0 = 2, EntryLo1 = 3, PageMask = 5, Wired = 6,
    Count = 9, EntryHi = 10, Status = 12, PRId = 15, Config = 16,
};

struct Entry {
    std::uint32_t page_mask, entry_hi, entry_lo0, entry_lo1;
};

struct Module {
    std::uint32_t start, length;
    const std::uint8_t* data;
    std::uint32_t data_length;
};

// One of the two neighbouring pages that a TLB entry maps, with the EntryLo word that describes
// it.
struct Half {
    std::uint32_t vstart, size, lo;
    bool valid() const { return lo & 2; }
    // The frame number starts at bit 6 and counts 4 KB units, so a shift by 6 gives the address:
    // 0x801F becomes 0x200000.
    std::uint32_t physical() const { return (lo & ~0x3Fu) << 6; }
};

struct State {
    // Recursive because tlb_map holds it while calling tlb_instruction, which locks again.
    std::recursive_mutex mutex;
    std::uint32_t regs[32] = {};
    std::uint32_t random_state = 31;
    std::int32_t count_offset = 0;
    Entry tlb[32] = {};
    std::map<std::uint32_t, std::int64_t> view_map;     // 64 KB block -> physical, or -1
    // A block is either private or a view, not both: map_view skips blocks listed here, and
    // back_block refuses a block that shows a view.
    std::set<std::uint32_t> backed;                      // 64 KB blocks of private memory
    std::map<std::uint32_t, std::int64_t> copied;       // 4 KB page -> physical, or -1 (module)
    std::vector<Module> modules;
    std::uint32_t fault_thread_variable = 0;
    bool handler_installed = false;
    unsigned write_messages = 0, module_messages = 0, fault_messages = 0;
    TlbFaultServices services;
    void (*debug_callback)(std::uint32_t) = nullptr;
};

State& state() {
    static State* s = new State;   // used by a fault handler until the process ends
    return *s;
}

// Size of one page, half of what the entry covers: mask 0 gives 4 KB, 0x6000 gives 16 KB and
// 0x1E000 gives 64 KB.
std::uint32_t page_size_of(std::uint32_t page_mask) { return ((page_mask >> 1) & 0xFFF000u) + 0x1000u; }

void halves(const Entry& e, Half out[2]) {
    const std::uint32_t size = page_size_of(e.page_mask);
    // Aligns to the page pair, which also drops the address space number in the low bits of
    // EntryHi.
    const std::uint32_t start = e.entry_hi & ~(2 * size - 1);
    out[0] = {start, size, e.entry_lo0};
    out[1] = {start + size, size, e.entry_lo1};
}

bool is_kuseg(std::uint32_t a) { return a < kuseg_end; }

// Fills info in either case. User memory ends 4 GB above the base, so a smaller reservation cannot
// hold the mirror.
bool shared_mode(AddressSpaceInfo& info) {
    info = address_space_info();
    return info.base && info.section && info.reserve_size >= 0x100000000ull;
}

bool translate_locked(State& s, std::uint32_t a, std::uint32_t* out) {
    for (const Entry& e : s.tlb) {
        Half h[2];
        halves(e, h);
        // One unsigned comparison covers both ends: an address below the start wraps to a huge
        // value and fails too.
        if (a - h[0].vstart >= 2 * h[0].size) continue;
        const Half& half = a < h[0].vstart + h[0].size ? h[0] : h[1];
        if (!half.valid()) continue;
        *out = a + half.physical() - half.vstart;
        return true;
    }
    return false;
}

// Counts down and returns to 31 after reaching Wired, so entries below Wired are not picked. With
// Wired at 2 the values run 31, 30, down to 2, then 31 again.
std::uint32_t next_random(State& s) {
    const std::uint32_t wired = s.regs[Wired] & 31;
    const std::uint32_t next = (s.random_state > wired && s.random_state < 32) ? s.random_state - 1 : 31;
    s.random_state = next;
    return next;
}

std::uint32_t count_now(const State& s) {
    return cop0_count_at(osemu::time_since_start()) + static_cast<std::uint32_t>(s.count_offset);
}

// Mapping steps (shared mode only).

bool back_block(State& s, const AddressSpaceInfo& info, std::uint32_t block) {
    if (s.backed.count(block)) return true;
    auto it = s.view_map.find(block);
    if (it != s.view_map.end() && it->second != no_physical) return false;
    // Private memory starts inaccessible, so pages that nobody has filled still fault; copy_page
    // and fill_module_page open them one at a time.
    if (!platform::map_private(info.base + kuseg_offset + block, block_size, platform::Protection::none)) {
        std::fprintf(stderr, "[ZORVA] TLB: could not back 0x%08X (error %lu)\n", block,
                     static_cast<unsigned long>(platform::last_vm_error()));
        platform::release_to_reservation(info.base + kuseg_offset + block, block_size);
        return false;
    }
    s.backed.insert(block);
    return true;
}

void map_view(State& s, const AddressSpaceInfo& info, std::uint32_t block, std::int64_t physical) {
    if (s.backed.count(block)) return;
    std::uint8_t* at = info.base + kuseg_offset + block;
    auto it = s.view_map.find(block);
    if (it != s.view_map.end()) {
        if (it->second == physical) return;
        if (it->second != no_physical) platform::release_to_reservation(at, block_size);
        // Recorded as unmapped at once, so the early returns below leave the map agreeing with the
        // host memory.
        it->second = no_physical;
    } else {
        // The KUSEG half is reserved address space already: the block is its own placeholder.
        s.view_map[block] = no_physical;
    }
    // A physical range outside the section gets no view; accesses to it end up in the fault
    // handler.
    if (physical == no_physical || std::uint64_t(physical) + block_size > info.section_size) return;
    if (!info.section->map_view(at, std::size_t(physical), block_size, platform::Protection::read_write)) {
        std::fprintf(stderr, "[ZORVA] TLB: could not map 0x%08X -> 0x%08X (error %lu)\n", block,
                     std::uint32_t(physical), static_cast<unsigned long>(platform::last_vm_error()));
        platform::release_to_reservation(at, block_size);
        return;
    }
    s.view_map[block] = physical;
}

void copy_page(State& s, const AddressSpaceInfo& info, std::uint32_t page, std::uint32_t physical) {
    if (std::uint64_t(physical) + small_page > info.section_size) return;
    auto it = s.copied.find(page);
    // Copying again would overwrite stores the game has made to the private copy and that RDRAM
    // does not have yet.
    if (it != s.copied.end() && it->second == physical) return;
    if (!back_block(s, info, page & ~(block_size - 1))) return;
    std::uint8_t* at = info.base + kuseg_offset + page;
    if (!platform::protect(at, small_page, platform::Protection::read_write)) return;
    std::memcpy(at, info.base + physical, small_page);
    s.copied[page] = physical;
}

// Writes the copied small pages of an entry back to RDRAM and makes them inaccessible.
void write_back(State& s, const AddressSpaceInfo& info, const Entry& e) {
    Half h[2];
    halves(e, h);
    for (const Half& half : h) {
        // Pages of 64 KB and more are views of the section itself, so stores to them need no
        // writing back.
        if (!half.valid() || !is_kuseg(half.vstart) || half.size >= block_size) continue;
        for (std::uint32_t off = 0; off < half.size; off += small_page) {
            auto it = s.copied.find(half.vstart + off);
            if (it == s.copied.end()) continue;
            std::uint8_t* at = info.base + kuseg_offset + it->first;
            // A module page has no RDRAM behind it, so its contents are dropped.
            if (it->second != no_physical && std::uint64_t(it->second) + small_page <= info.section_size)
                std::memcpy(info.base + it->second, at, small_page);
            platform::protect(at, small_page, platform::Protection::none);
            s.copied.erase(it);
        }
    }
}

// Collects what the whole table asks for, then brings the host mapping in line with it: outdated
// views are released first, then large pages are mapped and small ones copied. Copies that are no
// longer wanted are left to write_back.
void rebuild(State& s) {
    AddressSpaceInfo info;
    if (!shared_mode(info)) return;
    std::map<std::uint32_t, std::uint32_t> small, large;
    for (const Entry& e : s.tlb) {
        Half h[2];
        halves(e, h);
        for (const Half& half : h) {
            if (!half.valid() || !is_kuseg(half.vstart)) continue;
            const std::uint32_t step = half.size < block_size ? small_page : block_size;
            auto& wanted = half.size < block_size ? small : large;
            // The 64-bit offset keeps the sum from wrapping, so a page at the top of the user
            // segment stops at kuseg_end.
            for (std::uint64_t off = 0; off < half.size && half.vstart + off < kuseg_end; off += step)
                wanted[half.vstart + std::uint32_t(off)] = half.physical() + std::uint32_t(off);
        }
    }
    for (auto& [block, physical] : s.view_map) {
        if (physical == no_physical || large.count(block)) continue;
        platform::release_to_reservation(info.base + kuseg_offset + block, block_size);
        physical = no_physical;
    }
    for (const auto& [block, physical] : large) map_view(s, info, block, physical);
    for (const auto& [page, physical] : small) copy_page(s, info, page, physical);
}

void write_entry(State& s, std::uint32_t index, const Entry& entry) {
    index &= 31;
    // Kept because write_back finds the copied pages through the addresses of the entry being
    // replaced.
    const Entry old = s.tlb[index];
    s.tlb[index] = entry;
    const bool valid = (entry.entry_lo0 | entry.entry_lo1) & 2;
    if (!valid || !is_kuseg(entry.entry_hi)) {
        AddressSpaceInfo info;
        // Must come before rebuild: if another entry still maps such a page, rebuild copies it
        // from RDRAM, which has to hold the game's latest stores by then.
        if (shared_mode(info)) write_back(s, info, old);
    }
    rebuild(s);
}

bool accessible(const State& s, std::uint32_t page) {
    auto v = s.view_map.find(page & ~(block_size - 1));
    if (v != s.view_map.end() && v->second != no_physical) return true;
    return s.copied.count(page) != 0;
}

bool fill_module_page(State& s, std::uint32_t page) {
    AddressSpaceInfo info;
    if (!shared_mode(info)) return false;
    const Module* m = nullptr;
    for (const Module& mod : s.modules) {
        // Tests whether the module and the page overlap at all, since a module need not start or
        // end on a page boundary. The 64-bit sums cannot wrap.
        if (std::uint64_t(mod.start) < std::uint64_t(page) + small_page &&
            std::uint64_t(mod.start) + mod.length > page) {
            m = &mod;
            break;
        }
    }
    if (!m || !back_block(s, info, page & ~(block_size - 1))) return false;
    std::uint8_t* at = info.base + kuseg_offset + page;
    if (!platform::protect(at, small_page, platform::Protection::read_write)) return false;
    // Covers the parts of the page outside the module and the module's tail beyond data_length,
    // for which there are no bytes.
    std::memset(at, 0, small_page);
    const std::uint64_t from = std::max<std::uint64_t>(m->start, page);
    const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t(m->start) + m->data_length, std::uint64_t(page) + small_page);
    // The index flip turns the module's big-endian bytes into host word order. For a module at
    // 0x1000200 with 0x500 data bytes, page 0x1000000 receives offsets 0x200 to 0x6FF.
    for (std::uint64_t i = from; i < to; ++i) at[(i - page) ^ 3] = m->data[i - m->start];
    // Marks the page as having no physical address, so write_back discards it instead of storing
    // it.
    s.copied[page] = no_physical;
    if (s.module_messages < 8) {
        ++s.module_messages;
        std::fprintf(stderr, "[ZORVA] paging: module page 0x%08X filled from the ROM\n", page);
    }
    return true;
}

// An offset from the start of the containing binary stays comparable between runs, while the
// absolute address depends on where it was loaded. Returns 0 when the address belongs to no known
// binary.
unsigned long long exe_offset(const void* p) {
    Dl_info dl{};
    if (!p || !dladdr(p, &dl) || !dl.dli_fbase) return 0;
    return static_cast<unsigned long long>(static_cast<const std::uint8_t*>(p) - static_cast<const std::uint8_t*>(dl.dli_fbase));
}

platform::FaultAction exception_handler(platform::FaultInfo& fault, void*) {
    if (fault.signal != SIGSEGV && fault.signal != SIGBUS) return platform::FaultAction::next;
    AddressSpaceInfo info;
    if (!shared_mode(info)) return platform::FaultAction::next;
    const auto addr = reinterpret_cast<std::uintptr_t>(fault.address);
    const auto lo = reinterpret_cast<std::uintptr_t>(info.base) + kuseg_offset;
    // Only the 2 GB that mirror the user segment are handled here; other faults go on to the next
    // handler.
    if (addr < lo || addr - lo >= 0x80000000ull) return platform::FaultAction::next;
    const auto vaddr = static_cast<std::uint32_t>(addr - lo);
    const std::uint32_t page = vaddr & ~(small_page - 1);
    const bool store = fault.access == platform::FaultAccess::write;
    State& s = state();

    // A further pass happens only after a miss was handed to the game, whose handler may have
    // written a TLB entry meanwhile. The bound ends the retries if the page never becomes
    // accessible.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::unique_lock lock(s.mutex);
        std::uint32_t physical;
        if (translate_locked(s, page, &physical)) {
            rebuild(s);
            auto v = s.view_map.find(page & ~(block_size - 1));
            const bool has_view = v != s.view_map.end() && v->second != no_physical;
            // rebuild gives a large page no view when its block is already private memory, so this
            // one page is copied instead.
            if (!has_view && !s.copied.count(page)) copy_page(s, info, page, physical);
            if (accessible(s, page)) return platform::FaultAction::continue_execution;
        }
        const TlbFaultServices sv = s.services;
        if (s.fault_thread_variable && sv.is_game_thread && sv.current_thread && sv.post_fault_event &&
            sv.stop_current_thread && sv.is_game_thread()) {
            std::uint8_t* rdram = info.base;
            const std::uint32_t t = sv.current_thread();
            // The MIPS Cause form of the exception: code 3 (TLB store) or 2 (TLB load) shifted
            // left by two, giving 12 or 8.
            mem_w(rdram, t + 0x120) = store ? 12 : 8;
            mem_w(rdram, t + 0x124) = vaddr;
            // Written before the event is posted, so the game's handler finds the faulting thread
            // as soon as it wakes.
            mem_w(rdram, s.fault_thread_variable) = t;
            mem_h(rdram, t + 0x10) = 0;
            if (sv.post_fault_event()) {
                // The first 8 misses are reported, but those in the lowest 64 KB are reported
                // without limit.
                if (s.fault_messages < 8 || vaddr < 0x10000) {
                    if (s.fault_messages < 8) ++s.fault_messages;
                    std::fprintf(stderr, "[ZORVA] TLB miss at 0x%08X (%s, thread %d): handed to the game's fault handler\n",
                                 vaddr, store ? "store" : "load", static_cast<int>(mem_w(rdram, t + 0x14)));
                }
                if (vaddr < 0x10000) {
                    std::fprintf(stderr, "[ZORVA]   at exe+0x%llX (osSetThreadPri +0x%llX, osRecvMesg +0x%llX, osSendMesg +0x%llX)\n",
                                 exe_offset(fault.instruction), exe_offset(sv.os_set_thread_pri),
                                 exe_offset(sv.os_recv_mesg), exe_offset(sv.os_send_mesg));
                    if (s.debug_callback) s.debug_callback(vaddr);
                }
                // Released before this thread stops, because the thread that handles the miss
                // needs the same lock to write the TLB.
                lock.unlock();
                sv.stop_current_thread(rdram);
                continue;
            }
        }
        // Reached when the game cannot take the miss: no fault variable, missing services, a
        // thread that is not the game's, or an event that could not be posted.
        if (fill_module_page(s, page)) return platform::FaultAction::continue_execution;
        return platform::FaultAction::next;
    }
    return platform::FaultAction::next;
}

void install_handler_locked(State& s) {
    if (s.handler_installed) return;
    // A failed installation leaves the flag false, so the next registration tries again.
    s.handler_installed = platform::add_fault_handler(exception_handler, nullptr, platform::FaultPriority::first) != 0;
}

} // namespace

void tlb_set_fault_services(const TlbFaultServices& services) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.services = services;
}

void tlb_set_debug_callback(void (*callback)(std::uint32_t)) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.debug_callback = callback;
}

} // namespace kravel

using kravel::state;

extern "C" {

uint64_t cop0_register_read(uint8_t*, kravel_context* ctx, uint32_t reg) {
    using namespace kravel;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const std::uint32_t n = reg & 31;
    std::uint32_t v;
    switch (n) {
    // Reading advances the value, so two reads in a row give different entries unless Wired is 31.
    case Random: v = next_random(s); break;
    case Count: v = count_now(s); break;
    case PRId: v = 0xB22; break;
    case Config: v = s.regs[Config] ? s.regs[Config] : 0x6E463; break;
    case Status:
        if (ctx) return cop0_status_read(ctx);
        v = s.regs[Status];
        break;
    default: v = s.regs[n]; break;
    }
    return sext32(v);
}

void cop0_register_write(uint8_t*, kravel_context* ctx, uint32_t reg, uint32_t value) {
    using namespace kravel;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const std::uint32_t n = reg & 31;
    switch (n) {
    case Index: s.regs[Index] = value & 0x8000003Fu; break;
    case PageMask: s.regs[PageMask] = value & 0x01FFE000u; break;
    // Stores the distance from the running counter, modulo 2^32. Writing 0 at count 1000 gives an
    // offset of -1000, and a read 500 ticks later returns 500.
    case Count: s.count_offset = static_cast<std::int32_t>(value - cop0_count_at(osemu::time_since_start())); break;
    case Status:
        s.regs[Status] = value;
        if (ctx) cop0_status_write(ctx, value);
        break;
    default: s.regs[n] = value; break;
    }
}

void tlb_instruction(uint32_t kind) {
    using namespace kravel;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::uint32_t* r = s.regs;
    switch (kind) {
    case TLB_READ: {
        const Entry& e = s.tlb[r[Index] & 31];
        r[PageMask] = e.page_mask;
        r[EntryHi] = e.entry_hi;
        r[EntryLo0] = e.entry_lo0;
        r[EntryLo1] = e.entry_lo1;
        break;
    }
    case TLB_PROBE: {
        // Bit 31 means that nothing matched; it stays unless the loop finds an entry.
        r[Index] = 0x80000000u;
        for (std::uint32_t i = 0; i < 32; ++i) {
            const Entry& e = s.tlb[i];
            // Leaves the address bits above the page pair. With mask 0x6000 the low 15 bits are
            // ignored, which is a 32 KB pair.
            const std::uint32_t compare = ~(e.page_mask | 0x1FFFu);
            if ((e.entry_hi ^ r[EntryHi]) & compare) continue;
            const bool global = e.entry_lo0 & e.entry_lo1 & 1;
            // The address space number must match unless both halves of the entry are global.
            if (!global && (e.entry_hi & 0xFF) != (r[EntryHi] & 0xFF)) continue;
            r[Index] = i;
            break;
        }
        break;
    }
    case TLB_WRITE_INDEXED:
    case TLB_WRITE_RANDOM: {
        const std::uint32_t index = kind == TLB_WRITE_INDEXED ? (r[Index] & 31) : next_random(s);
        Entry e;
        e.page_mask = r[PageMask] & 0x01FFE000u;
        e.entry_hi = r[EntryHi] & ~(e.page_mask | 0x1F00u);
        // The entry is global only if both EntryLo registers say so, and the result is stored in
        // both halves.
        const std::uint32_t global = r[EntryLo0] & r[EntryLo1] & 1;
        e.entry_lo0 = (r[EntryLo0] & ~1u) | global;
        e.entry_lo1 = (r[EntryLo1] & ~1u) | global;
        if (((e.entry_lo0 | e.entry_lo1) & 2) && is_kuseg(r[EntryHi]) && s.write_messages < 64) {
            ++s.write_messages;
            std::fprintf(stderr, "[ZORVA] TLB %2u: 0x%08X -> 0x%08X / 0x%08X (%u KB pages)\n", index,
                         e.entry_hi & 0x7FFFE000u, (r[EntryLo0] & ~0x3Fu) << 6, (r[EntryLo1] & ~0x3Fu) << 6,
                         ((r[PageMask] >> 13) & 0xFFFu) * 4 + 4);
        }
        write_entry(s, index, e);
        break;
    }
    default: break;
    }
}

void tlb_map(uint8_t* rdram, kravel_context* ctx) {
    using namespace kravel;
    const std::uint32_t index = std::uint32_t(ctx->r4);
    const std::uint32_t page_mask = std::uint32_t(ctx->r5);
    const std::uint32_t vaddr = std::uint32_t(ctx->r6);
    const std::int32_t even = std::int32_t(ctx->r7);
    const std::uint32_t sp = std::uint32_t(ctx->r29);
    // The fifth and sixth arguments are on the stack, after the 16 bytes that the calling
    // convention keeps for the four register arguments.
    const std::int32_t odd = std::int32_t(mem_w(rdram, sp + 0x10));
    const std::int32_t asid = std::int32_t(mem_w(rdram, sp + 0x14));
    const std::uint32_t global = asid == -1 ? 1 : 0;
    // Non-coherent cacheable, dirty (writable), valid.
    auto lo = [&](std::int32_t pa) -> std::uint32_t {
        // Address -1 leaves this half invalid but keeps the global bit, which would otherwise be
        // lost for the other half too.
        if (pa == -1) return global;
        return ((std::uint32_t(pa) >> 6) & ~0x3Fu) | (3u << 3) | 4u | 2u | global;
    };
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // EntryHi also holds the current address space number that later probes compare with, so it is
    // put back after the write.
    const std::uint32_t saved_hi = s.regs[EntryHi];
    s.regs[Index] = index & 0x8000003Fu;
    s.regs[PageMask] = page_mask & 0x01FFE000u;
    s.regs[EntryHi] = (vaddr & ~0x1FFFu) | (asid == -1 ? 0u : std::uint32_t(asid) & 0xFFu);
    s.regs[EntryLo0] = lo(even);
    s.regs[EntryLo1] = lo(odd);
    tlb_instruction(TLB_WRITE_INDEXED);
    s.regs[EntryHi] = saved_hi;
}

void tlb_unmap(uint8_t*, kravel_context* ctx) {
    using namespace kravel;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An invalid entry outside the user segment, so write_entry writes the old small pages back to
    // RDRAM.
    write_entry(s, std::uint32_t(ctx->r4), Entry{0, 0x80000000u, 0, 0});
}

void tlb_unmap_all(uint8_t*, kravel_context*) {
    using namespace kravel;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const std::uint32_t wired = s.regs[Wired] & 31;
    // The signed counter lets the loop end below 0 when Wired is 0. Entries below Wired are kept.
    for (std::int32_t i = 31; i >= std::int32_t(wired); --i) write_entry(s, std::uint32_t(i), Entry{0, 0x80000000u, 0, 0});
}

// An address without a mapping comes back unchanged; callers that must tell the difference use
// tlb_translate_checked.
uint32_t tlb_translate(uint32_t vaddr) {
    std::uint32_t p;
    return tlb_translate_checked(vaddr, &p) ? p : vaddr;
}

bool tlb_translate_checked(uint32_t vaddr, uint32_t* paddr) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::uint32_t p;
    if (!kravel::translate_locked(s, vaddr, &p)) return false;
    if (paddr) *paddr = p;
    return true;
}

void tlb_register_module(uint32_t start, uint32_t length, const uint8_t* data, uint32_t data_length) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Stores the pointer, not the bytes, so data must stay valid as long as faults can fill pages
    // from it. Where modules overlap, the one registered first is used.
    s.modules.push_back({start, length, data, data_length});
    kravel::install_handler_locked(s);
}

void tlb_set_fault_thread_variable(uint32_t vaddr) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Zero turns off handing misses to the game, and the handler then goes straight to the
    // modules.
    s.fault_thread_variable = vaddr;
    kravel::install_handler_locked(s);
}

}
