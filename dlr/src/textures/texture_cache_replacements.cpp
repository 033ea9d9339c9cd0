// The texture cache's replacement runtime: matching by hash version, loading and clearing the
// sources, and the three replacement stages of the upload pass.
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "dlr/services/file_system_directory.h"
#include "dlr/services/file_system_zip.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"
#include "dlr/textures/low_mip_cache.h"
#include "dlr/textures/texture_cache.h"
#include "dlr/textures/texture_loading.h"
#include "dlr/textures/tmem_hasher.h"

namespace DLR {

// The hash is looked up exactly as given in each source's map, with no conversion between hash
// versions. A hit means that a database entry resolves to a path; it does not mean that the
// texture has been read.
bool TextureCache::hasReplacement(uint64_t hash) const {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const std::vector<ReplacementResolvedPathMap> &maps = textureMap.replacementMap.resolvedPathMaps;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->find(hash) != it->end()) {
            return true;
        }
    }
    return false;
}

// All three figures are copied under one lock, so they describe the same moment and can be
// compared with each other.
void TextureCache::getReplacementMemoryStats(uint64_t &usedMemory, uint64_t &cachedMemory, uint64_t &memoryBudget) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    usedMemory = textureMap.replacementMap.usedMemory;
    cachedMemory = textureMap.replacementMap.cachedMemory;
    memoryBudget = textureMap.replacementMap.memoryBudget;
}

// Finds the replacement for one cached texture and appends at most one entry to found. It takes no
// lock itself, so the caller must keep the replacement map from changing. The texture is hashed
// once for each version in use, and each source is then searched with the hash of its own version.
void TextureCache::checkReplacements(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                     const TileDescriptor &tile, const std::vector<uint8_t> &bytesTMEM,
                                     bool decodeTMEM, std::vector<ReplacementResolvedPath> &found, uint64_t onlyHash) {
    const ReplacementMap &map = textureMap.replacementMap;
    // Indexed directly by version number, which is why versions above CurrentHashVersion are
    // skipped before anything is stored. Versions that no source uses stay 0.
    uint64_t hashes[TMEMHasher::CurrentHashVersion + 1] = {};
    for (uint32_t version : map.hashVersions) {
        if (version > TMEMHasher::CurrentHashVersion) {
            continue;
        }
        // The cache's own hash serves for versions above 4, for textures not decoded from TMEM,
        // and when fewer than TMEMSize bytes were kept. Hashing again needs the full TMEM image,
        // so a shorter buffer must not reach the branch below.
        if (!decodeTMEM || (version > 4) || (bytesTMEM.size() < TMEMHasher::TMEMSize)) {
            hashes[version] = hash;
        }
        else {
            hashes[version] =
                TMEMHasher::hash(bytesTMEM.data(), tile, uint16_t(width), uint16_t(height), tlut, version);
        }
    }
    // The two vectors run in parallel, one element per source. Taking the smaller size keeps the
    // index valid in both.
    const size_t sources = std::min(map.resolvedPathMaps.size(), map.sourceHashVersions.size());
    // Sources are searched from last to first and the first hit returns, so a later source
    // overrides an earlier one. With three sources the order is 2, 1, 0.
    for (size_t i = sources; i-- > 0;) {
        const uint32_t version = map.sourceHashVersions[i];
        const uint64_t h = (version <= TMEMHasher::CurrentHashVersion) ? hashes[version] : 0;
        // A nonzero onlyHash limits the search to sources for which this texture hashes to that
        // value under their version; 0 turns the filter off.
        if ((onlyHash != 0) && (onlyHash != h)) {
            continue;
        }
        const auto hit = map.resolvedPathMaps[i].find(h);
        if (hit != map.resolvedPathMaps[i].end()) {
            found.push_back(hit->second);
            // The texture map knows the texture by the cache's hash, whatever the pack's version.
            found.back().hash = hash;
            return;
        }
    }
}

// Matches the cached textures against the current sources again and queues the hits for the upload
// pass. Only the queue mutex is taken here. The load calls this with textureMapMutex already held,
// and clearReplacements takes the two mutexes in that same order, which any new caller has to keep
// to avoid a deadlock.
void TextureCache::recheckReplacements(bool clearPending, uint64_t onlyHash) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        if (clearPending) {
            pendingReplacements.clear();
        }
        // The cached arrays can have empty slots below the maximum index, hence the null test
        // before a texture's fields are read.
        for (uint32_t i = 0; i < textureMap.getMaxIndex(); i++) {
            const Texture *texture = textureMap.cachedTextures[i].get();
            if (texture == nullptr) {
                continue;
            }
            checkReplacements(textureMap.cachedHashes[i], texture->width, texture->height, texture->tlut,
                              texture->tile, texture->bytesTMEM, texture->decodeTMEM, pendingReplacements, onlyHash);
        }
    }
    // Notified after the queue mutex is released, so a woken thread does not block on it at once.
    uploadQueueChanged.notify_all();
}

// Both values are zeroed under one lock, so a reader using the same mutex cannot pair a total from
// before the reset with a count from after it.
void TextureCache::resetStreamStatistics() {
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    streamTimeTotal = 0;
    streamCount = 0;
}

// Drops all replacement state. It locks textureMapMutex itself, so it must not be called with that
// mutex held.
void TextureCache::clearReplacements() {
    waitForAllStreamThreads(true);
    resetStreamStatistics();
    std::lock_guard<std::mutex> lock(textureMapMutex);
    {
        // What the upload thread took before this point is discarded by the generation.
        std::lock_guard<std::mutex> queueLock(uploadQueueMutex);
        // Raised with both the map and queue mutexes held. Work already taken out of the queues
        // still carries the old number, and the later stages recognise it by comparing: after a
        // step from 3 to 4, a stream result marked 3 is discarded.
        replacementGeneration++;
        streamResults.clear();
        pendingReplacements.clear();
    }
    ReplacementMap &map = textureMap.replacementMap;
    // These two belong together. A path left in streamedPaths counts as already requested, so
    // applyPendingReplacements would add a waiter for it but queue no read.
    map.streamedPaths.clear();
    map.streamWaiters.clear();
    textureMap.clearReplacements();
    map.clear(textureMap.evictedTextures);
}

// Replaces the whole set of sources with this single one; it does not add to the sources already
// loaded.
bool TextureCache::loadReplacementSource(const ReplacementSource &source) {
    return loadReplacementSourcesResult({source});
}

// The result is dropped here. Callers that need to know whether the sources could be opened use
// loadReplacementSourcesResult.
void TextureCache::loadReplacementSources(const std::vector<ReplacementSource> &sources) {
    loadReplacementSourcesResult(sources);
}

// Opens every source, reads its database and low mip cache, then installs the new set and waits
// for the preloads to be read. A source that cannot be opened ends the load with false, and by
// then the previous replacements are already cleared. A missing or rejected database is not a
// failure: that source keeps its index with no hash version recorded.
bool TextureCache::loadReplacementSourcesResult(const std::vector<ReplacementSource> &sourcesIn) {
    // The copy keeps the list intact through the clear, even if the caller passed a reference into
    // the map that is being cleared.
    const std::vector<ReplacementSource> sources = sourcesIn;
    clearReplacements();
    // Locked only after clearReplacements has returned, since that function takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    map.sources = sources;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    for (const ReplacementSource &source : sources) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(source.path, error);
        // A path that does not exist is not thrown; it falls through to the last branch below and
        // returns false. Other errors, such as denied access, are raised as exceptions.
        if (error && (error != std::errc::no_such_file_or_directory) && (error != std::errc::not_a_directory)) {
            throw std::filesystem::filesystem_error("status", source.path, error);
        }
        if (!error && std::filesystem::is_regular_file(status)) {
            std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(source.path, source.basePath);
            if (zip == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::move(zip));
        }
        else if (!error && std::filesystem::is_directory(status)) {
            if (!std::filesystem::exists(source.path, error) || error) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::make_unique<FileSystemDirectory>(source.path));
            // True only when a directory is the sole source. The parsed database is then kept in
            // map.database further down.
            map.singleDirectory = (sources.size() == 1);
        }
        else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
    }
    const size_t count = fileSystems.size();
    // The new state is built in locals with one element per source, so index i means the same
    // source in each of them. The map receives them only after the stream threads have been waited
    // for.
    std::vector<ReplacementResolvedPathMap> resolvedPathMaps(count);
    std::vector<uint32_t> sourceHashVersions(count, 0);
    std::vector<ReplacementPathSet> preloadPaths(count);
    std::set<uint32_t> acceptedVersions;
    std::vector<uint8_t> databaseBytes;
    std::vector<uint8_t> lowMipBytes;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> lowMipBuffers;
    uint64_t lowMipTotal = 0;

    // One command list stays open over the whole loop, because each source's low mip cache records
    // its copies into it.
    uploadCommandList->begin();
    // Backwards, so the last source fills lowMipTextures first. The predicate given to
    // uploadLowMipCache then reports the paths that a later source already provides.
    for (size_t i = count; i-- > 0;) {
        FileSystem &fileSystem = *fileSystems[i];
        const uint64_t databaseSize = fileSystem.getSize("dlr.json");
        if (databaseSize > MaxReplacementDatabaseSize) {
            // Refused before a byte is read or inflated.
            std::fprintf(stderr, "JSON parsing error: dlr.json is larger than %zu MiB\n",
                         MaxReplacementDatabaseSize >> 20);
        }
        else if (databaseSize > 0) {
            databaseBytes.resize(size_t(databaseSize));
            if (fileSystem.load("dlr.json", databaseBytes.data(), databaseBytes.size())) {
                ReplacementDatabase database;
                std::string message;
                if (!parseReplacementDatabase(databaseBytes.data(), databaseBytes.size(), database, message)) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", message.c_str());
                }
                else if (database.configuration.hashVersion <= TMEMHasher::CurrentHashVersion) {
                    // The version is recorded only once resolvePaths has returned. If it throws,
                    // the source keeps version 0 and adds nothing to acceptedVersions.
                    try {
                        database.resolvePaths(&fileSystem, uint32_t(i), resolvedPathMaps[i], false, nullptr,
                                              &preloadPaths[i]);
                        sourceHashVersions[i] = database.configuration.hashVersion;
                        acceptedVersions.insert(database.configuration.hashVersion);
                        // The move comes last because it empties the database, whose configuration
                        // is still read just above.
                        if (map.singleDirectory) {
                            map.database = std::move(database);
                        }
                    }
                    catch (const std::exception &exception) {
                        std::fprintf(stderr, "JSON parsing error: %s\n", exception.what());
                    }
                }
            }
        }
        const uint64_t lowMipSize = fileSystem.getSize("dlr-low-mip-cache.bin");
        if ((lowMipSize > 0) && (lowMipSize <= MaxReplacementFileSize)) {
            lowMipBytes.resize(size_t(lowMipSize));
            if (fileSystem.load("dlr-low-mip-cache.bin", lowMipBytes.data(), lowMipBytes.size())) {
                // Each low mip file gets its own upload buffer. They stay in this vector until the
                // fence wait below, since the recorded copies read from them when the list
                // executes.
                lowMipBuffers.emplace_back();
                std::vector<LowMipUpload> uploads;
                const bool loaded = uploadLowMipCache(
                    copyWorker->device, uploadCommandList.get(), lowMipBytes.data(), lowMipBytes.size(),
                    lowMipBuffers.back(), [&map](const std::string &path) { return map.lowMipTextures.count(path) != 0; },
                    toRenderFormat, uploads);
                if (!loaded) {
                    std::fprintf(stderr, "Failed to load low mip cache.\n");
                }
                // This also runs after a failed load, so whatever uploads holds by then is kept
                // and counted.
                for (LowMipUpload &upload : uploads) {
                    auto texture = std::make_unique<Texture>();
                    texture->texture = std::move(upload.texture);
                    texture->format = upload.format;
                    texture->width = upload.width;
                    texture->height = upload.height;
                    texture->mipmaps = upload.mipmaps;
                    texture->memorySize = upload.memorySize;
                    lowMipTotal += upload.memorySize;
                    map.lowMipTextures[upload.path].texture = std::move(texture);
                }
            }
        }
    }
    uploadCommandList->end();
    // With no low mip textures there is nothing to submit. Otherwise the wait must finish before
    // lowMipBuffers is cleared, or the GPU could still be reading freed buffers.
    if (!map.lowMipTextures.empty()) {
        copyWorker->commandQueue->executeCommandLists(uploadCommandList.get(), uploadCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(uploadCommandFence.get());
        map.usedMemory += lowMipTotal;
        map.cachedMemory += lowMipTotal;
    }
    // The set makes the list ascending and free of duplicates, so checkReplacements hashes a
    // texture once per version even when several sources share it.
    map.hashVersions.assign(acceptedVersions.begin(), acceptedVersions.end());
    lowMipBuffers.clear();

    // A stream request queued since the clear would read the file systems replaced below.
    waitForAllStreamThreads(true);
    // These members share the source index and have to be replaced together, under the map mutex.
    map.fileSystems = std::move(fileSystems);
    map.resolvedPathMaps = std::move(resolvedPathMaps);
    map.sourceHashVersions = std::move(sourceHashVersions);
    // Starting streamedPaths with the preload paths marks them as requested, so a texture that
    // needs one of them waits for the preload and does not queue a second read.
    map.streamedPaths = std::move(preloadPaths);
    map.streamWaiters.assign(count, {});

    bool queued = false;
    {
        std::lock_guard<std::mutex> streamLock(streamRequestsMutex);
        for (uint32_t j = 0; j < uint32_t(map.streamedPaths.size()); j++) {
            for (const std::string &path : map.streamedPaths[j]) {
                streamRequests.push_back({j, path, true, replacementGeneration});
                queued = true;
            }
        }
    }
    if (queued) {
        streamRequestsChanged.notify_all();
        // An empty queue is not enough, since a thread may still be reading the last request, so
        // both conditions are tested under the queue's mutex. The map mutex is held throughout:
        // stream threads must be able to finish without it, and intakeStreamResults can add the
        // preloads only after this function returns.
        for (;;) {
            {
                std::lock_guard<std::mutex> streamLock(streamRequestsMutex);
                if (streamRequests.empty() && (streamThreadsActive <= 0)) {
                    break;
                }
            }
            sleepMilliseconds(1);
        }
    }
    // Also without preloads: textures already cached are matched against the new sources.
    recheckReplacements(true, 0);
    return true;
}

// Drops work gathered for sources that have since been cleared and adopts the current generation.
// Entries hold source indices, which would otherwise point into a different set of sources. The
// caller holds textureMapMutex, under which the generation changes.
void TextureCache::revalidatePending(std::vector<ReplacementResolvedPath> &pending, uint64_t &generation) const {
    if (generation != replacementGeneration) {
        pending.clear();
        generation = replacementGeneration;
    }
}

// Moves finished reads into the texture map, then returns the entries waiting for those paths to
// pending. When applyPendingReplacements handles them again, it can find the loaded texture and
// attach it in place of the low mip.
void TextureCache::intakeStreamResults(std::vector<StreamResult> &results, std::vector<ReplacementResolvedPath> &pending,
                                       uint64_t &generation, std::vector<rhi::RenderTextureBarrier> &finalBarriers) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    revalidatePending(pending, generation);
    ReplacementMap &map = textureMap.replacementMap;
    const size_t sources = map.sourceCount();
    std::vector<Texture *> added(results.size(), nullptr);
    std::vector<bool> stale(results.size(), false);
    for (size_t k = 0; k < results.size(); k++) {
        StreamResult &result = results[k];
        // The index test also protects the streamWaiters access in the second pass. A result
        // without a texture takes this branch too, so its waiters stay where they are.
        if ((result.generation != replacementGeneration) || (result.sourceIndex >= sources) ||
            (result.texture == nullptr)) {
            // Read for sources a clear dropped since.
            textureMap.evictedTextures.push_back(std::move(result.texture));
            stale[k] = true;
            continue;
        }
        // Read before the texture is moved away on the next statement.
        const uint64_t memorySize = result.texture->memorySize;
        // A texture already held for the path gives way to the one just read.
        Texture *held =
            textureMap.addReplacement(std::move(result.texture), result.sourceIndex, result.relativePath, !result.preload);
        // Preloads are added with the last argument false, and their size is counted here as both
        // used and cached.
        if (result.preload) {
            map.usedMemory += memorySize;
            map.cachedMemory += memorySize;
        }
        added[k] = held;
    }
    for (size_t k = 0; k < results.size(); k++) {
        const StreamResult &result = results[k];
        if (added[k] != nullptr) {
            finalBarriers.emplace_back(added[k]->texture.get(), rhi::RenderTextureLayout::SHADER_READ);
        }
        if (stale[k]) {
            continue;
        }
        auto &waiters = map.streamWaiters[result.sourceIndex];
        // Several cached textures can wait for one path, so the search repeats until none is left.
        // Erasing invalidates the iterator, hence a new find each time. Two hashes waiting for the
        // same file yield two pending entries.
        for (auto it = waiters.find(result.relativePath); it != waiters.end(); it = waiters.find(result.relativePath)) {
            pending.push_back(it->second);
            waiters.erase(it);
        }
    }
}

// Resolves each pending entry to a texture: one already loaded, one read now, or a low mip shown
// while the file streams. Results are only collected in attachments; attachReplacements puts them
// in place.
void TextureCache::applyPendingReplacements(const std::vector<ReplacementResolvedPath> &pending, uint64_t generation,
                                            std::vector<Attachment> &attachments,
                                            std::vector<rhi::RenderTextureBarrier> &finalBarriers,
                                            std::vector<uint8_t> &fileBytes) {
    attachments.clear();
    ReplacementMap &map = textureMap.replacementMap;
    for (const ReplacementResolvedPath &p : pending) {
        // Locked per entry and not around the loop, so other threads can use the map between file
        // reads. A clear can therefore happen between two entries, which is why the generation is
        // compared each time.
        std::lock_guard<std::mutex> lock(textureMapMutex);
        if (generation != replacementGeneration) {
            return;  // the rest was made for sources a clear dropped; step 18 drops the attachments
        }
        if (p.sourceIndex >= map.sourceCount()) {
            continue;
        }
        const auto attach = [&](Texture *texture, bool placeholder) {
            // A placeholder is never reported as referenced; a loaded texture is when the map has
            // an entry for it.
            const bool referenced = !placeholder && (map.entryOfTexture.count(texture) != 0);
            attachments.push_back({p.hash, texture, p.shift, referenced});
        };
        if (Texture *loaded = map.findTexture(p.sourceIndex, p.relativePath)) {
            attach(loaded, false);
            continue;
        }
        if (p.operation != ReplacementOperation::Stream) {
            // Read with the map mutex held: a load replaces the file systems under it.
            const FileSystem *fileSystem = map.fileSystems[p.sourceIndex].get();
            const uint64_t size = fileSystem->getSize(p.relativePath);
            // An absent, empty or oversized file skips the entry, and no attachment is made for
            // it.
            if ((size == 0) || (size > MaxReplacementFileSize)) {
                continue;
            }
            fileBytes.resize(size_t(size));
            if (!fileSystem->load(p.relativePath, fileBytes.data(), fileBytes.size())) {
                continue;
            }
            // The copy is only recorded at this point, so the upload buffer is kept in a member
            // that outlives this call.
            replacementUploadBuffers.emplace_back();
            std::unique_ptr<Texture> texture = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(),
                                                                    fileBytes, replacementUploadBuffers.back());
            if (texture == nullptr) {
                continue;
            }
            Texture *held = textureMap.addReplacement(std::move(texture), p.sourceIndex, p.relativePath, true);
            // The loader leaves the texture in COPY_DEST; this barrier makes it readable by
            // shaders after the copy.
            finalBarriers.emplace_back(held->texture.get(), rhi::RenderTextureLayout::SHADER_READ);
            attach(held, false);
            continue;
        }
        Texture *placeholder = nullptr;
        const auto lowMip = map.lowMipTextures.find(p.relativePath);
        if ((lowMip != map.lowMipTextures.end()) && (lowMip->second.texture != nullptr)) {
            placeholder = lowMip->second.texture.get();
            // The same low mip can stand in for many textures, but its layout has to change only
            // once.
            if (!lowMip->second.transitioned) {
                finalBarriers.emplace_back(placeholder->texture.get(), rhi::RenderTextureLayout::SHADER_READ);
                lowMip->second.transitioned = true;
            }
        }
        // insert reports true only for the first request of a path. If two textures need the same
        // file, one read is queued and both are recorded as waiters, so both are served when it
        // arrives.
        const bool queue = map.streamedPaths[p.sourceIndex].insert(p.relativePath).second;
        map.streamWaiters[p.sourceIndex].emplace(p.relativePath, p);
        if (placeholder != nullptr) {
            attach(placeholder, true);
        }
        if (queue) {
            // Queued under the map mutex: a load, which holds it, then sees no request arrive
            // while it replaces the file systems the stream threads read.
            {
                std::lock_guard<std::mutex> streamLock(streamRequestsMutex);
                streamRequests.push_back({p.sourceIndex, p.relativePath, false, generation});
            }
            streamRequestsChanged.notify_all();
        }
    }
}

// Takes no lock itself; the caller has to hold textureMapMutex, so that the generation and the raw
// texture pointers stay valid between the test and the loop. Attachments of an older generation
// are ignored.
void TextureCache::attachReplacements(const std::vector<Attachment> &attachments, uint64_t generation) {
    if (generation == replacementGeneration) {
        for (const Attachment &a : attachments) {
            textureMap.replace(a.hash, a.texture, a.shift == ReplacementShift::Half, a.referenced);
        }
    }
    // Runs whether or not the attachments were used, and after them, so eviction sees the textures
    // just put in place.
    textureMap.replacementMap.evict(textureMap.evictedTextures);
}

} // namespace DLR
