// Code context operations.
#include "N64Kravel/context.h"

#include <utility>

namespace N64Kravel {
namespace {

void swap_members(CodeContext& a, CodeContext& b) noexcept {
    using std::swap;
    swap(a.reference_sections, b.reference_sections);
    swap(a.reference_symbols, b.reference_symbols);
    swap(a.reference_symbols_by_name, b.reference_symbols_by_name);
    swap(a.relocate_all_reference_sections, b.relocate_all_reference_sections);
    swap(a.sections, b.sections);
    swap(a.functions, b.functions);
    swap(a.section_functions, b.section_functions);
    swap(a.functions_by_vram, b.functions_by_vram);
    swap(a.section_remap, b.section_remap);
    swap(a.rom, b.rom);
    swap(a.skip_reference_addend_check, b.skip_reference_addend_check);
    swap(a.lookup_all_calls, b.lookup_all_calls);
    swap(a.dependencies, b.dependencies);
    swap(a.dependency_index_by_name, b.dependency_index_by_name);
    swap(a.imports, b.imports);
    swap(a.dependency_events, b.dependency_events);
    swap(a.dependency_events_by_name, b.dependency_events_by_name);
    swap(a.imports_by_name, b.imports_by_name);
    swap(a.replacements, b.replacements);
    swap(a.exported_functions, b.exported_functions);
    swap(a.callbacks, b.callbacks);
    swap(a.events, b.events);
    swap(a.hooks, b.hooks);
    swap(a.trace_entry, b.trace_entry);
}

} // namespace

// The moved-from context is left as a freshly constructed one.
CodeContext::CodeContext(CodeContext&& other) noexcept {
    swap_members(*this, other);
}

CodeContext& CodeContext::operator=(CodeContext&& other) noexcept {
    if (this != &other) {
        CodeContext previous;
        swap_members(*this, previous);
        swap_members(*this, other);
    }
    return *this;
}

bool CodeContext::add_dependency(const std::string& name) {
    if (dependency_index_by_name.contains(name)) {
        return false;
    }
    const size_t index = dependencies.size();
    dependencies.push_back(name);
    dependency_index_by_name.emplace(name, index);
    dependency_events_by_name.resize(dependencies.size());
    imports_by_name.resize(dependencies.size());
    return true;
}

void CodeContext::add_import(const std::string& name, size_t dependency_index) {
    const size_t index = imports.size();
    imports_by_name[dependency_index][name] = index;
    ModImport import;
    import.name = name;
    import.section_index = import_section_index;
    import.section_offset = 0;
    import.is_function = true;
    import.dependency_index = dependency_index;
    imports.push_back(std::move(import));
}

bool CodeContext::add_dependency_event(const std::string& name, size_t dependency_index, size_t& out_index) {
    if (dependency_index >= dependencies.size()) {
        return false;
    }
    auto& by_name = dependency_events_by_name[dependency_index];
    if (auto found = by_name.find(name); found != by_name.end()) {
        out_index = found->second;
        return true;
    }
    out_index = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    by_name.emplace(name, out_index);
    return true;
}

bool CodeContext::add_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back(EventCallback{function_index, dependency_event_index});
    return true;
}

void CodeContext::add_event(const std::string& name) {
    const size_t index = events.size();
    reference_symbols_by_name[name] = SymbolRef{event_section_index, index};
    ModEvent event;
    event.name = name;
    event.section_index = event_section_index;
    event.section_offset = 0;
    event.is_function = true;
    events.push_back(std::move(event));
}

} // namespace N64Kravel
