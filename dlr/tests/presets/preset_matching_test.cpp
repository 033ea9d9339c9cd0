// Draw-call keys and matching: the key of a draw call, its hash against xxhsum, the tests of a
// preset under its mask, and the library's answers with their cache.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/workload.h"
#include "dlr/tools/presets.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"

namespace {

// Slots are filled from 0 upward and those past the list keep the key's default. The index is not
// checked, so the list must fit in tmemHashes.
DLR::DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes) {
    DLR::DrawCallKey key;
    size_t i = 0;
    for (uint64_t h : hashes) {
        key.tmemHashes[i++] = h;
    }
    return key;
}

// std::span has no operator==, so the answer is copied into a vector before it is compared.
std::vector<uint32_t> toVector(std::span<const uint32_t> range) { return {range.begin(), range.end()}; }

TEST(DrawCallKey, FromADrawCallsTilesAndModes) {
    DLR::DrawData data;
    data.callTiles.resize(5);
    data.callTiles[2].textureReference = 0xAAAA;
    data.callTiles[2].fromTileCopy = 1;  // a tile copy: slot 0 stays 0
    data.callTiles[3].textureReference = 0xBBBB;
    data.callTiles[4].textureReference = 0xCCCC;
    DLR::DrawCall call;
    // Tile n lands in slot n - 2: tile 2 in slot 0 and tile 3 in slot 1. Tile 4 lies beyond the
    // count of 2, so 0xCCCC must not show up yet.
    call.textureTileIndex = 2;
    call.textureTileCount = 2;
    call.colorCombiner[0] = 0x11;
    call.colorCombiner[1] = 0x22;
    call.otherMode[0] = 0x33;
    call.otherMode[1] = 0x44;
    call.geometryMode = 0x55;
    const DLR::DrawCallKey key = DLR::DrawCallKey::fromDrawCall(call, data);
    // The tile copy leaves a gap instead of closing up the list: 0xBBBB stays in slot 1.
    DLR::DrawCallKey expected = keyWithHashes({0, 0xBBBB});
    expected.colorCombiner[0] = 0x11;
    expected.colorCombiner[1] = 0x22;
    expected.otherMode[0] = 0x33;
    expected.otherMode[1] = 0x44;
    expected.geometryMode = 0x55;
    EXPECT_EQ(key, expected);
    EXPECT_FALSE(key != expected);
    expected.padding = 1;  // the last four bytes take part
    EXPECT_NE(key, expected);
    // Tiles past the end of the list are not read.
    call.textureTileCount = 8;
    // A count of 8 asks for tiles 2 to 9, but the list ends at 4. Slot 2 gets tile 4, and slot 3
    // would need tile 5, so it stays 0.
    EXPECT_EQ(DLR::DrawCallKey::fromDrawCall(call, data).tmemHashes[2], 0xCCCCu);
    EXPECT_EQ(DLR::DrawCallKey::fromDrawCall(call, data).tmemHashes[3], 0u);
}

TEST(DrawCallKey, HashIsXxh3OfTheEightyEightBytes) {
    DLR::DrawCallKey key = keyWithHashes({0x0123456789ABCDEFull, 7});
    key.colorCombiner[1] = 0xFFFFFFFF;
    key.geometryMode = 0x200004;
    kravel_test::TempFolder folder("dlr_key_hash");
    const auto path = folder.path() / "key.bin";
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before xxhsum reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(&key), sizeof(key));
    std::string output;
    ASSERT_EQ(platform::run_program({"xxhsum", "-H3", path.string()}, &output), 0);
    char text[32];
    // Padding to 16 digits keeps leading zeros, which the tool prints too. The text is searched
    // for because the tool's line holds more than the hash.
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(key.hash()));
    EXPECT_NE(output.find(text), std::string::npos) << output << " vs " << text;
}

TEST(DrawCallPreset, MatchesUnderItsMask) {
    constexpr uint64_t A = 0xA, B = 0xB;
    struct Case {
        const char *what;
        DLR::DrawCallKey preset, call;
        uint64_t attribute;
        uint32_t otherModeMaskL;
        bool matches;
    };
    // Keys that differ only in the colour combiner, so a mismatch can come from nothing else.
    const auto combine = [](uint32_t low, uint32_t high) {
        DLR::DrawCallKey k;
        k.colorCombiner[0] = low;
        k.colorCombiner[1] = high;
        return k;
    };
    const auto modes = [](uint32_t l, uint32_t h, uint32_t geometry) {
        DLR::DrawCallKey k;
        k.otherMode[0] = l;
        k.otherMode[1] = h;
        k.geometryMode = geometry;
        return k;
    };
    // The 0x100 rows show that texture order does not matter, while an extra texture or a leading
    // empty slot does. In the 0x200 rows, 0xFFFF003F & 0x30 is 0x30 and matches, but 0x10 & 0x30
    // is 0x10 and does not.
    const Case cases[] = {
        {"{A, B} in {B, A}", keyWithHashes({A, B}), keyWithHashes({B, A}), 0x100, 0, true},
        {"{A} against {A, B}", keyWithHashes({A}), keyWithHashes({A, B}), 0x100, 0, false},
        {"{A} against {0, A}", keyWithHashes({A}), keyWithHashes({0, A}), 0x100, 0, false},
        {"textures not compared", keyWithHashes({A}), keyWithHashes({B}), 0x80, 0, true},
        {"combine high word differs", combine(1, 2), combine(1, 3), 0x80, 0, false},
        {"combine equal", combine(1, 2), combine(1, 2), 0x80, 0, true},
        {"other mode bits 4, 5 equal", modes(0x30, 0, 0), modes(0xFFFF003F, 0x1234, 0), 0x200, 0x30, true},
        {"other mode bit 5 differs", modes(0x30, 0, 0), modes(0x10, 0, 0), 0x200, 0x30, false},
        {"both mode masks zero", modes(1, 2, 0), modes(3, 4, 0), 0x200, 0, true},
        {"geometry under its mask", modes(0, 0, 0x4), modes(0, 0, 0x0), 0x800, 0, false},
        {"zero mask", keyWithHashes({A}), combine(5, 6), 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DLR::PresetDrawCall preset;
        preset.key = c.preset;
        preset.mask.attribute = c.attribute;
        // Only word 0 gets a mask from the row. Word 1 keeps its default, under which 0x1234
        // against 0 still matches.
        preset.mask.otherMode[0] = c.otherModeMaskL;
        preset.mask.geometryMode = 0x4;
        EXPECT_EQ(preset.matches(c.call), c.matches);
    }
    const DLR::DrawCallMask all = DLR::DrawCallMask::all();
    EXPECT_EQ(all.attribute, ~0ull);
    // The AND is all ones only if each of the three words is.
    EXPECT_EQ(all.otherMode[0] & all.otherMode[1] & all.geometryMode, 0xFFFFFFFFu);
}

// Only the order bias is enabled, so each material applied replaces the value left by the one
// before.
DLR::PresetMaterial materialWithOrderBias(float bias) {
    DLR::PresetMaterial material;
    material.attributes.enabledAttributes = DLR::MaterialAttributes::DepthOrderBias;
    material.attributes.depthOrderBias = bias;
    return material;
}

TEST(DrawCallLibrary, AnswersInPresetNameOrderFromTheCache) {
    DLR::PresetMaterialLibrary materials;
    materials.presetMap["X"] = materialWithOrderBias(1.0f);
    materials.presetMap["Y"] = materialWithOrderBias(2.0f);
    DLR::PresetDrawCallLibrary library;
    // "b" goes in before "a" on purpose: insertion order would put Y's copy first. Keys and masks
    // keep their defaults, which match the key used below.
    library.presetMap["b"].materialPresetName = "Y";
    library.presetMap["a"].materialPresetName = "X";
    library.presetMap["c"].materialPresetName = "X";  // the same copy twice
    library.presetMap["d"].materialPresetName = "missing";
    library.presetMap["e"].materialPresetName = "Y";
    library.presetMap["e"].enabled = false;
    const DLR::DrawCallKey key = keyWithHashes({1});
    // "a" makes copy 0 from X, "b" makes copy 1 from Y, and "c" reuses copy 0. The missing
    // material and the disabled preset add nothing.
    EXPECT_EQ(toVector(library.findMaterials(key, materials)), (std::vector<uint32_t>{0, 1, 0}));
    ASSERT_EQ(library.cachedMaterials.size(), 2u);
    EXPECT_EQ(library.cachedMaterials[0], materials.presetMap["X"]);
    EXPECT_EQ(library.cachedMaterials[1], materials.presetMap["Y"]);
    // Applied in that order, the last-named preset's value stays.
    DLR::MaterialAttributes call;
    for (uint32_t m : library.findMaterials(key, materials)) {
        library.cachedMaterials[m].attributes.applyTo(call);
    }
    EXPECT_EQ(call.depthOrderBias, 1.0f);
    library.presetMap.erase("c");
    // Without this the remembered answer {0, 1, 0} would be given again and the bias would end at
    // 1.0.
    library.clearCache();
    // Starts from defaults again, so that 2.0 can only come from this pass.
    call = {};
    for (uint32_t m : library.findMaterials(key, materials)) {
        library.cachedMaterials[m].attributes.applyTo(call);
    }
    EXPECT_EQ(call.depthOrderBias, 2.0f);

    // A material added after the key was tested stays unseen until the cache is cleared.
    materials.presetMap["missing"] = materialWithOrderBias(3.0f);
    EXPECT_EQ(toVector(library.findMaterials(key, materials)), (std::vector<uint32_t>{0, 1}));
    library.clearCache();
    // The rebuilt answer now includes "d", whose material becomes copy 2.
    EXPECT_EQ(toVector(library.findMaterials(key, materials)), (std::vector<uint32_t>{0, 1, 2}));
    // Changes to the library reach the copy only through updateMaterialInCache.
    materials.presetMap["X"].attributes.depthOrderBias = 9.0f;
    EXPECT_EQ(library.cachedMaterials[0].attributes.depthOrderBias, 1.0f);
    const DLR::PresetMaterial updated = materialWithOrderBias(5.0f);
    library.updateMaterialInCache("X", updated);
    // A name without a copy is ignored; the size check below shows that none was added.
    library.updateMaterialInCache("unknown", updated);
    EXPECT_EQ(library.cachedMaterials[0], updated);
    EXPECT_EQ(materials.presetMap["X"].attributes.depthOrderBias, 9.0f);
    EXPECT_EQ(library.cachedMaterials.size(), 3u);
}

TEST(DrawCallLibrary, AnEmptyLibraryRemembersTheKeyAsTested) {
    DLR::PresetMaterialLibrary materials;
    DLR::PresetDrawCallLibrary library;
    const DLR::DrawCallKey key = keyWithHashes({4});
    EXPECT_TRUE(library.findMaterials(key, materials).empty());
    // An empty answer alone would not prove that the key was tested. The at() call throws if the
    // hash was not recorded.
    EXPECT_TRUE(library.cachedHashes.at(key.hash()));
}

TEST(MaterialAttributes, OnlyEnabledFieldsAreApplied) {
    DLR::MaterialAttributes preset;
    preset.depthOrderBias = 0.5f;
    preset.depthDecalBias = 0.5f;
    preset.reserved = 7.0f;
    // 0x40000 enables the decal bias. 0x1000 enables none of the three fields set above, so the
    // call must keep its zeros.
    for (const uint32_t enabled : {0x40000u, 0x1000u}) {
        SCOPED_TRACE(enabled);
        preset.enabledAttributes = enabled;
        DLR::MaterialAttributes call;
        preset.applyTo(call);
        EXPECT_EQ(call.depthDecalBias, enabled == 0x40000u ? 0.5f : 0.0f);
        EXPECT_EQ(call.depthOrderBias, 0.0f);
        EXPECT_EQ(call.reserved, 0.0f);
        // Values are applied but the preset's enable bits are not carried over.
        EXPECT_EQ(call.enabledAttributes, 0u);
    }
}

} // namespace
