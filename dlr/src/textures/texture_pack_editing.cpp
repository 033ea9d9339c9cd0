// Editing and saving the database of a texture pack loaded as one folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"
#include "dlr/textures/texture_cache.h"

namespace DLR {

// Keeps an entry that has its own path, or whose hash the first source resolved to a file. With no
// resolved maps, entries without a path are dropped. The index is rebuilt at the end because
// removal shifts the positions of the remaining entries.
void ReplacementMap::removeUnusedEntries() {
    std::vector<ReplacementTexture> kept;
    const ReplacementResolvedPathMap *resolved = resolvedPathMaps.empty() ? nullptr : &resolvedPathMaps[0];
    for (const ReplacementTexture &texture : database.textures) {
        bool keep = !texture.path.empty();
        if (!keep && (resolved != nullptr)) {
            const auto found = resolved->find(ReplacementDatabase::stringToHash(texture.hashes.dlr));
            keep = (found != resolved->end()) && !found->second.relativePath.empty();
        }
        if (keep) {
            kept.push_back(texture);
        }
    }
    database.textures = std::move(kept);
    database.rebuildHashIndex();
}

// An exception while building or writing the text becomes a false return, so the caller can give
// up before it touches the existing database file.
bool ReplacementMap::writeDatabase(std::ostream &stream) const {
    try {
        stream << replacementDatabaseText(database);
        stream.flush();
        return !stream.bad();
    }
    catch (const std::exception &exception) {
        std::fprintf(stderr, "JSON writing error: %s\n", exception.what());
        return false;
    }
}

// Binds a file of the pack to a texture hash. Each false return comes before the database or the
// resolved map is changed, so a failed call leaves both as they were. True means the replacement
// has been queued, not that it is already in use.
bool TextureCache::assignReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift) {
    // Polls until no stream thread is active. The lock is dropped before each sleep, so the
    // threads can take the mutex and finish.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(streamRequestsMutex);
            if (streamThreadsActive <= 0) {
                break;
            }
        }
        sleepMilliseconds(1);
    }
    // This wait also comes before textureMapMutex is taken, so the mutex is not held while the
    // queue drains.
    waitForUploadQueue();
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    // Element 0 of these three containers is used below without further checks.
    if (!map.singleDirectory || map.fileSystems.empty() || map.resolvedPathMaps.empty() ||
        map.streamWaiters.empty()) {
        return false;
    }
    // '\' separators (from the inspector's dialog) read as '/', the separator here.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    const FileSystem &fileSystem = *map.fileSystems[0];
    const uint64_t size = fileSystem.getSize(path);
    if ((size == 0) || (size > MaxReplacementFileSize)) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!fileSystem.load(path, bytes.data(), bytes.size())) {
        return false;
    }
    // A file that is already loaded is shared, and no second GPU texture is made for it.
    Texture *existing = map.findTexture(0, path);
    std::unique_ptr<Texture> created;
    if (existing == nullptr) {
        // Declared outside the load call so that it lives past the fence wait, until the GPU has
        // finished the submitted commands.
        std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
        uploadCommandList->begin();
        created = loadTextureFromBytes(copyWorker->device, uploadCommandList.get(), bytes, uploadBuffer);
        // The list is closed before the null check, so a failed load doesn't leave it open for the
        // next begin.
        uploadCommandList->end();
        if (created == nullptr) {
            return false;
        }
        copyWorker->commandQueue->executeCommandLists(uploadCommandList.get(), uploadCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(uploadCommandFence.get());
    }
    ReplacementTexture record;
    // The database path goes without a known extension, while relativePath below keeps it, because
    // it names the actual file.
    record.path = ReplacementDatabase::removeKnownExtension(path);
    record.hashes.dlr = ReplacementDatabase::hashToText(hash);
    record.operation = ReplacementOperation::Auto;
    record.shift = shift;
    map.database.addReplacement(record);
    ReplacementResolvedPath resolved;
    resolved.sourceIndex = 0;
    resolved.hash = hash;
    resolved.relativePath = path;
    resolved.operation = map.database.resolveOperation(record.path, ReplacementOperation::Auto);
    // The database fields hold the values as recorded, while operation and shift hold what they
    // resolve to under the pack's configuration.
    resolved.databaseOperation = ReplacementOperation::Auto;
    resolved.shift = map.database.resolveShift(record.path, shift);
    resolved.databaseShift = shift;
    map.resolvedPathMaps[0][hash] = resolved;
    {
        // uploadQueueMutex is taken while textureMapMutex is held; code that needs both must keep
        // this order or risk a deadlock.
        std::lock_guard<std::mutex> queueLock(uploadQueueMutex);
        if (created == nullptr) {
            // The texture exists already, so the resolved entry alone is enough to queue.
            pendingReplacements.push_back(resolved);
        }
        else {
            StreamResult result;
            result.texture = std::move(created);
            result.sourceIndex = 0;
            result.relativePath = path;
            result.preload = false;
            result.generation = replacementGeneration;
            streamResults.push_back(std::move(result));
            // The result above carries a path but no hash, so the entry waits under the same path
            // to link the two.
            map.streamWaiters[0].emplace(path, resolved);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Both callers hold textureMapMutex, and this method doesn't lock it itself. The database takes
// the record even when the first source has no resolved entry for the hash; in that case there is
// nothing to recheck.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementTexture &record) {
    ReplacementMap &map = textureMap.replacementMap;
    map.database.addReplacement(record);
    if (map.resolvedPathMaps.empty()) {
        return;
    }
    const auto found = map.resolvedPathMaps[0].find(hash);
    if (found == map.resolvedPathMaps[0].end()) {
        return;
    }
    ReplacementResolvedPath &entry = found->second;
    entry.databaseOperation = record.operation;
    entry.databaseShift = record.shift;
    entry.operation = map.database.resolveOperation(entry.relativePath, record.operation);
    entry.shift = map.database.resolveShift(entry.relativePath, record.shift);
    recheckReplacements(false, hash);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectory) {
        return;
    }
    // Works on a copy of the record, so the path and shift survive the change. An empty hash text
    // means the database has no entry, and the call then does nothing.
    ReplacementTexture record = textureMap.replacementMap.database.getReplacement(hash);
    if (!record.hashes.dlr.empty()) {
        record.operation = operation;
        updateReplacement(hash, record);
    }
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectory) {
        return;
    }
    ReplacementTexture record = textureMap.replacementMap.database.getReplacement(hash);
    if (!record.hashes.dlr.empty()) {
        record.shift = shift;
        updateReplacement(hash, record);
    }
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleDirectory || map.resolvedPathMaps.empty()) {
        return;
    }
    // The default is stored before resolving, since resolveOperations is handed only the map. A
    // default can affect many entries, so 0 is passed below where updateReplacement passes its one
    // hash.
    map.database.configuration.defaultOperation = operation;
    map.database.resolveOperations(map.resolvedPathMaps[0]);
    recheckReplacements(false, 0);
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleDirectory || map.resolvedPathMaps.empty()) {
        return;
    }
    map.database.configuration.defaultShift = shift;
    map.database.resolveShifts(map.resolvedPathMaps[0]);
    recheckReplacements(false, 0);
}

void TextureCache::removeUnusedReplacementEntries() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (textureMap.replacementMap.singleDirectory) {
        textureMap.replacementMap.removeUnusedEntries();
    }
}

// Gathers the values under one lock, so they belong to the same moment and the caller can read
// them without the mutex.
ReplacementPackState TextureCache::replacementPackState() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    ReplacementPackState state;
    state.sources = map.sources;
    state.singleDirectory = map.singleDirectory;
    state.defaultShift = map.database.configuration.defaultShift;
    state.defaultOperation = map.database.configuration.defaultOperation;
    state.hashVersion = map.database.configuration.hashVersion;
    return state;
}

bool TextureCache::findReplacement(uint64_t hash, ReplacementResolvedPath &entry) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const std::vector<ReplacementResolvedPathMap> &maps = textureMap.replacementMap.resolvedPathMaps;
    // Searches from the last source to the first, so later sources win: a hash present in maps 0
    // and 2 gives the entry of map 2. The entry is copied out under the lock, and stays untouched
    // when nothing is found.
    for (auto map = maps.rbegin(); map != maps.rend(); ++map) {
        const auto found = map->find(hash);
        if (found != map->end()) {
            entry = found->second;
            return true;
        }
    }
    return false;
}

bool TextureCache::saveReplacementDatabase() {
    // Held during the whole save, so edits made under this mutex can't change the database halfway
    // through the text.
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleDirectory || map.sources.empty()) {
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path folder = map.sources[0].path;
    const fs::path target = folder / "dlr.json";
    // Lies in the same folder as the target, so the final rename stays within one file system.
    const fs::path newPath = folder / "dlr.json.new";
    const fs::path oldPath = folder / "dlr.json.old";
    {
        std::ofstream stream(newPath, std::ios::binary | std::ios::trunc);
        if (!stream.is_open() || !map.writeDatabase(stream)) {
            return false;
        }
        // Buffered bytes may reach the disk only at close, so a full disk can first show up here,
        // still before the target is touched.
        stream.close();
        if (stream.fail()) {
            return false;
        }
    }
    // The target stays in place until the new file replaces it in one rename: a save that stops
    // between the steps leaves a "dlr.json".
    std::error_code error;
    if (fs::exists(target, error)) {
        // A hard link can't be created over an existing name, so the previous backup goes first.
        fs::remove(oldPath, error);
        error.clear();
        // The link gives the current content a second name. If dlr.json holds A and the new file
        // B, the rename leaves B in dlr.json and A in dlr.json.old. The copy covers file systems
        // without hard links.
        fs::create_hard_link(target, oldPath, error);
        if (error) {
            error.clear();
            fs::copy_file(target, oldPath, fs::copy_options::overwrite_existing, error);
        }
        // Without a backup the save stops here, with dlr.json unchanged and the new text left in
        // dlr.json.new.
        if (error) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
    }
    fs::rename(newPath, target, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    }
    return true;
}

} // namespace DLR
