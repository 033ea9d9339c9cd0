// libFuzzer target of the display-list interpreter: the first byte picks a microcode family (or a
// raw RDP buffer), the rest is laid into RDRAM as commands and records and walked through the
// family's decoders, RSP and RDP models and draw-call creation. The walk runs twice, and the
// second frame is matched against the first and interpolated by the four stages. RDRAM is kept
// between inputs (copied from one of two filled images), and a walk ends after 16384 commands: a
// list that jumps back on itself costs no more than one that ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/render/interpolation_stages.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"
#include "support/render/frame_doubles.h"
#include "support/textures/texture_cache_double.h"

namespace {

constexpr uint32_t RDRAMSize = 4 * 1024 * 1024;
constexpr uint32_t ListAddress = 0x100000;
constexpr size_t MaxInput = 64 * 1024;
constexpr uint32_t CommandLimit = 16384;

// RDRAM filled with end-of-list commands of one family (F3DEX2-style or the older ones).
const std::vector<uint8_t> &endImage(bool f3dex2Family) {
    static const auto fill = [](uint32_t command) {
        const uint32_t end[2] = {command, 0};
        std::vector<uint8_t> image(RDRAMSize);
        for (uint32_t at = 0; at < RDRAMSize; at += 8) {
            std::memcpy(image.data() + at, end, 8);
        }
        return image;
    };
    static const std::vector<uint8_t> f3dex2 = fill(0xDF000000u), others = fill(0xB8000000u);
    return f3dex2Family ? f3dex2 : others;
}

void noInterrupts() {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MaxInput) {
        return 0;
    }
    const uint32_t family = data[0] % DLR::GBIFamilyCount;
    // RDRAM outside the input holds end-of-list commands, so that a jump there ends the walk
    // instead of running the walk's whole command budget.
    const bool f3dex2Family = family == DLR::GBIF3DEX2 || family == DLR::GBIF3DZEX2 ||
                              family == DLR::GBIS2DEX2 || family == DLR::GBIL3DEX2;
    static std::vector<uint8_t> rdram(RDRAMSize);
    std::memcpy(rdram.data(), endImage(f3dex2Family).data(), RDRAMSize);
    std::memcpy(rdram.data() + ListAddress, data + 1, size - 1);
    // The same bytes again as records the commands may point at.
    std::memcpy(rdram.data() + 0x200000, data + 1, size - 1);
    uint32_t interrupts = 0;
    DLR::State state(rdram.data(), RDRAMSize, &interrupts, noInterrupts);
    dlr_test::WorkloadFactory factory;
    DLR::WorkloadQueue queue(factory);
    DLR::EmulatorConfiguration emulator;
    DLR::EnhancementConfiguration enhancement;
    DLR::UserConfiguration user;
    user.developerMode = (data[0] & 0x80) != 0;
    enhancement.framebufferFastPath = (data[0] & 0x40) != 0;
    dlr_test::TextureCacheDouble textureCache;
    DLR::GBIManager manager;
    manager.commandLimit = CommandLimit;
    manager.setState(&state);
    DLR::StateSetup setup;
    setup.gbiManager = &manager;
    setup.workloadQueue = &queue;
    setup.emulatorConfig = &emulator;
    setup.enhancementConfig = &enhancement;
    setup.userConfig = &user;
    setup.textureCache = &textureCache;
    state.setup(setup);
    state.setRDPListDescription(manager.getRDPGBI());

    const uint8_t *list = rdram.data() + ListAddress;
    if (family < DLR::GBIF3D) {
        manager.processRDPList(ListAddress, list, list + (size - 1));
    } else {
        DLR::GBI &gbi = manager.gbis[family];
        gbi.id = family;
        DLR::gbiDecoders().installRDPCommands(gbi.map, 0xC0);
        DLR::setFamilyConstants(gbi);
        DLR::gbiDecoders().setupFamily[family](gbi);
        manager.currentGBI = &gbi;
        state.rsp->setGBI(gbi);
        if (gbi.resetFromTask != nullptr) {
            gbi.resetFromTask(&state);
        }
        manager.processDisplayList(ListAddress, list);
    }
    state.fullSync();
    if (family >= DLR::GBIF3D) {
        manager.processDisplayList(ListAddress, list);
        state.fullSync();
    }

    const DLR::WorkloadRing ring = DLR::workloadRingOf(&queue);
    DLR::FrameMatcher none, first, second;
    uint32_t index = 0;
    first.build(ring, &index, 1);
    first.matchPrevious(nullptr, ring, none, nullptr);
    index = 1;
    second.build(ring, &index, 1);
    const auto results = second.matchPrevious(nullptr, ring, first, nullptr);
    DLR::InterpolationParams params;
    params.workloads = ring;
    params.currentMatcher = &second;
    params.previousMatcher = &first;
    params.curFrameWeight = 0.5f;
    params.prevFrameWeight = 0.25f;
    params.aspectScale = 4.0f / 3.0f;
    DLR::ProjectionsInterpolator().interpolate(params);
    DLR::TransformsInterpolator().interpolate(params);
    if (results.tilesMoved) {
        DLR::TilesInterpolator().interpolate(params);
    }
    if (results.lookAtsMatched) {
        DLR::LookAtInterpolator().interpolate(params);
    }
    return 0;
}
