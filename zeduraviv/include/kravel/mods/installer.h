// Installing dropped mod files into the mods folder in two steps: staging
// (every item written next to its target as "<name>.new"), then committing or
// discarding the staged files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "kravel/game.h"

namespace kravel::mods {

struct ZipModFileHandle;

// Extension of native mod libraries on this platform.
inline constexpr const char* native_library_extension = ".so";

struct ModInstallation {
    std::string mod_id;
    std::string display_name;
    Version mod_version;
    std::filesystem::path mod_file;
    std::list<std::filesystem::path> additional_files;
    bool needs_overwrite_confirmation = false;
};

struct ModInstallPlan {
    std::list<std::string> errors;
    std::list<ModInstallation> installations;
};

void stage_mod_install(const std::list<std::filesystem::path>& file_paths, ModInstallPlan& plan);
void commit_staged_mod_install(const ModInstallPlan& plan, std::vector<std::string>& failures);
void discard_staged_mod_install(const ModInstallPlan& plan, std::vector<std::string>& failures);

// True for a native library dropped by itself (a sign of an extracted mod).
bool looks_like_extracted_mod(const std::filesystem::path& path);
// The write function of a bundle entry extracted into a stream: writes at the
// offset, returns the count written or 0 once the stream has failed.
std::size_t zip_extract_write_callback(std::ofstream& stream, std::uint64_t offset, const void* data,
                                       std::size_t size);
// Puts P + ".new" in place of P; P is replaced atomically and is never missing.
void replace_with_staged_file(const std::filesystem::path& path, std::vector<std::string>& failures);

} // namespace kravel::mods
