// Mod code handles: how the mod runtime reaches a code mod's host code, whether it was
// translated when the mod was loaded or ahead of time into a native library; native mod
// libraries; and rewriting the entry of a host function with a jump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "N64Kravel/context.h"
#include "N64Kravel/live_generator.h"
#include "kravel/kravel.h"
#include "kravel/mods/errors.h"
#include "kravel/mods/manifest.h"
#include "platform/dynlib.h"

namespace kravel::mods {

struct ModEntry;

// A host function exchanged with code handles.
using ModFunctionRef = std::variant<kravel_func>;

// The runtime entry points a code handle builds into a mod's code.
struct ModRuntimeBindings {
    uint32_t base_event_index = 0;
    void (*trigger_event)(uint8_t* rdram, kravel_context* ctx, uint32_t event_index) = nullptr;
    kravel_func (*get_function)(uint32_t vram) = nullptr;
    void (*cop0_status_write)(kravel_context* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(kravel_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    int32_t* reference_section_addresses = nullptr;  // the base game's section addresses
};

// The runtime's own entry points and section address table, with the given base event index.
ModRuntimeBindings make_runtime_bindings(uint32_t base_event_index);

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual int32_t get_api_version() = 0;
    // Throws std::bad_variant_access for a valueless function.
    virtual void set_imported_function(size_t import_index, const ModFunctionRef& function) = 0;
    // Binds every call of the mod's code to a base-game function; MissingReferenceSymbol
    // with "section: <hex> func offset: 0x<hex>" for one the game does not have.
    virtual CodeModLoadError populate_reference_symbols(const N64Kravel::CodeContext& context,
                                                        std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    // Null for a function the handle has no code for.
    virtual ModFunctionRef get_function_handle(size_t function_index) = 0;
};

// One loaded native library (a ".so"): the module (not valid when loading failed) and the
// value of its "kravel_api_version" export (-1 without one).
struct NativeModLibrary {
    // Throws std::filesystem::filesystem_error when the path cannot be made absolute.
    explicit NativeModLibrary(const std::filesystem::path& path);
    bool loaded() const { return module.valid(); }
    void* symbol(const char* name) const { return module.symbol(name); }

    platform::DynamicLibrary module;
    int32_t api_version = -1;
    std::string load_error;  // why loading failed
};

// Version 1 is accepted; -1 is LibraryApiVersionMissing; any other value is
// LibraryApiVersionUnsupported with the version (as an unsigned number) in error_param.
CodeModLoadError check_mod_library_api_version(int32_t version, std::string& error_param);

// Loads one library listed under "native_libraries" (its name plus ".so", in the folder that
// holds the mod) into the mod's native_libraries and its listed exports into native_exports.
// The exports of a mod's libraries accumulate: the map is emptied when its first library is
// bound, and a name exported twice is DuplicateExports. A name that is not a plain file name
// is refused (LibraryLoadFailed).
CodeModLoadError load_native_libraries(ModEntry& mod, const NativeLibraryManifest& library,
                                       std::string& error_param);

// A mod file whose name ends in ".offline.kvx" (exactly so) was translated ahead of time: its
// library lies beside it, named as the file with ".kvx" replaced by ".so". False for any other.
bool offline_library_path(const std::filesystem::path& mod_root_path, std::filesystem::path& library);

// A mod translated ahead of time: its library exports every function of the code context and
// the variables through which the runtime binds it.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Kravel::CodeContext& context,
                             const ModRuntimeBindings& bindings);

    bool good() override { return good_ && library_ && library_->loaded(); }
    int32_t get_api_version() override { return library_ ? library_->api_version : -1; }
    void set_imported_function(size_t import_index, const ModFunctionRef& function) override;
    CodeModLoadError populate_reference_symbols(const N64Kravel::CodeContext& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override;
    void set_local_section_address(size_t section_index, int32_t address) override;
    ModFunctionRef get_function_handle(size_t function_index) override;

private:
    bool good_ = true;
    std::unique_ptr<NativeModLibrary> library_;
    std::vector<kravel_func> functions_;
    size_t import_count_ = 0;
    size_t section_count_ = 0;
    kravel_func* imported_funcs_ = nullptr;
    kravel_func* reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    void** trigger_event_ = nullptr;
    void** get_function_ = nullptr;
    void** cop0_status_write_ = nullptr;
    void** cop0_status_read_ = nullptr;
    void** switch_error_ = nullptr;
    void** do_break_ = nullptr;
    int32_t** reference_section_addresses_ = nullptr;
    int32_t* section_addresses_ = nullptr;
};

// A mod translated to machine code when it is loaded. With `regenerate` (base-game functions
// translated again with hook calls) the section addresses are the runtime's own table and
// `section_indices` maps each section of the context to the game section it came from.
class LiveVoziroilerCodeHandle final : public ModCodeHandle {
public:
    LiveVoziroilerCodeHandle(const N64Kravel::CodeContext& context, const ModRuntimeBindings& bindings,
                             const std::unordered_map<size_t, size_t>& entry_hooks,
                             const std::unordered_map<size_t, size_t>& return_hooks,
                             std::vector<uint16_t>&& section_indices, bool regenerate);

    bool good() override { return good_; }
    int32_t get_api_version() override { return 1; }
    void set_imported_function(size_t import_index, const ModFunctionRef& function) override;
    CodeModLoadError populate_reference_symbols(const N64Kravel::CodeContext& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    ModFunctionRef get_function_handle(size_t function_index) override;

    const N64Kravel::LiveCodeOutput& output() const { return *output_; }
    // Which function could not be translated and why, when good() is false for that reason.
    const std::string& failure() const { return failure_; }

private:
    uint32_t base_event_index_ = 0;
    std::string failure_;
    std::unique_ptr<N64Kravel::LiveCodeOutput> output_;
    bool good_ = false;
    std::unique_ptr<int32_t[]> section_addresses_;  // null with `regenerate`
    size_t section_count_ = 0;
};

// Entry patching: a host function's first 16 bytes, of which the jump written over it takes
// 12 (movabs rax, target; jmp rax). The bytes are written through a writable alias of the
// process's memory, so the code stays executable (and never writable) while it changes.
using FunctionEntryBytes = std::array<uint8_t, 16>;
FunctionEntryBytes save_function_entry(const void* address);
// False for a null target and when the bytes could not be written. A valueless target throws
// std::bad_variant_access.
bool patch_function_entry(void* address, const ModFunctionRef& target);
bool restore_function_entry(void* address, const FunctionEntryBytes& saved);

} // namespace kravel::mods
