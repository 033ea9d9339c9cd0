// The audio heap, lists, byte copy, cents conversion and the bank-file conversion.
#include <cmath>

#include "audio_fixture.h"
#include "audio_reference_program.h"
#include "kravel_test/mips_reference.h"

namespace audio_test {
namespace {

constexpr std::uint32_t heap = 0x80150000;

class HeapAndLists : public AudioTest {};

// The game's own call: an unaligned base moves up to the next 16-byte boundary and the length
// shrinks with it, so the last byte handed out stays inside the caller's region (the game keeps
// the heap record right after it).
TEST_F(HeapAndLists, TheHeapStaysInsideTheRegionItWasGiven) {
    caller.call(alHeapInit, Args().w(heap).w(0x800C7CD8).w(270000));
    EXPECT_EQ(rdram.w(heap + 0), 0x800C7CE0u);
    EXPECT_EQ(rdram.w(heap + 4), 0x800C7CE0u);
    EXPECT_EQ(std::int32_t(rdram.w(heap + 8)), 270000 - 8);
    EXPECT_EQ(rdram.w(heap + 12), 0u);
    const std::uint32_t region_end = 0x800C7CD8 + 270000;
    std::uint32_t end = 0;
    for (int i = 0; i < 100000; i++) {
        const std::uint32_t block = std::uint32_t(caller.call(alHeapDBAlloc, Args().w(0).w(0).w(heap).w(1).w(1000)));
        if (block == 0) break;
        end = block + 1008;
    }
    EXPECT_LE(end, region_end);
    EXPECT_GT(end, region_end - 1008);

    // An aligned base keeps its length.
    caller.call(alHeapInit, Args().w(heap).w(0x80160000).w(0x100));
    EXPECT_EQ(rdram.w(heap + 8), 0x100u);
}

TEST_F(HeapAndLists, AllocationsAreSixteenByteBlocksUntilTheEnd) {
    caller.call(alHeapInit, Args().w(heap).w(0x80160000).w(0x100));
    struct Case {
        std::uint32_t count, size, result, cur;
    };
    const Case cases[] = {
        {1, 1, 0x80160000, 0x80160010},           // 16 bytes for 1
        {0, 100, 0x80160010, 0x80160010},         // nothing taken
        {3, 16, 0x80160010, 0x80160040},
        {1, 0xC1, 0, 0x80160040},                 // one block past the end
        {1, 0xC0, 0x80160040, 0x80160100},        // ends exactly at base + len
        {1, 1, 0, 0x80160100},
        {0x10000, 0x10000, 0x80160100, 0x80160100},   // the product's low 32 bits: 0
        {1, 0xFFFFFF00, 0, 0x80160100},               // a sum that would wrap fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(std::uint32_t(caller.call(alHeapDBAlloc, Args().w(0).w(0).w(heap).w(c.count).w(c.size))), c.result);
        EXPECT_EQ(rdram.w(heap + 4), c.cur);
    }
    EXPECT_EQ(rdram.w(caller.sp() + 8), heap);   // the arguments' home slots
    EXPECT_EQ(rdram.w(caller.sp() + 12), 1u);
}

TEST_F(HeapAndLists, CopyLinkUnlinkAndPriority) {
    constexpr std::uint32_t a = 0x80150100, b = 0x80150200;
    for (std::uint32_t i = 0; i < 8; i++) rdram.b(a + i) = std::uint8_t(i + 1);
    rdram.fill(b, 8, 0);
    caller.call(alCopy, Args().w(a).w(b).w(5));
    EXPECT_EQ(rdram.bytes(b, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    caller.call(alCopy, Args().w(a).w(b + 5).w(0xFFFFFFFF));
    EXPECT_EQ(rdram.b(b + 5), 0);
    caller.call(alCopy, Args().w(a).w(a + 1).w(4));   // overlapping: copied forwards
    EXPECT_EQ(rdram.bytes(a, 6), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 6}));

    constexpr std::uint32_t head = 0x80150300, n1 = 0x80150310, n2 = 0x80150320;
    rdram.fill(head, 0x30, 0);
    caller.call(alLink, Args().w(n1).w(head));
    caller.call(alLink, Args().w(n2).w(n1));
    EXPECT_EQ(rdram.w(head), n1);
    EXPECT_EQ(rdram.w(n1), n2);
    EXPECT_EQ(rdram.w(n2 + 4), n1);
    caller.call(alUnlink, Args().w(n2));
    EXPECT_EQ(rdram.w(n1), 0u);
    caller.call(alUnlink, Args().w(n1));
    EXPECT_EQ(rdram.w(head), 0u);   // the only node after a head
    EXPECT_EQ(rdram.w(n1 + 4), head);   // its own links stay

    constexpr std::uint32_t voice = 0x80150400;
    caller.call(alSynSetPriority, Args().w(0).w(voice).w(0x12345));
    EXPECT_EQ(rdram.h(voice + 0x16), 0x2345);

    rdram.w(0x80092E40) = 0x80180000;
    rdram.w(0x80180000) = 0x80190000;
    caller.call(alClose, Args().w(0x80180000));
    EXPECT_EQ(rdram.w(0x80180000), 0u);
    EXPECT_EQ(rdram.w(0x80092E40), 0u);
}

// Against the same steps on the console's processor, over the game's two constants: single
// precision products in their order, the magnitude's bits from the lowest.
TEST_F(HeapAndLists, CentsBecomeRatiosBySquareAndMultiply) {
    const std::uint32_t up = rdram.w(0x80098950), down = rdram.w(0x80098954);
    const std::int32_t cents[] = {0, 1, -1, 7, -7, 100, -100, 1200, -1200, 2400, 4799, -4799, 32767, -32768,
                                  0x12345, INT32_MAX, INT32_MIN};
    std::vector<kravel_test::Words> requests;
    for (std::int32_t c : cents) requests.push_back({1, std::uint32_t(c), up, down});
    const auto answers = kravel_test::MipsReference(AUDIO_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < std::size(cents); i++) {
        SCOPED_TRACE(cents[i]);
        caller.call(alCents2Ratio, Args().w(std::uint32_t(cents[i])));
        EXPECT_EQ(kravel_test::bits(caller.f0()), answers[i][0]);
    }
    EXPECT_EQ(answers[0][0], kravel_test::bits(1.0f));
    EXPECT_NEAR(kravel_test::float_from(answers[7][0]), 2.0f, 1e-3f);   // an octave up
    EXPECT_NEAR(kravel_test::float_from(answers[8][0]), 0.5f, 1e-3f);
}

// Bank files --------------------------------------------------------------------------------

class BankConversion : public AudioTest {};

// Two instruments sharing a sound, a raw wave without a loop, an ADPCM wave with a book and no
// loop, a looped ADPCM wave and percussion.
kravel_test::audio::BankFile sample_bank() {
    kravel_test::audio::BankFile f;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.base = 0x100;
    raw.len = 64;
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.base = 0x200;
    adpcm.len = 100;
    adpcm.predictors = 1;
    adpcm.book.assign(16, 3);
    kravel_test::audio::Wave looped = adpcm;
    looped.base = 0x300;
    looped.looped = true;
    looped.loop_start = 16;
    looped.loop_end = 48;
    looped.loop_count = 2;
    f.waves = {raw, adpcm, looped};
    f.sounds = {{0}, {1}, {2}, {1}};   // sounds 1 and 3 share wave 1
    f.instruments = {{{0, 1}}, {{1, 2}}, {{3}}};
    f.percussion = 2;
    return f;
}

TEST_F(BankConversion, EveryOffsetBecomesAnAddressOnce) {
    const kravel_test::audio::BankFile f = sample_bank();
    rdram.put(bank_file, f.bytes());
    caller.call(alBnkfNew, Args().w(bank_file).w(0x5000));
    const std::uint32_t bank = bank_file + f.bank_offset();
    EXPECT_EQ(rdram.w(bank_file + 4), bank);
    EXPECT_EQ(rdram.b(bank + 2), 1);
    EXPECT_EQ(rdram.w(bank + 8), bank_file + f.instrument_offset(2));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const std::uint32_t inst = bank_file + f.instrument_offset(i);
        EXPECT_EQ(rdram.w(bank + 0xC + 4 * std::uint32_t(i)), inst);
        EXPECT_EQ(rdram.b(inst + 3), 1);
    }
    // Instruments 0 and 1 share sound 1: one converted record, both pointing at it.
    const std::uint32_t shared = bank_file + f.sound_offset(1);
    EXPECT_EQ(rdram.w(bank_file + f.instrument_offset(0) + 0x14), shared);
    EXPECT_EQ(rdram.w(bank_file + f.instrument_offset(1) + 0x10), shared);
    EXPECT_EQ(rdram.w(shared + 8), bank_file + f.wave_offset(1));
    EXPECT_EQ(rdram.w(shared + 0), bank_file + f.sound_offset(1) + 16);   // envelope
    EXPECT_EQ(rdram.b(shared + 0xE), 1);
    // Sounds 1 and 3 share wave 1: its base got the wave-data base once.
    const std::uint32_t raw = bank_file + f.wave_offset(0);
    const std::uint32_t adpcm = bank_file + f.wave_offset(1);
    const std::uint32_t looped = bank_file + f.wave_offset(2);
    EXPECT_EQ(rdram.w(adpcm + 0), 0x5200u);
    EXPECT_EQ(rdram.w(raw + 0), 0x5100u);
    EXPECT_EQ(rdram.w(raw + 0xC), 0u);        // raw without a loop: loop and book stay
    EXPECT_EQ(rdram.w(raw + 0x10), 0u);
    EXPECT_EQ(rdram.w(adpcm + 0xC), 0u);      // ADPCM without a loop: the book is converted
    EXPECT_EQ(rdram.w(adpcm + 0x10), bank_file + f.book_offset(1));
    EXPECT_EQ(rdram.w(looped + 0xC), bank_file + f.loop_offset(2));
    EXPECT_EQ(rdram.w(looped + 0), 0x5300u);
}

TEST_F(BankConversion, AnotherRevisionCountsOfZeroAndNegativeCounts) {
    kravel_test::audio::BankFile f = sample_bank();
    f.revision = 0x4230;
    rdram.put(bank_file, f.bytes());
    caller.call(alBnkfNew, Args().w(bank_file).w(0x5000));
    EXPECT_EQ(rdram.bytes(bank_file, f.bytes().size()), f.bytes());

    // No instruments: the bank is flagged and nothing below it changes; percussion 0 stays 0.
    f = sample_bank();
    f.percussion = -1;
    std::vector<std::uint8_t> bytes = f.bytes();
    bytes[f.bank_offset()] = 0;
    bytes[f.bank_offset() + 1] = 0;
    rdram.put(bank_file, bytes);
    caller.call(alBnkfNew, Args().w(bank_file).w(0x5000));
    EXPECT_EQ(rdram.b(bank_file + f.bank_offset() + 2), 1);
    EXPECT_EQ(rdram.w(bank_file + f.bank_offset() + 8), 0u);
    EXPECT_EQ(rdram.w(bank_file + f.bank_offset() + 0xC), f.instrument_offset(0));
    // A negative bank count converts nothing.
    rdram.put(bank_file, f.bytes());
    rdram.h(bank_file + 2) = 0x8000;
    caller.call(alBnkfNew, Args().w(bank_file).w(0x5000));
    EXPECT_EQ(rdram.w(bank_file + 4), f.bank_offset());

    // Sequence bank files: each offset gets the base; lengths stay.
    constexpr std::uint32_t seq = 0x80140000;
    rdram.h(seq + 2) = 2;
    rdram.w(seq + 4) = 0x10;
    rdram.w(seq + 8) = 0x99;
    rdram.w(seq + 12) = 0x20;
    caller.call(alSeqFileNew, Args().w(seq).w(0x80200000));
    EXPECT_EQ(rdram.w(seq + 4), 0x80200010u);
    EXPECT_EQ(rdram.w(seq + 8), 0x99u);
    EXPECT_EQ(rdram.w(seq + 12), 0x80200020u);
}

} // namespace
} // namespace audio_test
