// libFuzzer target of the "mod.json" parser: any bytes as a manifest, parsed into a mod's
// configuration (options and rules) and without one (the installer's check); the stored
// values of the configuration are then read back from a file of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kravel/config/config.h"
#include "kravel/mods/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    std::string param;
    kravel::mods::ModManifest with_config;
    kravel::config::Config config;
    const kravel::mods::ModOpenError checked = with_config.parse(bytes, param, &config);
    kravel::mods::ModManifest without_config;
    const kravel::mods::ModOpenError unchecked = without_config.parse(bytes, param, nullptr);
    // The rules are the only thing the installer's check does not read.
    if (unchecked != checked && checked != kravel::mods::ModOpenError::InvalidDisableOptionDependency &&
        checked != kravel::mods::ModOpenError::InvalidHiddenOptionDependency) {
        __builtin_trap();
    }
    if (checked == kravel::mods::ModOpenError::Good) {
        config.update_all_option_dependencies();
        (void)config.serialize_config();
    }
    return 0;
}
