// libFuzzer target of the texture-pack database reader: any bytes as "dlr.json", converted,
// resolved against a small pack in memory under both naming schemes, written and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dlr/textures/replacement_database.h"
#include "packs/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DLR::ReplacementDatabase database;
    std::string error;
    if (!DLR::parseReplacementDatabase(data, size, database, error)) {
        return 0;
    }
    dlr_test::MemoryFileSystem files({"ui/a.png", "ui/A.dds", "tex/b.png", "0123456789ABCDEF.hd.png",
                                      "00000000000000bb.dds", "T#1a2b3c4d#0#2_all.png", "notes.txt", ".png", "x/#_.dds"});
    for (const auto autoPath : {DLR::ReplacementAutoPath::DLR, DLR::ReplacementAutoPath::Rice}) {
        database.configuration.autoPath = autoPath;
        DLR::ReplacementResolvedPathMap map;
        DLR::ReplacementPathSet preloads;
        std::vector<uint64_t> unresolved;
        database.resolvePaths(&files, 0, map, autoPath == DLR::ReplacementAutoPath::Rice, &unresolved, &preloads);
        database.resolveOperations(map);
        database.resolveShifts(map);
        for (const auto &[hash, entry] : map) {
            if (!files.exists(entry.relativePath) || (entry.hash != hash)) {
                __builtin_trap();  // only files of the pack, under their own hash
            }
        }
    }
    // Text the reader accepted is valid UTF-8, so writing cannot fail, and reads back the same.
    const std::string text = DLR::replacementDatabaseText(database);
    DLR::ReplacementDatabase again;
    if (!DLR::parseReplacementDatabase(reinterpret_cast<const uint8_t *>(text.data()), text.size(), again, error) ||
        (again.textures != database.textures) || (again.operationFilters != database.operationFilters) ||
        (again.shiftFilters != database.shiftFilters) || (again.extraFiles != database.extraFiles) ||
        (again.configuration != database.configuration)) {
        __builtin_trap();
    }
    return 0;
}
