#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "dlr/gbi/state.h"
#include "dlr/textures/texture_dump.h"
#include "kravel_test/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void noInterrupts() {}

// The State's RDRAM, TMEM image, load table and dump folder reach the dump files.
TEST(TextureDumpStateTest, TheStatesLoadsAndRDRAMAreDumpedOnceWhileAFolderIsSet) {
    constexpr uint32_t RDRAMSize = 1u << 20;
    std::vector<uint8_t> rdram(RDRAMSize);
    for (uint32_t i = 0; i < RDRAMSize; i++) {
        rdram[i] = uint8_t(i * 13 + 1);
    }
    uint32_t interrupts = 0;
    DLR::State state(rdram.data(), RDRAMSize, &interrupts, noInterrupts);
    for (uint32_t i = 0; i < 4096; i++) {
        state.rdp->TMEM[i] = uint8_t(i * 3);
    }
    ASSERT_GE(state.rdp->loadOperationsByTMEM.size(), 512u);
    DLR::LoadOperation &load = state.rdp->loadOperationsByTMEM[0x20];
    load.type = DLR::LoadOperation::Tile;
    load.textureImage = {RDRAMSize - 64, 0, 2, 16};  // 32-byte rows, the last two rows of RDRAM
    load.tile.siz = 2;
    load.tile.lrt = 3 << 2;                          // four rows: cut to the two inside RDRAM

    DLR::TileDescriptor drawn;
    drawn.siz = 2;
    drawn.tmem = 0x20;
    const uint64_t hash = 0x1234;
    const fs::path base = DLR::textureDumpBaseName(hash);

    // Dumping off: nothing, and the hash is not taken.
    DLR::dumpTexture(state, hash, drawn, 16, 4, 0);
    EXPECT_TRUE(state.textureUploadTracker.dumped.empty());

    kravel_test::TempFolder folder("dlr_state_dumps");
    state.textureDumpPath = folder.path();
    DLR::dumpTexture(state, hash, drawn, 16, 4, 0);
    std::ifstream tmem(folder.path() / (base.string() + ".tmem"), std::ios::binary);
    std::vector<uint8_t> tmemBytes((std::istreambuf_iterator<char>(tmem)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tmemBytes, std::vector<uint8_t>(state.rdp->TMEM.begin(), state.rdp->TMEM.end()));
    std::ifstream texels(folder.path() / (base.string() + ".rice.rdram"), std::ios::binary);
    std::vector<uint8_t> texelBytes((std::istreambuf_iterator<char>(texels)), std::istreambuf_iterator<char>());
    EXPECT_EQ(texelBytes, std::vector<uint8_t>(rdram.end() - 64, rdram.end()));

    // Met again: nothing written; after a new start (the set emptied) written again.
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    DLR::dumpTexture(state, hash, drawn, 16, 4, 0);
    EXPECT_TRUE(fs::is_empty(folder.path()));
    state.textureUploadTracker.dumped.clear();
    DLR::dumpTexture(state, hash, drawn, 16, 4, 0);
    EXPECT_TRUE(fs::exists(folder.path() / (base.string() + ".tile.json")));
}

} // namespace
