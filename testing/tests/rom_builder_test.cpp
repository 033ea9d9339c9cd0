// The kit's synthetic cartridge image read by the runtime's own code: the image passes the
// program's ROM check, and bytes placed at game addresses are where the game finds them after the
// Game Start Thread's copy of the code and data (ROM 0x1000 onward to N64 0x80000400).
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kravel/pi.h"
#include "kravel/rom_contents.h"
#include "kravel/rom_image.h"
#include "kravel_test/hooks.h"
#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/temp_folder.h"

namespace {

constexpr std::uint64_t crc_pair = 0x0123456789ABCDEFull;

TEST(RomBuilder, ImagePassesTheProgramsRomCheck) {
    const kravel_test::RomBuilder rom(crc_pair);
    const std::vector<std::uint8_t>& image = rom.image();
    EXPECT_EQ(kravel::detect_rom_byte_order(image), kravel::RomByteOrderBigEndian);
    EXPECT_EQ(kravel::rom_identity_hash(image, crc_pair), kravel::rom_hash(image));
    EXPECT_EQ(kravel::rom_identity_hash(image, crc_pair ^ 1), 1u) << "another release's pair";
    EXPECT_EQ(std::string(image.begin() + 0x20, image.begin() + 0x29), "BRANDOVIL");

    // Written to a file, the program reads the same image.
    kravel_test::TempFolder folder("rom_builder");
    rom.write(folder.path() / "base.z64");
    EXPECT_EQ(kravel::read_file_bytes(folder.path() / "base.z64"), image);
}

TEST(RomBuilder, BytesAtGameAddressesArriveThereThroughTheBootCopy) {
    kravel_test::RomBuilder rom(crc_pair);
    rom.byte(0x80000400, 0x11)                       // the first byte of the code
        .half(0x80092E12, 0xBEEF)
        .word(0x800C7CCC, 0xC0DE1234)
        .bytes(0x80081FE1, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5})
        .fill(0x800FFFF0, 16, [](std::uint32_t a) { return a & 0xFF; })   // up to the copy's end
        .with_boot_data();
    EXPECT_EQ(kravel_test::RomBuilder::offset_of(0x80000400), 0x1000u);
    EXPECT_EQ(kravel_test::RomBuilder::offset_of(0x80092E10), 0x93A10u);
    EXPECT_EQ(rom.image()[0x1000], 0x11) << "big-endian in the image";
    EXPECT_EQ(rom.image()[0x93A12], 0xBE);

    kravel_test::TempFolder folder("rom_builder_log");
    kravel::set_dma_log_folder(folder.path());
    kravel::reset_dma_log_for_tests();
    kravel::set_rom_contents(std::vector<std::uint8_t>(rom.image()));
    kravel_test::Rdram rdram;
    ASSERT_EQ(kravel::read_rom_to_rdram(rdram, 0x80000400, 0x10001000, 0x100000), 0x100000u);

    EXPECT_EQ(rdram.b(0x80000400), 0x11u);
    EXPECT_EQ(rdram.h(0x80092E12), 0xBEEFu);
    EXPECT_EQ(rdram.w(0x800C7CCC), 0xC0DE1234u);
    EXPECT_EQ(rdram.bytes(0x80081FE1, 5), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    for (std::uint32_t a = 0x800FFFF0; a < 0x80100000; a++) EXPECT_EQ(rdram.b(a), a & 0xFF) << std::hex << a;
    for (const kravel_test::RomDatum& d : kravel_test::boot_data()) {
        SCOPED_TRACE(testing::Message() << std::hex << d.address);
        if (d.width == 1) {
            EXPECT_EQ(rdram.b(d.address), d.value);
        }
        if (d.width == 2) {
            EXPECT_EQ(rdram.h(d.address), d.value);
        }
        if (d.width == 4) {
            EXPECT_EQ(rdram.w(d.address), d.value);
        }
    }
    kravel::set_rom_contents({});
}

TEST(RomBuilder, PlacementsOutsideTheImageOrBelowTheGameAreRefused) {
    kravel_test::RomBuilder rom(crc_pair, 0x2000);
    EXPECT_THROW(rom.byte(0x800003FF, 1), std::out_of_range);
    EXPECT_THROW(rom.word(0x80001400, 1), std::out_of_range) << "ROM offset 0x2000, past the image";
    EXPECT_THROW(rom.word(0x800013FE, 1), std::out_of_range) << "straddles the end";
    EXPECT_THROW(rom.bytes(0x800013F0, std::vector<std::uint8_t>(17)), std::out_of_range);
    EXPECT_NO_THROW(rom.word(0x800013FC, 0xFFFFFFFF));
    EXPECT_EQ(rom.image().size(), 0x2000u);
}

} // namespace
