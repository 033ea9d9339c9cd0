/*
 * Builds the machine the serial tests run on and the pak they talk to. SetUp creates RDRAM and a
 * function table, creates the SI queue and binds the SI event to it, and run then calls a routine
 * through a caller with N64 style arguments. Receives made by the routines land in a replacement
 * that counts successes per queue and reports an empty queue as a test failure. TestPak answers
 * pak requests with checks from the two reference functions, which also supply expected values to
 * the tests. TearDown detaches the callbacks before memory is released.
 */
#include "serial_fixture.h"

#include <cstring>

#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "sdk/sdk.h"
#include "kravel_test/hooks.h"

namespace sdk_test {
namespace {


// osRecvMesg off a game thread: takes a waiting message or fails the test (it would block).
void recv_without_blocking(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t mq = std::uint32_t(ctx->r4);
    // Completion messages wait in the runtime's external queue. They must be moved into the game's
    // queue first, or the receive below would find it empty.
    osemu::dequeue_external_messages(rdram);
    if (!osemu::mesg_queue_recv(rdram, mq, std::uint32_t(ctx->r5), false)) {
        ADD_FAILURE() << "receive on 0x" << std::hex << mq << " would block forever";
        // Returns -1 sign-extended to the 64-bit register, so the routine carries on and the test
        // ends instead of hanging.
        ctx->r2 = kravel::sext32(0xFFFFFFFF);
        return;
    }
    // Counted only after a successful receive, so a failed one does not disturb the exchange
    // counts that tests check.
    Serial::receives[mq]++;
    ctx->r2 = 0;
}

// A constant counter makes values derived from it predictable, such as the ID bytes written by a
// repair.
void fixed_count(std::uint8_t*, kravel_context* ctx) { ctx->r2 = Serial::count_value; }

// The front end of one controller in port 0.
bool port0_only(std::uint32_t i, std::uint16_t* buttons, float* x, float* y) {
    *buttons = 0;
    *x = *y = 0;
    return i == 0;
}

std::uint16_t field_of(const std::uint8_t* a) { return std::uint16_t(a[0] << 8 | a[1]); }

} // namespace

std::uint8_t reference_data_crc(const std::uint8_t* data) {
    std::uint8_t c = 0;
    for (int i = 0; i < 32; i++) {
        c ^= data[i];
        // Polynomial 0x85, highest bit first. If the block is zero except for a final 0x01, seven
        // shifts give 0x80 and the eighth drops the top bit and leaves 0x85.
        for (int b = 0; b < 8; b++) c = std::uint8_t((c & 0x80) ? (c << 1) ^ 0x85 : c << 1);
    }
    return c;
}

std::uint8_t reference_address_crc(std::uint32_t block) {
    std::uint8_t c = 0;
    for (int b = 10; b >= 0; b--) {
        // The bit leaving the 5-bit register is compared with the next block bit. For block 3, bit
        // 1 gives 0x15; at bit 0 both are 1, so there is no feedback and the shift leaves 0x0A.
        const bool feedback = ((c >> 4) & 1) ^ ((block >> b) & 1);
        c = std::uint8_t((c << 1) & 0x1F);
        if (feedback) c ^= 0x15;
    }
    return c;
}

std::uint8_t TestPak::status() {
    std::uint8_t s = 0x01;
    if (changed) s |= 0x02;
    if (address_error) s |= 0x04;
    // Both flags clear on reading: a changed pak answers 0x03 once and 0x01 from then on. Tests
    // must inspect the flags before anything asks for the status.
    changed = false;
    address_error = false;
    return s;
}

std::uint8_t TestPak::read(const std::uint8_t* address, std::uint8_t* data) {
    reads++;
    const std::uint16_t field = field_of(address);
    const std::uint32_t blk = field >> 5;
    // The check is verified before the block number is used. A mismatch sets the flag for the next
    // status and leaves corrupt_answers untouched.
    if (reference_address_crc(blk) != (field & 0x1F)) {
        address_error = true;
        std::memset(data, 0, 32);
        return 0xFF;
    }
    // A bank is 0x400 blocks of 32 bytes, 0x8000 in all. Higher addresses are not memory and read
    // as zeros with a valid check.
    if (blk < 0x400) {
        std::memcpy(data, block(bank, blk), 32);
    } else {
        std::memset(data, 0, 32);
    }
    std::uint8_t crc = reference_data_crc(data);
    if (corrupt_answers > 0) {
        corrupt_answers--;
        // XOR with a nonzero value always changes the check, while the data itself stays correct.
        crc ^= 0x5A;
    }
    return crc;
}

std::uint8_t TestPak::write(const std::uint8_t* address, const std::uint8_t* data) {
    writes++;
    const std::uint16_t field = field_of(address);
    const std::uint32_t blk = field >> 5;
    if (reference_address_crc(blk) != (field & 0x1F)) {
        address_error = true;
        return 0xFF;
    }
    // Logged after the address check but before the write takes effect, so the list includes bank
    // selects, ignored writes and blocks beyond memory.
    written_blocks.push_back(blk);
    if (blk == 0x400) {
        bank = data[0] < memory.size() ? data[0] : 0;   // a missing bank answers as bank 0
    } else if (blk < 0x400 && !ignore_writes) {
        std::memcpy(block(bank, blk), data, 32);
    }
    // Computed from the received data, not from what was stored. With ignore_writes set a write
    // therefore still looks successful, and only reading back reveals it.
    std::uint8_t crc = reference_data_crc(data);
    if (corrupt_answers > 0) {
        corrupt_answers--;
        crc ^= 0x5A;
    }
    return crc;
}

std::vector<std::uint8_t> TestPak::make_id(std::uint8_t banks, std::uint16_t device_id, std::uint8_t version) {
    std::vector<std::uint8_t> id(32, 0);
    for (int i = 0; i < 4; i++) id[4 + i] = std::uint8_t(0x10 + i);    // random
    for (int i = 0; i < 16; i++) id[8 + i] = std::uint8_t(0xA0 + i);   // serial
    id[24] = std::uint8_t(device_id >> 8);
    id[25] = std::uint8_t(device_id);
    id[26] = banks;
    id[27] = version;
    std::uint16_t sum = 0, isum = 0;
    // Sums the 14 big-endian words and their complements. Each pair adds 0xFFFF, so the two sums
    // together always make 0xFFF2 modulo 0x10000.
    for (int k = 0; k < 28; k += 2) {
        const std::uint16_t w = std::uint16_t(id[k] << 8 | id[k + 1]);
        sum = std::uint16_t(sum + w);
        isum = std::uint16_t(isum + (0xFFFF - w));
    }
    id[28] = std::uint8_t(sum >> 8);
    id[29] = std::uint8_t(sum);
    id[30] = std::uint8_t(isum >> 8);
    id[31] = std::uint8_t(isum);
    return id;
}

void TestPak::put_id(std::uint32_t address, const std::vector<std::uint8_t>& id) {
    std::memcpy(block(0, address), id.data(), 32);
}

void Serial::SetUp() {
    memory_ = std::make_unique<kravel_test::Rdram>();
    table_ = std::make_unique<kravel_test::FunctionTable>();
    receives.clear();
    osemu::reset_controllers_for_tests();
    osemu::set_input_callbacks({nullptr, port0_only, nullptr, nullptr});
    table_->add_os_shims();
    table_->add_all(kravel::sdk::sdk_functions());
    table_->add(0x80066090, recv_without_blocking);
    table_->add(0x80076D10, fixed_count);
    osemu::osCreateMesgQueue(rdram(), si_queue, si_queue + 0x40, 8);
    osemu::osSetEventMesg(osemu::os_event::si, si_queue, 0x33);
    kravel::mem_b(rdram(), 0x801AABD1) = 4;   // the library addresses four controllers
    // The record needs its queue at offset 4 and its channel at offset 8; channel 0 is the one
    // port that has a controller.
    kravel::mem_w(rdram(), pfs_record + 4) = si_queue;
    kravel::mem_w(rdram(), pfs_record + 8) = 0;
}

void Serial::TearDown() {
    // Leftover messages are drained while RDRAM still exists, so they cannot reach the next test.
    osemu::dequeue_external_messages(rdram());
    osemu::set_input_callbacks({});
    osemu::reset_controllers_for_tests();
    table_.reset();
    memory_.reset();
}

std::int32_t Serial::run(kravel_func f, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                         std::uint32_t stack0) {
    kravel_test::Caller caller(*memory_, stack_top);
    return caller.call(f, kravel_test::Args().w(a0).w(a1).w(a2).w(a3).w(stack0));
}

} // namespace sdk_test
