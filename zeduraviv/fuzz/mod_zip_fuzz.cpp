// libFuzzer target of zip mods: any bytes as a mod archive in memory; when it opens, every
// entry is named, looked up and read (a few MiB at most each), and a "mod.json" is parsed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel/mods/file_handle.h"
#include "kravel/mods/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kravel::mods::ModOpenError error = kravel::mods::ModOpenError::Good;
    kravel::mods::ZipModFileHandle zip(data, size, error);
    if (error != kravel::mods::ModOpenError::Good) {
        return 0;
    }
    const std::uint64_t before = zip.memory_budget_left();
    std::uint64_t read = 0;
    const std::uint64_t count = zip.entry_count();
    for (std::uint64_t i = 0; i < count && i < 256; ++i) {
        std::string name;
        if (!zip.entry_name(i, name)) continue;
        bool exists = false;
        std::vector<char> bytes = zip.read_file_at_most(name, exists, 4u << 20);
        if (!exists && !bytes.empty()) __builtin_trap();
        read += bytes.size();
        // The zip library finds names by their UTF-8 form: only ASCII ones are sure to be
        // found under their stored bytes (the runtime asks for ASCII names only).
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c > 0x1F && c < 0x7F; });
        if (ascii && !name.empty() && !zip.file_exists(name)) __builtin_trap();
        zip.file_exists_ignore_case(name);
    }
    if (read > before || before - read < zip.memory_budget_left()) __builtin_trap(); // the budget was not kept
    bool exists = false;
    std::vector<char> manifest = zip.read_file_at_most("mod.json", exists, kravel::mods::max_manifest_size);
    if (exists) {
        std::string param;
        kravel::mods::ModManifest parsed;
        parsed.parse(manifest, param, nullptr);
    }
    return 0;
}
