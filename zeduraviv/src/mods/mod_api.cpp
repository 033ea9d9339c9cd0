// The mod API exports.
#include "kravel/mods/mod_api.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "kravel/heap.h"
#include "kravel/mods/mods.h"
#include "kravel/overlays.h"
#include "kravel/save.h"

namespace kravel {
namespace {

constexpr uint32_t memory_start = 0x80000000u;

bool in_mod_memory(uint32_t address, uint32_t size) {
    return address >= memory_start && address < mod_memory_end && size <= mod_memory_end - address;
}

uint32_t arg(const kravel_context* ctx, int n) {
    const uint64_t regs[4] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return uint32_t(regs[n]);
}

void return_word(kravel_context* ctx, uint32_t value) { ctx->r2 = sext32(value); }

// A path given to mod code: absolute, UTF-8, in a heap string.
void return_path(uint8_t* rdram, kravel_context* ctx, const std::filesystem::path& path) {
    const std::u8string text = std::filesystem::absolute(path).u8string();
    return_word(ctx, copy_string_to_heap(rdram, std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
}

bool valid_mod(size_t mod_index) {
    std::lock_guard lock(mods::mod_lock());
    return mod_index < mods::get_mod_registry().opened_mods.size();
}

} // namespace

std::string read_rdram_string(uint8_t* rdram, uint32_t address) {
    std::string text;
    if (address < memory_start || address >= mod_memory_end) return text;
    uint32_t end = address;
    while (end < mod_memory_end && mem_b(rdram, end) != 0) end++;
    text.reserve(end - address);
    for (uint32_t a = address; a < end; a++) text.push_back(char(mem_b(rdram, a)));
    return text;
}

uint32_t copy_string_to_heap(uint8_t* rdram, std::string_view text) {
    if (text.size() >= 0x20000000u) return 0;
    const uint32_t size = (uint32_t(text.size()) & ~15u) + 16;
    void* block = heap_allocate(rdram, size);
    if (block == nullptr) return 0;
    const uint32_t address = memory_start + uint32_t(static_cast<uint8_t*>(block) - rdram);
    for (size_t i = 0; i < text.size(); i++) mem_b(rdram, address + uint32_t(i)) = uint8_t(text[i]);
    mem_b(rdram, address + uint32_t(text.size())) = 0;
    return address;
}

void register_mod_api_exports() {
    overlays::register_mod_context_export("kravel_get_config_u32", kravel_get_config_u32);
    overlays::register_mod_context_export("kravel_get_config_double", kravel_get_config_double);
    overlays::register_mod_context_export("kravel_get_config_string", kravel_get_config_string);
    overlays::register_base_export("kravel_free_config_string", kravel_free_config_string);
    overlays::register_mod_context_export("kravel_get_mod_version", kravel_get_mod_version);
    overlays::register_mod_context_export("kravel_change_save_file", kravel_change_save_file);
    overlays::register_base_export("kravel_get_save_file_path", kravel_get_save_file_path);
    overlays::register_base_export("kravel_get_mod_folder_path", kravel_get_mod_folder_path);
    overlays::register_mod_context_export("kravel_get_mod_file_path", kravel_get_mod_file_path);
    overlays::register_mod_context_export("kravel_is_dependency_met", kravel_is_dependency_met);
}

} // namespace kravel

using kravel::arg;
using kravel::return_word;

extern "C" {

void kravel_get_config_u32(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    const kravel::config::ConfigValueVariant value =
        kravel::mods::get_mod_config_value(mod_index, kravel::read_rdram_string(rdram, arg(ctx, 0)));
    uint32_t result = 0;
    if (const uint32_t* index = std::get_if<uint32_t>(&value)) {
        result = *index;
    } else if (const double* number = std::get_if<double>(&value)) {
        const double t = std::trunc(*number);
        result = (t >= -2147483648.0 && t <= 2147483647.0) ? uint32_t(int32_t(t)) : 0x80000000u;
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1 : 0;
    }
    return_word(ctx, result);
}

void kravel_get_config_double(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    const kravel::config::ConfigValueVariant value =
        kravel::mods::get_mod_config_value(mod_index, kravel::read_rdram_string(rdram, arg(ctx, 0)));
    double result = 0.0;
    if (const uint32_t* index = std::get_if<uint32_t>(&value)) {
        result = double(*index);
    } else if (const double* number = std::get_if<double>(&value)) {
        result = *number;
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1.0 : 0.0;
    }
    ctx->f0.d = result;
}

void kravel_get_config_string(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    const kravel::config::ConfigValueVariant value =
        kravel::mods::get_mod_config_value(mod_index, kravel::read_rdram_string(rdram, arg(ctx, 0)));
    const std::string* text = std::get_if<std::string>(&value);
    return_word(ctx, text ? kravel::copy_string_to_heap(rdram, *text) : 0);
}

void kravel_free_config_string(uint8_t* rdram, kravel_context* ctx) { kravel_free(rdram, ctx); }

void kravel_get_mod_version(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    if (!kravel::valid_mod(mod_index)) return;
    const kravel::Version version = kravel::mods::get_mod_version(mod_index);
    const int32_t parts[3] = {version.major, version.minor, version.patch};
    for (int i = 0; i < 3; i++) {
        const uint32_t address = arg(ctx, i);
        // Words outside the memory mods share are not written.
        if (kravel::in_mod_memory(address, 4) && address % 4 == 0) kravel::mem_w(rdram, address) = uint32_t(parts[i]);
    }
}

void kravel_change_save_file(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    if (!kravel::valid_mod(mod_index)) return;
    kravel::change_save_file(kravel::mods::get_mod_id(mod_index), kravel::read_rdram_string(rdram, arg(ctx, 0)));
}

void kravel_get_save_file_path(uint8_t* rdram, kravel_context* ctx) {
    kravel::return_path(rdram, ctx, kravel::get_save_file_path());
}

void kravel_get_mod_folder_path(uint8_t* rdram, kravel_context* ctx) {
    kravel::return_path(rdram, ctx, kravel::get_mods_folder_path());
}

void kravel_get_mod_file_path(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    if (!kravel::valid_mod(mod_index)) {
        return_word(ctx, 0);
        return;
    }
    kravel::return_path(rdram, ctx, kravel::mods::get_mod_path_by_index(mod_index));
}

void kravel_is_dependency_met(uint8_t* rdram, kravel_context* ctx, size_t mod_index) {
    if (!kravel::valid_mod(mod_index)) {
        return_word(ctx, uint32_t(kravel::mods::DependencyStatus::NotDeclared));
        return;
    }
    return_word(ctx, uint32_t(kravel::mods::is_dependency_met(mod_index, kravel::read_rdram_string(rdram, arg(ctx, 0)))));
}

} // extern "C"
