// The registry of mods: what the runtime registers about mods, the mods opened
// by the last scan of the mods folder, the enabled set, the mod order, and the
// thread that saves mod configuration and "mods.json".
#pragma once

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "N64Kravel/context.h"
#include "kravel/config/config.h"
#include "kravel/game.h"
#include "kravel/mods/code_handle.h"
#include "kravel/mods/errors.h"
#include "kravel/mods/manifest.h"
#include "N64Kravel/trampoline.h"
#include "kravel/overlays.h"

namespace kravel::mods {

using ModContentKindId = std::uint64_t;

struct ModRegistry;
struct ModEntry;

struct ModContentKind {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    std::function<void(ModRegistry&, ModEntry&)> on_enabled;
    std::function<void(ModRegistry&, ModEntry&)> on_disabled;
    std::function<void(ModRegistry&)> on_reordered;
};

struct ModArchiveKind {
    std::vector<ModContentKindId> allowed_contents; // empty: every kind
    bool requires_manifest = true;
};

struct ModEntry {
    ModManifest manifest;
    // Shared with the save thread, so a flush under way outlives a rescan.
    std::shared_ptr<config::Config> config;
    // The mod's code once it is instantiated, and what it was read into.
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<N64Kravel::CodeContext> code_context = std::make_unique<N64Kravel::CodeContext>();
    std::vector<std::uint32_t> section_load_addresses;
    std::vector<ModContentKindId> contents;
    std::vector<char> thumbnail;
    std::unordered_map<std::string, std::size_t> exported_functions;
    std::unordered_map<std::string, void*> native_exports;
    std::unordered_map<std::string, std::size_t> event_indices;
    std::vector<std::size_t> game_indices;
    // Freed before the code handle and the code context.
    std::vector<std::unique_ptr<NativeModLibrary>> native_libraries;
    bool runtime_toggleable = true;

    // An export of the mod's own code (through its code handle), else of its native
    // libraries.
    bool find_exported_function(const std::string& name, ModFunctionRef& out) const;
    // The global index of one of the mod's events.
    bool find_event_index(const std::string& name, std::size_t& out) const;
};

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

struct ModOpenFailure {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

struct BlockedMod {
    std::int32_t reason = 0;
    Version version;
};

enum class DependencyStatus : int {
    Met = 0,
    NotDeclared = 1,
    NotLoaded = 2,
    WrongVersion = 3,
};

// The key of a hook slot: a function of a game code section, hooked at its entry or before it
// returns.
struct HookTarget {
    std::uint32_t section_rom = 0;
    std::uint32_t function_vram = 0;
    bool at_return = false;
    bool operator==(const HookTarget&) const = default;
};
struct HookTargetHash {
    std::size_t operator()(const HookTarget& t) const {
        return std::size_t((std::uint64_t(t.section_rom) << 32) | t.function_vram | std::uint64_t(t.at_return));
    }
};
using HookEntry = std::pair<HookTarget, std::size_t>;  // target, slot

// A base-game function a mod replaced: its first bytes before the patch, and the mod.
struct PatchedFunction {
    FunctionEntryBytes original{};
    std::string mod_id;
};

// Hooked game functions to translate again.
struct HookCodeSection {
    std::uint32_t section_rom = 0;
    std::uint32_t ram_addr = 0;
    std::uint16_t section_index = 0;
    std::size_t first_function = 0;
    std::size_t first_reloc = 0;
    bool has_relocs = false;
};
struct HookCodeFunction {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
struct HookCodeReloc {
    std::uint32_t offset = 0;
    std::uint32_t target_section = 0;
    std::uint32_t target_section_offset = 0;
    std::uint32_t type = 0;
};
struct PatchedFunctionHook {
    std::size_t patch_section = 0;
    std::size_t patch_function = 0;
    HookTarget target;
    std::size_t slot = 0;
};
struct HookCodeRequest {
    std::vector<HookCodeSection> sections;
    std::vector<HookCodeFunction> functions;
    std::vector<HookCodeReloc> relocs;
    std::vector<kravel_func> native_entries;
    std::unordered_map<std::size_t, std::size_t> entry_hook_slots;
    std::unordered_map<std::size_t, std::size_t> return_hook_slots;
    std::vector<PatchedFunctionHook> patched_function_hooks;
};

// Host function entries redirected into re-translated hook code, with their bytes before.
using EntryPatches = std::vector<std::pair<void*, FunctionEntryBytes>>;
// Puts the recorded bytes back (newest first) and empties the list.
void restore_entries_of(EntryPatches& patches);

// The hooked functions of the game's code sections (`section_map`: ROM address to section
// index), or of the runtime's patch sections (`for_patch_sections`).
std::vector<ModLoadFailure> collect_game_function_hooks(const std::vector<HookEntry>& hooks,
                                                        const overlays::SectionMap& section_map,
                                                        const overlays::FunctionPointerMap& function_pointers,
                                                        HookCodeRequest& request);
std::vector<ModLoadFailure> collect_patch_function_hooks(const std::vector<HookEntry>& hooks,
                                                         const overlays::SectionMap& patch_section_map,
                                                         const overlays::FunctionPointerMap& function_pointers,
                                                         HookCodeRequest& request);
N64Kravel::CodeContext build_hook_code_context(const HookCodeRequest& request, std::span<const std::uint8_t> image);
// The re-translated functions with their hook calls; each native entry is redirected to its new
// code and recorded in `patches`. Null when the code cannot be made.
std::unique_ptr<LiveVoziroilerCodeHandle> build_hook_code_handle(const HookCodeRequest& request,
                                                                 std::span<const std::uint8_t> image,
                                                                 EntryPatches& patches);
// Reached through a stub by a call into an optional dependency that is not loaded: the low 32
// bits of `value` are the calling mod's index, the high 32 bits the import's. Ends the program.
[[noreturn]] void unmet_dependency_handler(std::uint8_t* rdram, kravel_context* ctx, std::uint64_t value);

struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueItem =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// Loads the stored values of one mod into its configuration; false when a
// stored document exists but belongs to another mod or has no "storage" object.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// The body of the configuration save thread.
void mod_config_save_thread(ModRegistry& registry);

struct ModRegistry {
    ModRegistry();
    // Ends the save thread (writing what is still pending) and frees the mods.
    ~ModRegistry();
    ModRegistry(const ModRegistry&) = delete;
    ModRegistry& operator=(const ModRegistry&) = delete;

    // Registration.
    ModContentKindId add_content_kind(const ModContentKind& kind);
    bool add_archive_kind(const std::string& extension, const std::vector<ModContentKindId>& allowed_contents,
                          bool requires_manifest);
    void add_supported_game(const std::string& mod_game_id);
    void add_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> data);
    void add_blocked_mod(const std::string& mod_id, std::int32_t reason, const Version& version);

    // Scanning and opening.
    std::vector<ModOpenFailure> scan_mods_directory(const std::filesystem::path& mods_directory);
    void clear_mods();
    ModOpenError open_mod_at_path(const std::filesystem::path& mod_path, std::string& error_param,
                                  const std::vector<ModContentKindId>& supported_content_types,
                                  bool requires_manifest);
    ModOpenError open_mod_from_memory(const void* data, std::size_t size, std::string& error_param,
                                      const std::vector<ModContentKindId>& supported_content_types,
                                      bool requires_manifest);
    ModOpenError open_mod_with_handle(ModManifest&& manifest, std::string& error_param,
                                      const std::vector<ModContentKindId>& supported_content_types,
                                      bool requires_manifest);
    void append_mod_entry(ModManifest&& manifest, std::shared_ptr<config::Config> config,
                          std::vector<std::size_t>&& game_indices, std::vector<ModContentKindId>&& contents,
                          std::vector<char>&& thumbnail);
    ModLoadError start_mod_contents(ModEntry& mod, std::string& error_param);

    // Loading the enabled mods of a game at game start (under the mod lock); an empty list on
    // success. After a failure the load's changes to game code and to the hook and event tables
    // are taken back.
    std::vector<ModLoadFailure> load_enabled_mods(const GameEntry& game, const std::string& game_mode_id,
                                                  std::uint8_t* rdram, std::uint32_t base_address,
                                                  std::uint32_t& bytes_used);
    void undo_mod_loading();
    void verify_mod_dependencies(ModEntry& mod, std::vector<std::pair<ModLoadError, std::string>>& out);
    // `error` receives what is wrong with the mod's files when the code is not Good (or stays empty).
    CodeModLoadError prepare_mod_code(std::uint8_t* rdram, const overlays::SectionMap& base_sections, ModEntry& mod,
                                      std::uint32_t load_address, bool hooks_available, std::uint32_t& size,
                                      std::string& error);
    CodeModLoadError instantiate_mod_code(ModEntry& mod, std::uint32_t base_event_index, std::string& error);
    CodeModLoadError resolve_mod_links(ModEntry& mod, std::size_t mod_index,
                                       const overlays::FunctionPointerMap& function_pointers, std::string& error);
    std::vector<ModLoadFailure> regenerate_hooked_functions(const std::vector<HookEntry>& hooks,
                                                            const overlays::SectionMap& base_sections,
                                                            const overlays::FunctionPointerMap& function_pointers,
                                                            std::span<const std::uint8_t> hook_rom);
    // The dependency id and the function name of one import of a mod's code.
    std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) const;

    // Queries by mod index.
    std::string get_mod_display_name(std::size_t mod_index) const;
    std::filesystem::path get_mod_path_by_index(std::size_t mod_index) const;
    std::string get_mod_id(std::size_t mod_index) const;
    Version get_mod_version(std::size_t mod_index) const;
    std::size_t get_mod_order_index_at(std::size_t mod_index) const;
    DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const;

    // Queries by mod id.
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    std::filesystem::path get_mod_path(const std::string& mod_id) const;
    std::size_t get_mod_order_index(const std::string& mod_id) const;
    std::optional<ModDetails> get_mod_details(const std::string& mod_id) const;
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    config::Config* get_mod_config(const std::string& mod_id) const;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    bool is_mod_blocked(const std::string& mod_id, const Version& version) const;
    std::int32_t get_mod_block_reason(const std::string& mod_id) const;
    Version get_mod_block_version(const std::string& mod_id) const;

    // Other queries.
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;
    std::size_t count_custom_game_mode_mods(const std::string& mod_game_id, bool include_disabled) const;

    // Enabling, ordering, "mods.json" and configuration values.
    void set_mods_json_path(const std::filesystem::path& path);
    void set_mod_config_folder(const std::filesystem::path& path);
    void apply_mods_json();
    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
    void set_latest_game_mode(const std::string& game_mode_id);
    std::string get_latest_game_mode() const;
    void set_mod_config_value_by_index(std::size_t mod_index, const std::string& option_id,
                                       const config::ConfigValueVariant& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const config::ConfigValueVariant& value);
    config::ConfigValueVariant get_mod_config_value(std::size_t mod_index, const std::string& option_id) const;
    config::ConfigValueVariant get_mod_config_value_by_id(const std::string& mod_id,
                                                          const std::string& option_id) const;

    // Ends the save thread after writing everything still pending; later
    // changes are no longer saved. Idempotent; the destructor calls it.
    void shutdown_save_thread();

    // Members.
    std::vector<ModContentKind> content_kinds;
    std::unordered_map<std::string, ModArchiveKind> archive_kinds;
    std::unordered_map<std::string, std::size_t> supported_games;
    std::unordered_map<std::string, std::span<const std::uint8_t>> embedded_mods;
    std::vector<ModEntry> opened_mods;
    std::unordered_map<std::string, std::size_t> mod_index_by_id;
    std::unordered_map<std::filesystem::path::string_type, std::size_t> mod_index_by_filename;
    std::vector<std::size_t> mod_order;
    std::vector<std::size_t> mod_order_positions;
    mutable std::mutex registry_mutex;
    std::unordered_set<std::string> opened_mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, BlockedMod> blocked_mods;
    std::unordered_map<std::string, std::size_t> loaded_mods;
    std::unique_ptr<std::thread> config_save_thread;
    moodycamel::BlockingConcurrentQueue<ModConfigQueueItem> config_save_queue;
    std::filesystem::path mods_json_path;
    std::filesystem::path mod_config_folder;
    mutable std::mutex config_mutex;
    std::vector<std::size_t> loaded_code_mods;
    config::ConfigSchema empty_config_schema;
    std::vector<char> empty_thumbnail;
    ModContentKindId code_content_kind = 0;
    ModContentKindId patch_content_kind = 0;
    std::int64_t loaded_game_index = -1;
    std::unordered_map<void*, PatchedFunction> patched_base_functions;  // by host entry
    std::unordered_map<HookTarget, std::size_t, HookTargetHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    std::vector<JitCodeBlock> hook_stubs;
    std::size_t num_events = 0;
    std::unique_ptr<LiveVoziroilerCodeHandle> game_hook_code;
    std::unique_ptr<LiveVoziroilerCodeHandle> patch_hook_code;
    // The entries redirected into game_hook_code and patch_hook_code.
    EntryPatches game_hook_patches;
    EntryPatches patch_hook_patches;
    std::string latest_game_mode;
    // Mods of the folder that the last scan could not open.
    std::size_t unopened_folder_mods = 0;
    // While some mods could not be opened, the ids of "mods.json" that no opened mod has (one
    // may be such a mod's): written again with every save, each after the opened mod it
    // followed in the file's order (an empty id: at the start).
    std::vector<std::string> kept_enabled_ids;
    std::vector<std::pair<std::string, std::string>> kept_order_ids;  // {id, opened predecessor}

    // The enabled ids and the order as "mods.json" is written; with registry_mutex held.
    void mods_json_contents(std::unordered_set<std::string>& enabled, std::vector<std::string>& order) const;

private:
    // Opens one entry of the mods folder (or skips it with its message).
    ModOpenError open_directory_entry(const std::filesystem::directory_entry& entry, std::string& error_param);
    const ModEntry* find_mod(const std::string& mod_id) const;
    ModDetails make_details(const ModEntry& mod) const;
    void rebuild_order_positions();
    // Adds the required dependencies of the mod named by root_id to `into`,
    // transitively; `on_added` runs for every id entered.
    void collect_requirements(const std::string& root_id, std::unordered_set<std::string>& into,
                              const std::function<void(const std::string&)>& on_added) const;
    void run_enabled_callbacks(ModEntry& mod);
    void run_disabled_callbacks(ModEntry& mod);
    std::mutex shutdown_mutex;
};

// Text of a block reason: 1 integrated, 2 this version causes issues, 3 the mod causes issues.
std::string get_mod_block_reason_text(std::int32_t reason);

} // namespace kravel::mods
