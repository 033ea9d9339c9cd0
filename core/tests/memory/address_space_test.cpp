/*
 * Reads and writes the emulated address space through console addresses and probes host pages for
 * access rights, to check the KSEG1 alias, the register area and the ROM window. The ordinary
 * tests share one mapping that lasts for the process, which makes the order of the ROM calls
 * matter. The death tests use a fresh process, where the ROM can come first or a write can fault.
 */
#include "kravel/address_space.h"
#include "kravel/kravel.h"
#include "kravel_test/memory_probe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

// The static runs the allocation once per process; a death-test child that starts over gets a
// mapping of its own.
std::uint8_t* rdram() {
    static std::uint8_t* base = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
    return base;
}

// Neighbouring bytes differ, and bytes 256 apart differ by 1 modulo 256, so swapped or shifted
// copies show. The first four bytes are fixed and read as the word 0x80371240, so size must be at
// least 4.
std::vector<std::uint8_t> synthetic_rom(std::size_t size) {
    std::vector<std::uint8_t> rom(size);
    for (std::size_t i = 0; i < size; ++i) rom[i] = std::uint8_t(i * 7 + (i >> 8));
    rom[0] = 0x80; rom[1] = 0x37; rom[2] = 0x12; rom[3] = 0x40;
    return rom;
}

// Both directions are tested: a KSEG0 write seen through KSEG1, then a byte written through KSEG1
// that changes only the top of the KSEG0 word.
TEST(AddressSpace, Kseg0AndKseg1AreTheSameMemory) {
    std::uint8_t* base = rdram();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(kravel::get_rdram_base(), base);
    EXPECT_EQ(kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size), base);

    mem_w(base, 0x80001000) = 0x11223344;
    EXPECT_EQ(mem_w(base, 0xA0001000), 0x11223344u);
    EXPECT_EQ(mem_b(base, 0xA0001000), 0x11);   // the most significant byte comes first
    EXPECT_EQ(mem_h(base, 0xA0001002), 0x3344);

    mem_b(base, 0xA0001000) = 0xEE;
    EXPECT_EQ(mem_w(base, 0x80001000), 0xEE223344u);
    mem_w(base, 0xA07FFFFC) = 0xCAFEF00D;        // last word of the 8 MB alias
    EXPECT_EQ(mem_w(base, 0x807FFFFC), 0xCAFEF00Du);

    // KSEG0 goes on past RDRAM up to 512 MB, zero at start; KSEG1 stops at 8 MB.
    EXPECT_EQ(mem_w(base, 0x9FFFFFFC), 0u);
    EXPECT_TRUE(memtest::writable(kravel::mem_ptr(base, 0x9FFFFFFC)));
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0xA0800000)));
}

TEST(AddressSpace, RegisterAreaLayout) {
    std::uint8_t* base = rdram();
    ASSERT_NE(base, nullptr);
    struct Case {
        std::uint32_t addr;
        bool readable, writable;
    };
    // The addresses sit on both sides of each border: the area runs from 0xA4000000 up to
    // 0xA4900000, and just 0xA4400000 up to 0xA4700000 takes writes.
    const Case cases[] = {
        {0xA3FFFFFC, false, false}, {0xA4000000, true, false}, {0xA43FFFFC, true, false},
        {0xA4400000, true, true},   {0xA4400010, true, true},  {0xA46FFFFC, true, true},
        {0xA4700000, true, false},  {0xA48FFFFC, true, false}, {0xA4900000, false, false},
        {0x00000000, false, false}, {0x7FFFFFFC, false, false},
    };
    for (const auto& c : cases) {
        void* p = kravel::mem_ptr(base, c.addr);
        EXPECT_EQ(memtest::readable(p), c.readable) << std::hex << c.addr;
        EXPECT_EQ(memtest::writable(p), c.writable) << std::hex << c.addr;
        if (c.readable) {
            EXPECT_EQ(mem_w(base, c.addr), 0u) << std::hex << c.addr;
        }
    }
    mem_w(base, 0xA4400010) = 0x000002E0;
    EXPECT_EQ(mem_w(base, 0xA4400010), 0x2E0u);
}

TEST(AddressSpace, RomWindowMappedWhenTheRomComesSecond) {
    std::uint8_t* base = rdram();
    ASSERT_NE(base, nullptr);
    // Holds only while no earlier test in this process has supplied a ROM.
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0xB0000000)));
    const auto rom = synthetic_rom(8 << 20);
    testing::internal::CaptureStderr();
    kravel::set_rom_window_source(rom.data(), rom.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ZORVA] cartridge ROM readable at 0xB0000000 (8192 KB)\n");

    EXPECT_EQ(mem_w(base, 0xB0000000), 0x80371240u);
    // The offsets cover a word start, an odd address and the last byte of the 8 MB image.
    for (std::uint32_t off : {0x4u, 0x1001u, 0x7FFFFFu}) EXPECT_EQ(mem_b(base, 0xB0000000 + off), rom[off]) << off;
    EXPECT_EQ(mem_h(base, 0xB0000012), std::uint16_t(rom[0x12] << 8 | rom[0x13]));
    EXPECT_FALSE(memtest::writable(kravel::mem_ptr(base, 0xB0000000)));
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0xB0800000)));

    // Mapping again changes nothing; a later source (a patched, smaller image) is what the
    // window shows from then on.
    testing::internal::CaptureStderr();
    kravel::map_cartridge_rom_window();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Half the size shows that the old window is released in full: 0xB0400000 was readable before
    // and no longer is.
    std::vector<std::uint8_t> patched(rom.begin(), rom.begin() + (4 << 20));
    patched[0] = 0x12;
    testing::internal::CaptureStderr();
    kravel::set_rom_window_source(patched.data(), patched.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ZORVA] cartridge ROM readable at 0xB0000000 (4096 KB)\n");
    EXPECT_EQ(mem_w(base, 0xB0000000), 0x12371240u);
    EXPECT_EQ(mem_b(base, 0xB0001001), rom[0x1001]);
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0xB0400000)));
}

TEST(AddressSpaceDeathTest, RomWindowMappedByAllocateWhenTheRomComesFirst) {
    // The threadsafe style runs the test program anew for the child, so nothing is allocated yet
    // and the ROM really comes first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An odd size: the window is rounded up to 64 KB and the trailing byte lands at XOR 3.
    EXPECT_EXIT(
        {
            const auto rom = synthetic_rom(0x100001);
            kravel::set_rom_window_source(rom.data(), rom.size());
            std::uint8_t* base = rdram();
            bool ok = base && mem_w(base, 0xB0000000) == 0x80371240u &&
                      mem_b(base, 0xB0100000) == rom[0x100000] && mem_w(base, 0xB0100000) == std::uint32_t(rom[0x100000]) << 24 &&
                      memtest::readable(kravel::mem_ptr(base, 0xB010FFFF)) &&
                      !memtest::readable(kravel::mem_ptr(base, 0xB0110000));
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "cartridge ROM readable at 0xB0000000 \\(1024 KB\\)");
}

// Address 0xA4000000 lies below the writable registers. If the write went through, the child would
// exit with 0 and the test would fail.
TEST(AddressSpaceDeathTest, WriteToReadOnlyRegisterAreaFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The default disposition (a sanitizer runtime has a SEGV handler of its own).
            std::signal(SIGSEGV, SIG_DFL);
            std::uint8_t* base = rdram();
            mem_w(base, 0xA4000000) = 1;
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

} // namespace
