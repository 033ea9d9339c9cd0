// Mod code handles over live-translated code and over native libraries, native mod libraries,
// and the code lookups of a mod entry.
#include "kravel/mods/code_handle.h"

#include <sstream>

#include <fmt/format.h>

#include "N64Kravel/translate.h"
#include "kravel/files.h"
#include "kravel/mods/hooks.h"
#include "kravel/mods/registry.h"
#include "kravel/overlays.h"
#include "osemu/threads.h"

namespace kravel::mods {
namespace {

// Connects a mod's functions to the host, whether they come from a prebuilt library or are
// translated at run time. Both kinds of handle follow the same path: the constructor takes the
// runtime bindings and sets a good flag, then imports, reference symbols and section addresses are
// filled in, and functions are fetched by index. The offline handle writes into variables exported
// by its library, while the live handle passes the values to a generator and later patches the
// generated output. Native libraries add named exports to the mod entry, whose lookups consult the
// code handle first and those exports second.
std::string missing_reference_text(uint16_t section, uint32_t offset) {
    return fmt::format("section: {:x} func offset: 0x{:x}", section, offset);
}

} // namespace

// Collects the host entry points and the reference section table in one place, so that both kinds
// of handle are given the same set. The base event index is the one value that depends on the mod.
ModRuntimeBindings make_runtime_bindings(uint32_t base_event_index) {
    ModRuntimeBindings bindings;
    bindings.base_event_index = base_event_index;
    bindings.trigger_event = kravel_trigger_event;
    bindings.get_function = ::get_function;
    bindings.cop0_status_write = ::cop0_status_write;
    bindings.cop0_status_read = ::cop0_status_read;
    bindings.switch_error = ::switch_error;
    bindings.do_break = ::do_break;
    bindings.reference_section_addresses = overlays::get_section_addresses();
    return bindings;
}

// Native libraries --------------------------------------------------------------------------

NativeModLibrary::NativeModLibrary(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    module = platform::DynamicLibrary::open(absolute, &load_error);
    if (module.valid()) {
        // The symbol is a variable, so its address is read as an int32_t. When it is absent, or
        // the library did not open, api_version keeps the value it was declared with.
        if (const auto* version = static_cast<const int32_t*>(module.symbol("kravel_api_version"))) {
            api_version = *version;
        }
    }
}

// Accepts version 1 alone, and treats -1 as a library that exports no version. error_param is
// written just for an unsupported version, printed as unsigned, so -2 becomes 4294967294; the
// caller relies on it staying empty otherwise.
CodeModLoadError check_mod_library_api_version(int32_t version, std::string& error_param) {
    if (version == 1) return CodeModLoadError::Good;
    if (version == -1) return CodeModLoadError::LibraryApiVersionMissing;
    error_param = std::to_string(uint32_t(version));
    return CodeModLoadError::LibraryApiVersionUnsupported;
}

// Opens one library from the manifest and adds its listed exports to the mod. The steps are not
// rolled back on an error: the library and the exports added before it stay in the mod entry.
CodeModLoadError load_native_libraries(ModEntry& mod, const NativeLibraryManifest& library, std::string& error_param) {
    const std::string file_name = library.name + ".so";
    // The name comes from the manifest: it must not reach outside the mods folder.
    if (!kravel::is_plain_file_name(file_name)) {
        error_param = file_name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    // Exports are cleared for the first library only. Later ones add to the same map, which is how
    // a name exported by two libraries of a mod is caught as a duplicate.
    if (mod.native_libraries.empty()) mod.native_exports.clear();
    const std::filesystem::path path = mod.manifest.mod_root_path.parent_path() / file_name;
    mod.native_libraries.push_back(std::make_unique<NativeModLibrary>(path));
    // Refers to the object owned by the unique_ptr, so it stays valid even if the vector later
    // moves its elements.
    const NativeModLibrary& loaded = *mod.native_libraries.back();
    if (!loaded.loaded()) {
        error_param = file_name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    std::string version_param;
    if (CodeModLoadError e = check_mod_library_api_version(loaded.api_version, version_param);
        e != CodeModLoadError::Good) {
        // The parameter is the file name alone when the version is missing, and for example
        // "foo.so:2" when version 2 is unsupported.
        error_param = version_param.empty() ? file_name : file_name + ":" + version_param;
        return e;
    }
    for (const std::string& name : library.exports) {
        if (mod.native_exports.contains(name)) {
            error_param = name;
            return CodeModLoadError::DuplicateExports;
        }
        void* address = loaded.symbol(name.c_str());
        if (address == nullptr) {
            error_param = library.name + ":" + name;
            return CodeModLoadError::NativeExportNotFound;
        }
        mod.native_exports.emplace(name, address);
    }
    return CodeModLoadError::Good;
}

// Offline-translated mods -------------------------------------------------------------------

bool offline_library_path(const std::filesystem::path& mod_root_path, std::filesystem::path& library) {
    static constexpr std::string_view suffix = ".offline.kvx";
    const std::string text = mod_root_path.string();
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    library = mod_root_path;
    // Replaces the last extension only: "foo.offline.kvx" becomes "foo.offline.so".
    library.replace_extension(".so");
    return true;
}

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const N64Kravel::CodeContext& context,
                                                   const ModRuntimeBindings& bindings)
    : import_count_(context.imports.size()), section_count_(context.sections.size()) {
    library_ = std::make_unique<NativeModLibrary>(library_path);
    if (!library_->loaded()) {
        good_ = false;
        return;
    }
    // functions_ keeps the order of context.functions, because callers ask for functions by that
    // index. It stays empty when the library did not open, and get_function_handle then returns
    // null.
    functions_.resize(context.functions.size(), nullptr);
    for (size_t i = 0; i < context.functions.size(); i++) {
        const std::string& name = context.functions[i].name;
        // A function without a name is looked up by its position, so the one at index 3 must be
        // exported as "mod_func_3".
        const std::string export_name = name.empty() ? "mod_func_" + std::to_string(i) : name;
        functions_[i] = reinterpret_cast<kravel_func>(library_->symbol(export_name.c_str()));
        if (functions_[i] == nullptr) {
            good_ = false;
            return;
        }
    }
    // Records a missing symbol and carries on, so the lookups below need no test of their own.
    // good_ has to be tested once after them, before a pointer is written through.
    auto find = [&](const char* name) {
        void* address = library_->symbol(name);
        if (address == nullptr) good_ = false;
        return address;
    };
    imported_funcs_ = static_cast<kravel_func*>(find("imported_funcs"));
    reference_symbol_funcs_ = static_cast<kravel_func*>(find("reference_symbol_funcs"));
    base_event_index_ = static_cast<uint32_t*>(find("base_event_index"));
    trigger_event_ = static_cast<void**>(find("kravel_trigger_event"));
    get_function_ = static_cast<void**>(find("get_function"));
    cop0_status_write_ = static_cast<void**>(find("cop0_status_write"));
    cop0_status_read_ = static_cast<void**>(find("cop0_status_read"));
    switch_error_ = static_cast<void**>(find("switch_error"));
    do_break_ = static_cast<void**>(find("do_break"));
    // This export is a pointer variable that receives the address of the host's table, whereas
    // section_addresses is used as the library's own array and filled entry by entry.
    reference_section_addresses_ = static_cast<int32_t**>(find("reference_section_addresses"));
    section_addresses_ = static_cast<int32_t*>(find("section_addresses"));
    if (!good_) return;

    *base_event_index_ = bindings.base_event_index;
    *trigger_event_ = reinterpret_cast<void*>(bindings.trigger_event);
    *get_function_ = reinterpret_cast<void*>(bindings.get_function);
    *cop0_status_write_ = reinterpret_cast<void*>(bindings.cop0_status_write);
    *cop0_status_read_ = reinterpret_cast<void*>(bindings.cop0_status_read);
    *switch_error_ = reinterpret_cast<void*>(bindings.switch_error);
    *do_break_ = reinterpret_cast<void*>(bindings.do_break);
    *reference_section_addresses_ = bindings.reference_section_addresses;
}

void DynamicLibraryCodeHandle::set_imported_function(size_t import_index, const ModFunctionRef& function) {
    // std::get throws std::bad_variant_access if the reference holds something other than a
    // kravel_func, even when the handle is not good or the index is out of range.
    const kravel_func f = std::get<kravel_func>(function);
    if (good() && import_index < import_count_) imported_funcs_[import_index] = f;
}

// Fills the library's table of reference functions by walking the relocations in section order.
// The n-th relocation that passes the filter takes slot n, and two calls to the same target take
// two slots, so changing the filter or the order shifts the entries that follow.
CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Kravel::CodeContext& context,
                                                                      std::string& error_param) {
    if (!good()) return CodeModLoadError::InternalError;
    size_t slot = 0;
    for (const N64Kravel::Section& section : context.sections) {
        for (const N64Kravel::Reloc& reloc : section.relocs) {
            // Keeps R_MIPS_26 relocations against reference symbols. Imports and events are left
            // out here; imports have their own table, filled by set_imported_function.
            if (reloc.type != N64Kravel::RelocType::R_MIPS_26 || !reloc.reference_symbol ||
                reloc.target_section == N64Kravel::import_section_index ||
                reloc.target_section == N64Kravel::event_section_index) {
                continue;
            }
            // The lookup takes a signed section index, so 0xFFFF is passed as -1.
            const kravel_func f = overlays::get_section_function(int16_t(reloc.target_section), reloc.target_section_offset);
            if (f == nullptr) {
                error_param = missing_reference_text(reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::MissingReferenceSymbol;
            }
            reference_symbol_funcs_[slot++] = f;
        }
    }
    return CodeModLoadError::Good;
}

// Reads the value back from the library's variable, which is a valid pointer only when the handle
// is good.
uint32_t DynamicLibraryCodeHandle::get_base_event_index() { return good() ? *base_event_index_ : 0; }

void DynamicLibraryCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // An index past the sections of the context is ignored, since the array belongs to the library
    // and is not sized here.
    if (good() && section_index < section_count_) section_addresses_[section_index] = address;
}

ModFunctionRef DynamicLibraryCodeHandle::get_function_handle(size_t function_index) {
    return function_index < functions_.size() ? functions_[function_index] : kravel_func(nullptr);
}

// Live-translated mods ----------------------------------------------------------------------

LiveVoziroilerCodeHandle::LiveVoziroilerCodeHandle(const N64Kravel::CodeContext& context,
                                                   const ModRuntimeBindings& bindings,
                                                   const std::unordered_map<size_t, size_t>& entry_hooks,
                                                   const std::unordered_map<size_t, size_t>& return_hooks,
                                                   std::vector<uint16_t>&& section_indices, bool regenerate)
    : base_event_index_(bindings.base_event_index), output_(std::make_unique<N64Kravel::LiveCodeOutput>()) {
    // When regenerating, the handle has no section table of its own: the code uses the reference
    // section addresses as its local ones, and set_local_section_address does nothing.
    if (!regenerate) {
        section_count_ = context.sections.size();
        // Entries start at zero and hold no real address until set_local_section_address writes
        // them.
        section_addresses_ = std::make_unique<int32_t[]>(section_count_ == 0 ? 1 : section_count_);
    }
    N64Kravel::LiveGeneratorSetup setup;
    setup.base_event_index = bindings.base_event_index;
    setup.cop0_status_write = bindings.cop0_status_write;
    setup.cop0_status_read = bindings.cop0_status_read;
    setup.switch_error = bindings.switch_error;
    setup.do_break = bindings.do_break;
    setup.get_function = bindings.get_function;
    setup.trigger_event = bindings.trigger_event;
    setup.reference_section_addresses = bindings.reference_section_addresses;
    setup.syscall_handler = kravel_syscall_handler;
    setup.pause_self = pause_self;
    // The generator is given the address of the table, not its contents, because the local
    // addresses are set after construction. The handle therefore owns the table alongside the
    // output.
    setup.local_section_addresses = regenerate ? bindings.reference_section_addresses : section_addresses_.get();
    setup.run_hook = run_hook;
    setup.entry_hook_slots = entry_hooks;
    setup.return_hook_slots = return_hooks;
    setup.section_address_indices = std::move(section_indices);

    N64Kravel::LiveGenerator generator(context.functions.size(), setup);
    bool translated = true;
    // Stops at the first function that fails, so failure_ names that one, followed by the
    // translator's reason when it gives one.
    for (size_t i = 0; i < context.functions.size() && translated; i++) {
        // translate_function requires a text stream; what it writes there is dropped, as the
        // result is collected by the generator.
        std::ostringstream discarded;
        translated = N64Kravel::translate_function(generator, context, i, discarded, {}, true);
        if (!translated) {
            failure_ = N64Kravel::detail::message_name(context.functions[i]);
            if (!N64Kravel::last_translation_failure().empty()) failure_ += ": " + N64Kravel::last_translation_failure();
        }
    }
    generator.finalize(*output_);
    // finalize runs even after a failed translation, so its own flag is not enough: the handle is
    // good only if each function was translated as well.
    good_ = translated && output_->good;
}

void LiveVoziroilerCodeHandle::set_imported_function(size_t import_index, const ModFunctionRef& function) {
    output_->set_import(import_index, std::get<kravel_func>(function));
}

CodeModLoadError LiveVoziroilerCodeHandle::populate_reference_symbols(const N64Kravel::CodeContext&,
                                                                      std::string& error_param) {
    for (size_t k = 0; k < output_->reference_symbol_count(); k++) {
        // The key packs the section in its low 16 bits and the offset in its high 32:
        // 0x0000012000000005 is section 5, offset 0x120. Bits 16 to 31 are not used here.
        const uint64_t key = output_->reference_symbol_at(k);
        const uint16_t section = uint16_t(key);
        const uint32_t offset = uint32_t(key >> 32);
        const kravel_func f = overlays::get_section_function(int16_t(section), offset);
        if (f == nullptr) {
            error_param = missing_reference_text(section, offset);
            return CodeModLoadError::MissingReferenceSymbol;
        }
        output_->set_reference_symbol_target(k, f);
    }
    return CodeModLoadError::Good;
}

void LiveVoziroilerCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // The table is null for regenerated code, so the pointer is tested before the index.
    if (section_addresses_ && section_index < section_count_) section_addresses_[section_index] = address;
}

ModFunctionRef LiveVoziroilerCodeHandle::get_function_handle(size_t function_index) {
    const auto& entries = output_->function_entries;
    // An index out of range yields a null function rather than an error, as in the offline handle.
    return function_index < entries.size() ? entries[function_index] : kravel_func(nullptr);
}

// Mod entries -------------------------------------------------------------------------------

bool ModEntry::find_exported_function(const std::string& name, ModFunctionRef& out) const {
    // An export of the mod's code hides a native export of the same name. Without a code handle
    // the first table is skipped, and the name can still be found among the native exports.
    if (auto found = exported_functions.find(name); found != exported_functions.end() && code_handle) {
        out = code_handle->get_function_handle(found->second);
        return true;
    }
    if (auto found = native_exports.find(name); found != native_exports.end()) {
        out = reinterpret_cast<kravel_func>(found->second);
        return true;
    }
    return false;
}

// Turns the mod's own event number into the global index used by the event table: with base 10,
// local event 2 becomes 12. It needs the code handle for the base, and leaves out untouched when
// it returns false.
bool ModEntry::find_event_index(const std::string& name, size_t& out) const {
    auto found = event_indices.find(name);
    if (found == event_indices.end() || !code_handle) return false;
    out = code_handle->get_base_event_index() + found->second;
    return true;
}

} // namespace kravel::mods
