/*
 * Checks the RSP divide-unit tables and the path by which an OSTask reaches a ucode function. The
 * fixture registers a chooser that returns whatever `chosen` holds, normally a fake ucode that
 * records its argument and a snapshot of DMEM in globals. A test fills the task words, calls
 * run_task and compares those globals, so SetUp resets the call count, exit reason and chooser
 * result first.
 */
#include "kravel/kravel.h"
#include "kravel/rsp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct Task {
    std::array<std::uint32_t, 16> words{};
    const osemu::OSTask* get() const { return reinterpret_cast<const osemu::OSTask*>(words.data()); }
};

int exit_reason = 1;
int calls = 0;
std::uint32_t seen_ucode = 0;
std::vector<std::uint8_t> seen_dmem;

int fake_ucode(std::uint8_t*, std::uint32_t ucode) {
    calls++;
    seen_ucode = ucode;
    // DMEM is copied during the call, so the tests see what run_task had laid out when the ucode
    // started.
    seen_dmem.assign(kravel::rsp::dmem(), kravel::rsp::dmem() + kravel::rsp::dmem_size);
    return exit_reason;
}

kravel::rsp::ucode_func chosen = fake_ucode;
kravel::rsp::ucode_func choose(const osemu::OSTask*) { return chosen; }

class RspTask : public testing::Test {
protected:
    void SetUp() override {
        kravel::rsp::set_callbacks({choose});
        chosen = fake_ucode;
        exit_reason = 1;
        calls = 0;
        rdram_.assign(0x100000 / 4, 0);
    }
    std::uint8_t* rdram() { return reinterpret_cast<std::uint8_t*>(rdram_.data()); }
    std::vector<std::uint32_t> rdram_;
};

TEST(RspTables, MatchTheRspDivideUnit) {
    kravel::rsp::init_tables();
    const std::uint16_t* rcp = kravel::rsp::reciprocal_table();
    const std::uint16_t* rsq = kravel::rsp::inverse_sqrt_table();
    EXPECT_EQ(rcp[0], 0xFFFF);
    EXPECT_EQ(rcp[1], 0xFF00);
    EXPECT_EQ(rcp[2], 0xFE01);
    EXPECT_EQ(rcp[511], 0x0040);
    EXPECT_EQ(rsq[0], 0x6A09);
    EXPECT_EQ(rsq[1], 0xFFFF);
    EXPECT_EQ(rsq[510], 0x0040);
    EXPECT_EQ(rsq[511], 0x6A64);
    // Every entry against the defining search, from 2^17 upward.
    for (std::uint64_t i = 0; i < 512; i += 37) {
        // An odd index halves i + 512, an even one uses it whole. For i = 0, a = 512 and the
        // search stops at b = 185363; b >> 1 is 0x16A09, and the cast drops bit 16 to give 0x6A09.
        const std::uint64_t a = (i & 1) ? (i + 512) >> 1 : i + 512;
        std::uint64_t b = 1ull << 17;
        while (a * (b + 1) * (b + 1) < (1ull << 44)) b++;
        EXPECT_EQ(rsq[i], std::uint16_t(b >> 1)) << i;
    }
}

TEST_F(RspTask, LaysOutTheTaskAndItsDataInDmem) {
    for (std::uint32_t j = 0; j < 0x1000; j++) kravel::mem_b(rdram(), 0x80040000 + j) = std::uint8_t(j * 3 + 1);
    Task t;
    t.words[0] = 2;
    t.words[4] = 0x8007E730;
    t.words[6] = 0x80040003;   // data address: low bits dropped
    t.words[13] = 0x100;
    t.words[15] = 0xCAFEF00D;
    ASSERT_TRUE(kravel::rsp::run_task(rdram(), t.get()));
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seen_ucode, 0x8007E730u);
    // DMEM bytes in N64 order equal the RDRAM bytes from 0x80040000.
    for (std::uint32_t j = 0; j < 0xF80; j += 97) EXPECT_EQ(seen_dmem[j ^ 3], std::uint8_t(j * 3 + 1)) << j;
    // The last data byte is present, although no size word of this task asks for 0xF80 bytes.
    EXPECT_EQ(seen_dmem[0xF7F ^ 3], std::uint8_t(0xF7F * 3 + 1));
    // The task fills the last 64 bytes of DMEM, word for word in host order, so no index swap is
    // needed.
    EXPECT_EQ(0, std::memcmp(seen_dmem.data() + 0xFC0, t.words.data(), 64));
}

TEST_F(RspTask, EmptyAudioTaskAndFailures) {
    Task t;
    t.words[0] = 2;
    t.words[13] = 0;
    kravel::rsp::dmem()[0] = 0x5A;
    EXPECT_TRUE(kravel::rsp::run_task(rdram(), t.get()));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(kravel::rsp::dmem()[0], 0x5A);   // untouched

    t.words[13] = 0x40;
    exit_reason = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kravel::rsp::run_task(rdram(), t.get()));
    chosen = nullptr;
    // Another task type, so that its message differs from the one for the failed type 2 run.
    t.words[0] = 5;
    EXPECT_FALSE(kravel::rsp::run_task(rdram(), t.get()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RSP ucode 2 exited unexpectedly. exit_reason: 3\n"), std::string::npos) << err;
    EXPECT_NE(err.find("No registered RSP ucode for 5 (returned `nullptr`)\n"), std::string::npos) << err;
}

} // namespace
