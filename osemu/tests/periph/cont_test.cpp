/*
 * Checks the controller, rumble, PIF and Controller Pak calls by running their shims against a
 * fake front end and a zeroed 8 MB RDRAM image. FakeInput holds four ports that the tests fill in,
 * and it logs polls and rumble requests. Results are read in three places: v0 from call(), bytes
 * in RDRAM, and the SI event messages that si_events() counts and removes. Tests often fill memory
 * with a marker value first, so that bytes a call must leave alone can be told from bytes it
 * writes.
 */
#include "kravel/kravel.h"
#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/peripherals.h"
#include "kravel_test/hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// What the front end reports per port.
struct Port {
    // A device of 1 is a controller, 0 is nothing plugged in, and 2 stands for another kind. A pak
    // of 0 is none and 1 is the one that can rumble. answers is separate from device: a port can
    // report a device and still give no input.
    std::uint32_t device = 0;
    std::uint32_t pak = 0;
    bool answers = false;
    std::uint16_t buttons = 0;
    float x = 0, y = 0;
};

struct FakeInput {
    static inline std::array<Port, 4> ports;
    static inline int polls = 0;
    static inline std::vector<std::pair<std::uint32_t, bool>> rumble;
    static void poll() { polls++; }
    static bool get(std::uint32_t i, std::uint16_t* buttons, float* x, float* y) {
        // A port that does not answer leaves the output variables unwritten, so callers must go by
        // the return value.
        if (i >= 4 || !ports[i].answers) return false;
        *buttons = ports[i].buttons;
        *x = ports[i].x;
        *y = ports[i].y;
        return true;
    }
    static void set_rumble(std::uint32_t i, bool on) { rumble.emplace_back(i, on); }
    static osemu::connected_device_info_t info(std::uint32_t i) { return {ports[i].device, ports[i].pak}; }
};

constexpr std::uint32_t si_queue = 0x80400000;
constexpr std::uint32_t si_buffer = 0x80400100;

class Controllers : public testing::Test {
protected:
    void SetUp() override {
        // Pending messages live outside RDRAM and outlast a test. They are delivered into the old
        // image before it is wiped, otherwise they would turn up in this test's si_queue and spoil
        // its counts. Before the first test words_ is empty and there is no image to deliver into,
        // hence the check.
        if (!words_.empty()) osemu::dequeue_external_messages(rdram());   // what earlier tests left behind
        words_.assign(0x800000 / 4, 0);
        osemu::reset_controllers_for_tests();
        FakeInput::ports = {};
        FakeInput::ports[0] = {1, 0, true, 0x8001, 0.0f, 0.0f};   // the front end: controller 0, no pak
        FakeInput::polls = 0;
        FakeInput::rumble.clear();
        osemu::set_input_callbacks({FakeInput::poll, FakeInput::get, FakeInput::set_rumble, FakeInput::info});
        // The queue has to be created after the wipe, which would clear it, and before the event
        // is bound to it.
        osemu::osCreateMesgQueue(rdram(), si_queue, si_buffer, 16);
        osemu::osSetEventMesg(osemu::os_event::si, si_queue, 0x55);
    }
    void TearDown() override { osemu::set_input_callbacks({}); }
    std::uint8_t* rdram() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    std::uint64_t call(kravel_func shim, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r4 = kravel::sext32(a0);
        ctx.r5 = kravel::sext32(a1);
        ctx.r6 = kravel::sext32(a2);
        ctx.r2 = 0x5555;
        shim(rdram(), &ctx);
        return ctx.r2;
    }
    // Pending messages must be delivered first, since they do not show in the queue's count before
    // that. Receiving to address 0 discards them, so the next call counts only newer events. The
    // queue holds 16, far more than a test posts.
    int si_events() {
        osemu::dequeue_external_messages(rdram());
        int n = osemu::mesg_queue_valid_count(rdram(), si_queue);
        while (osemu::mesg_queue_valid_count(rdram(), si_queue) > 0) osemu::mesg_queue_recv(rdram(), si_queue, 0, false);
        return n;
    }
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; i++) out[i] = mem_b(rdram(), address + std::uint32_t(i));
        return out;
    }
    void put(std::uint32_t address, const std::vector<std::uint8_t>& data) {
        for (std::size_t i = 0; i < data.size(); i++) mem_b(rdram(), address + std::uint32_t(i)) = data[i];
    }
    // Writes a command image to the PIF and reads the answers back.
    std::vector<std::uint8_t> pif_exchange(std::vector<std::uint8_t> image) {
        // PIF RAM is 64 bytes, so shorter images are padded with zeros. Direction 1 writes the
        // image and 0 reads the answers, each posting one SI event. The answers go to a different
        // address, so the image just written cannot be mistaken for them.
        image.resize(64, 0);
        put(0x80300000, image);
        EXPECT_EQ(call(__osSiRawStartDma_kravel, 1, 0x80300000), 0u);
        EXPECT_EQ(call(__osSiRawStartDma_kravel, 0, 0x80300100), 0u);
        return bytes(0x80300100, 64);
    }
    static inline std::vector<std::uint32_t> words_;
};

TEST_F(Controllers, InitReportsWhatIsPluggedIn) {
    constexpr std::uint32_t status = 0x80100000;
    // The marker's last byte is 0xCC, so a port without a controller must read AA AA BB 08: only
    // the error byte has been replaced.
    for (std::uint32_t i = 0; i < 4; i++) mem_w(rdram(), status + 4 * i) = 0xAAAABBCC;
    mem_b(rdram(), 0x80100020) = 0xFF;
    EXPECT_EQ(call(osContInit_kravel, si_queue, 0x80100020, status), 0u);
    EXPECT_EQ(mem_b(rdram(), 0x80100020), 0x01);
    EXPECT_EQ(bytes(status, 4), (std::vector<std::uint8_t>{0x00, 0x05, 0x00, 0x00}));
    for (std::uint32_t i = 1; i < 4; i++) {
        // No controller: errno 8, type and status as they were.
        EXPECT_EQ(bytes(status + 4 * i, 4), (std::vector<std::uint8_t>{0xAA, 0xAA, 0xBB, 0x08})) << i;
    }
    // Unlike the read and query calls, initialisation posts no SI event.
    EXPECT_EQ(si_events(), 0);
    EXPECT_EQ(osemu::polled_controller_count(), 4);

    FakeInput::ports[1] = {2, 0, false};   // a device of another kind
    FakeInput::ports[2] = {1, 7, true};    // a controller with some pak
    call(osContInit_kravel, si_queue, 0x80100020, status);
    // Bits 0 to 2 are set. Port 1 counts as present although it gives no input, because presence
    // comes from the device info; its type is 0 and its error byte is 0. Port 2 shows type 0x0005
    // and status 1 for its pak.
    EXPECT_EQ(mem_b(rdram(), 0x80100020), 0x07);
    EXPECT_EQ(bytes(status + 4, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes(status + 8, 4), (std::vector<std::uint8_t>{0x00, 0x05, 0x01, 0x00}));

    osemu::set_input_callbacks({});
    call(osContInit_kravel, si_queue, 0x80100020, status);
    EXPECT_EQ(mem_b(rdram(), 0x80100020), 0x00);
    for (std::uint32_t i = 0; i < 4; i++) EXPECT_EQ(mem_b(rdram(), status + 4 * i + 3), 8);
}

TEST_F(Controllers, MotorInitAnswersByPak) {
    constexpr std::uint32_t pfs = 0x80110000;
    struct Case {
        std::uint32_t device, pak, result, status;
    };
    // Only a controller with pak 1 succeeds and gets status 8. No pak gives 1, another pak 11, and
    // anything that is not a controller 4. The queue, the channel and the 0xFF at 0x65 are filled
    // in on failure too, and the status is overwritten with 0, which the 0x1234 marker makes
    // visible.
    const Case cases[] = {{1, 0, 1, 0}, {1, 1, 0, 8}, {1, 2, 11, 0}, {0, 0, 4, 0}, {2, 1, 4, 0}};
    for (const Case& c : cases) {
        FakeInput::ports[3] = {c.device, c.pak, true};
        mem_w(rdram(), pfs) = 0x1234;
        EXPECT_EQ(call(osMotorInit_kravel, si_queue, pfs, 3), c.result) << c.device << " " << c.pak;
        EXPECT_EQ(mem_w(rdram(), pfs), c.status);
        EXPECT_EQ(mem_w(rdram(), pfs + 4), si_queue);
        EXPECT_EQ(mem_w(rdram(), pfs + 8), 3u);
        EXPECT_EQ(mem_b(rdram(), pfs + 0x65), 0xFF);
    }
    osemu::set_input_callbacks({});
    EXPECT_EQ(call(osMotorInit_kravel, si_queue, pfs, 0), 4u);
}

// The pfs block is built by hand without osMotorInit, and port 2 is empty, so the status word
// alone decides: 0 gives error 5 and no host call, 8 lets the call through. The host port comes
// from the word at offset 8. Any nonzero state, such as 3, switches the motor on.
TEST_F(Controllers, RumbleNeedsAPreparedRumblePak) {
    constexpr std::uint32_t pfs = 0x80110000;
    mem_w(rdram(), pfs) = 0;
    mem_w(rdram(), pfs + 8) = 2;
    EXPECT_EQ(call(osMotorStart_kravel, pfs), 5u);
    EXPECT_TRUE(FakeInput::rumble.empty());
    mem_w(rdram(), pfs) = 8;
    EXPECT_EQ(call(osMotorStart_kravel, pfs), 0u);
    EXPECT_EQ(call(osMotorSetState_kravel, pfs, 0), 0u);
    EXPECT_EQ(call(osMotorSetState_kravel, pfs, 3), 0u);
    EXPECT_EQ(call(osMotorStop_kravel, pfs), 0u);
    EXPECT_EQ(FakeInput::rumble,
              (std::vector<std::pair<std::uint32_t, bool>>{{2, true}, {2, false}, {2, true}, {2, false}}));
}

TEST(StickMapping, FollowsTheOctagonalGate) {
    struct Case {
        float x, y;
        int sx, sy;
    };
    // A full push along one axis gives 82 but a diagonal only 69 on each axis. Half a push gives
    // 41, and input beyond the range, such as 3, is held at 82.
    const Case cases[] = {{1, 0, 82, 0},   {0, -1, 0, -82}, {1, 1, 69, 69},  {0.5f, 0, 41, 0},
                          {-1, 0, -82, 0}, {0, 0, 0, 0},    {-1, -1, -69, -69}, {3, 0, 82, 0}};
    for (const Case& c : cases) {
        std::int8_t x = 99, y = 99;
        osemu::map_stick(c.x, c.y, &x, &y);
        EXPECT_EQ(x, c.sx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.sy) << c.x << "," << c.y;
    }
}

TEST_F(Controllers, ReadDataWritesAnsweringPadsOfThePolledCount) {
    FakeInput::ports[1] = {1, 0, true, 0x0020, -1.0f, 0.0f};
    FakeInput::ports[2] = {1, 0, true, 0x0040, 0.0f, 1.0f};
    constexpr std::uint32_t pads = 0x80120000;
    // A pad entry takes 6 bytes: buttons with the high byte first, stick x, stick y, the error
    // byte and one of padding. The 0xEE fill shows that the padding is not written.
    for (std::uint32_t i = 0; i < 24; i++) mem_b(rdram(), pads + i) = 0xEE;
    call(osContSetCh_kravel, 2);
    EXPECT_EQ(call(osContStartReadData_kravel, si_queue), 0u);
    EXPECT_EQ(FakeInput::polls, 1);
    EXPECT_EQ(si_events(), 1);
    EXPECT_EQ(call(osContGetReadData_kravel, pads), 0x5555u);   // v0 untouched
    EXPECT_EQ(bytes(pads, 6), (std::vector<std::uint8_t>{0x80, 0x01, 0, 0, 0, 0xEE}));
    EXPECT_EQ(bytes(pads + 6, 6), (std::vector<std::uint8_t>{0x00, 0x20, std::uint8_t(-82), 0, 0, 0xEE}));
    EXPECT_EQ(bytes(pads + 12, 12), std::vector<std::uint8_t>(12, 0xEE));   // pads 2 and 3 untouched

    call(osContSetCh_kravel, 0x107);   // low 8 bits, at most 4
    EXPECT_EQ(osemu::polled_controller_count(), 4);
    // No new read is started here, yet port 2's pad is now filled because the count has grown.
    // 0x107 has the low byte 7, which is cut to 4.
    call(osContGetReadData_kravel, pads);
    EXPECT_EQ(bytes(pads + 12, 6), (std::vector<std::uint8_t>{0x00, 0x40, 0, 82, 0, 0xEE}));
    EXPECT_EQ(bytes(pads + 18, 6), std::vector<std::uint8_t>(6, 0xEE));   // port 3 does not answer
}

TEST_F(Controllers, PifAnswersStatusAndReadsOfAnsweringPorts) {
    FakeInput::ports[0].buttons = 0x9030;
    FakeInput::ports[0].x = 0.0f;
    FakeInput::ports[0].y = -1.0f;
    // Four status blocks (filler, tx 1, rx 3, command, 3 answer bytes).
    std::vector<std::uint8_t> image;
    // A block takes 7 bytes, so port i's receive count is at 7 * i + 2 and its first answer byte
    // at 7 * i + 4. A port that does not answer gets bit 7 set in its receive count: 0x03 becomes
    // 0x83.
    for (int i = 0; i < 4; i++) image.insert(image.end(), {0xFF, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF});
    image.push_back(0xFE);
    image.resize(64, 0);
    image[63] = 0x01;
    std::vector<std::uint8_t> answer = pif_exchange(image);
    // One event for the write and one for the read of the exchange.
    EXPECT_EQ(si_events(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 7),
              (std::vector<std::uint8_t>{0xFF, 0x01, 0x03, 0x00, 0x05, 0x00, 0x02}));
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(answer[7 * i + 2], 0x83) << i;                 // not answered
        EXPECT_EQ(answer[7 * i + 4], 0xFF) << i;                 // answer area untouched
    }
    EXPECT_EQ(answer[63], 0x00);   // control byte

    // Button read on channel 0; an empty channel moves channel 1's block to channel 2.
    answer = pif_exchange({0x01, 0x04, 0x01, 0, 0, 0, 0, 0x00, 0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE});
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 7),
              (std::vector<std::uint8_t>{0x01, 0x04, 0x01, 0x90, 0x30, 0, std::uint8_t(-82)}));
    // Byte 7 is the 0x00 that skips channel 1, so the second block starts at byte 8 with its
    // receive count at 9. Port 2 does not answer, so 0x04 becomes 0x84. The control byte of this
    // image is 0, so the blocks are answered without it being set.
    EXPECT_EQ(answer[9], 0x84);
}

TEST_F(Controllers, PifAnswersPakCommandsWithAFailingCheck) {
    // Pak read: tx 3 (command, address), rx 33.
    std::vector<std::uint8_t> image = {0x03, 0x21, 0x02, 0x00, 0x35};
    image.resize(5 + 33, 0xAA);
    image.push_back(0xFE);
    std::vector<std::uint8_t> answer = pif_exchange(image);
    // Bytes 5 to 36 are the 32 data bytes and 37 is the check. Zeros replace the 0xAA fill, and
    // 0xFF does not match a block of zeros. The receive count keeps its value, so the channel
    // itself counts as having answered.
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 5, answer.begin() + 37), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(answer[37], 0xFF);
    EXPECT_EQ(answer[1], 0x21);

    // Pak write: tx 35, rx 1.
    image = {0x23, 0x01, 0x03, 0x00, 0x35};
    image.resize(5 + 32, 0x11);
    image.push_back(0x00);
    image.push_back(0xFE);
    answer = pif_exchange(image);
    // After the two counts come the command, two address bytes and 32 data bytes, 35 in all, which
    // puts the single answer byte at 37.
    EXPECT_EQ(answer[37], 0xFF);
}

TEST_F(Controllers, PifMarksWhatItCannotAnswer) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        std::size_t rx_byte;
        std::uint8_t expected;
    };
    // Four leading zeros skip channels 0 to 3, so the next block belongs to channel 4 and its
    // receive count is at byte 5. In the last case 63 answer bytes from byte 3 on would run past
    // byte 63, so the list ends there and the count stays 0x3F.
    const Case cases[] = {
        {"short status area: no answer, no mark", {0x01, 0x02, 0x00, 0xEE, 0xEE, 0xFE}, 1, 0x02},
        {"unknown command", {0x01, 0x01, 0x7A, 0xEE, 0xFE}, 1, 0x81},
        {"no transmit bytes", {0x40, 0x01, 0xEE, 0xFE}, 1, 0x81},
        {"channel above 3", {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xEE, 0xEE, 0xEE, 0xFE}, 5, 0x83},
        {"block past the image ends the list", {0x01, 0x3F, 0x00}, 1, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> answer = pif_exchange(c.image);
        EXPECT_EQ(answer[c.rx_byte], c.expected);
        // Holds for the first two cases, whose byte 3 is the first answer byte: it must stay as
        // written whether or not the block was marked.
        if (c.image.size() > 4 && c.image[3] == 0xEE) {
            EXPECT_EQ(answer[3], 0xEE);
        }
    }
}

// SetUp's reset makes the transfer here the first one again. It raises the polled count to 4 even
// with an empty command list; later transfers leave the game's own choice alone.
TEST_F(Controllers, FirstPifTransferPollsFourControllers) {
    call(osContSetCh_kravel, 1);
    EXPECT_EQ(osemu::polled_controller_count(), 1);
    pif_exchange({0xFE});
    EXPECT_EQ(osemu::polled_controller_count(), 4);
    call(osContSetCh_kravel, 2);
    pif_exchange({0xFE});
    EXPECT_EQ(osemu::polled_controller_count(), 2);
}

TEST_F(Controllers, ControllerPakCallsAnswerNoPak) {
    for (kravel_func shim : {osPfsInitPak_kravel, osPfsFreeBlocks_kravel, osPfsAllocateFile_kravel,
                             osPfsDeleteFile_kravel, osPfsFileState_kravel, osPfsFindFile_kravel,
                             osPfsReadWriteFile_kravel}) {
        EXPECT_EQ(call(shim), 1u);
    }
    // The counts are seeded with nonzero values to show that the call clears both outputs even
    // though it returns the error.
    mem_w(rdram(), 0x80130000) = 7;
    mem_w(rdram(), 0x80130004) = 9;
    EXPECT_EQ(call(osPfsNumFiles_kravel, 0, 0x80130000, 0x80130004), 1u);
    EXPECT_EQ(mem_w(rdram(), 0x80130000), 0u);
    EXPECT_EQ(mem_w(rdram(), 0x80130004), 0u);
}

TEST_F(Controllers, QueryPostsTheSiEventAndFillsStatus) {
    FakeInput::ports[1] = {1, 1, true};
    call(osContSetCh_kravel, 2);
    EXPECT_EQ(call(osContStartQuery_kravel, si_queue), 0u);
    EXPECT_EQ(si_events(), 1);
    call(osContGetQuery_kravel, 0x80140000);
    EXPECT_EQ(bytes(0x80140000, 8), (std::vector<std::uint8_t>{0, 5, 0, 0, 0, 5, 1, 0}));
    // These zeros are what SetUp's wipe left.
    EXPECT_EQ(bytes(0x80140008, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));   // not polled
}

TEST(PeripheralShims, TableNamesEachAddressOnce) {
    const auto shims = osemu::peripheral_shims();
    // The number has to be changed along with the table. The loops below compare each pair of
    // entries once and also check that no address is in the general OS table as well.
    EXPECT_EQ(shims.size(), 14u);
    for (std::size_t i = 0; i < shims.size(); i++) {
        EXPECT_NE(shims[i].func, nullptr);
        for (std::size_t j = i + 1; j < shims.size(); j++) EXPECT_NE(shims[i].vram, shims[j].vram);
        for (const osemu::OsShim& os : osemu::os_shims()) EXPECT_NE(os.vram, shims[i].vram) << shims[i].name;
    }
}

} // namespace
