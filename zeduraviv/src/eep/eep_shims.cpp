/*
 * Serves a game's EEPROM calls by taking the arguments from the context registers, passing them to
 * save_read or save_write and leaving the result in r2. The read and write shims first check the
 * save type; the probe skips that check and answers from the type itself.
 */
#include "kravel/cart_shims.h"
#include "kravel/game.h"
#include "kravel/save.h"
#include "osemu/error_handling.h"

namespace {

inline std::uint32_t reg32(std::uint64_t r) { return std::uint32_t(r); }

void require_eeprom(const char* function, int line) {
    if (!kravel::eeprom_allowed()) {
        osemu::report_error("Attempted to use EEPROM saving with other save type");
        osemu::fatal_exit("zeduraviv/src/eep", line, function, 1);
    }
}

// The low byte of r5 counts 8-byte blocks: 3 gives byte offset 24, and 0xFF gives 2040, the
// largest possible.
std::uint32_t block_offset(kravel_context* ctx) { return (reg32(ctx->r5) & 0xFF) * 8; }

} // namespace

extern "C" void osEepromProbe_kravel(uint8_t*, kravel_context* ctx) {
    ctx->r2 = kravel::sext32(kravel::eeprom_probe_answer(kravel::get_save_type()));
}

extern "C" void osEepromWrite_kravel(uint8_t* rdram, kravel_context* ctx) {
    require_eeprom("osEepromWrite_kravel", 29);
    kravel::save_write(rdram, reg32(ctx->r6), block_offset(ctx), 8);
    ctx->r2 = 0;
}

extern "C" void osEepromLongWrite_kravel(uint8_t* rdram, kravel_context* ctx) {
    require_eeprom("osEepromLongWrite_kravel", 44);
    // The length comes from r7 here, not the fixed 8 bytes.
    kravel::save_write(rdram, reg32(ctx->r6), block_offset(ctx), reg32(ctx->r7));
    ctx->r2 = 0;
}

extern "C" void osEepromRead_kravel(uint8_t* rdram, kravel_context* ctx) {
    require_eeprom("osEepromRead_kravel", 61);
    kravel::save_read(rdram, reg32(ctx->r6), block_offset(ctx), 8);
    ctx->r2 = 0;
}

extern "C" void osEepromLongRead_kravel(uint8_t* rdram, kravel_context* ctx) {
    require_eeprom("osEepromLongRead_kravel", 76);
    kravel::save_read(rdram, reg32(ctx->r6), block_offset(ctx), reg32(ctx->r7));
    ctx->r2 = 0;
}
