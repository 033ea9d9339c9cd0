/*
 * Runs the cartridge DMA code against one emulated RDRAM block and checks what the game could
 * observe afterwards. The fixture installs a small patterned ROM, clears the first 8 MB and
 * creates two message queues before each of its tests. A test then either fills guest registers
 * and stack slots for a shim, or calls do_dma directly. Results are read back as RDRAM bytes,
 * queue messages, stderr text and the load log. RDRAM, the ROM image and the save settings outlive
 * a test, so SetUp's order matters. The last test needs no fixture and compares shim tables.
 */
#include "kravel/address_space.h"
#include "kravel/cart_shims.h"
#include "kravel/files.h"
#include "kravel/game.h"
#include "kravel/pi.h"
#include "kravel/rom_contents.h"
#include "kravel/save.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/peripherals.h"
#include "osemu/shims.h"
#include "kravel_test/hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kravel::mem_b;
using kravel::mem_w;

namespace {

// These addresses sit inside the 8 MB that SetUp clears. Each queue holds 8 messages of 4 bytes,
// 0x20 bytes in all, so the 0x100 spacing keeps the buffers apart.
constexpr std::uint32_t queue = 0x80500000;
constexpr std::uint32_t queue_buffer = 0x80500100;
constexpr std::uint32_t pi_event_queue = 0x80500200;
constexpr std::uint32_t pi_event_buffer = 0x80500300;

// Allocated on the first call and then shared by the whole process, so bytes written by one test
// stay until something overwrites them.
std::uint8_t* rdram() {
    static std::uint8_t* base = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
    return base;
}

// The i * 13 term repeats after 256 bytes, and i >> 9 shifts the pattern every 512 bytes, so a
// copy from the wrong place tends to show. With seed 1, byte 0 is 1, byte 1 is 14 and byte 0x200
// is 2.
std::vector<std::uint8_t> synthetic_rom(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> rom(size);
    for (std::size_t i = 0; i < size; i++) rom[i] = std::uint8_t(i * 13 + seed + (i >> 9));
    return rom;
}

// A file that cannot be opened gives an empty string, so a missing log looks the same as an empty
// one.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PiDma : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rdram(), nullptr);
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once, and the counter separates tests
        // within one process.
        folder_ = fs::temp_directory_path() / ("kravel_pi_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(folder_);
        kravel::set_dma_log_folder(folder_);
        kravel::reset_dma_log_for_tests();
        rom_ = synthetic_rom(0x4000, 1);
        // Hands over a copy, so rom_ remains as the expected data whatever happens to the
        // installed image.
        kravel::set_rom_contents(std::vector<std::uint8_t>(rom_));
        osemu::dequeue_external_messages(rdram());   // what earlier tests left behind
        std::memset(rdram(), 0, 0x800000);
        // The queues live in RDRAM, so they must be created after the memset, which would wipe
        // them. Old messages are drained before that, or they could turn up in the new queues.
        osemu::osCreateMesgQueue(rdram(), queue, queue_buffer, 8);
        osemu::osCreateMesgQueue(rdram(), pi_event_queue, pi_event_buffer, 8);
        // From here a PI event shows up as message 0x77 in its own queue, distinct from the
        // replies sent to the queue a request names.
        osemu::osSetEventMesg(osemu::os_event::pi, pi_event_queue, 0x77);
    }
    void TearDown() override {
        // The error_code form keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Messages delivered to `mq` since the last call.
    std::vector<std::uint32_t> messages(std::uint32_t mq) {
        // Posted messages wait outside RDRAM until this call moves them into their queues; without
        // it the count below would miss them.
        osemu::dequeue_external_messages(rdram());
        std::vector<std::uint32_t> out;
        while (osemu::mesg_queue_valid_count(rdram(), mq) > 0) {
            // Each message is received into a scratch word just past the two queues and read back
            // from there.
            osemu::mesg_queue_recv(rdram(), mq, 0x80500400, false);
            out.push_back(mem_w(rdram(), 0x80500400));
        }
        return out;
    }
    std::string log_file() { return read_text(folder_ / "zorva_loads.txt"); }

    fs::path folder_;
    std::vector<std::uint8_t> rom_;
};

TEST_F(PiDma, CartRomInitWritesTheHandle) {
    kravel_context ctx;
    kravel::init_context(ctx);
    // 0x80800000 is the first address past the 8 MB that SetUp clears, so the test plants its own
    // values. The 0xEE here proves that the zero expected later was really written.
    mem_b(rdram(), 0x80800004) = 0xEE;
    mem_w(rdram(), 0x80800000) = 0x12345678;   // other fields are left alone
    osCartRomInit_kravel(rdram(), &ctx);
    // The handle address comes back sign-extended to 64 bits, as a MIPS register holds a 32-bit
    // address.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80800000ull);
    EXPECT_EQ(mem_b(rdram(), 0x80800004), 0);
    EXPECT_EQ(mem_b(rdram(), 0x80800009), 0);
    EXPECT_EQ(mem_w(rdram(), 0x8080000C), 0xB0000000u);
    EXPECT_EQ(mem_w(rdram(), 0x80800000), 0x12345678u);
}

TEST_F(PiDma, StartDmaCopiesInConsoleByteOrderAndPostsItsIoMessage) {
    // A guard byte directly behind the 3-byte copy: rounding the size up to a word would overwrite
    // it.
    mem_b(rdram(), 0x80100003) = 0xAB;
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r29 = kravel::sext32(0x80600000);
    ctx.r4 = kravel::sext32(0x80600100);   // the I/O message record: the message that comes back
    ctx.r6 = 0;                          // read
    ctx.r7 = 0xB0000000;                 // device address: masked into the ROM
    // The first four arguments travel in registers and the rest on the stack from r29 + 0x10: here
    // the RDRAM address, the size and the reply queue.
    mem_w(rdram(), 0x80600010) = 0x80100000;
    mem_w(rdram(), 0x80600014) = 3;
    mem_w(rdram(), 0x80600018) = queue;
    // A nonzero start value, so the 0 expected below must come from the shim.
    ctx.r2 = 99;
    testing::internal::CaptureStderr();
    osPiStartDma_kravel(rdram(), &ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(mem_b(rdram(), 0x80100000), rom_[0]);
    EXPECT_EQ(mem_b(rdram(), 0x80100001), rom_[1]);
    EXPECT_EQ(mem_b(rdram(), 0x80100002), rom_[2]);
    EXPECT_EQ(mem_b(rdram(), 0x80100003), 0xAB);
    EXPECT_EQ(messages(queue), std::vector<std::uint32_t>{0x80600100});
    EXPECT_EQ(err, "[ZORVA] dma rom=0x000000 ram=0x80100000 size=0x3\n");

    // Unaligned source and destination, through the KSEG1 view of RDRAM.
    kravel::do_dma(rdram(), queue, 0xA0200001, 0x10000102, 0x203, 0);
    // Samples every seventh byte up to 0x1FF. The two checks below cover the last byte, 0x202, and
    // the one behind it, which must still be zero.
    for (std::uint32_t i = 0; i < 0x203; i += 7) EXPECT_EQ(mem_b(rdram(), 0x80200001 + i), rom_[0x102 + i]) << i;
    EXPECT_EQ(mem_b(rdram(), 0x80200001 + 0x202), rom_[0x102 + 0x202]);
    EXPECT_EQ(mem_b(rdram(), 0x80200001 + 0x203), 0);
}

TEST_F(PiDma, WithoutARomImageACopyWritesNothingAndIsReported) {
    // With no image at all, the read is warned about and skipped; with a 0x4000-byte image, a read
    // past the end ends the program instead.
    kravel::set_rom_contents({});
    testing::internal::CaptureStderr();
    mem_w(rdram(), 0x80300000) = 0xDEADBEEF;
    kravel::do_dma(rdram(), queue, 0x80300000, 0x100C88D0, 0x100, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] PI DMA clamped: rom=0x000C88D0 ram=0x80300000 size=0x100"), std::string::npos) << err;
    EXPECT_EQ(mem_w(rdram(), 0x80300000), 0xDEADBEEFu);
    // The reply is posted even though nothing was copied, so a game thread waiting on the queue
    // still wakes.
    EXPECT_EQ(messages(queue), std::vector<std::uint32_t>{0});
}

TEST_F(PiDma, CopiesPastTheEndOfRdramAreClampedAndReported) {
    testing::internal::CaptureStderr();
    // 0x80 bytes remain before 0xA0000000, so half of the 0x100 requested are copied. The last one
    // lands at 0x9FFFFFFF and comes from ROM offset 0x7F.
    kravel::do_dma(rdram(), queue, 0x9FFFFF80, 0x10000000, 0x100, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] PI DMA clamped: rom=0x00000000 ram=0x9FFFFF80 size=0x100 reaches outside"), std::string::npos)
        << err;
    EXPECT_EQ(messages(queue), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(mem_b(rdram(), 0x9FFFFFFF), rom_[0x7F]);
}

// Every way the game reads the cartridge, past the end of the 0x4000-byte image (the image cut
// off): the program ends with status 1 and the user's message naming the offset and the
// image's size, never running on with what was not copied. A read that ends at the image's
// last byte is whole.
TEST_F(PiDma, ReadsPastTheEndOfTheImageEndTheProgramWithStatus1) {
    // 0x3F00 + 0x100 is exactly 0x4000, the image's size. The first case below asks for one byte
    // more.
    kravel::do_dma(rdram(), queue, 0x80300000, 0x10003F00, 0x100, 0);
    EXPECT_EQ(mem_b(rdram(), 0x803000FF), rom_[0x3FFF]);
    // Fills a request record at 0x80600100 and a handle at 0x80600000. With a base of 0 in the
    // handle, the bus address alone picks the ROM offset.
    const auto request_at = [&](std::uint32_t bus, std::uint32_t size) {
        mem_w(rdram(), 0x80600104) = queue;
        mem_w(rdram(), 0x80600108) = 0x80300000;
        mem_w(rdram(), 0x8060010C) = bus;
        mem_w(rdram(), 0x80600110) = size;
        mem_w(rdram(), 0x8060000C) = 0;   // handle's base address
    };
    struct Case {
        const char* name;
        // Held as a function because the read ends the process: it must run inside EXPECT_EXIT,
        // not while the table is built.
        std::function<void()> read;
        const char* named;   // the offset and the size read
    };
    const Case cases[] = {
        {"a DMA straddling the end", [&] { kravel::do_dma(rdram(), queue, 0x80300000, 0x10003F00, 0x101, 0); },
         "0x101 bytes at ROM offset 0x00003F00"},
        {"a DMA starting past the end", [&] { kravel::do_dma(rdram(), queue, 0x80300400, 0x10100000, 0x10, 0); },
         "0x10 bytes at ROM offset 0x00100000"},
        {"a DMA at the top of the bus", [&] { kravel::do_dma(rdram(), queue, 0x80300400, 0x1FFFFFF0, 0x10, 0); },
         "0x10 bytes at ROM offset 0x0FFFFFF0"},
        {"a DMA through a handle", [&] {
             kravel_context ctx;
             kravel::init_context(ctx);
             request_at(0x10004000, 4);
             ctx.r4 = 0x80600000;
             ctx.r5 = 0x80600100;
             ctx.r6 = 0;
             pi_handle_start_dma(rdram(), &ctx);
         }, "0x4 bytes at ROM offset 0x00004000"},
        {"a raw DMA", [&] {
             kravel_context ctx;
             kravel::init_context(ctx);
             // Here the direction comes first, then the ROM address, the RDRAM address and the
             // size, all in registers. 0x3FFE + 8 is 0x4006, six bytes past the end.
             ctx.r4 = 0;
             ctx.r5 = 0x00003FFE;
             ctx.r6 = 0x80300000;
             ctx.r7 = 8;
             pi_raw_start_dma(rdram(), &ctx);
         }, "0x8 bytes at ROM offset 0x00003FFE"},
        {"a word read", [&] { kravel::pi_read_rom_word(rdram(), 0x80300000, 0x10003FFD); },
         "0x4 bytes at ROM offset 0x00003FFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so the loop survives each exit. The leading ^
        // requires the message to be the first thing on stderr.
        EXPECT_EXIT(c.read(), testing::ExitedWithCode(1),
                    std::string("^The ROM is shorter than the game reads \\(a cut-off or damaged file\\): the game reads ") +
                        c.named + ", but the image ends at 0x00004000 \\(16384 bytes\\)\\.\n\nUse a whole copy of the "
                                  "game's ROM\\.\nExiting with exit status '1'");
    }
}

TEST_F(PiDma, UnknownRegionsWarnAndPostNothing) {
    testing::internal::CaptureStderr();
    // The same address is tried in both directions: a last argument of 0 reads into RDRAM and 1
    // writes out of it.
    kravel::do_dma(rdram(), queue, 0x80100000, 0x05000000, 4, 0);
    kravel::do_dma(rdram(), queue, 0x80100000, 0x05000000, 4, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] PI DMA read from unknown region, phys address 0x05000000\n"), std::string::npos);
    EXPECT_NE(err.find("[WARN] PI DMA write to unknown region, phys address 0x05000000\n"), std::string::npos);
    // Unlike a clamped copy, an unknown region gets no reply message.
    EXPECT_TRUE(messages(queue).empty());
    // A write aimed at the ROM itself is an error that throws rather than a warning.
    EXPECT_THROW(kravel::do_dma(rdram(), queue, 0x80100000, 0x10000000, 4, 1), std::runtime_error);
}

TEST_F(PiDma, RawDmaCopiesRomReadsOnlyAndAlwaysPostsThePiEvent) {
    mem_w(rdram(), 0x80700000 + 0xC) = 0xB0000000;   // handle base
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r29 = kravel::sext32(0x80600000);
    ctx.r4 = kravel::sext32(0x80700000);
    ctx.r5 = 0;
    // Added to the handle's base, this gives ROM offset 0x10. Eight bytes are copied, so the last,
    // at 0x80110007, is rom_[0x17].
    ctx.r6 = 0x10;
    ctx.r7 = kravel::sext32(0x80110000);
    mem_w(rdram(), 0x80600010) = 8;
    testing::internal::CaptureStderr();
    osEPiRawStartDma_kravel(rdram(), &ctx);
    // Repeats the call as a write with the other registers as they were. It copies nothing and
    // prints a notice.
    ctx.r5 = 1;
    osEPiRawStartDma_kravel(rdram(), &ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(mem_b(rdram(), 0x80110007), rom_[0x17]);
    EXPECT_NE(err.find("[ZORVA] raw PI DMA dir 1 from 0x10000010 not supported\n"), std::string::npos) << err;
    // Two events for two calls: the unsupported write still signals completion.
    EXPECT_EQ(messages(pi_event_queue), (std::vector<std::uint32_t>{0x77, 0x77}));
}

TEST_F(PiDma, LogRecordsRunsOfAtLeastOnePage) {
    testing::internal::CaptureStderr();
    // Neither half reaches 0x1000 bytes alone. The second starts where the first ends in both ROM
    // (0x1800) and RAM (0x80100800), so they are recorded as one run.
    kravel::do_dma(rdram(), queue, 0x80100000, 0x10001000, 0x800, 0);
    kravel::do_dma(rdram(), queue, 0x80100800, 0x10001800, 0x800, 0);   // continues the run
    kravel::do_dma(rdram(), queue, 0x80200000, 0x10000000, 0xFFF, 0);   // too small
    EXPECT_EQ(log_file(), "# rom ram size (ROM -> RAM copies seen while playing)\n0x00001000 0x80100000 0x1000\n");

    // The ROM offset follows on from the first run but the RAM address does not, so this becomes a
    // record of its own. Its repeat below adds no second line.
    kravel::do_dma(rdram(), queue, 0x80300000, 0x10002000, 0x1000, 0);
    kravel::do_dma(rdram(), queue, 0x80100000, 0x10001000, 0x1800, 0);   // larger: replaces the size
    kravel::do_dma(rdram(), queue, 0x80300000, 0x10002000, 0x1000, 0);
    kravel::do_dma(rdram(), queue, 0x80100000, 0x10001000, 0x1000, 0);   // smaller: kept
    testing::internal::GetCapturedStderr();
    // The size change is written at the next change of the record count or two seconds later;
    // a new record brings it to the file.
    kravel::do_dma(rdram(), queue, 0x80400000, 0x10000000, 0x1000, 0);
    // Records keep the order in which they were first seen, not ROM order, and a changed size
    // stays on its old line.
    EXPECT_EQ(log_file(),
              "# rom ram size (ROM -> RAM copies seen while playing)\n"
              "0x00001000 0x80100000 0x1800\n"
              "0x00002000 0x80300000 0x1000\n"
              "0x00000000 0x80400000 0x1000\n");
}

TEST_F(PiDma, OnlyTheFirst1500CopiesArePrinted) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1500; i++) kravel::read_rom_to_rdram(rdram(), 0x80100000, 0x10000000, 4);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("[ZORVA] dma rom=0x000000 ram=0x80100000 size=0x4\n"), std::string::npos);
    testing::internal::CaptureStderr();
    // Copy 1501 prints nothing but must still be logged. It is 0x1000 bytes long to meet the log's
    // minimum.
    kravel::read_rom_to_rdram(rdram(), 0x80200000, 0x10000000, 0x1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(log_file().find("0x00000000 0x80200000 0x1000\n"), std::string::npos);
}

TEST_F(PiDma, APatchedImageFeedsDmaAndTheRomWindow) {
    // With seed 99 instead of 1 each byte differs from rom_ by 98, so leftover data from the old
    // image cannot pass.
    std::vector<std::uint8_t> patched = synthetic_rom(0x4000, 99);
    kravel::set_rom_contents(std::vector<std::uint8_t>(patched));
    testing::internal::CaptureStderr();
    kravel::do_dma(rdram(), queue, 0x80100000, 0x10000000, 4, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem_b(rdram(), 0x80100000), patched[0]);
    // The window shows the new image too.
    EXPECT_EQ(mem_w(rdram(), 0xB0000000),
              std::uint32_t(patched[0]) << 24 | std::uint32_t(patched[1]) << 16 | std::uint32_t(patched[2]) << 8 | patched[3]);
    EXPECT_EQ(mem_b(rdram(), 0xB0000005), patched[5]);
    EXPECT_EQ(kravel::get_rom().size, patched.size());
    EXPECT_EQ(kravel::get_rom().data[5], patched[5]);
}

TEST_F(PiDma, SramRangeReadsAndWritesTheSaveBuffer) {
    kravel::set_app_folder_path(folder_);
    kravel::set_current_game_id(std::string("sram.game"));
    kravel::set_save_type(kravel::SaveType::Sram);
    kravel::init_saving(rdram(), "sram.game");
    for (std::uint32_t i = 0; i < 16; i++) mem_b(rdram(), 0x80100000 + i) = std::uint8_t(0x40 + i);
    // Stores 0x40 to 0x4F at save offset 0x10. The read below starts four bytes later, at 0x14, so
    // its first byte is 0x44; its odd destination also tests unaligned writes.
    kravel::do_dma(rdram(), queue, 0x80100000, 0x08000010, 16, 1);
    kravel::do_dma(rdram(), queue, 0x80200003, 0x08000014, 8, 0);
    EXPECT_EQ(messages(queue), (std::vector<std::uint32_t>{0, 0}));
    for (std::uint32_t i = 0; i < 8; i++) EXPECT_EQ(mem_b(rdram(), 0x80200003 + i), 0x44 + i);
    // The file is written on the save thread, so it must be joined before the file is read.
    kravel::join_save_thread();
    std::ifstream in(folder_ / "saves" / "sram.game.bin", std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The whole 32 KB buffer is saved, not just the 16 bytes written, and bus offset 0x10 is also
    // offset 0x10 in the file.
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file[0x10], 0x40);

    // With an EEPROM type set, the same address range must end the program. Reading and writing
    // have separate checks, told apart by the source position in the message.
    kravel::set_save_type(kravel::SaveType::Eep16k);
    EXPECT_EXIT(kravel::do_dma(rdram(), queue, 0x80100000, 0x08000000, 4, 0), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type\n.*Function do_dma, at file zeduraviv/src/pi:290");
    EXPECT_EXIT(kravel::do_dma(rdram(), queue, 0x80100000, 0x08000000, 4, 1), testing::ExitedWithCode(1),
                "zeduraviv/src/pi:307");
}

// The boot enters the three shim tables side by side: no address may be claimed twice.
TEST(CartShims, TableNamesEachAddressOnceAcrossTheRuntimeTables) {
    const auto shims = kravel::cart_shims();
    // The exact count means that adding or removing a cartridge shim requires a change here.
    EXPECT_EQ(shims.size(), 8u);
    for (std::size_t i = 0; i < shims.size(); i++) {
        EXPECT_NE(shims[i].func, nullptr);
        // Starting at i + 1 compares each pair once and never an entry with itself.
        for (std::size_t j = i + 1; j < shims.size(); j++) EXPECT_NE(shims[i].vram, shims[j].vram);
        for (const osemu::OsShim& os : osemu::os_shims()) EXPECT_NE(os.vram, shims[i].vram) << shims[i].name;
        for (const osemu::OsShim& p : osemu::peripheral_shims()) EXPECT_NE(p.vram, shims[i].vram) << shims[i].name;
    }
}

} // namespace
