// Address translation of osVirtualToPhysical.
#include <atomic>

#include "osemu/callbacks.h"
#include "osemu/events.h"

namespace osemu {

namespace {
// Null until a callback is set; osVirtualToPhysical then returns addresses outside KSEG0 and KSEG1
// unchanged.
std::atomic<std::uint32_t (*)(std::uint32_t)> tlb_translate{nullptr};
}

void set_tlb_translate_callback(std::uint32_t (*translate)(std::uint32_t)) { tlb_translate.store(translate); }

std::uint32_t osVirtualToPhysical(std::uint32_t address) {
    // As signed numbers both segments lie at or below 0xBFFFFFFF, so one comparison covers them:
    // 0x80001000 and 0xA0001000 both give 0x00001000.
    const std::int32_t signed_address = static_cast<std::int32_t>(address);
    // KSEG0 (0x80000000-0x9FFFFFFF) and KSEG1 (0xA0000000-0xBFFFFFFF).
    if (signed_address <= static_cast<std::int32_t>(0xBFFFFFFFu)) return address & 0x1FFFFFFF;
    if (auto* translate = tlb_translate.load()) return translate(address);
    return address;
}

} // namespace osemu
