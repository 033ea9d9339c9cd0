// The element every widget derives from, its events, navigation containers, the root document
// of a context and the flex container.
#pragma once

#include <kravelui/core/menu_keys.h>
#include <kravelui/core/style.h>

#include <kraveldoc/Core.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace kravelui {

enum class EventType : uint32_t {
    None = 0, Click = 1, Focus = 2, Hover = 3, Enable = 4, Drag = 5, Text = 6, Update = 7,
    Navigate = 8, MouseButton = 9, MenuAction = 10
};
constexpr uint32_t event_bit(EventType t) { return 1u << uint32_t(t); }

// The room a scrolling list keeps above and below its focused row.
constexpr float focus_scroll_margin_dp = 16.0f;

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };
enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2 };
enum class NavigationType : uint32_t { Spatial = 1, VerticalList = 2, HorizontalList = 3, VerticalGrid = 4, HorizontalGrid = 5 };

struct EventClick { float x, y; };
struct EventFocus { bool active; };
struct EventHover { bool active; };
struct EventEnable { bool active; };
struct EventDrag { float x, y; DragPhase phase; };
struct EventText { std::string text; };
struct EventNavigate { NavDirection direction; };
struct EventMouseButton { float x, y; MouseButton button; bool pressed; };
struct EventMenuAction { MenuAction action; };

struct Event {
    EventType type = EventType::None;
    std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate,
                 EventMouseButton, EventMenuAction, std::monostate>
        variant{std::monostate{}};
};

// A mod callback: the context to run in, the guest function and its userdata.
struct UICallback {
    ContextId context;
    uint32_t callback;
    uint32_t userdata;
};

using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

// Byte-wise escaping of text for inner RML: " & < > and line feeds.
std::string escape_html(std::string_view text);

class Element : public Style, public Rml::EventListener, public Rml::EnableObserverPtr<Rml::EventListener> {
public:
    // Creates an RmlUi element with the tag in the current context, under parent when given.
    Element(ResourceId id, Element* parent, uint32_t events_enabled, std::string_view tag, bool can_set_text);
    // Wraps an existing RmlUi element without owning it.
    Element(ResourceId id, Rml::Element* element);
    ~Element() override;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void unset_property(Rml::PropertyId id) override;
    bool is_element() const override { return true; }
    virtual bool handle_navigation_key(Rml::Event& event);
    virtual void process_event(const Event& event);
    virtual ElementValue get_input_value();
    virtual void set_input_value(const ElementValue& value);
    virtual std::string_view get_type_name() { return "Element"; }
    virtual void set_text(std::string_view text);

    void ProcessEvent(Rml::Event& event) override;

    // Tree.
    void register_child(Element* child);
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }
    void clear_children();
    bool remove_child(ResourceId id, bool destroy);
    void set_parent(Element* new_parent);
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }
    Rml::Element* get_rml_element() const { return rml_element; }

    // Conditional styles.
    void apply_style(const Style& style);
    void apply_styles();
    void add_style(Style* style, std::string_view name);
    void add_style(Style* style, std::initializer_list<std::string_view> names);
    void set_style_enabled(std::string_view name, bool enable);
    bool is_style_enabled(std::string_view name) const;

    // Text and attributes.
    void set_text_unsafe(std::string_view text);
    void set_attribute(const std::string& name, const std::string& value);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_src(std::string_view path);
    bool is_pseudo_class_set(const std::string& name) const;

    // Selects (only on an element whose tag is "select"; otherwise nothing, add_option null).
    Element* add_option(std::string_view text, std::string_view value);
    void set_select_value(std::string_view value);
    // A wrapper (resource id 0) of the first child with the tag, generated children included;
    // throws std::runtime_error when there is none.
    Element get_select_child(std::string_view tag);

    // Focus and geometry.
    bool focus();
    void blur();
    void enable_focus();
    void scroll_into_view(bool smooth);
    // Scrolls each scrolling ancestor as little as it takes to show the border box with
    // `margin_dp` above and below it (the box's top first when it is taller than the view).
    void scroll_into_view_with_margin(float margin_dp = focus_scroll_margin_dp);
    // Whether some of the border box shows inside the clip of its ancestors, where the window
    // shows both.
    bool is_shown_in_clipping_ancestors();
    float get_absolute_left();
    float get_absolute_top();
    float get_client_width();
    float get_client_height();
    float get_dp_ratio();

    // Enabled state.
    void set_enabled(bool enable);
    bool is_enabled() const { return enabled && !disabled_from_parent; }
    void update_disabled(bool from_parent);

    uint32_t get_input_value_u32();
    float get_input_value_float();
    double get_input_value_double();

    // Events.
    void register_event_listeners(uint32_t events_enabled);
    // Moves this element (its own properties and listeners) to another RmlUi element; for
    // wrapping elements and the root document.
    void rewrap(Rml::Element* element);
    void unregister_event_listeners();
    // Focus and blur of descendants reach this element too (on their way down to the target:
    // focus does not bubble), as Focus events; for a row that holds focusable slots.
    void listen_for_descendant_focus();
    void handle_event(const Event& event);
    void register_callback(UICallback callback);
    void queue_update();

    // Navigation.
    void set_as_navigation_container(NavigationType type);
    Element* get_navigation_container();
    void set_nav_wrapping(bool wrap) { nav_wrapping = wrap; }
    void set_as_primary_focus(bool primary) { is_primary_focus = primary; }
    uint8_t get_focusability();
    void collect_nav_children(Element* container);
    void build_nav_children(Element* container, Element* focused);
    bool is_navigation_container() const { return is_nav_container; }
    NavigationType get_nav_type() const { return nav_type; }
    bool get_nav_wrapping() const { return nav_wrapping; }
    bool get_primary_focus() const { return is_primary_focus; }
    std::vector<Element*>& get_nav_children() { return nav_children; }

    std::string debug_name;

protected:
    Rml::Element* rml_element = nullptr;
    Rml::ElementPtr owned_element;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> style_pending;
    std::unordered_set<std::string_view> enabled_style_names;
    std::unordered_multimap<std::string_view, size_t> style_name_index;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    std::string id;
    bool shim = false;
    bool enabled = true;
    bool disabled = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool is_nav_container = false;
    bool nav_wrapping = false;
    NavigationType nav_type = NavigationType::Spatial;
    bool is_primary_focus = false;
    bool hears_descendant_focus = false;
    std::vector<Element*> nav_children;

private:
    void attach_to(Element* new_parent);
    // Whether the parent's children list holds this element (a text-capable or wrapping parent
    // does not keep it there).
    bool recorded_in_parent = false;
    // Goes null when the RmlUi element is destroyed with an ancestor that does not record us.
    Rml::ObserverPtr<Rml::Element> rml_alive;
};

// The root element of a context: the outermost navigation container, which remembers the last
// focused and hovered element and moves the focus on arrow keys.
class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);
    ~Document() override;

    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    void on_element_focused();
    void set_hovered_element(Element* element);
    void forget_element(Element* element);
    Element* get_last_focused() const { return last_focused; }
    Element* get_last_hovered() const { return last_hovered; }

private:
    Element* last_focused = nullptr;
    Element* last_hovered = nullptr;
    bool focus_changed = false;
};

struct NavRequest {
    Element* origin;
    int32_t step;
    NavigationType list_type;
    NavDirection direction;
};
Element* find_nav_target(const NavRequest& request, Element* element, int32_t column);
Element* spatial_nav_search(const NavRequest& request, Element* origin, const std::vector<Element*>& candidates);
Element* descend_nav_target(const NavRequest& request, Element* target);

enum class FocusAnswer { NotThisOrBelow, Yes, NotThis };
FocusAnswer can_focus_element(Rml::Element* e);
Rml::Element* search_focus_subtree(Rml::Element* e, bool forward);
Rml::Element* find_next_tab_element(Rml::Element* current, bool forward);

// A flex box with a direction and main-axis alignment.
class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events_enabled);
    std::string_view get_type_name() override { return "Container"; }
};

Color lerp_color(Color a, Color b, float t);
// Swings between SecondaryL and Secondary with the period (at least 1 ms).
Color get_pulse_color(uint32_t period_ms);

} // namespace kravelui
