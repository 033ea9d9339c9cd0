// UI contexts: the per-context record, the open/close discipline and the fatal context errors.
#pragma once

#include <kravelui/core/element.h>
#include <kravelui/core/slot_map.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kravelui {

struct ResourceIdHash {
    size_t operator()(ResourceId id) const {
        uint32_t h = 2166136261u;
        for (int i = 0; i < 4; ++i) h = (h ^ ((id.slot_id >> (8 * i)) & 0xFF)) * 16777619u;
        return h;
    }
};

struct ContextDetails {
    explicit ContextDetails(Rml::ElementDocument* doc);
    std::mutex mutex;
    SlotMap<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    Document root_element;
    Element* autofocus_element = nullptr;
    std::vector<Element*> loose_elements;
    std::unordered_set<ResourceId, ResourceIdHash> to_update;
    std::vector<std::pair<std::string, ResourceId>> to_set_text;
    bool captures_input = true;
    bool captures_mouse = true;
};

// A context on a new empty document whose header source is the assets folder; left hidden.
ContextId create_context();
ContextId create_context(Rml::ElementDocument* document);
// A context on the RML file loaded into the UI's context "main".
ContextId create_context(const std::filesystem::path& path);
ContextId create_context_impl(Rml::ElementDocument* document);
void destroy_context(ContextId id);
void destroy_all_contexts();
ContextId get_context_from_document(Rml::ElementDocument* document);
ContextId get_current_context();
ContextId try_close_current_context();
Style* get_current_context_resource(ResourceId id);
// Makes the open context show another document (its root and the root's wrapper move to it).
void set_context_document(ContextId id, Rml::ElementDocument* document);

// Shows an error box titled with the program name and prints "[ERROR] <text>".
void message_box(const std::string& text);
// Ends the program with the context error's message; above 20 gives an unknown error.
[[noreturn]] void context_error(uint32_t index);
const char* context_error_message(uint32_t index);

} // namespace kravelui
