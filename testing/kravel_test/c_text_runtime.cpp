// The accessors and helpers that c_text.h declares, over the translated-code contract.
// The test program exports them (and the runtime entry points) to the libraries it loads.
#include "kravel_test/c_text_runtime.h"

#include <cmath>

#include "kravel/kravel.h"

namespace kravel_test {

// The object is made on the first call and shared by the whole program. The two service functions
// below look it up at each call, so a handler that a test installs stays in force until it is
// replaced.
CTextServices& c_text_services() {
    static CTextServices services;
    return services;
}

} // namespace kravel_test

namespace {

// The sum is taken in 64 bits and cut to 32, so a sign-extended base and a negative offset wrap
// correctly: 0xFFFFFFFF80001000 with -4 gives 0x80000FFC.
uint32_t address(uint64_t base, int64_t offset) {
    return uint32_t(base + uint64_t(offset));
}

} // namespace

extern "C" {

uint32_t base_event_index = 0;
// The RELOC macros index these two tables without a null test, so a test must point them at its
// own arrays before it runs text that uses relocations.
int32_t* section_addresses = nullptr;
int32_t* reference_section_addresses = nullptr;

void pause_self(uint8_t* rdram) {
    if (auto& handler = kravel_test::c_text_services().pause_self) {
        handler(rdram);
    }
}

void kravel_trigger_event(uint8_t* rdram, kravel_context* ctx, uint32_t event_index) {
    if (auto& handler = kravel_test::c_text_services().trigger_event) {
        handler(rdram, ctx, event_index);
    }
}

// The MEM_H and MEM_B families have already XORed the address with 2 or 3 to pick their half or
// byte inside a host-order word, so it is passed on unchanged.
uint8_t* kravel_test_mem(uint8_t* rdram, uint32_t addr) {
    return kravel::mem_ptr(rdram, addr);
}
uint64_t kravel_test_load_d(uint8_t* rdram, uint32_t addr) {
    return kravel::load_d(rdram, addr);
}
void kravel_test_store_d(uint8_t* rdram, uint32_t addr, uint64_t value) {
    kravel::store_d(rdram, addr, value);
}
uint32_t kravel_test_fcsr_read() {
    return kravel::fcsr_read();
}
void kravel_test_fcsr_write(uint32_t value) {
    kravel::fcsr_write(value);
}
int32_t kravel_test_cvt_w(double value) {
    return kravel::cvt_w(value);
}
int64_t kravel_test_cvt_l(double value) {
    return kravel::cvt_l(value);
}
int32_t kravel_test_trunc_w(double value) {
    return kravel::trunc_w(value);
}
int64_t kravel_test_trunc_l(double value) {
    return kravel::trunc_l(value);
}
// Expects a value that is already whole, as from the ceil and floor forms behind S32; the rounding
// wrappers below round before they call the same helper.
int32_t kravel_test_to_w(double integral) {
    return kravel::to_w(integral);
}
int64_t kravel_test_to_l(double integral) {
    return kravel::to_l(integral);
}
// std::round takes halves away from zero whatever the current rounding mode, so 2.5 gives 3 and
// -2.5 gives -3. to_w then settles NaN and values out of range.
int32_t kravel_test_round_w(double value) {
    return kravel::to_w(std::round(value));
}
int64_t kravel_test_round_l(double value) {
    return kravel::to_l(std::round(value));
}
// The quotient goes to lo and the remainder to hi, as the MIPS divide leaves them: 7 by 2 gives lo
// 3 and hi 1.
void kravel_test_ddiv(int64_t n, int64_t d, uint64_t* lo, uint64_t* hi) {
    const auto r = kravel::div64(n, d);
    *lo = uint64_t(r.quot);
    *hi = uint64_t(r.rem);
}
void kravel_test_ddivu(uint64_t n, uint64_t d, uint64_t* lo, uint64_t* hi) {
    const auto r = kravel::divu64(n, d);
    *lo = r.quot;
    *hi = r.rem;
}

// Unaligned accesses on the console's big-endian memory: the left part holds the bytes
// from the address to the end of its aligned unit in the register's high bytes, the right
// part those from the unit's start to the address in its low bytes.
uint64_t do_lwl(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (addr & 3);
    // Words lie in host order, so the whole aligned word is read and the bytes are picked by
    // shifting. With address & 3 = 1, word 0x11223344 and old 0xAABBCCDD, the shift is 8 and the
    // result 0x223344DD.
    const uint32_t word = kravel::mem_w(rdram, addr & ~3u);
    const uint32_t merged = uint32_t(word << shift) | (uint32_t(old) & ((1u << shift) - 1));
    return kravel::sext32(merged);
}
uint64_t do_lwr(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (3 - (addr & 3));
    const uint32_t word = kravel::mem_w(rdram, addr & ~3u);
    // These are the high bytes of old that survive. With address & 3 = 1 the shift is 16, so word
    // 0x11223344 over old 0xAABBCCDD gives 0xAABB1122. At address & 3 = 3 nothing of old is kept.
    const uint32_t keep = shift == 0 ? 0 : ~(0xFFFFFFFFu >> shift);
    const uint32_t merged = (word >> shift) | (uint32_t(old) & keep);
    // Bit 31 of the merged word fills the upper half, so the upper 32 bits of old are dropped even
    // when just one byte was loaded.
    return kravel::sext32(merged);
}
uint64_t do_ldl(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset) {
    const uint32_t addr = address(base, offset);
    // Ranges from 0 to 56 in steps of 8. At 0 the address is aligned and the whole doubleword
    // replaces old.
    const unsigned shift = 8 * (addr & 7);
    const uint64_t dword = kravel::load_d(rdram, addr & ~7u);
    const uint64_t keep = shift == 0 ? 0 : ((uint64_t(1) << shift) - 1);
    return (shift == 64 ? 0 : dword << shift) | (old & keep);
}
uint64_t do_ldr(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (7 - (addr & 7));
    const uint64_t dword = kravel::load_d(rdram, addr & ~7u);
    const uint64_t keep = shift == 0 ? 0 : ~(~uint64_t(0) >> shift);
    return (dword >> shift) | (old & keep);
}
void do_swl(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (addr & 3);
    // A reference into RDRAM, so the assignment below is the store itself. The doubleword forms
    // need a load_d and store_d pair instead, because a doubleword is kept as two words, the high
    // one first.
    uint32_t& word = kravel::mem_w(rdram, addr & ~3u);
    const uint32_t mask = 0xFFFFFFFFu >> shift;
    // With address & 3 = 1, value 0xAABBCCDD over 0x11223344 stores 0x11AABBCC: the mask
    // 0x00FFFFFF guards the byte below the address.
    word = (word & ~mask) | ((uint32_t(value) >> shift) & mask);
}
void do_swr(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (3 - (addr & 3));
    uint32_t& word = kravel::mem_w(rdram, addr & ~3u);
    // With address & 3 = 1 the mask is 0xFFFF0000, so value 0xAABBCCDD over 0x11223344 stores
    // 0xCCDD3344.
    const uint32_t mask = 0xFFFFFFFFu << shift;
    word = (word & ~mask) | ((uint32_t(value) << shift) & mask);
}
void do_sdl(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (addr & 7);
    // With address & 7 = 3 the shift is 24, and the top five bytes of value land in the last five
    // bytes of the unit.
    const uint64_t mask = ~uint64_t(0) >> shift;
    const uint64_t dword = kravel::load_d(rdram, addr & ~7u);
    kravel::store_d(rdram, addr & ~7u, (dword & ~mask) | ((value >> shift) & mask));
}
void do_sdr(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value) {
    const uint32_t addr = address(base, offset);
    const unsigned shift = 8 * (7 - (addr & 7));
    // With address & 7 = 2 the shift is 40, and the low three bytes of value land in the first
    // three bytes of the unit.
    const uint64_t mask = ~uint64_t(0) << shift;
    const uint64_t dword = kravel::load_d(rdram, addr & ~7u);
    kravel::store_d(rdram, addr & ~7u, (dword & ~mask) | ((value << shift) & mask));
}

} // extern "C"

// The runtime entry points the loaded text calls live in the runtime core; referencing them
// here puts them into the test program, whose symbols the loaded libraries see.
extern "C" void* const kravel_test_entry_points[] = {
    reinterpret_cast<void*>(&switch_error),          reinterpret_cast<void*>(&do_break),
    reinterpret_cast<void*>(&kravel_syscall_handler), reinterpret_cast<void*>(&cop0_status_write),
    reinterpret_cast<void*>(&cop0_status_read),      reinterpret_cast<void*>(&get_function),
};
