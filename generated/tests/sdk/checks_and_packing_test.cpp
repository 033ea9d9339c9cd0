// The checks and the command images, independent of any device.
#include "sdk/serial.h"
#include "serial_fixture.h"

namespace sdk_test {
namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

TEST_F(Serial, DataCheckMatchesTheCrc8OfThePak) {
    // Each row is a byte repeated 32 times and its expected check. Starting from zero, an all-zero
    // block leaves the check at zero.
    const std::pair<std::uint8_t, std::uint8_t> uniform[] = {{0x00, 0x00}, {0x01, 0xEB}, {0xFF, 0x0A}};
    for (auto [value, crc] : uniform) {
        fill(0x80100000, 32, value);
        EXPECT_EQ(run(__osContDataCrc, 0x80100000), crc) << int(value);
    }
    std::vector<std::uint8_t> data(32);
    for (int round = 0; round < 50; round++) {
        // The term i * i * 11 makes the step between neighbours change, so swapped or skipped
        // bytes alter the check. Round 0 begins 3, 14, 47; larger sums wrap to a byte.
        for (int i = 0; i < 32; i++) data[i] = std::uint8_t(round * 37 + i * i * 11 + 3);
        put(0x80100001, data);   // any alignment
        EXPECT_EQ(run(__osContDataCrc, 0x80100001), reference_data_crc(data.data())) << round;
    }
}

TEST_F(Serial, AddressCheckMatchesTheCrc5OfThePak) {
    EXPECT_EQ(run(__osContAddrCrc, 0), 0x00);
    EXPECT_EQ(run(__osContAddrCrc, 1), 0x15);
    EXPECT_EQ(run(__osContAddrCrc, 3), 0x0A);
    EXPECT_EQ(run(__osContAddrCrc, 0x400), 0x01);
    // A block number has 11 bits, so 0x800 values cover the whole range. ASSERT stops at the first
    // mismatch instead of printing up to 2048 of them.
    for (std::uint32_t a = 0; a < 0x800; a++) ASSERT_EQ(run(__osContAddrCrc, a), reference_address_crc(a)) << a;
    EXPECT_EQ(run(__osContAddrCrc, 0xFFFF0003), 0x0A);   // low 16 bits only
}

TEST_F(Serial, IdChecksumSumsTheFirstFourteenWords) {
    fill(0x80100000, 32, 0);
    // Both results are halfwords inside this word. Filling it with a nonzero value first proves
    // that the routine stores the zero sum rather than leaving memory as it was.
    mem_w(rdram(), 0x80100020) = 0xDEADBEEF;
    EXPECT_EQ(run(__osPakIdChecksum, 0x80100000, 0x80100020, 0x80100022), 0);
    EXPECT_EQ(mem_h(rdram(), 0x80100020), 0x0000);
    // The second result adds up the complement of each word: 14 * 0xFFFF = 0xDFFF2, cut to 16 bits
    // is 0xFFF2.
    EXPECT_EQ(mem_h(rdram(), 0x80100022), 0xFFF2);
    const std::vector<std::uint8_t> id = TestPak::make_id(3, 0x0001, 0x7F);
    put(0x80100000, id);
    run(__osPakIdChecksum, 0x80100000, 0x80100020, 0x80100022);
    EXPECT_EQ(bytes(0x80100020, 4), std::vector<std::uint8_t>(id.begin() + 28, id.end()));
}

TEST_F(Serial, ControllerImagesAndTheirAnswers) {
    // Stale 0xAA bytes show up in the comparison if the routine fails to write any of the 64
    // bytes.
    fill(0x801AAB90, 64, 0xAA);
    run(__osContPackRequest, 0x00);
    std::vector<std::uint8_t> expected;
    // One 8-byte record per channel: a filler byte, 1 byte to send, 3 to receive, command 0x00,
    // then 0xFF in the reply bytes and one more filler.
    for (int i = 0; i < 4; i++) expected.insert(expected.end(), {0xFF, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    expected.push_back(0xFE);
    // The four records and the end mark 0xFE take 33 bytes. Zeros run up to offset 60, where the
    // last word holds 1.
    expected.resize(60, 0x00);
    expected.insert(expected.end(), {0, 0, 0, 1});
    EXPECT_EQ(bytes(0x801AAB90, 64), expected);

    // Lowering the channel count from the 4 set in SetUp to 2 shortens the image to 2 * 8 + 1 = 17
    // bytes.
    mem_b(rdram(), 0x801AABD1) = 2;
    run(__osContPackRead);
    EXPECT_EQ(bytes(0x801AAB90, 17), (std::vector<std::uint8_t>{0xFF, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));

    // Answers: channel 0 a controller with a pak; channel 1 no answer.
    put(0x801AAB90, {0xFF, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFF, 0xFF, 0x01, 0x83, 0x00, 0x05, 0x00, 0x02});
    const std::uint32_t status = 0x80100000;
    // The second record starts with recognisable bytes because a channel without an answer must
    // keep its old type and status.
    put(status, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x00});
    run(__osContUnpackStatus, 0x80100010, status);
    EXPECT_EQ(mem_b(rdram(), 0x80100010), 0x01);
    // The two type bytes swap places, 0x05 0x00 becoming 0x00 0x05. For channel 1 the receive
    // count 0x83 carries error bit 0x80, stored shifted down by four as 0x08, and nothing else in
    // that record changes.
    EXPECT_EQ(bytes(status, 8), (std::vector<std::uint8_t>{0x00, 0x05, 0x01, 0x00, 0x12, 0x34, 0x56, 0x08}));
}

TEST_F(Serial, PakImagesPlaceTheBlockBehindOneByteperSkippedChannel) {
    fill(0x80100000, 32, 0x5C);
    run(__osPakPackWrite, 2, 0x0123, 0x80100000);
    // The block number sits above its five check bits: 0x123 << 5 = 0x2460, with the check in the
    // low bits.
    const std::uint32_t field = (0x123 << 5) | reference_address_crc(0x123);
    // Channel 2 needs two zero bytes to skip channels 0 and 1. The send count 0x23 is 35: command,
    // two address bytes and 32 data bytes. One check byte comes back.
    std::vector<std::uint8_t> expected = {0x00, 0x00, 0xFF, 0x23, 0x01, 0x03, std::uint8_t(field >> 8),
                                          std::uint8_t(field)};
    expected.insert(expected.end(), 32, 0x5C);
    expected.insert(expected.end(), {0xFF, 0x00, 0xFE});
    EXPECT_EQ(bytes(0x801AD350, 43), expected);
    EXPECT_EQ(mem_w(rdram(), 0x801AD38C), 1u);

    run(__osPakPackRead, 1, 0x0007);
    const std::uint32_t read_field = (7 << 5) | reference_address_crc(7);
    // A read sends 3 bytes and receives 0x21 = 33, the block and its check, hence the 33
    // placeholder bytes below. Block 7 has check 0x01, so the field is 0x00E1.
    expected = {0x00, 0xFF, 0x03, 0x21, 0x02, std::uint8_t(read_field >> 8), std::uint8_t(read_field)};
    expected.insert(expected.end(), 33, 0xFF);
    expected.insert(expected.end(), {0x00, 0xFE});
    EXPECT_EQ(bytes(0x801AD350, 42), expected);

    run(__osPakPackChannelRequest, 3);
    EXPECT_EQ(bytes(0x801AD350, 10), (std::vector<std::uint8_t>{0, 0, 0, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(mem_b(rdram(), 0x801AABD0), 0);

    // The answer 0x05 0x00 0x02 reads as a standard controller with status 0x02.
    put(0x801AD350, {0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x02});
    // All four bytes start as 0xFF, so the zero type byte and the zero error byte must really be
    // written.
    mem_w(rdram(), 0x80100040) = 0xFFFFFFFF;
    run(__osPakUnpackChannelStatus, 1, 0x80100040);
    EXPECT_EQ(bytes(0x80100040, 4), (std::vector<std::uint8_t>{0x00, 0x05, 0x02, 0x00}));
    // Receive count 0x43 has error bit 0x40, which becomes 0x04. The other three bytes still hold
    // the previous answer.
    put(0x801AD350, {0x00, 0x01, 0x43});
    run(__osPakUnpackChannelStatus, 1, 0x80100040);
    EXPECT_EQ(bytes(0x80100040, 4), (std::vector<std::uint8_t>{0x00, 0x05, 0x02, 0x04}));   // errno only
}

TEST_F(Serial, EepromWriteImage) {
    put(0x80100000, {1, 2, 3, 4, 5, 6, 7, 8});
    run(__osEepPackWrite, 0x1FF, 0x80100000);
    // Four zero bytes skip the controller channels. The send count 0x0A covers the command, the
    // block number and 8 data bytes, and the block number 0x1FF is cut to the byte 0xFF.
    std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0x0A, 0x01, 0x05, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFE};
    EXPECT_EQ(bytes(0x801AAC30, 17), expected);
    EXPECT_EQ(bytes(0x801AAC30 + 17, 3), (std::vector<std::uint8_t>{0x00, 0x00, 0xFF}));   // rest of the preset words
    EXPECT_EQ(mem_w(rdram(), 0x801AAC6C), 1u);
}

} // namespace
} // namespace sdk_test
