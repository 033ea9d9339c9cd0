// The pak routines against the runtime's PIF emulation: a controller in port 0, no pak anywhere.
#include "sdk/serial.h"
#include "serial_fixture.h"

namespace sdk_test {
namespace {

using kravel::mem_b;
using kravel::mem_w;

TEST_F(Serial, ReadBlockFindsNoPak) {
    fill(0x80100000, 32, 0x77);
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 0, 1, 0x80100000), 1);
    // 32 zero bytes with check 0xFF fail the data check; the status check then sees no pak.
    EXPECT_EQ(si_receives(), 4);
    EXPECT_EQ(bytes(0x80100000, 32), std::vector<std::uint8_t>(32, 0x77));
    EXPECT_EQ(mem_b(rdram(), 0x801AABD0), 0);   // the status request ran last

    // Port 1 has no controller: the answer is marked and there is no status check.
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 1, 1, 0x80100000), 1);
    EXPECT_EQ(si_receives(), 6);
    EXPECT_EQ(mem_b(rdram(), 0x801AABD0), 2);
}

TEST_F(Serial, WriteBlockFindsNoPak) {
    fill(0x80100000, 32, 0x01);   // check 0xEB, not the 0xFF that comes back
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 0, 0x10, 0x80100000, 0), 1);
    EXPECT_EQ(si_receives(), 4);
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 2, 0x10, 0x80100000, 0), 1);
    EXPECT_EQ(si_receives(), 6);

    // Addresses 1 to 6 are written only when forced.
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 0, 3, 0x80100000, 0), 0);
    EXPECT_EQ(si_receives(), 6);
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 0, 3, 0x80100000, 1), 1);
    EXPECT_EQ(si_receives(), 10);
}

TEST_F(Serial, PakPresentAsksThreeTimesAndReportsNone) {
    mem_b(rdram(), 0x80100000) = 0xFF;
    EXPECT_EQ(run(osPakPresent, si_queue, 0x80100000), 0);
    EXPECT_EQ(mem_b(rdram(), 0x80100000), 0x00);
    EXPECT_EQ(si_receives(), 6);
    // SI access was released: the access queue holds its message again.
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 1, 1, 0x80100000), 1);
}

TEST_F(Serial, GetIdReportsNoPakAfterOneRead) {
    fill(0x80410000 + 0x0C, 0x58, 0x3C);   // id, label and geometry
    mem_b(rdram(), 0x80410065) = 0;
    EXPECT_EQ(run(__osGetId, pfs_record), 1);
    EXPECT_EQ(si_receives(), 4);   // one block read and its status check
    EXPECT_EQ(bytes(0x80410000 + 0x0C, 0x58), std::vector<std::uint8_t>(0x58, 0x3C));

    // With a bank to select first, the bank write already finds no pak.
    mem_b(rdram(), 0x80410065) = 0xFF;
    EXPECT_EQ(run(__osGetId, pfs_record), 1);
    EXPECT_EQ(mem_b(rdram(), 0x80410065), 0);
    EXPECT_EQ(bytes(0x80410000 + 0x0C, 0x58), std::vector<std::uint8_t>(0x58, 0x3C));
}

TEST_F(Serial, MotorNeedsItsReadyFlag) {
    EXPECT_EQ(run(osMotorStart, pfs_record), 5);
    EXPECT_EQ(run(osMotorStop, pfs_record), 5);
    EXPECT_EQ(si_receives(), 0);
}

TEST_F(Serial, EepromStatusSeesNoDeviceBehindTheControllers) {
    mem_w(rdram(), 0x80100000) = 0;
    EXPECT_EQ(run(__osEepStatus, si_queue, 0x80100000), 8);
    EXPECT_EQ(mem_b(rdram(), 0x80100003), 8);
    EXPECT_EQ(si_receives(), 2);
}

} // namespace
} // namespace sdk_test
