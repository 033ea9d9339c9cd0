// Controller Pak ID, banks and file-system geometry: identifying a pak, checking and repairing
// its ID block, probing its banks and selecting one.
#include "sdk/serial.h"
#include "serial_internal.h"

using namespace kravel;
using namespace kravel::sdk;

namespace {

constexpr std::uint32_t id_copies[4] = {1, 3, 4, 6};
constexpr std::uint32_t bank_register = 0x400;
constexpr std::uint32_t label_block = 7;

// ID block fields.
constexpr std::uint32_t id_repaired = 0;
constexpr std::uint32_t id_random = 4;
constexpr std::uint32_t id_serial = 8;
constexpr std::uint32_t id_device = 24;
constexpr std::uint32_t id_banks = 26;
constexpr std::uint32_t id_version = 27;
constexpr std::uint32_t id_sum = 28;
constexpr std::uint32_t id_isum = 30;

std::uint32_t queue_of(std::uint8_t* rdram, std::uint32_t p) { return mem_w(rdram, p + pfs::queue); }
std::uint32_t channel_of(std::uint8_t* rdram, std::uint32_t p) { return mem_w(rdram, p + pfs::channel); }

std::int32_t read_block(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t address,
                        std::uint32_t buffer) {
    return call(rdram, ctx, __osPakReadBlock, queue_of(rdram, p), channel_of(rdram, p), address, buffer);
}

// The caller's frame holds the outgoing argument area at sp+0x10.
std::int32_t write_block(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t address,
                         std::uint32_t buffer, std::uint32_t force) {
    MEM_W(0x10, ctx->r29) = force;
    return call(rdram, ctx, __osPakWriteBlock, queue_of(rdram, p), channel_of(rdram, p), address, buffer);
}

std::int32_t select_bank(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint8_t bank) {
    mem_b(rdram, p + pfs::activebank) = bank;
    return call(rdram, ctx, __osPakSelectBank, p);
}

// Selects bank 0 when another bank (or none) is active.
std::int32_t ensure_bank_zero(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p) {
    if (mem_b(rdram, p + pfs::activebank) == 0) return 0;
    return select_bank(rdram, ctx, p, 0);
}

// True when both checksums stored in the ID block match its contents. `sums` is 4 bytes of scratch.
bool checksums_match(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t id, std::uint32_t sums) {
    call(rdram, ctx, __osPakIdChecksum, id, sums, sums + 2);
    return mem_h(rdram, sums) == mem_h(rdram, id + id_sum) && mem_h(rdram, sums + 2) == mem_h(rdram, id + id_isum);
}

bool same_bytes(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; i++) {
        if (mem_b(rdram, a + i) != mem_b(rdram, b + i)) return false;
    }
    return true;
}

} // namespace

// a0 OSPfs; v0: the status of the bank-select write.
KRAVEL_FUNC(__osPakSelectBank) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t block = frame.local(0);
    const std::uint8_t bank = mem_b(rdram, p + pfs::activebank);
    for (std::uint32_t i = 0; i < 32; i++) mem_b(rdram, block + i) = bank;
    ret(ctx, write_block(rdram, ctx, p, bank_register, block, 0));
}

// a0 ID block, a1 u16 checksum out, a2 u16 inverted checksum out; v0 = 0.
KRAVEL_FUNC(__osPakIdChecksum) {
    const std::uint32_t id = arg(ctx, 0);
    std::uint16_t sum = 0, isum = 0;
    for (std::uint32_t k = 0; k < 28; k += 2) {
        const std::uint16_t w = mem_h(rdram, id + k);
        sum = std::uint16_t(sum + w);
        isum = std::uint16_t(isum + std::uint16_t(~w));
    }
    mem_h(rdram, arg(ctx, 1)) = sum;
    mem_h(rdram, arg(ctx, 2)) = isum;
    ret(ctx, 0);
}

// a0 OSPfs, a1 32-byte ID buffer. v0: 0 (a good copy is in the buffer and written everywhere),
// 10 no copy is valid, or a transfer status.
KRAVEL_FUNC(__osPakCheckIdCopies) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t id = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t sums = frame.local(0);
    if (std::int32_t r = ensure_bank_zero(rdram, ctx, p)) {
        ret(ctx, r);
        return;
    }
    int good = 1;
    for (; good < 4; good++) {
        if (std::int32_t r = read_block(rdram, ctx, p, id_copies[good], id)) {
            ret(ctx, r);
            return;
        }
        if (checksums_match(rdram, ctx, id, sums)) break;
    }
    if (good == 4) {
        ret(ctx, 10);
        return;
    }
    for (int j = 0; j < 4; j++) {
        if (j == good) continue;
        if (std::int32_t r = write_block(rdram, ctx, p, id_copies[j], id, 1)) {
            ret(ctx, r);
            return;
        }
    }
    ret(ctx, 0);
}

// a0 OSPfs, a1 the damaged ID, a2 32 bytes for the new ID. v0: 0, 10 when the new ID does not
// read back, or a transfer status.
KRAVEL_FUNC(__osPakRepairId) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t bad = arg(ctx, 1);
    const std::uint32_t fresh = arg(ctx, 2);
    Frame frame(ctx, 0x60);
    const std::uint32_t written = frame.local(0);
    const std::uint32_t readback = frame.local(0x20);
    auto fail = [&](std::int32_t r) { ret(ctx, r); };

    if (std::int32_t r = ensure_bank_zero(rdram, ctx, p)) return fail(r);
    mem_w(rdram, fresh + id_repaired) = 0xFFFFFFFF;
    mem_w(rdram, fresh + id_random) = std::uint32_t(call_at(rdram, ctx, os_get_count));
    copy_bytes(rdram, fresh + id_serial, bad + id_serial, 16);

    // Each bank's block 0 gets a pattern naming the bank; a pak without bank j answers bank 0.
    std::uint32_t banks = 0;
    for (; banks < 62; banks++) {
        const std::uint8_t j = std::uint8_t(banks);
        if (std::int32_t r = select_bank(rdram, ctx, p, j)) return fail(r);
        if (std::int32_t r = read_block(rdram, ctx, p, 0, written)) return fail(r);
        mem_b(rdram, written) = std::uint8_t(j | 0x80);
        for (std::uint32_t i = 1; i < 32; i++) mem_b(rdram, written + i) = std::uint8_t(~mem_b(rdram, written + i));
        if (std::int32_t r = write_block(rdram, ctx, p, 0, written, 0)) return fail(r);
        if (std::int32_t r = read_block(rdram, ctx, p, 0, readback)) return fail(r);
        if (!same_bytes(rdram, written, readback, 32)) break;
        if (j > 0) {
            if (std::int32_t r = select_bank(rdram, ctx, p, 0)) return fail(r);
            if (std::int32_t r = read_block(rdram, ctx, p, 0, readback)) return fail(r);
            if (mem_b(rdram, readback) != 0x80) break;
        }
    }
    if (std::int32_t r = select_bank(rdram, ctx, p, 0)) return fail(r);

    mem_h(rdram, fresh + id_device) =
        std::uint16_t((mem_h(rdram, bad + id_device) & ~1u) | (banks > 0 ? 1u : 0u));
    mem_b(rdram, fresh + id_banks) = std::uint8_t(banks);
    mem_b(rdram, fresh + id_version) = mem_b(rdram, bad + id_version);
    call(rdram, ctx, __osPakIdChecksum, fresh, fresh + id_sum, fresh + id_isum);

    for (std::uint32_t copy : id_copies) {
        if (std::int32_t r = write_block(rdram, ctx, p, copy, fresh, 1)) return fail(r);
    }
    if (std::int32_t r = read_block(rdram, ctx, p, id_copies[0], readback)) return fail(r);
    ret(ctx, same_bytes(rdram, readback, fresh, 32) ? 0 : 10);
}

// a0 OSPfs (queue and channel filled). v0: 0 identified, 1 no pak, 10 no valid ID and the
// repair failed, 11 the device id lacks bit 0, or a transfer status.
KRAVEL_FUNC(__osGetId) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x68);
    const std::uint32_t local_id = frame.local(0);
    const std::uint32_t new_id = frame.local(0x20);
    const std::uint32_t sums = frame.local(0x40);
    auto fail = [&](std::int32_t r) { ret(ctx, r); };

    if (std::int32_t r = ensure_bank_zero(rdram, ctx, p)) return fail(r);
    if (std::int32_t r = read_block(rdram, ctx, p, id_copies[0], local_id)) return fail(r);
    std::uint32_t id = local_id;
    if (!checksums_match(rdram, ctx, local_id, sums)) {
        const std::int32_t r = call(rdram, ctx, __osPakCheckIdCopies, p, local_id);
        if (r == 10) {
            if (std::int32_t rr = call(rdram, ctx, __osPakRepairId, p, local_id, new_id)) return fail(rr);
            id = new_id;
        } else if (r != 0) {
            return fail(r);
        }
    }
    if ((mem_h(rdram, id + id_device) & 1) == 0) {
        if (std::int32_t r = call(rdram, ctx, __osPakRepairId, p, id, new_id)) return fail(r);
        id = new_id;
        if ((mem_h(rdram, id + id_device) & 1) == 0) return fail(11);
    }
    copy_bytes(rdram, p + pfs::id, id, 32);
    const std::uint32_t banks = mem_b(rdram, id + id_banks);
    mem_w(rdram, p + pfs::version) = mem_b(rdram, id + id_version);
    mem_b(rdram, p + pfs::banks) = std::uint8_t(banks);
    mem_w(rdram, p + pfs::inode_start_page) = 2 * banks + 3;
    mem_w(rdram, p + pfs::dir_size) = 16;
    mem_w(rdram, p + pfs::inode_table) = 8;
    mem_w(rdram, p + pfs::minode_table) = 8 * (1 + banks);
    mem_w(rdram, p + pfs::dir_table) = 8 * (1 + banks) + 8 * banks;
    ret(ctx, read_block(rdram, ctx, p, label_block, p + pfs::label));
}
