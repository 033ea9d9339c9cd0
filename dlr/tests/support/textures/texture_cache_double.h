// Texture cache doubles: one that holds nothing, and one that knows a set of replacement hashes,
// records what it is handed and answers the inspector's reads from set-up values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dlr/services/replacement_source.h"
#include "dlr/textures/texture_cache_interface.h"
#include "dlr/textures/texture_map.h"

namespace dlr_test {

// A cache that holds nothing: every use finds nothing, every request and edit is dropped.
// Doubles override what they record or answer.
class TextureCacheStub : public DLR::TextureCacheInterface {
public:
    void copySlots(DLR::TextureCacheSlots &slots) override { slots = DLR::TextureCacheSlots(); }
    DLR::TextureUse useTextureWithScale(uint64_t, uint64_t) override { return DLR::TextureUse(); }
    bool useTexture(uint64_t, uint64_t, uint32_t &index) override {
        index = 0;
        return false;
    }
    DLR::Texture *getTexture(uint32_t) override { return nullptr; }
    void incrementLock() override {}
    void decrementLock() override {}
    void queueTMEMUpload(uint64_t, uint64_t, const uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t,
                         const DLR::TileDescriptor &, bool) override {}
    void waitForUploadQueue() override {}
    bool hasReplacement(uint64_t) const override { return false; }
    bool evictUnused(uint64_t, std::vector<uint64_t> &evictedHashes) override {
        evictedHashes.clear();
        return false;
    }
    void clearReplacements() override {}
    void loadReplacementSources(const std::vector<DLR::ReplacementSource> &) override {}
    void withTextureMap(const std::function<void(const DLR::TextureMap &map)> &) override {}
    DLR::ReplacementPackState replacementPackState() override { return DLR::ReplacementPackState(); }
    void setReplacementDefaultShift(DLR::ReplacementShift) override {}
    void setReplacementDefaultOperation(DLR::ReplacementOperation) override {}
    void removeUnusedReplacementEntries() override {}
    bool saveReplacementDatabase() override { return false; }
    bool findReplacement(uint64_t, DLR::ReplacementResolvedPath &) override { return false; }
    bool assignReplacement(uint64_t, const std::string &, DLR::ReplacementShift) override { return false; }
    void setReplacementOperation(uint64_t, DLR::ReplacementOperation) override {}
    void setReplacementShift(uint64_t, DLR::ReplacementShift) override {}
    uint64_t getAverageStreamTime() override { return 0; }
    void setMemoryBudget(uint64_t) override {}
    void toggleDeveloperSwitch() override {}
};

class TextureCacheDouble : public TextureCacheStub {
public:
    void setMemoryBudget(uint64_t) override {}
    void clearReplacements() override { edits.push_back("clear"); }
    void loadReplacementSources(const std::vector<DLR::ReplacementSource> &sources) override {
        loads.emplace_back();
        for (const DLR::ReplacementSource &source : sources) {
            loads.back().push_back(source.path);
        }
    }
    void toggleDeveloperSwitch() override {}
    void queueTMEMUpload(uint64_t hash, uint64_t, const uint8_t *bytes, uint32_t byteCount, uint32_t, uint32_t,
                         uint32_t, const DLR::TileDescriptor &, bool) override {
        added.push_back({hash, bytes != nullptr});
        if (bytes != nullptr) {
            uploadedBytes[hash].assign(bytes, bytes + byteCount);
        }
    }
    void incrementLock() override { locks++; }
    void decrementLock() override { locks--; }
    bool hasReplacement(uint64_t hash) const override { return replacements.count(hash) != 0; }
    DLR::ReplacementPackState replacementPackState() override { return packState; }
    void setReplacementDefaultShift(DLR::ReplacementShift shift) override {
        edits.push_back("default shift " + std::to_string(uint32_t(shift)));
    }
    void setReplacementDefaultOperation(DLR::ReplacementOperation operation) override {
        edits.push_back("default operation " + std::to_string(uint32_t(operation)));
    }
    void removeUnusedReplacementEntries() override { edits.push_back("remove unused"); }
    bool saveReplacementDatabase() override {
        edits.push_back("save");
        return true;
    }
    void waitForUploadQueue() override {
        uploadQueueWaits++;
        if (onUploadQueueWait) {
            onUploadQueueWait();
        }
    }
    void withTextureMap(const std::function<void(const DLR::TextureMap &map)> &reader) override { reader(map); }
    uint64_t getAverageStreamTime() override { return averageStreamTime; }
    bool evictUnused(uint64_t frame, std::vector<uint64_t> &evictedHashes) override {
        evictionFrames.push_back(frame);
        evictedHashes = evictNext;
        evictNext.clear();
        return !evictedHashes.empty();
    }

    std::set<uint64_t> replacements;
    int32_t uploadQueueWaits = 0;
    std::function<void()> onUploadQueueWait;
    // What the inspector reads through withTextureMap (replacement sources and memory figures).
    DLR::TextureMap map;
    uint64_t averageStreamTime = 0;
    // The hashes the next eviction reports, and the frame of every eviction.
    std::vector<uint64_t> evictNext;
    std::vector<uint64_t> evictionFrames;
    // Hashes handed over, and whether each came with TMEM contents.
    std::vector<std::pair<uint64_t, bool>> added;
    // The TMEM contents handed over with each hash.
    std::map<uint64_t, std::vector<uint8_t>> uploadedBytes;
    // The paths of each loadReplacementSources call.
    std::vector<std::vector<std::filesystem::path>> loads;
    int32_t locks = 0;
    // What the inspector's texture tab shows, and the pack calls it made.
    DLR::ReplacementPackState packState;
    std::vector<std::string> edits;
};

} // namespace dlr_test
