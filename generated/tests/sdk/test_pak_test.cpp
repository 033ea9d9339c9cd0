// The pak routines against a Controller Pak emulated here, through the runtime's PIF.
#include <cstring>

#include "sdk/serial.h"
#include "serial_fixture.h"

namespace sdk_test {
namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

// Serial fixture with an emulated one-bank pak in port 0. Tests set up faults or contents directly
// in pak_ and then compare its counters and memory with what the routines returned.
class PakTest : public Serial {
protected:
    void SetUp() override {
        // The base must run first because it resets the controllers; a pak attached earlier would
        // precede that reset.
        Serial::SetUp();
        osemu::set_pak_accessory(0, &pak_);
        // Offset 0x65 holds the active bank. Zero means that __osGetId starts reading without a
        // bank select, so no extra write appears in the log.
        mem_b(rdram(), pfs_record + 0x65) = 0;
    }
    void TearDown() override {
        // The runtime holds a pointer to a member of this fixture, so it is detached before the
        // fixture goes away.
        osemu::set_pak_accessory(0, nullptr);
        Serial::TearDown();
    }
    void use_pak(int banks) {
        // Assignment replaces memory, flags, counters and the write log together, while the
        // address of pak_ stays the same.
        pak_ = TestPak(banks);
        osemu::set_pak_accessory(0, &pak_);
    }
    std::vector<std::uint8_t> pak_block(int bank, std::uint32_t address) {
        const std::uint8_t* b = pak_.block(bank, address);
        return {b, b + 32};
    }
    TestPak pak_{1};
};

std::vector<std::uint8_t> pattern(std::uint8_t seed) {
    std::vector<std::uint8_t> data(32);
    // Steps of 7 keep all 32 bytes distinct, so a shifted copy cannot match. Seed 3 gives 3, 10,
    // 17 and ends at 220; larger seeds wrap.
    for (int i = 0; i < 32; i++) data[i] = std::uint8_t(seed + i * 7);
    return data;
}

TEST_F(PakTest, BlocksWrittenReadBackWithTheirChecks) {
    put(0x80100000, pattern(3));
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 0, 0x0123, 0x80100000, 0), 0);
    EXPECT_EQ(pak_block(0, 0x123), pattern(3));
    EXPECT_EQ(pak_.written_blocks, std::vector<std::uint32_t>{0x123});

    // Placed straight into pak memory so that the read is tested without relying on the write.
    // Block 0x3FF is the last of the bank, at offset 0x7FE0.
    std::memcpy(pak_.block(0, 0x3FF), pattern(9).data(), 32);
    fill(0x80100100, 32, 0);
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 0, 0x3FF, 0x80100100), 0);
    EXPECT_EQ(bytes(0x80100100, 32), pattern(9));
    EXPECT_EQ(si_receives(), 4);   // one exchange each, no status check
    EXPECT_FALSE(pak_.address_error);
}

TEST_F(PakTest, AFailingCheckOnAPresentPakEndsWithFourAfterFourReads) {
    std::memcpy(pak_.block(0, 0x20), pattern(1).data(), 32);
    fill(0x80100000, 32, 0);
    pak_.corrupt_answers = 1;
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 0, 0x20, 0x80100000), 4);
    // The block in the pak holds a nonzero pattern, so zeros here prove that data with a failing
    // check is not handed to the caller.
    EXPECT_EQ(bytes(0x80100000, 32), std::vector<std::uint8_t>(32, 0));
    // The request goes out once; the answer is read four times, each followed by a status
    // exchange (which overwrites the answer the next read looks at).
    EXPECT_EQ(pak_.reads, 1);
    // One receive completes sending the request. Each of the four tries then takes one for
    // fetching the answer and two for the status exchange, 13 in total.
    EXPECT_EQ(si_receives(), 1 + 4 * 3);

    receives.clear();
    pak_.corrupt_answers = 1;
    put(0x80100000, pattern(5));
    EXPECT_EQ(run(__osPakWriteBlock, si_queue, 0, 0x40, 0x80100000, 0), 4);
    EXPECT_EQ(pak_.writes, 1);
    EXPECT_EQ(si_receives(), 1 + 4 * 3);
}

TEST_F(PakTest, ANewPakIsReportedByTheStatusCheck) {
    // The bad check is what leads the routine to ask for the status, and only that status reveals
    // the changed pak. Without the corrupt answer the read would simply succeed.
    pak_.changed = true;
    pak_.corrupt_answers = 1;
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 0, 0x10, 0x80100000), 2);
    // The bit is reported once; a clean read then succeeds.
    std::memcpy(pak_.block(0, 0x10), pattern(2).data(), 32);
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 0, 0x10, 0x80100000), 0);
    EXPECT_EQ(bytes(0x80100000, 32), pattern(2));
}

TEST_F(PakTest, AWrongAddressCheckIsSeenByThePak) {
    // A read block whose address field carries a wrong check.
    run(__osPakPackRead, 0, 0x55);
    // Channel 0 has no skip bytes, so offset 5 is the low byte of the address field. Its lowest
    // bit belongs to the check, which leaves the block number 0x55 intact.
    kravel::mem_b(rdram(), 0x801AD350 + 5) ^= 0x01;
    kravel_context ctx;
    kravel::init_context(ctx);
    // Argument 1 selects the direction from RDRAM to the PIF, which makes the pak process the
    // altered command.
    ctx.r4 = 1;
    ctx.r5 = kravel::sext32(0x801AD350);
    __osSiRawStartDma_kravel(rdram(), &ctx);
    // Must come before the status call, because answering that status clears the flag.
    EXPECT_TRUE(pak_.address_error);
    EXPECT_EQ(run(__osPakGetStatus, si_queue, 0), 4);
}

TEST_F(PakTest, PakPresentSeesTheInsertedPak) {
    mem_b(rdram(), 0x80100000) = 0;
    EXPECT_EQ(run(osPakPresent, si_queue, 0x80100000), 0);
    EXPECT_EQ(mem_b(rdram(), 0x80100000), 0x01);
}

TEST_F(PakTest, SelectBankWritesTheBankRegister) {
    use_pak(4);
    mem_b(rdram(), pfs_record + 0x65) = 2;
    EXPECT_EQ(run(__osPakSelectBank, pfs_record), 0);
    EXPECT_EQ(pak_.bank, 2);
    EXPECT_EQ(pak_.written_blocks, std::vector<std::uint32_t>{0x400});
}

TEST_F(PakTest, GetIdFillsTheFileSystemGeometry) {
    struct Case {
        std::uint8_t banks;
        std::uint32_t first_data_page, mirror_inodes, directory;
    };
    // The expected values follow from the bank count n: first data page 3 + 2n, mirror inodes 8 +
    // 8n, directory 8 + 16n. Four banks give 11, 40 and 72.
    for (const Case& c : {Case{1, 5, 16, 24}, Case{4, 11, 40, 72}}) {
        SCOPED_TRACE(int(c.banks));
        use_pak(c.banks);
        const std::vector<std::uint8_t> id = TestPak::make_id(c.banks, 0x0001, 0x21);
        pak_.put_id(1, id);
        std::memcpy(pak_.block(0, 7), pattern(0x40).data(), 32);
        mem_b(rdram(), pfs_record + 0x65) = 0xFF;   // forces a bank select first
        EXPECT_EQ(run(__osGetId, pfs_record), 0);
        EXPECT_EQ(bytes(pfs_record + 0x0C, 32), id);
        EXPECT_EQ(bytes(pfs_record + 0x2C, 32), pattern(0x40));   // the label
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x4C), 0x21u);
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x50), 16u);
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x54), 8u);
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x58), c.mirror_inodes);
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x5C), c.directory);
        EXPECT_EQ(mem_w(rdram(), pfs_record + 0x60), c.first_data_page);
        EXPECT_EQ(mem_b(rdram(), pfs_record + 0x64), c.banks);
        EXPECT_EQ(mem_b(rdram(), pfs_record + 0x65), 0);
        EXPECT_EQ(pak_.written_blocks, std::vector<std::uint32_t>{0x400});   // nothing else written
    }
}

TEST_F(PakTest, ADamagedIdIsRestoredFromAGoodCopy) {
    const std::vector<std::uint8_t> id = TestPak::make_id(1, 0x0001, 0x05);
    std::vector<std::uint8_t> damaged = id;
    // Changes a serial byte but not the stored sums, so the copy no longer matches its own
    // checksums.
    damaged[10] ^= 0xFF;
    pak_.put_id(1, damaged);
    pak_.put_id(3, damaged);
    pak_.put_id(4, id);
    pak_.put_id(6, damaged);
    EXPECT_EQ(run(__osGetId, pfs_record), 0);
    EXPECT_EQ(bytes(pfs_record + 0x0C, 32), id);
    for (std::uint32_t copy : {1u, 3u, 4u, 6u}) EXPECT_EQ(pak_block(0, copy), id) << copy;
    // Copies are rewritten in ascending order, and the good one at block 4 is left alone.
    EXPECT_EQ(pak_.written_blocks, (std::vector<std::uint32_t>{1, 3, 6}));
}

TEST_F(PakTest, NoValidCopyIsRepairedWithABankProbe) {
    use_pak(3);
    // The ID claims 9 banks and has device bit 0 clear, while the pak has 3. The result can then
    // only come from probing and not from copying the old fields.
    std::vector<std::uint8_t> damaged = TestPak::make_id(9, 0x0000, 0x02);
    // Altering one checksum bit makes the ID invalid while leaving the fields that the repair
    // should keep.
    damaged[28] ^= 1;
    for (std::uint32_t copy : {1u, 3u, 4u, 6u}) pak_.put_id(copy, damaged);
    count_value = 0xCAFE0123;
    EXPECT_EQ(run(__osGetId, pfs_record), 0);

    std::vector<std::uint8_t> repaired = bytes(pfs_record + 0x0C, 32);
    EXPECT_EQ(std::vector<std::uint8_t>(repaired.begin(), repaired.begin() + 8),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x01, 0x23}));
    EXPECT_EQ(std::vector<std::uint8_t>(repaired.begin() + 8, repaired.begin() + 24),
              std::vector<std::uint8_t>(damaged.begin() + 8, damaged.begin() + 24));   // serial kept
    EXPECT_EQ(repaired[25] & 1, 1);   // banks found
    EXPECT_EQ(repaired[26], 3);       // the probe counted the pak's three banks
    EXPECT_EQ(repaired[27], 0x02);
    // The checksums are recomputed over the repaired fields, since the new leading bytes, device
    // bit and bank count change both sums.
    std::uint16_t sum = 0, isum = 0;
    for (int k = 0; k < 28; k += 2) {
        const std::uint16_t w = std::uint16_t(repaired[k] << 8 | repaired[k + 1]);
        sum = std::uint16_t(sum + w);
        isum = std::uint16_t(isum + (0xFFFF - w));
    }
    EXPECT_EQ(std::vector<std::uint8_t>(repaired.begin() + 28, repaired.end()),
              (std::vector<std::uint8_t>{std::uint8_t(sum >> 8), std::uint8_t(sum), std::uint8_t(isum >> 8),
                                         std::uint8_t(isum)}));
    for (std::uint32_t copy : {1u, 3u, 4u, 6u}) EXPECT_EQ(pak_block(0, copy), repaired) << copy;
    EXPECT_EQ(mem_b(rdram(), pfs_record + 0x64), 3);
    // With three banks the first data page is 3 + 2 * 3 = 9.
    EXPECT_EQ(mem_w(rdram(), pfs_record + 0x60), 9u);
    // Block 0 of every real bank keeps the probe's pattern.
    for (int b = 0; b < 3; b++) EXPECT_EQ(pak_block(b, 0)[0] & 0x80, 0x80) << b;
    // The probe switches banks, so bank 0 must be selected again for later accesses to reach the
    // file system area.
    EXPECT_EQ(pak_.bank, 0);
}

TEST_F(PakTest, ARepairThatDoesNotReadBackFails) {
    pak_.ignore_writes = true;
    // Words of 0x1111 add up to 14 * 0x1111 = 0xEEEE, not the stored 0x1111, so no copy is valid
    // and a repair has to be tried.
    for (std::uint32_t copy : {1u, 3u, 4u, 6u}) pak_.put_id(copy, std::vector<std::uint8_t>(32, 0x11));
    EXPECT_EQ(run(__osGetId, pfs_record), 10);
}

TEST_F(PakTest, ReadsOfAnotherPortStillFindNoPak) {
    EXPECT_EQ(run(__osPakReadBlock, si_queue, 1, 1, 0x80100000), 1);
    // The pak sits in port 0 only; a read on port 1 must not reach it.
    EXPECT_EQ(pak_.reads, 0);
}

TEST_F(PakTest, RumbleAnswersAreCheckedAgainstTheirDataBlock) {
    fill(0x801AAE90, 32, 0x01);   // start data
    // Prepares the motor command for channel 0 in advance, since osMotorStart is given only the
    // record. Block 0x600 lies beyond pak memory, so TestPak logs it and returns the check without
    // storing anything.
    run(__osPakPackMotor, 0, 0x600, 0x801AAE90, 0x801AAD70);
    // Without this flag osMotorStart returns 5 and sends nothing.
    mem_w(rdram(), 0x80093670) = 1;   // motor ready on channel 0
    EXPECT_EQ(run(osMotorStart, pfs_record), 0);
    EXPECT_EQ(pak_.written_blocks, std::vector<std::uint32_t>{0x600});

    osemu::set_pak_accessory(0, nullptr);   // without the pak the check byte is 0xFF, not 0xEB
    EXPECT_EQ(run(osMotorStart, pfs_record), 4);
}

} // namespace
} // namespace sdk_test
