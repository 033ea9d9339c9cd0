// Serial access, pak status, pak block reads and rumble.
#include "sdk/serial.h"
#include "serial_internal.h"

using namespace kravel;
using namespace kravel::sdk;

namespace {

// The 40-byte read or write block of a pak access: filler, lengths, command, address with its
// check, 32 data bytes, the check byte preset to 0xFF and a pad byte.
void build_pak_block(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t block, std::uint8_t tx_len,
                     std::uint8_t rx_len, std::uint8_t command, std::uint32_t address, std::uint32_t data) {
    // The block number fills the bits above the low five, which are left free for the address
    // check. Block 0x400 gives 0x8000 plus the check, so 0x80 goes to offset 4 and the check to
    // offset 5.
    const std::uint32_t field = (address << 5) | std::uint32_t(call(rdram, ctx, __osContAddrCrc, address));
    mem_b(rdram, block + 0) = 0xFF;
    mem_b(rdram, block + 1) = tx_len;
    mem_b(rdram, block + 2) = rx_len;
    mem_b(rdram, block + 3) = command;
    mem_b(rdram, block + 4) = std::uint8_t(field >> 8);
    mem_b(rdram, block + 5) = std::uint8_t(field);
    // A zero `data` means there is nothing to send. The 0xFF filler then only reserves the space
    // where the reply's 32 bytes land.
    for (std::uint32_t i = 0; i < 32; i++) mem_b(rdram, block + 6 + i) = data ? mem_b(rdram, data + i) : 0xFF;
    // Both directions put the check byte here: a read sends 3 bytes (3 to 5) and receives 33 (6 to
    // 38), a write sends 35 (3 to 37) and receives 1 (38).
    mem_b(rdram, block + 38) = 0xFF;
    mem_b(rdram, block + 39) = 0x00;
}

// One 0x00 per channel below `channel`, the block, then the end mark.
void place_block(std::uint8_t* rdram, std::uint32_t image, std::uint32_t channel, std::uint32_t block,
                 std::uint32_t size) {
    std::uint32_t p = image;
    // The block therefore starts at offset `channel`, which is why replies are copied from
    // `pak_image + channel`. For channel 2 it occupies bytes 2 to 41 and the end mark is byte 42.
    for (std::uint32_t i = 0; i < channel; i++) mem_b(rdram, p++) = 0x00;
    copy_bytes(rdram, p, block, size);
    mem_b(rdram, p + size) = 0xFE;
}

// Puts the single access token back. The queue has one slot and the send does not block, so a
// release while the token is already there adds no second one.
void release_access(std::uint8_t* rdram, kravel_context* ctx) {
    call_at(rdram, ctx, os_send_mesg, si_access_queue, 0, mesg_noblock);
}

// Sends the channel's ready-made 64-byte image, reads the answer into the shared `pak_image`, and
// compares the returned check byte with the checksum of `data`, the 32 bytes the image is expected
// to carry.
void motor(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t images, std::uint32_t data) {
    const std::uint32_t pfs_record = arg(ctx, 0);
    const std::uint32_t channel = mem_w(rdram, pfs_record + pfs::channel);
    const std::uint32_t queue = mem_w(rdram, pfs_record + pfs::queue);
    // Tested before access is taken, so this early return has nothing to release.
    if (mem_w(rdram, motor_ready + 4 * channel) == 0) {
        ret(ctx, 5);
        return;
    }
    Frame frame(ctx, 0x48);
    const std::uint32_t block = frame.local(0);
    call(rdram, ctx, __osSiGetAccess);
    mem_b(rdram, last_command) = 3;
    pif_transfer(rdram, ctx, pif_write, images + 64 * channel);
    // The write must have finished before the read starts, so each transfer is followed by its own
    // wait on the queue.
    recv_blocking(rdram, ctx, queue);
    pif_transfer(rdram, ctx, pif_read, pak_image);
    recv_blocking(rdram, ctx, queue);
    copy_bytes(rdram, block, pak_image + channel, 40);
    std::int32_t result;
    const std::uint8_t rx = mem_b(rdram, block + 2);
    if (rx & 0xC0) {
        // The top two bits of the receive length report a failed exchange: 0x80 becomes 8 and 0x40
        // becomes 4, the same value as a failed data check.
        result = (rx & 0xC0) >> 4;
    } else {
        result = call(rdram, ctx, __osContDataCrc, data) != mem_b(rdram, block + 38) ? 4 : 0;
    }
    release_access(rdram, ctx);
    ret(ctx, result);
}

} // namespace

KRAVEL_FUNC(__osSiCreateAccessQueue) {
    mem_w(rdram, si_access_created) = 1;
    call_at(rdram, ctx, os_create_mesg_queue, si_access_queue, si_access_buffer, 1);
    // The first message is the token itself; without it the first taker would block forever.
    call_at(rdram, ctx, os_send_mesg, si_access_queue, 0, mesg_noblock);
}

KRAVEL_FUNC(__osSiGetAccess) {
    Frame frame(ctx, 0x20);
    if (mem_w(rdram, si_access_created) == 0) {
        mem_w(rdram, si_access_created) = 1;
        call_at(rdram, ctx, os_create_mesg_queue, si_access_queue, si_access_buffer, 1);
        call_at(rdram, ctx, os_send_mesg, si_access_queue, 0, mesg_noblock);
    }
    // Blocks until the token is free. Access does not nest: a thread that already holds it would
    // wait on itself.
    call_at(rdram, ctx, os_recv_mesg, si_access_queue, frame.local(0), mesg_block);
}

KRAVEL_FUNC(__osSiRelAccess) { release_access(rdram, ctx); }

// a0 channel.
KRAVEL_FUNC(__osPakPackChannelRequest) {
    const std::uint32_t channel = arg(ctx, 0);
    mem_b(rdram, last_command) = 0;
    mem_w(rdram, pak_image + 0x3C) = 1;
    std::uint32_t p = pak_image;
    for (std::uint32_t i = 0; i < channel; i++) mem_b(rdram, p++) = 0x00;
    // One byte sent, three expected back, command 0, then room for the three reply bytes.
    const std::uint8_t request[6] = {0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF};
    for (std::uint32_t i = 0; i < 6; i++) mem_b(rdram, p + i) = request[i];
    mem_b(rdram, p + 6) = 0xFE;
}

// a0 channel, a1 OSContStatus.
KRAVEL_FUNC(__osPakUnpackChannelStatus) {
    const std::uint32_t block = pak_image + arg(ctx, 0);
    const std::uint32_t status = arg(ctx, 1);
    const std::uint8_t error = std::uint8_t((mem_b(rdram, block + 1) & 0xC0) >> 4);
    mem_b(rdram, status + 3) = error;
    if (error == 0) {
        // The type arrives low byte first, so reply bytes 05 00 become 0x0005. After an error,
        // this field and the status byte keep their previous contents.
        mem_h(rdram, status) = std::uint16_t(mem_b(rdram, block + 4) << 8 | mem_b(rdram, block + 3));
        mem_b(rdram, status + 2) = mem_b(rdram, block + 5);
    }
}

// a0 SI event queue, a1 channel (SI access held). v0: 0 present, 1 none, 2 new pak, 4 address error.
KRAVEL_FUNC(__osPakGetStatus) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t channel = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t status = frame.local(0);
    mem_w(rdram, status) = 0;
    call(rdram, ctx, __osPakPackChannelRequest, channel);
    pif_transfer(rdram, ctx, pif_write, pak_image);
    recv_blocking(rdram, ctx, queue);
    pif_transfer(rdram, ctx, pif_read, pak_image);
    recv_blocking(rdram, ctx, queue);
    call(rdram, ctx, __osPakUnpackChannelStatus, channel, status);
    const std::uint8_t error = mem_b(rdram, status + 3);
    const std::uint8_t bits = error == 0 ? mem_b(rdram, status + 2) : 0;
    std::int32_t result;
    // The order of tests matters: bits 0x03 or 0x07 give 2, 0x02 alone gives 1, and 0x05 gives 4.
    if ((bits & 0x01) && (bits & 0x02)) {
        result = 2;
    } else if (error != 0 || (bits & 0x01) == 0) {
        result = 1;
    } else if (bits & 0x04) {
        result = 4;
    } else {
        result = 0;
    }
    ret(ctx, result);
}

// a0 channel, a1 block address.
KRAVEL_FUNC(__osPakPackRead) {
    const std::uint32_t channel = arg(ctx, 0);
    const std::uint32_t address = arg(ctx, 1) & 0xFFFF;
    Frame frame(ctx, 0x60);
    const std::uint32_t block = frame.local(0);
    // The control word is the image's last one. Even for channel 3 the end mark is at byte 43, so
    // `place_block` does not reach it.
    mem_w(rdram, pak_image + 0x3C) = 1;
    build_pak_block(rdram, ctx, block, 0x03, 0x21, 0x02, address, 0);
    place_block(rdram, pak_image, channel, block, 40);
}

// a0 SI event queue, a1 channel, a2 block address, a3 32-byte buffer.
// v0: 0, 1 no pak, 2 new pak, 4 the data check keeps failing.
KRAVEL_FUNC(__osPakReadBlock) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t channel = arg(ctx, 1);
    const std::uint32_t address = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t buffer = arg(ctx, 3);
    Frame frame(ctx, 0x48);
    const std::uint32_t block = frame.local(0);

    // Counts 2, 1, 0, -1 across failed checks, so the fourth pass that yields 4 ends the loop.
    std::int32_t retries = 2;
    call(rdram, ctx, __osSiGetAccess);
    mem_b(rdram, last_command) = 2;
    call(rdram, ctx, __osPakPackRead, channel, address);
    pif_transfer(rdram, ctx, pif_write, pak_image);
    recv_blocking(rdram, ctx, queue);
    std::int32_t status;
    for (;;) {
        pif_transfer(rdram, ctx, pif_read, pak_image);
        recv_blocking(rdram, ctx, queue);
        copy_bytes(rdram, block, pak_image + channel, 40);
        if (mem_b(rdram, block + 2) & 0xC0) {
            status = 1;
        } else if (call(rdram, ctx, __osContDataCrc, block + 6) == mem_b(rdram, block + 38)) {
            // The caller's buffer is written only after the check matches, so it stays untouched
            // on failure.
            copy_bytes(rdram, buffer, block + 6, 32);
            status = 0;
        } else {
            // Tells a missing or newly inserted pak from bad data. This call relies on the access
            // already held here and reuses `pak_image`, which is why the reply was copied to the
            // frame first.
            status = call(rdram, ctx, __osPakGetStatus, queue, channel);
            if (status == 0) status = 4;
        }
        if (status != 4 || retries-- < 0) break;
    }
    release_access(rdram, ctx);
    ret(ctx, status);
}

// a0 channel, a1 block address, a2 32 data bytes, a3 64-byte PIF image.
KRAVEL_FUNC(__osPakPackMotor) {
    const std::uint32_t channel = arg(ctx, 0);
    const std::uint32_t address = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t data = arg(ctx, 2);
    const std::uint32_t image = arg(ctx, 3);
    Frame frame(ctx, 0x60);
    const std::uint32_t block = frame.local(0);
    // Clears the 60 bytes before the control word, since the caller's image may hold anything.
    for (std::uint32_t i = 0; i < 15; i++) mem_w(rdram, image + 4 * i) = 0;
    mem_w(rdram, image + 0x3C) = 1;
    build_pak_block(rdram, ctx, block, 0x23, 0x01, 0x03, address, data);
    place_block(rdram, image, channel, block, 40);
}

// a0 OSPfs. v0: 0, 4 data check failed, 5 motor not prepared, or the answer's errno.
KRAVEL_FUNC(osMotorStart) { motor(rdram, ctx, motor_start_images, motor_start_data); }
// Differs from start only in the images and data passed. The two must describe the same 32 bytes,
// or the comparison in `motor` reports 4.
KRAVEL_FUNC(osMotorStop) { motor(rdram, ctx, motor_stop_images, motor_stop_data); }
