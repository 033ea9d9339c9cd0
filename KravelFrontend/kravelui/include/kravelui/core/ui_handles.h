// The UI handles that the settings registry passes through to the menus.
// Only what the registry needs; the UI core extends ContextId with its members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Rml {
class ElementDocument;
}

namespace kravelui {

class Element;
class Style;
class Document;

// Handle of a UI resource: bits 0-19 slot index, 20-29 generation, bit 30 set for an element.
struct ResourceId {
    uint32_t slot_id = 0xFFFFFFFFu;
    friend bool operator==(ResourceId a, ResourceId b) { return a.slot_id == b.slot_id; }
};
inline constexpr uint32_t element_resource_bit = 1u << 30;

// Handle of a UI context: one 32-bit slot-table key; 0xFFFFFFFF is none. Misuse of a context
// (see ui_context.h) ends the program.
struct ContextId {
    uint32_t slot_id = 0xFFFFFFFFu;

    friend bool operator==(ContextId a, ContextId b) { return a.slot_id == b.slot_id; }

    void open();
    void close();
    bool open_if_not_already();
    bool captures_input() const;
    bool captures_mouse() const;
    void set_captures_input(bool captures);
    void set_captures_mouse(bool captures);

    ResourceId reserve_resource_id(bool is_element);
    Style* add_resource(ResourceId id, Style* resource);
    Style* create_style();
    Element* create_element(Element* parent, uint32_t events_enabled, std::string_view tag, bool can_set_text);
    // A widget of type T built with (id, args...) and owned by the context; defined in
    // <kravelui/elements/create_element.h>.
    template <typename T, typename... Args>
    T* create_element(Args&&... args);
    void add_loose_element(Element* element);
    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string text);
    void destroy_resource(ResourceId id);
    void destroy_resource(Style* resource);
    void destroy_resource_unnotified(Style* resource);
    void clear_children();
    void process_updates();

    Document& get_root_element() const;
    Rml::ElementDocument* get_document() const;
    Element* get_autofocus_element() const;
    void set_autofocus_element(Element* element);
    Element* get_last_focused_element() const;
    Element* get_focused_element();
};

// Why a settings tab is being closed.
enum class TabCloseContext : int {
    SwitchTab = 0,  // another tab is chosen (or the tab is adopted as the modal opens)
    CloseModal = 1, // the whole settings modal is being closed
};

} // namespace kravelui
