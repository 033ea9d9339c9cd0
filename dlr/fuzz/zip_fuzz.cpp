// libFuzzer target of the texture-pack zip reader: any bytes as an archive, indexed as a whole
// and below a folder, every indexed entry read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/zip_archive.h"

namespace {

// Entries up to this size are decompressed; larger ones only get the too-small-buffer check,
// so that the fuzzer does not spend its time filling buffers.
constexpr uint64_t MaxLoadedSize = 16 << 20;

void indexAndLoad(const uint8_t *data, size_t size, const std::string &basePath) {
    std::unordered_map<std::string, DLR::FileSystemZipEntry> index;
    if (!DLR::zip::buildIndex(data, size, basePath, index)) {
        return;
    }
    std::vector<uint8_t> buffer;
    for (const auto &[name, entry] : index) {
        if (entry.uncompressedSize > DLR::zip::MaxEntrySize || name.empty()) {
            __builtin_trap();  // the index must never hold these
        }
        if (entry.uncompressedSize > MaxLoadedSize) {
            uint8_t byte = 0;
            if (DLR::zip::loadEntry(data, size, entry, &byte, 1)) {
                __builtin_trap();
            }
            continue;
        }
        buffer.resize(size_t(entry.uncompressedSize));
        DLR::zip::loadEntry(data, size, entry, buffer.data(), buffer.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    indexAndLoad(data, size, "");
    indexAndLoad(data, size, "pack/");
    return 0;
}
