// BPS patches: patches from the test's own encoder (written from the published format) give
// the encoder's target, malformed patches are refused, hostile sizes are bounded.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kravel/mods/bps.h"
#include "kravel_test/bps.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"

namespace {

using kravel::mods::BpsPatchResult;
using kravel::mods::patch_rom_with_bps;
using Bytes = std::vector<uint8_t>;

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read(const std::filesystem::path& path) {
    const std::string text = kravel_test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// The encoder's patch from source to target, and its count of each action kind.
Bytes encode(const Bytes& source, const Bytes& target, std::string& counts) {
    kravel_test::TempFolder folder("kravel_bps");
    write(folder.path() / "source", source);
    write(folder.path() / "target", target);
    const auto run = kravel_test::run_process({"python3", KRAVEL_TEST_SOURCE_DIR "/support/bps_encode.py",
                                               (folder.path() / "source").string(),
                                               (folder.path() / "target").string(),
                                               (folder.path() / "patch").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    counts = run.out;
    return read(folder.path() / "patch");
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// The number encoding of the published format.
Bytes number(uint64_t n) { return kravel_test::bps_number(n); }
Bytes signed_number(int64_t d) { return number((uint64_t(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0)); }
Bytes header(uint64_t source_size, uint64_t target_size) {
    return concat({{'B', 'P', 'S', '1'}, number(source_size), number(target_size), number(0)});
}
const Bytes footer(12, 0xEE);  // CRCs that match nothing

TEST(Bps, PatchesFromTheEncoderGiveItsTarget) {
    std::mt19937 rng(7);
    const Bytes source = random_bytes(rng, 8192);
    const Bytes literal = random_bytes(rng, 48);
    struct Case {
        const char* name;
        Bytes target;
        bool every_kind;
    };
    const std::vector<Case> cases = {
        // Same start (SourceRead), new bytes (TargetRead), moved source ranges forward and
        // backward (SourceCopy), a run grown from one byte and a repeated literal (TargetCopy).
        {"mixed", concat({slice(source, 0, 700), literal, slice(source, 4000, 300), Bytes(61, 0x41),
                          slice(source, 100, 200), literal, slice(source, 6000, 150)}), true},
        {"grown", concat({source, random_bytes(rng, 3000), slice(source, 10, 500)}), false},
        {"shrunk", slice(source, 1000, 2000), false},
        {"unrelated", random_bytes(rng, 5000), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string counts;
        const Bytes patch = encode(source, c.target, counts);
        if (c.every_kind) {
            for (const char* kind : {"SourceRead=0", "TargetRead=0", "SourceCopy=0", "TargetCopy=0", "overlapping=0"}) {
                EXPECT_EQ(counts.find(kind), std::string::npos) << counts;
            }
        }
        Bytes out = {1, 2, 3};
        ASSERT_EQ(patch_rom_with_bps(source, patch, out), BpsPatchResult::Good);
        EXPECT_TRUE(out == c.target) << "sizes " << out.size() << " and " << c.target.size();
    }
}

TEST(Bps, MalformedPatchesAreRefusedAndTheOutputKept) {
    const Bytes source = {10, 11, 12, 13, 14, 15, 16, 17};
    // Valid actions after a header for `source`: one TargetRead byte, then what each case adds.
    const Bytes start = concat({header(8, 8), number(1), {0x55}});
    struct Case {
        const char* name;
        Bytes patch;
        BpsPatchResult result;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, BpsPatchResult::InvalidPatch,
         "it does not begin with \"BPS1\""},
        {"magic only", {'B', 'P', 'S', '1'}, BpsPatchResult::InvalidPatch,
         "its header is cut short"},
        {"wrong magic", concat({{'U', 'P', 'S', '1'}, number(8), number(8), number(0), footer}), BpsPatchResult::InvalidPatch,
         "it does not begin with \"BPS1\""},
        {"number past the end", {'B', 'P', 'S', '1', 0x08, 0x08, 0x00}, BpsPatchResult::InvalidPatch,
         "its header is cut short"},
        {"header ends at the end", concat({header(8, 8)}), BpsPatchResult::InvalidPatch,
         "its header is cut short"},
        {"metadata past the end", concat({{'B', 'P', 'S', '1'}, number(8), number(8), number(40), footer}),
         BpsPatchResult::InvalidPatch,
         "its metadata runs past the end of the patch"},
        {"malformed header of another size", concat({{'B', 'P', 'S', '1'}, number(9), number(8), number(40), footer}),
         BpsPatchResult::InvalidPatch,
         "its metadata runs past the end of the patch"},
        {"source one byte longer", concat({header(9, 8), footer}), BpsPatchResult::SourceSizeMismatch,
         "it is made for a ROM of 9 bytes, this ROM has 8"},
        {"source read beyond the source", concat({start, number((8 - 1) << 2), footer}), BpsPatchResult::InvalidPatch,
         "action 1 (SourceRead) at patch offset 9 leaves its bounds"},
        {"target read into the footer", concat({header(8, 8), number(((4 - 1) << 2) | 1), {1, 2}, footer}),
         BpsPatchResult::InvalidPatch,
         "action 0 (TargetRead) at patch offset 7 runs into the 12-byte footer"},
        {"source copy below 0", concat({start, number(2), signed_number(-1), footer}), BpsPatchResult::InvalidPatch,
         "action 1 (SourceCopy) at patch offset 9 leaves its bounds"},
        {"source copy past the end", concat({start, number(((2 - 1) << 2) | 2), signed_number(7), footer}),
         BpsPatchResult::InvalidPatch,
         "action 1 (SourceCopy) at patch offset 9 leaves its bounds"},
        {"target copy at the output size", concat({start, number(3), signed_number(1), footer}),
         BpsPatchResult::InvalidPatch,
         "action 1 (TargetCopy) at patch offset 9 leaves its bounds"},
        {"target copy below 0", concat({start, number(3), signed_number(-1), footer}), BpsPatchResult::InvalidPatch,
         "action 1 (TargetCopy) at patch offset 9 leaves its bounds"},
        {"too short for a footer", concat({start, {0x04}}), BpsPatchResult::InvalidPatch,
         "it has no room for its 12-byte footer"},
        {"declared target beyond the cap", concat({header(8, kravel::mods::max_bps_target_size + 1), footer}),
         BpsPatchResult::InvalidPatch,
         "it declares a result of 268435457 bytes, more than 268435456"},
        {"target copy beyond the cap",
         concat({start, number(((kravel::mods::max_bps_target_size) << 2) | 3), signed_number(0), footer}),
         BpsPatchResult::InvalidPatch,
         "action 1 (TargetCopy) at patch offset 9 leaves its bounds"},
        {"huge numbers wrap", concat({start, Bytes(9, 0x7F), {0xFF}, signed_number(0), footer}),
         BpsPatchResult::InvalidPatch,
         "action 1 (TargetCopy) at patch offset 9 leaves its bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = {9, 9};
        std::string reason = "stale";
        EXPECT_EQ(patch_rom_with_bps(source, c.patch, out, reason), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(out, (Bytes{9, 9}));
    }
}

TEST(Bps, ActionsAsTheFormatDefinesThem) {
    const Bytes source = {10, 11, 12, 13, 14, 15, 16, 17};
    struct Case {
        const char* name;
        Bytes actions;
        Bytes target;
    };
    const std::vector<Case> cases = {
        // One byte, then a copy of it sixteen times over from offset 0.
        {"target copy repeats", concat({number(1), {0x55}, number(((16 - 1) << 2) | 3), signed_number(0)}),
         concat({{0x55}, Bytes(16, 0x55)})},
        // Offsets run on from one action to the next, up and down.
        {"source copies", concat({number(((2 - 1) << 2) | 2), signed_number(5), number(((3 - 1) << 2) | 2),
                                  signed_number(-7)}),
         {15, 16, 10, 11, 12}},
        {"source read at the output position", concat({number(1), {0x01}, number((2 - 1) << 2)}), {0x01, 11, 12}},
        // More or fewer bytes than declared: the output is what the actions give.
        {"no actions", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_EQ(patch_rom_with_bps(source, concat({header(8, 4), c.actions, footer}), out), BpsPatchResult::Good);
        EXPECT_EQ(out, c.target);
    }
}

} // namespace
