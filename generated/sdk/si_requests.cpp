// Serial requests and Controller Pak writes: building PIF command images, reading the answers,
// the address and data checks, and the 32-byte pak block write.
#include "sdk/serial.h"
#include "serial_internal.h"

using namespace kravel;
using namespace kravel::sdk;

namespace {

// Builds 64-byte PIF command images in RDRAM, exchanges them with the PIF and decodes the answers.
// The pack routines only fill an image; it must then go out with a write transfer and come back
// with a read transfer, each followed by a blocking receive on the SI queue. The answer comes back
// in the layout of the request, so the unpack code reuses the same block offsets. osPakPresent and
// __osPakWriteBlock hold SI access around their exchanges because the image is shared, while
// __osEepStatus takes none itself.
constexpr std::uint32_t request_block_size = 8;

// One 8-byte request per controller from the start of `image`, then the end mark.
void pack_requests(std::uint8_t* rdram, std::uint32_t image, std::uint8_t rx_len, std::uint8_t command) {
    // The count comes from a global and is not bounded here. Four controllers use 32 bytes plus
    // the end mark, well short of the control word at 0x3C.
    const std::uint32_t count = mem_b(rdram, max_controllers);
    std::uint32_t p = image;
    for (std::uint32_t i = 0; i < count; i++, p += request_block_size) {
        mem_b(rdram, p + 0) = 0xFF;
        mem_b(rdram, p + 1) = 0x01;
        mem_b(rdram, p + 2) = rx_len;
        mem_b(rdram, p + 3) = command;
        // Filler for the answer bytes; unpack_status later reads bytes 4 to 6 of each block.
        for (std::uint32_t k = 4; k < request_block_size; k++) mem_b(rdram, p + k) = 0xFF;
    }
    mem_b(rdram, p) = 0xFE;
}

void clear_cont_image(std::uint8_t* rdram) {
    for (std::uint32_t i = 0; i < 15; i++) mem_w(rdram, cont_image + 4 * i) = 0;
    // The word is big-endian, so the 1 lands in the image's last byte, which tells the PIF to run
    // the commands. Clearing must come before packing, or it would wipe the requests.
    mem_w(rdram, cont_image + 0x3C) = 1;
}

// Decodes one block per controller into a 4-byte entry: type, status, error. A controller that
// reports an error gets only its error byte written, so its type and status keep whatever the
// caller had there.
void unpack_status(std::uint8_t* rdram, std::uint32_t image, std::uint32_t pattern, std::uint32_t status) {
    const std::uint32_t count = mem_b(rdram, max_controllers);
    std::uint8_t bits = 0;
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t block = image + request_block_size * i;
        const std::uint32_t entry = status + 4 * i;
        // The two top bits of the receive-length byte are the error flags: 0x80 becomes 8 and 0x40
        // becomes 4.
        const std::uint8_t error = std::uint8_t((mem_b(rdram, block + 2) & 0xC0) >> 4);
        mem_b(rdram, entry + 3) = error;
        if (error == 0) {
            // The low type byte arrives first: 0x05 then 0x00 gives 0x0005.
            mem_h(rdram, entry) = std::uint16_t(mem_b(rdram, block + 5) << 8 | mem_b(rdram, block + 4));
            mem_b(rdram, entry + 2) = mem_b(rdram, block + 6);
            bits |= std::uint8_t(1u << i);
        }
    }
    mem_b(rdram, pattern) = bits;
}

// A bitwise CRC with polynomial 0x15. Bits 10 to 0 of the address go in first, then five zero bits
// flush the register, which makes 16 rounds; higher address bits have no effect. Address 1 leaves
// c = 1 after 11 rounds, then 2, 4, 8, 0x10, and the last round folds in 0x15, so the result is
// 0x15.
std::uint8_t address_crc(std::uint32_t address) {
    std::uint32_t c = 0;
    for (int i = 0; i < 16; i++) {
        const std::uint32_t x = (c & 0x10) ? 0x15 : 0;
        c = (c << 1) & 0xFF;
        if (address & 0x400) c |= 1;
        address = (address << 1) & 0xFFFF;
        c ^= x;
    }
    return std::uint8_t(c & 0x1F);
}

// A bitwise CRC with polynomial 0x85, most significant bit first. The 33rd round reads no memory
// and feeds eight zero bits to flush the register. All-zero data gives 0; a lone 0x01 in the last
// byte gives 0x85.
std::uint8_t data_crc(std::uint8_t* rdram, std::uint32_t data) {
    std::uint32_t c = 0;
    for (std::uint32_t i = 0; i < 33; i++) {
        const std::uint32_t byte = i < 32 ? mem_b(rdram, data + i) : 0;
        for (int bit = 7; bit >= 0; bit--) {
            const std::uint32_t x = (c & 0x80) ? 0x85 : 0;
            c = (c << 1) & 0xFF;
            if (i < 32) c |= (byte >> bit) & 1;
            c ^= x;
        }
    }
    return std::uint8_t(c);
}

} // namespace

// a0 command.
KRAVEL_FUNC(__osContPackRequest) {
    clear_cont_image(rdram);
    pack_requests(rdram, cont_image, 0x03, std::uint8_t(arg(ctx, 0)));
}

KRAVEL_FUNC(__osContPackRead) {
    (void)ctx;
    clear_cont_image(rdram);
    pack_requests(rdram, cont_image, 0x04, 0x01);
}

// a0 bit-pattern byte, a1 OSContStatus array.
KRAVEL_FUNC(__osContUnpackStatus) { unpack_status(rdram, cont_image, arg(ctx, 0), arg(ctx, 1)); }

// a0 command.
KRAVEL_FUNC(__osPakPackRequest) {
    const std::uint8_t command = std::uint8_t(arg(ctx, 0));
    mem_b(rdram, last_command) = command;
    // Unlike the controller image, this one is not cleared first; old bytes may remain after the
    // end mark.
    mem_w(rdram, pak_image + 0x3C) = 1;
    pack_requests(rdram, pak_image, 0x03, command);
}

// a0 bit-pattern byte, a1 OSContStatus array.
KRAVEL_FUNC(__osPakUnpackStatus) { unpack_status(rdram, pak_image, arg(ctx, 0), arg(ctx, 1)); }

// a0 SI event queue, a1 bit-pattern byte; v0 = 0.
KRAVEL_FUNC(osPakPresent) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t pattern = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    const std::uint32_t status = frame.local(0);   // four OSContStatus
    const std::uint32_t bits = frame.local(0x10);
    // Zeroed because unpack_status skips type and status for a controller with an error.
    for (std::uint32_t i = 0; i < 16; i++) mem_b(rdram, status + i) = 0;

    call(rdram, ctx, __osSiGetAccess);
    // At most three exchanges: the loop ends early once bit 0x04 is set in every addressed
    // controller's status, and otherwise the last answers are used.
    std::int32_t count = 3;
    do {
        call(rdram, ctx, __osPakPackRequest, 0);
        pif_transfer(rdram, ctx, pif_write, pak_image);
        recv_blocking(rdram, ctx, queue);
        pif_transfer(rdram, ctx, pif_read, pak_image);
        recv_blocking(rdram, ctx, queue);
        call(rdram, ctx, __osPakUnpackStatus, bits, status);
        const std::uint32_t controllers = mem_b(rdram, max_controllers);
        bool lacking = false;
        for (std::uint32_t i = 0; i < controllers; i++) {
            if ((mem_b(rdram, status + 4 * i + 2) & 0x04) == 0) {
                lacking = true;
                break;
            }
        }
        count = lacking ? count - 1 : 0;
    } while (count > 0);

    const std::uint32_t controllers = mem_b(rdram, max_controllers);
    std::uint8_t present = 0;
    for (std::uint32_t i = 0; i < controllers; i++) {
        // The error byte is tested too, since a status byte may be left from an earlier round.
        if (mem_b(rdram, status + 4 * i + 3) == 0 && (mem_b(rdram, status + 4 * i + 2) & 0x01)) {
            present |= std::uint8_t(1u << i);
        }
    }
    call(rdram, ctx, __osSiRelAccess);
    mem_b(rdram, pattern) = present;
    ret(ctx, 0);
}

// a0 pak address; v0 = its 5-bit check.
KRAVEL_FUNC(__osContAddrCrc) {
    (void)rdram;
    ret(ctx, address_crc(arg(ctx, 0) & 0xFFFF));
}

// a0 address of 32 data bytes; v0 = their 8-bit check.
KRAVEL_FUNC(__osContDataCrc) { ret(ctx, data_crc(rdram, arg(ctx, 0))); }

// a0 channel, a1 pak address, a2 32 data bytes.
KRAVEL_FUNC(__osPakPackWrite) {
    const std::uint32_t channel = arg(ctx, 0);
    const std::uint32_t address = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t data = arg(ctx, 2);
    Frame frame(ctx, 0x60);
    const std::uint32_t block = frame.local(0);   // the 40-byte write block in a 72-byte frame

    mem_w(rdram, pak_image + 0x3C) = 1;
    // The address is in 32-byte units and shares 16 bits with its check: address 1 has check 0x15,
    // so the field is 0x0035, sent high byte first.
    const std::uint32_t field = (address << 5) | std::uint32_t(call(rdram, ctx, __osContAddrCrc, address));
    mem_b(rdram, block + 0) = 0xFF;
    // 0x23 is 35 bytes to send: command, two address bytes and 32 data bytes. One byte comes back.
    mem_b(rdram, block + 1) = 0x23;
    mem_b(rdram, block + 2) = 0x01;
    mem_b(rdram, block + 3) = 0x03;
    mem_b(rdram, block + 4) = std::uint8_t(field >> 8);
    mem_b(rdram, block + 5) = std::uint8_t(field);
    copy_bytes(rdram, block + 6, data, 32);
    // Placeholder that the pak's data check overwrites.
    mem_b(rdram, block + 38) = 0xFF;
    mem_b(rdram, block + 39) = 0x00;

    std::uint32_t p = pak_image;
    // Each zero byte makes the PIF skip one channel, so the block starts at offset `channel`.
    for (std::uint32_t i = 0; i < channel; i++) mem_b(rdram, p++) = 0x00;
    copy_bytes(rdram, p, block, 40);
    mem_b(rdram, p + 40) = 0xFE;
}

// a0 SI event queue, a1 channel, a2 pak address, a3 32 data bytes, sp+0x10 force.
// v0: 0 done, 1 no answer, 4 data check failed, or the pak status.
KRAVEL_FUNC(__osPakWriteBlock) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t channel = arg(ctx, 1);
    const std::uint32_t address = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t data = arg(ctx, 3);
    // The fifth argument lies on the caller's stack, so it is read through r29 before a Frame is
    // set up.
    const std::uint32_t force = MEM_W(0x10, ctx->r29);
    // Blocks 1 to 6 are protected: unless force is exactly 1, the call returns 0 with nothing
    // written.
    if (force != 1 && address >= 1 && address <= 6) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x48);
    const std::uint32_t block = frame.local(0);

    call(rdram, ctx, __osSiGetAccess);
    mem_b(rdram, last_command) = 3;
    call(rdram, ctx, __osPakPackWrite, channel, address, data);
    pif_transfer(rdram, ctx, pif_write, pak_image);
    recv_blocking(rdram, ctx, queue);
    std::int32_t retries = 2;
    std::int32_t status;
    // The write goes out once; only the read repeats, and only for status 4. With retries starting
    // at 2, that allows four reads.
    for (;;) {
        pif_transfer(rdram, ctx, pif_read, pak_image);
        recv_blocking(rdram, ctx, queue);
        copy_bytes(rdram, block, pak_image + channel, 40);
        if (mem_b(rdram, block + 2) & 0xC0) {
            status = 1;
        } else {
            status = 0;
            // The pak's check is compared with one computed from the caller's data. On a mismatch,
            // a nonzero pak status is returned as it is; 4 means the status was 0 but the data
            // check still differed.
            if (call(rdram, ctx, __osContDataCrc, data) != mem_b(rdram, block + 38)) {
                status = call(rdram, ctx, __osPakGetStatus, queue, channel);
                if (status == 0) status = 4;
            }
        }
        if (status != 4 || retries-- < 0) break;
    }
    call(rdram, ctx, __osSiRelAccess);
    ret(ctx, status);
}

// a0 EEPROM block address, a1 8 data bytes.
KRAVEL_FUNC(__osEepPackWrite) {
    const std::uint8_t address = std::uint8_t(arg(ctx, 0));
    const std::uint32_t data = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 15; i++) mem_w(rdram, eep_image + 4 * i) = 0x000000FF;
    mem_w(rdram, eep_image + 0x3C) = 1;
    std::uint32_t p = eep_image;
    // Four zero bytes skip the controller channels, as the EEPROM sits on the fifth.
    for (int i = 0; i < 4; i++) mem_b(rdram, p++) = 0x00;
    // Ten bytes go out: command, block address and eight data bytes. One comes back.
    mem_b(rdram, p + 0) = 0x0A;
    mem_b(rdram, p + 1) = 0x01;
    mem_b(rdram, p + 2) = 0x05;
    mem_b(rdram, p + 3) = address;
    copy_bytes(rdram, p + 4, data, 8);
    mem_b(rdram, p + 12) = 0xFE;
}

// a0 SI event queue, a1 OSContStatus; v0 = the answer's errno (0 when the EEPROM answered).
KRAVEL_FUNC(__osEepStatus) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t status = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 16; i++) mem_w(rdram, eep_image + 4 * i) = 0;
    mem_w(rdram, eep_image + 0x3C) = 1;
    std::uint32_t p = eep_image;
    for (int i = 0; i < 4; i++) mem_b(rdram, p++) = 0x00;
    const std::uint8_t request[8] = {0xFF, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::uint32_t i = 0; i < 8; i++) mem_b(rdram, p + i) = request[i];
    mem_b(rdram, p + 8) = 0xFE;

    pif_transfer(rdram, ctx, pif_write, eep_image);
    recv_blocking(rdram, ctx, queue);
    mem_b(rdram, last_command) = 0;
    const std::int32_t result = pif_transfer(rdram, ctx, pif_read, eep_image);
    recv_blocking(rdram, ctx, queue);
    // A failed read transfer returns its own code and leaves the caller's status untouched; the
    // queue message has already been consumed.
    if (result != 0) {
        ret(ctx, result);
        return;
    }
    const std::uint32_t answer = eep_image + 4;
    const std::uint8_t error = std::uint8_t((mem_b(rdram, answer + 2) & 0xC0) >> 4);
    mem_b(rdram, status + 3) = error;
    // Unlike unpack_status, type and status are stored even when error is nonzero, so callers must
    // check the result first.
    mem_h(rdram, status) = std::uint16_t(mem_b(rdram, answer + 5) << 8 | mem_b(rdram, answer + 4));
    mem_b(rdram, status + 2) = mem_b(rdram, answer + 6);
    ret(ctx, error);
}
