// Microcode detection against digests that xxhsum computes over synthetic segments.
#include <gtest/gtest.h>

#include <cinttypes>
#include <optional>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "support/gbi/synthetic_rdram.h"

namespace {

using dlr_test::SyntheticRDRAM;
using dlr_test::xxhsumPrefix;
using DLR::MicrocodeRowRegistration;
using DLR::MicrocodeSegment;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The failure text comes first on stderr when no row matches, and tests append further expected
// lines to it, so it must match byte for byte, final newline included.
const std::string Unmatched =
    "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";

void noInterrupts() {}

// Replaces the decoders' hooks for one test.
class ScopedDecoders {
public:
    // Copies the whole hook table before the test changes it; the destructor writes the copy back,
    // so hooks installed by one test don't reach the next, even when an assertion returns early.
    ScopedDecoders() : saved(DLR::gbiDecoders()) {}
    ~ScopedDecoders() { DLR::gbiDecoders() = saved; }

private:
    DLR::GBIDecoders saved;
};

class Detection : public ::testing::Test {
protected:
    // State and manager refer to each other, so they are linked in the body, when both members
    // exist: the manager gets the state's address, then the setup hands the manager to the state.
    Detection() : state(rdram.data(), rdram.size(), &interruptRegister, noInterrupts) {
        manager.setState(&state);
        DLR::StateSetup setup;
        setup.gbiManager = &manager;
        state.setup(setup);
    }

    // A row recognising the first `size` bytes at `address`, registered for the test.
    void addRow(MicrocodeSegment segment, uint32_t address, uint32_t size, std::vector<std::string_view> variants) {
        // The digest is taken from RDRAM at the moment of the call, so a test must fill the
        // segment before adding its row; filling it afterwards would leave a row that no longer
        // matches.
        rows.push_back(std::make_unique<MicrocodeRowRegistration>(
            segment, size, xxhsumPrefix(rdram.data(), address, size), std::span<const std::string_view>(variants)));
    }

    // Queries the registered rows directly, without touching the manager's current GBI. The result
    // is null when the matched text and data rows share no name.
    const DLR::MicrocodeVariant *lookup(uint32_t text, uint32_t data) {
        return DLR::lookupMicrocode(rdram.data(), rdram.size(), text, data).variant;
    }

    // Declaration order matters: the state's constructor takes the address and size of this memory
    // and the address of the interrupt register, so both must come before it.
    SyntheticRDRAM rdram;
    uint32_t interruptRegister = 0;
    DLR::State state;
    DLR::GBIManager manager;
    // Owns the registrations. Clearing it destroys them, which is how a test starts over with a
    // new set of rows.
    std::vector<std::unique_ptr<MicrocodeRowRegistration>> rows;
};

// Tests fill at most 0x2000 bytes per segment, so TextA ends at 0x102000, well before DataA, and
// no segment overwrites another.
constexpr uint32_t TextA = 0x100000, DataA = 0x110000;
constexpr uint32_t TextB = 0x120000, DataB = 0x130000;

// The order of the text row decides, not that of the data row: text {f, g, h} with data {h, f, g}
// gives h, and with data {f, g} gives g because h is not shared.
TEST_F(Detection, SelectsTheLastTextVariantThatTheDataRowListsToo) {
    rdram.fillSegment(TextA, 0x2000, 1);
    rdram.fillSegment(DataA, 0x1000, 2);
    const std::string_view f = "2.0D, 04-01-96 (F3D SDK 2.0F)";
    const std::string_view g = "2.0G, 09-30-96 (F3D SDK Unknown)";
    const std::string_view h = "2.0H, 02-12-97 (F3D SDK Unknown)";
    struct Case {
        std::vector<std::string_view> text, data;
        std::optional<std::string_view> expected;
    } cases[] = {
        {{f, g, h}, {f}, f},
        {{f, g, h}, {h, f, g}, h},
        {{f, g, h}, {f, g}, g},
        {{f, g}, {h}, std::nullopt},
    };
    for (const Case &c : cases) {
        // Every case uses the same bytes and therefore the same digests, so rows of the previous
        // case must go before the new ones are added.
        rows.clear();
        addRow(MicrocodeSegment::Text, TextA, 0x1400, c.text);
        addRow(MicrocodeSegment::Data, DataA, 0x800, c.data);
        const DLR::MicrocodeVariant *variant = lookup(TextA, DataA);
        if (c.expected) {
            ASSERT_NE(variant, nullptr);
            EXPECT_EQ(std::string_view(variant->name), *c.expected);
        }
        else {
            EXPECT_EQ(variant, nullptr);
            // Both segments match a row here but have no name in common, which findGBI reports
            // with a different message from the one for an unmatched segment.
            CaptureStderr();
            EXPECT_EQ(manager.findGBI(rdram.data(), rdram.size(), TextA, DataA), nullptr);
            EXPECT_EQ(GetCapturedStderr(), "Unable to find a GBI that is shared between the text and data segment. Is "
                                           "the GBI database configured incorrectly?\n");
        }
    }
}

TEST_F(Detection, RowsAreComparedInAscendingSizeAndTheLargerMatchWins) {
    rdram.fillSegment(TextA, 0x2000, 3);
    rdram.fillSegment(DataA, 0x1000, 4);
    // Registered larger first: the order of the lookup is by size.
    addRow(MicrocodeSegment::Text, TextA, 0x1000, {"F3DEX2.fifo 2.08"});
    addRow(MicrocodeSegment::Text, TextA, 0x0800, {"F3DEX 1.23"});
    // Lists both names, so the variant returned shows which text row won. Both text rows match,
    // since each digest covers a prefix of the same segment.
    addRow(MicrocodeSegment::Data, DataA, 0x400, {"F3DEX 1.23", "F3DEX2.fifo 2.08"});
    const DLR::MicrocodeVariant *variant = lookup(TextA, DataA);
    ASSERT_NE(variant, nullptr);
    EXPECT_STREQ(variant->name, "F3DEX2.fifo 2.08");

    // Two rows of one size see the same digest, wherever the matching one stands.
    rows.clear();
    // This digest and the 0x5678 below stand on either side of the matching row. If the later one
    // were taken instead, its only name, F3DEX 1.21, would not be in the text row and the lookup
    // would give null.
    rows.push_back(std::make_unique<MicrocodeRowRegistration>(MicrocodeSegment::Data, 0x400, 0x1234,
                                                              std::initializer_list<std::string_view>{"F3DEX 1.23"}));
    addRow(MicrocodeSegment::Text, TextA, 0x0800, {"F3DEX 1.23"});
    addRow(MicrocodeSegment::Data, DataA, 0x400, {"F3DEX 1.23"});
    rows.push_back(std::make_unique<MicrocodeRowRegistration>(MicrocodeSegment::Data, 0x400, 0x5678,
                                                              std::initializer_list<std::string_view>{"F3DEX 1.21"}));
    variant = lookup(TextA, DataA);
    ASSERT_NE(variant, nullptr);
    EXPECT_STREQ(variant->name, "F3DEX 1.23");
}

TEST_F(Detection, NoNSiblingReusesTheRecordWithoutSettingItUpAgain) {
    ScopedDecoders decoders;
    // Static because the hooks are lambdas without captures and could not reach ordinary locals.
    // They are zeroed separately since statics keep their values if the test is repeated in one
    // process.
    static int setups, taskResets, loadResets;
    setups = taskResets = loadResets = 0;
    DLR::gbiDecoders().setupFamily[DLR::GBIF3DEX2] = [](DLR::GBI &gbi) {
        setups++;
        gbi.resetFromTask = [](DLR::State *) { taskResets++; };
        gbi.resetFromLoad = [](DLR::State *) { loadResets++; };
    };
    // Four different seeds give the segments different contents, so the A and B rows can share the
    // sizes 0x1390 and 0x420 and still be told apart by digest.
    rdram.fillSegment(TextA, 0x2000, 5);
    rdram.fillSegment(DataA, 0x1000, 6);
    rdram.fillSegment(TextB, 0x2000, 7);
    rdram.fillSegment(DataB, 0x1000, 8);
    addRow(MicrocodeSegment::Text, TextA, 0x1390, {"F3DEX2.fifo 2.08"});
    addRow(MicrocodeSegment::Data, DataA, 0x420, {"F3DEX2.fifo 2.08"});
    addRow(MicrocodeSegment::Text, TextB, 0x1390, {"F3DEX2.NoN.fifo 2.08"});
    addRow(MicrocodeSegment::Data, DataB, 0x420, {"F3DEX2.NoN.fifo 2.08"});

    manager.updateMicrocode(TextA, DataA, true);
    DLR::GBI *first = manager.currentGBI;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, DLR::GBIF3DEX2);
    EXPECT_EQ(first->noN, 0);
    EXPECT_EQ(state.rsp->NoN, 0);
    // The RSP takes the family's constants.
    EXPECT_EQ(state.rsp->mtxProjectionBit, 0x4u);
    EXPECT_EQ(state.rsp->mtxPushBit, 0x1u);
    EXPECT_EQ(state.rsp->cullBothMask, 0x600u);
    EXPECT_EQ(state.rsp->shadingSmoothBit, 0x200000u);

    manager.updateMicrocode(TextB, DataB, true);
    // The same record serves both variants, so the NoN flag read through the old pointer changes
    // from 0 to 1, while the setup hook has still run only once.
    EXPECT_EQ(manager.currentGBI, first);
    EXPECT_EQ(first->noN, 1);
    EXPECT_EQ(state.rsp->NoN, 1);
    EXPECT_EQ(setups, 1);

    // Same addresses (also differing in the low 3 bits or above bit 23): no lookup, but the
    // reset hook of the origin runs every time.
    CaptureStderr();
    // 0x120005 reduces to 0x120000 and 0x3130000 to 0x130000, the pair already selected.
    manager.updateMicrocode(TextB | 0x5, DataB | 0x3000000, false);
    manager.updateMicrocode(TextB, DataB, true);
    EXPECT_EQ(GetCapturedStderr(), "");
    // The last argument picks the hook: the three calls with true run the task reset, the single
    // call with false runs the load reset.
    EXPECT_EQ(taskResets, 3);
    EXPECT_EQ(loadResets, 1);
}

TEST_F(Detection, UnknownMicrocodeAfterAKnownOneKeepsItAndSaysSoOnce) {
    rdram.fillSegment(TextA, 0x2000, 9);
    rdram.fillSegment(DataA, 0x1000, 10);
    rdram.fillSegment(TextB, 0x2000, 11);
    addRow(MicrocodeSegment::Text, TextA, 0x1430, {"F3DEX 1.23"});
    addRow(MicrocodeSegment::Data, DataA, 0x800, {"F3DEX 1.23"});

    // With nothing selected yet an unknown microcode selects nothing.
    CaptureStderr();
    manager.updateMicrocode(TextB, DataA + 0x100, true);
    EXPECT_EQ(GetCapturedStderr(), Unmatched);
    EXPECT_EQ(manager.currentGBI, nullptr);

    manager.updateMicrocode(TextA, DataA, true);
    ASSERT_NE(manager.currentGBI, nullptr);
    CaptureStderr();
    manager.updateMicrocode(TextB, DataA, true);
    // The repeated call adds nothing to stderr because the unknown addresses were remembered by
    // the first one, as the check of lastTextAddress shows.
    manager.updateMicrocode(TextB, DataA, true);
    EXPECT_EQ(GetCapturedStderr(), Unmatched + "[ZORVA] DLR: unknown microcode text=0x120000 data=0x110000; keeping GBI 6\n");
    ASSERT_NE(manager.currentGBI, nullptr);
    EXPECT_EQ(manager.currentGBI->id, DLR::GBIF3DEX);
    EXPECT_EQ(manager.lastTextAddress, TextB);
}

TEST_F(Detection, LearningRowPrintsTheDigestOfItsPrefix) {
    rdram.fillSegment(TextA, 0x2000, 12);
    // LearningHash takes the place of a digest and makes the lookup print the one it computes. The
    // variant list is empty because only the printed line is tested.
    rows.push_back(std::make_unique<MicrocodeRowRegistration>(MicrocodeSegment::Text, 0x1234, DLR::LearningHash,
                                                              std::initializer_list<std::string_view>{}));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016" PRIX64 "ULL SIZE: 0x1234\n",
                  xxhsumPrefix(rdram.data(), TextA, 0x1234));
    CaptureStdout();
    // The returned variant is ignored. This line goes to stdout, unlike the failure messages,
    // hence the other capture.
    lookup(TextA, DataA);
    EXPECT_EQ(GetCapturedStdout(), expected);
}

TEST_F(Detection, DataSegmentNamesAreReportedWithTheSizesTheyImply) {
    struct Case {
        std::string name;  // ends with the byte that ends it
        std::string lines;
    } cases[] = {
        {"RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n",
         "Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n"
         "Detected text size is 0x1390\nEstimated data size is 0x420\n"},
        {"RSP Gfx ucode F3DEX       fifo 1.23  Yoshitaka Yasumoto 1997 Nintendo.\x0A",
         "Detected name in data: RSP Gfx ucode F3DEX       fifo 1.23  Yoshitaka Yasumoto 1997 Nintendo.\n"},
        {"RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\x05",
         "Detected name in data: RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\n"
         "Detected text size is 0x18C0\n"},
        {"RSP2.\x01", "Detected name in data: RSP2.\n"},
        {"RSP\x0A", "Detected name in data: RSP\n"},
        {"no name here\x00", ""},
    };
    for (const Case &c : cases) {
        // Wipes the previous case's name, which may be longer than the new one. The zeros also end
        // the last case's text, whose std::string is built from a literal and stops before its
        // \x00.
        std::memset(rdram.data() + DataA, 0, 0x800);
        rdram.putBytes(DataA + 0x40, c.name);
        // F3DEX2: text size = word 0x410 + half 0x414 + 1, data size = half 0x380.
        rdram.putWord(DataA + 0x410, 0x1000);
        // 0x1000 + 0x38F + 1 gives the expected 0x1390. These values are written for every case,
        // so a case without size lines shows that the name decides whether sizes are reported.
        rdram.putHalf(DataA + 0x414, 0x38F);
        rdram.putHalf(DataA + 0x380, 0x420);
        // S2DEX2: word 0x31C + half 0x320 + 1.
        rdram.putWord(DataA + 0x31C, 0x1800);
        // 0x1800 + 0xBF + 1 gives the expected 0x18C0.
        rdram.putHalf(DataA + 0x320, 0xBF);
        CaptureStderr();
        // No rows are registered in this test, so the search fails each time and goes on to report
        // the name.
        EXPECT_EQ(manager.findGBI(rdram.data(), rdram.size(), TextA, DataA), nullptr);
        EXPECT_EQ(GetCapturedStderr(), Unmatched + c.lines) << c.name;
    }
}

// Segments at task addresses near or past the end of RDRAM: nothing beyond it is read (the
// page after it faults).
TEST_F(Detection, ReadsNothingPastTheEndOfRDRAM) {
    // Leaves 0x100 bytes, enough for the name but not for the size fields at 0x380 and 0x410, so
    // the 2.08 name is reported without any size lines.
    const uint32_t nearEnd = rdram.size() - 0x100;
    rdram.putBytes(nearEnd + 0x10, std::string("RSP Gfx ucode F3DEX       fifo 2.08\n"));
    CaptureStderr();
    // 0xFFFFF8 is the highest address left once the low 3 bits and those above bit 23 are dropped.
    manager.updateMicrocode(0xFFFFF8, nearEnd, true);
    EXPECT_EQ(GetCapturedStderr(), Unmatched + "Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08\n");
    CaptureStderr();
    // Now the text segment has only 8 bytes before the end and the data address is the high one,
    // so no name can be read and only the failure message remains.
    manager.updateMicrocode(rdram.size() - 8, 0xFFFFF8, true);
    EXPECT_EQ(GetCapturedStderr(), Unmatched);
    EXPECT_EQ(manager.currentGBI, nullptr);
}

} // namespace
