/*
 * Wraps RmlUi elements in objects that own their children, keep a copy of their style, and turn
 * RmlUi events into the layer's own. RmlUi calls ProcessEvent, which switches to the context of
 * the event's document and passes translated events to handle_event; that queues the registered
 * callbacks and runs process_event at once. Arrow keys that bubble up to the Document rebuild the
 * lists of navigation members, then climb from the focused element to a container that can move
 * and descend again to the element that gets focus. Most work on the tree needs an open context,
 * because creation, destruction and queued updates go through it.
 */
#include <kravelui/core/ui_callbacks.h>
#include <kravelui/core/ui_context.h>

#include <osemu/time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace kravelui {

using P = Rml::PropertyId;

// Reads the source one character at a time, so the ampersands it writes itself are not escaped
// again: "R&D" becomes "R&amp;D". Line breaks turn into break tags, since RML would otherwise fold
// them into blanks.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\n': out += "<br/>"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- Construction and the tree ----------------------------------------------------------------

Element::Element(ResourceId rid, Element* parent_element, uint32_t events, std::string_view tag, bool text_capable)
    : Style(rid), can_set_text(text_capable) {
    // The open context's document creates the element. Until attach_to runs, owned_element holds
    // the ownership and rml_element just points at the same object; with a null parent it stays
    // that way.
    ContextId context = get_current_context();
    owned_element = context.get_document()->CreateElement(std::string(tag));
    rml_element = owned_element.get();
    if (parent_element) attach_to(parent_element);
    set_display(Display::Block);
    set_property(P::BoxSizing, Rml::Property(int(Rml::Style::BoxSizing::BorderBox), Rml::Property::KEYWORD));
    register_event_listeners(events);
}

// Borrows an element that something else owns. The shim flag makes the destructor return at once,
// so such a wrapper may be a short-lived local, but it must not be used after the element is gone.
Element::Element(ResourceId rid, Rml::Element* element) : Style(rid), rml_element(element), shim(true) {}

// Hands the RmlUi element over to the new parent's element, so owned_element must hold it on
// entry. Both the constructor and set_parent come through here.
void Element::attach_to(Element* new_parent) {
    parent = new_parent;
    rml_element = new_parent->rml_element->AppendChild(std::move(owned_element));
    owned_element = nullptr;
    // RmlUi may destroy the element on its own, for example when the parent's inner text is
    // replaced. The observer then turns null and the destructor knows not to touch rml_element.
    rml_alive = rml_element->GetObserverPtr();
    new_parent->register_child(this);
}

Element::~Element() {
    if (shim) return;
    // A child destroyed on its own leaves its parent's list, so that the parent never destroys
    // it a second time.
    if (parent && recorded_in_parent) {
        // recorded_in_parent is tested first because the parent pointer may be used here only if
        // the parent still lists this child.
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (!children.empty()) {
        ContextId context = get_current_context();
        // The list is moved out before anything is destroyed. Each child's destructor erases
        // itself from its parent's list, and doing that on the list being walked would break the
        // loop.
        std::vector<Element*> list = std::move(children);
        children.clear();
        for (Element* child : list) context.destroy_resource(static_cast<Style*>(child));
    }
    // An element made under a text-capable parent may have lost its RmlUi element already.
    if (!owned_element && rml_alive.get() && rml_element->GetParentNode())
        rml_element->GetParentNode()->RemoveChild(rml_element);
}

void Element::register_child(Element* child) {
    // A text-capable element does not list its children, because setting its text replaces
    // whatever is inside it.
    if (can_set_text) return;
    children.push_back(child);
    // A shim parent is usually a temporary whose list vanishes with it. The child is therefore not
    // marked as recorded, which keeps its destructor away from that parent, and the context takes
    // note of it as a loose element instead.
    child->recorded_in_parent = !shim;
    if (shim) get_current_context().add_loose_element(child);
}

void Element::set_id(const std::string& new_id) {
    id = new_id;
    rml_element->SetId(new_id);
}

// Destroys the children but keeps this element usable. As in the destructor, the list is emptied
// first so that the children's own clean-up cannot disturb the loop.
void Element::clear_children() {
    if (children.empty()) return;
    ContextId context = get_current_context();
    std::vector<Element*> list = std::move(children);
    children.clear();
    for (Element* child : list) context.destroy_resource(static_cast<Style*>(child));
}

// Looks at direct children only and answers false if none has the id. With destroy false the
// wrapper just leaves the list; its RmlUi element stays where it is in the tree.
bool Element::remove_child(ResourceId child_id, bool destroy) {
    ContextId context = get_current_context();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if ((*it)->get_resource_id() == child_id) {
            Element* child = *it;
            children.erase(it);
            // Cleared before the child is destroyed, so that its destructor does not search this
            // list again.
            child->recorded_in_parent = false;
            if (destroy) context.destroy_resource(static_cast<Style*>(child));
            return true;
        }
    }
    return false;
}

void Element::set_parent(Element* new_parent) {
    // An element that never had a parent is left alone; only one already in the tree can be moved.
    if (!parent) return;
    get_current_context();
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](Element* e) { return e->get_resource_id() == resource_id; });
    if (it != siblings.end()) siblings.erase(it);
    // Must start out false: register_child sets it again, but returns before doing so when the new
    // parent is text-capable.
    recorded_in_parent = false;
    // RemoveChild gives back the ownership that attach_to is about to pass on. This has to use the
    // old parent, which attach_to overwrites.
    owned_element = parent->rml_element->RemoveChild(rml_element);
    attach_to(new_parent);
}

// ---- Properties and conditional styles --------------------------------------------------------

void Element::set_property(Rml::PropertyId pid, const Rml::Property& property) {
    // Each property is written twice: to the RmlUi element, where it takes effect, and to the
    // Style base, from which apply_styles and rewrap can put it back later.
    rml_element->SetProperty(pid, property);
    Style::set_property(pid, property);
}

void Element::unset_property(Rml::PropertyId pid) {
    rml_element->RemoveProperty(pid);
    Style::unset_property(pid);
}

void Element::apply_style(const Style& style) {
    for (const auto& [pid, property] : style.get_properties()) {
        const Rml::Property* local = rml_element->GetLocalProperty(pid);
        // Skips a property that already has this unit and value, so reapplying all styles after a
        // small change does not set everything anew.
        if (local && local->unit == property.unit && local->value == property.value) continue;
        rml_element->SetProperty(pid, property);
    }
}

// The element's own properties go first and the active conditional styles follow in the order they
// were added, so the later one wins. Nothing is removed here: a style that has been switched off
// is undone only where the own properties or another active style set the same property.
void Element::apply_styles() {
    apply_style(*this);
    for (size_t i = 0; i < styles.size(); ++i)
        if (style_pending[i] == 0) apply_style(*styles[i]);
}

void Element::add_style(Style* style, std::string_view name) { add_style(style, {name}); }

// A style is active when all its names are enabled, and style_pending counts those still missing.
// With names "hover" and "focus" and only "hover" on, it starts at 1 and takes part once "focus"
// is enabled. Adding a style does not apply it; the next apply_styles does.
void Element::add_style(Style* style, std::initializer_list<std::string_view> names) {
    uint32_t pending = 0;
    for (std::string_view n : names) {
        // Taken before the push_back below, so the current size is the index this style is going
        // to have.
        style_name_index.emplace(n, styles.size());
        if (!enabled_style_names.count(n)) ++pending;
    }
    styles.push_back(style);
    style_pending.push_back(pending);
}

void Element::set_style_enabled(std::string_view name, bool enable) {
    const bool is_on = enabled_style_names.count(name) != 0;
    // The counters may move only on a real change. Enabling a name twice would otherwise count it
    // off twice and wrap the unsigned counter below zero.
    if (enable == is_on) return;
    if (enable) enabled_style_names.insert(name);
    else enabled_style_names.erase(name);
    // One name can belong to several styles, and each of them has its own counter to adjust.
    auto [first, last] = style_name_index.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (enable) --style_pending[it->second];
        else ++style_pending[it->second];
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view name) const { return enabled_style_names.count(name) != 0; }

// ---- Text, attributes, focus, geometry --------------------------------------------------------

void Element::set_text(std::string_view text) {
    if (!can_set_text) return;
    // The text is queued in the context, not set at once, and is escaped so that it shows
    // literally.
    get_current_context().queue_set_text(this, escape_html(text));
}

// Like set_text but without escaping: the text is read as RML, so tags in it take effect. Text
// that should appear as written belongs in set_text.
void Element::set_text_unsafe(std::string_view text) {
    if (!can_set_text) return;
    get_current_context().queue_set_text(this, std::string(text));
}

void Element::set_attribute(const std::string& name, const std::string& value) { rml_element->SetAttribute(name, value); }
std::string Element::get_input_text() { return rml_element->GetAttribute<std::string>("value", ""); }
void Element::set_input_text(std::string_view text) { rml_element->SetAttribute("value", std::string(text)); }
void Element::set_src(std::string_view path) { rml_element->SetAttribute("src", std::string(path)); }
bool Element::is_pseudo_class_set(const std::string& name) const { return rml_element->IsPseudoClassSet(name); }

// Works on a select element only and returns null for others. The option is created as
// text-capable, since set_text would ignore it otherwise; its value goes into the "value"
// attribute.
Element* Element::add_option(std::string_view text, std::string_view value) {
    if (rml_element->GetTagName() != "select") return nullptr;
    Element* option = get_current_context().create_element(this, 0, "option", true);
    option->set_text(text);
    option->set_input_text(value);
    return option;
}

void Element::set_select_value(std::string_view value) {
    if (rml_element->GetTagName() != "select") return;
    if (auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(rml_element)) select->SetValue(std::string(value));
}

// Passing true also counts the children that RmlUi adds itself, which is where a select keeps its
// inner parts. The result is a borrowing wrapper, and a missing tag throws.
Element Element::get_select_child(std::string_view tag) {
    const int count = rml_element->GetNumChildren(true);
    for (int i = 0; i < count; ++i) {
        Rml::Element* child = rml_element->GetChild(i);
        if (child && child->GetTagName() == tag) return Element(ResourceId{0}, child);
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

bool Element::focus() { return rml_element->Focus(false); }
void Element::blur() { rml_element->Blur(); }

// Tab index auto and an allowed focus are what get_focusability requires before it reports an
// element as focusable.
void Element::enable_focus() {
    set_tab_index_auto();
    set_focusable(true);
    for (NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right}) set_nav_auto(d);
}

void Element::scroll_into_view(bool smooth) {
    Rml::ScrollIntoViewOptions options;
    options.vertical = Rml::ScrollIntoViewOptions::Nearest;
    options.horizontal = Rml::ScrollIntoViewOptions::Nearest;
    options.smooth = smooth;
    rml_element->ScrollIntoView(options);
}

namespace {

// Any overflow mode but visible counts, so hidden boxes are treated as clipping too.
bool clips_y(Rml::Element* e) {
    return e->GetComputedValues().Keyword(Rml::PropertyId::OverflowY) != int(Rml::Style::Overflow::Visible);
}

} // namespace

// Goes through all ancestors that clip and overflow, and scrolls each by no more than it takes to
// show the element with its margin. The margin is given in dp and converted to pixels first.
void Element::scroll_into_view_with_margin(float margin_dp) {
    const float m = margin_dp * get_dp_ratio();
    const float top = rml_element->GetAbsoluteTop();
    const float height = rml_element->GetBox().GetSize(Rml::BoxArea::Border).y;
    for (Rml::Element* a = rml_element->GetParentNode(); a; a = a->GetParentNode()) {
        const float view = a->GetBox().GetSize(Rml::BoxArea::Padding).y;
        // The half pixel keeps a rounding difference from passing for scrollable content.
        if (!clips_y(a) || a->GetScrollSize().y <= view + 0.5f) continue;
        // In the box's content, unscrolled.
        const float start = top - a->GetAbsoluteOffset(Rml::BoxArea::Padding).y - m, len = height + 2 * m;
        const float now = a->GetScrollTop();
        // With a scroll of 100 and a view of 200, an element at 350 with length 80 ends at 430,
        // past 300, so the scroll becomes min(350, 230) = 230 and its end meets the lower edge.
        // With length 300 the minimum is 350: if not everything fits, the top wins.
        if (start < now) a->SetScrollTop(start);
        else if (start + len > now + view) a->SetScrollTop(std::min(start, start + len - view));
    }
}

// Partly visible is enough, and without a clip region a visible element with a size counts as
// shown. The comparisons are strict, so an element that ends at 150 is not shown in a region that
// starts at 150.
bool Element::is_shown_in_clipping_ancestors() {
    const Rml::Vector2f size = rml_element->GetBox().GetSize(Rml::BoxArea::Border);
    if (size.x <= 0 || size.y <= 0 || !rml_element->IsVisible(true)) return false;
    Rml::Vector2f c0, c1;
    if (!rml_element->GetClipRegion(c0, c1)) return true;
    const Rml::Vector2f at = rml_element->GetShownOffset(Rml::BoxArea::Border);
    return at.x < c1.x && at.y < c1.y && at.x + size.x > c0.x && at.y + size.y > c0.y;
}

float Element::get_absolute_left() { return rml_element->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return rml_element->GetAbsoluteTop(); }
float Element::get_client_width() { return rml_element->GetClientWidth(); }
float Element::get_client_height() { return rml_element->GetClientHeight(); }
float Element::get_dp_ratio() {
    Rml::Context* c = rml_element->GetContext();
    // An element that is not in a context yet has no ratio, so 1 is used.
    return c ? c->GetDensityIndependentPixelRatio() : 1.0f;
}

// ---- Enabled state and values -----------------------------------------------------------------

void Element::set_enabled(bool enable) {
    enabled = enable;
    update_disabled(disabled_from_parent);
}

// The element's own flag and the state inherited from the parent are kept apart. A child disabled
// by itself therefore stays disabled when its parent is enabled again.
void Element::update_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    const bool now = !enabled || from_parent;
    // No change in the effective state means the children already have it, so the walk stops here.
    if (now == disabled) return;
    disabled = now;
    if (disabled) rml_element->SetAttribute("disabled", true);
    else rml_element->RemoveAttribute("disabled");
    if (events_enabled & event_bit(EventType::Enable)) handle_event({EventType::Enable, EventEnable{!disabled}});
    // Passes down the effective state and not the own flag, so disabling one element reaches its
    // whole recorded subtree.
    for (Element* child : children) child->update_disabled(disabled);
}

// A plain element has no value. The numeric getters below turn this empty alternative into 0 and
// cast any other one to their type.
ElementValue Element::get_input_value() { return std::monostate{}; }
void Element::set_input_value(const ElementValue&) {}

uint32_t Element::get_input_value_u32() {
    ElementValue v = get_input_value();
    return std::visit([](auto x) -> uint32_t {
        if constexpr (std::is_same_v<decltype(x), std::monostate>) return 0;
        else return uint32_t(x);
    }, v);
}
float Element::get_input_value_float() {
    ElementValue v = get_input_value();
    return std::visit([](auto x) -> float {
        if constexpr (std::is_same_v<decltype(x), std::monostate>) return 0;
        else return float(x);
    }, v);
}
double Element::get_input_value_double() {
    ElementValue v = get_input_value();
    return std::visit([](auto x) -> double {
        if constexpr (std::is_same_v<decltype(x), std::monostate>) return 0;
        else return double(x);
    }, v);
}

// ---- Events -----------------------------------------------------------------------------------

void Element::register_event_listeners(uint32_t events) {
    // The mask is stored because ProcessEvent, update_disabled and rewrap consult it later. Enable
    // and Update have no RmlUi listener here; the layer raises those itself.
    events_enabled = events;
    using Id = Rml::EventId;
    auto listen = [&](Id id) { rml_element->AddEventListener(id, this, false); };
    if (events & event_bit(EventType::Click)) listen(Id::Click);
    if (events & event_bit(EventType::MouseButton)) {
        listen(Id::Mousedown);
        listen(Id::Mouseup);
    }
    if (events & event_bit(EventType::Focus)) {
        listen(Id::Focus);
        listen(Id::Blur);
    }
    if (events & event_bit(EventType::Hover)) {
        listen(Id::Mouseover);
        listen(Id::Mouseout);
    }
    if (events & event_bit(EventType::Drag)) {
        listen(Id::Drag);
        listen(Id::Dragstart);
        listen(Id::Dragend);
    }
    if (events & event_bit(EventType::Text)) listen(Id::Change);
    // Navigate and MenuAction both come from key presses, so one listener serves the two and
    // ProcessEvent tells them apart.
    if (events & (event_bit(EventType::Navigate) | event_bit(EventType::MenuAction))) listen(Id::Keydown);
}

void Element::unregister_event_listeners() {
    using Id = Rml::EventId;
    // Covers every id that register_event_listeners can add, whatever the mask was. An event added
    // there has to be added here too, or the RmlUi element keeps a pointer to this listener.
    for (Id id : {Id::Click, Id::Mousedown, Id::Mouseup, Id::Focus, Id::Blur, Id::Mouseover, Id::Mouseout, Id::Drag,
                  Id::Dragstart, Id::Dragend, Id::Change, Id::Keydown})
        rml_element->RemoveEventListener(id, this, false);
    if (hears_descendant_focus)
        for (Id id : {Id::Focus, Id::Blur}) rml_element->RemoveEventListener(id, this, true);
}

// Focus and blur do not bubble in RmlUi, so an ancestor can notice them only in the capture phase,
// hence the true in both calls.
void Element::listen_for_descendant_focus() {
    if (hears_descendant_focus) return;
    hears_descendant_focus = true;
    rml_element->AddEventListener(Rml::EventId::Focus, this, true);
    rml_element->AddEventListener(Rml::EventId::Blur, this, true);
}

// Moves this wrapper to another RmlUi element, carrying over its own properties and listeners. The
// old element must still exist on entry, because the listeners are taken off it first.
void Element::rewrap(Rml::Element* element) {
    unregister_event_listeners();
    rml_element = element;
    apply_style(*this);
    register_event_listeners(events_enabled);
    if (hears_descendant_focus) {
        // The flag has to be cleared first, as listen_for_descendant_focus returns at once while
        // it is set.
        hears_descendant_focus = false;
        listen_for_descendant_focus();
    }
}

void Element::register_callback(UICallback callback) { callbacks.push_back(callback); }

void Element::handle_event(const Event& event) {
    // Callbacks are only queued here, under the resource id; process_event below runs immediately,
    // so the element reacts before its callbacks do.
    for (const UICallback& callback : callbacks) queue_element_callback(resource_id, event, callback);
    process_event(event);
}

void Element::process_event(const Event&) {}
bool Element::handle_navigation_key(Rml::Event&) { return false; }
void Element::queue_update() { get_current_context().queue_element_update(resource_id); }

void Element::ProcessEvent(Rml::Event& event) {
    // Events can arrive while another context is open, or none. That one is set aside here and
    // reopened at the end, so the caller finds the state it left.
    const ContextId previous = try_close_current_context();
    ContextId context{};
    bool opened = false;
    if (Rml::Element* target = event.GetTargetElement()) context = get_context_from_document(target->GetOwnerDocument());
    // Remembers whether this call did the opening, because only then may it close the context
    // again.
    if (context.slot_id != 0xFFFFFFFFu) opened = context.open_if_not_already();

    using Id = Rml::EventId;
    const float x = event.GetParameter<float>("mouse_x", 0.0f);
    const float y = event.GetParameter<float>("mouse_y", 0.0f);
    switch (event.GetId()) {
    case Id::Mousedown:
    case Id::Mouseup: {
        // The default of 3 lies outside the accepted range, so an event without a button is
        // ignored. The unsigned cast below rejects negative numbers with the same test.
        const int button = event.GetParameter<int>("button", 3);
        if (uint32_t(button) < 3)
            handle_event({EventType::MouseButton, EventMouseButton{x, y, MouseButton(button), event.GetId() == Id::Mousedown}});
        break;
    }
    case Id::Click: handle_event({EventType::Click, EventClick{x, y}}); break;
    case Id::Drag: handle_event({EventType::Drag, EventDrag{x, y, DragPhase::Move}}); break;
    case Id::Keydown: {
        const uint8_t key = uint8_t(event.GetParameter<int>("key_identifier", 0) & 0xFF);
        bool consumed = false;
        if (events_enabled & event_bit(EventType::Navigate)) {
            // Document overrides this to move the focus. If it consumes the key, neither a
            // Navigate nor a MenuAction event follows.
            consumed = handle_navigation_key(event);
            if (!consumed) {
                switch (key) {
                case Rml::Input::KI_LEFT: handle_event({EventType::Navigate, EventNavigate{NavDirection::Left}}); break;
                case Rml::Input::KI_UP: handle_event({EventType::Navigate, EventNavigate{NavDirection::Up}}); break;
                case Rml::Input::KI_RIGHT: handle_event({EventType::Navigate, EventNavigate{NavDirection::Right}}); break;
                case Rml::Input::KI_DOWN: handle_event({EventType::Navigate, EventNavigate{NavDirection::Down}}); break;
                default: break;
                }
            }
        }
        // An arrow key that was not consumed can raise both events on an element that listens for
        // both.
        if (!consumed && (events_enabled & event_bit(EventType::MenuAction))) {
            const MenuAction action = menu_action_from_key(key);
            if (action != MenuAction::None) handle_event({EventType::MenuAction, EventMenuAction{action}});
        }
        break;
    }
    default: break;
    }

    // These events count only when this element is the target itself. A mouseout that bubbles up
    // from a child, for instance, must not end the hover of its parent.
    if (event.GetPhase() == Rml::EventPhase::Target) {
        switch (event.GetId()) {
        case Id::Mouseover:
            handle_event({EventType::Hover, EventHover{true}});
            if (context.slot_id != 0xFFFFFFFFu) context.get_root_element().set_hovered_element(this);
            break;
        case Id::Mouseout: handle_event({EventType::Hover, EventHover{false}}); break;
        case Id::Focus:
            handle_event({EventType::Focus, EventFocus{true}});
            if (context.slot_id != 0xFFFFFFFFu) {
                Document& root = context.get_root_element();
                // The document gaining focus itself is no change of the focused element, so it is
                // left out.
                if (&root != this) root.on_element_focused();
            }
            break;
        case Id::Blur: handle_event({EventType::Focus, EventFocus{false}}); break;
        case Id::Dragstart: handle_event({EventType::Drag, EventDrag{x, y, DragPhase::Start}}); break;
        case Id::Dragend: handle_event({EventType::Drag, EventDrag{x, y, DragPhase::End}}); break;
        case Id::Change:
            if ((events_enabled & event_bit(EventType::Text)) && rml_element->HasAttribute("value"))
                handle_event({EventType::Text, EventText{rml_element->GetAttribute<std::string>("value", "")}});
            break;
        default: break;
        }
    } else if (event.GetPhase() == Rml::EventPhase::Capture && hears_descendant_focus) {
        // A descendant's focus change is reported as this element's own Focus event, so the
        // receiver cannot tell the two apart.
        if (event.GetId() == Id::Focus) handle_event({EventType::Focus, EventFocus{true}});
        else if (event.GetId() == Id::Blur) handle_event({EventType::Focus, EventFocus{false}});
    }

    if (opened) context.close();
    if (previous.slot_id != 0xFFFFFFFFu) {
        ContextId p = previous;
        p.open();
    }
}

// ---- Navigation containers --------------------------------------------------------------------

void Element::set_as_navigation_container(NavigationType type) {
    is_nav_container = true;
    nav_type = type;
    // Joins the nearest enclosing container's list. Document::handle_navigation_key rebuilds these
    // lists on each arrow key.
    if (Element* c = get_navigation_container()) c->nav_children.push_back(this);
}

Element* Element::get_navigation_container() {
    for (Element* e = parent; e; e = e->parent)
        if (e->is_nav_container) return e;
    return nullptr;
}

// Answers 1 if the element can take focus, 0 if it cannot but its children may, and 2 if the whole
// subtree is out.
uint8_t Element::get_focusability() {
    if (!rml_element->IsVisible(false) || !enabled) return 2;
    const Rml::ComputedValues& cv = rml_element->GetComputedValues();
    if (cv.focus() == Rml::Style::Focus::None) return 2;
    return cv.tab_index() == Rml::Style::TabIndex::Auto ? 1 : 0;
}

// Takes the first focusable element on each branch and does not look below it. Elements that
// answer 0 are passed through to their children.
void Element::collect_nav_children(Element* container) {
    for (Element* c : children) {
        const uint8_t f = c->get_focusability();
        if (f == 2) continue;
        if (f == 1) container->nav_children.push_back(c);
        else c->collect_nav_children(container);
    }
}

// Fills the container's member list from the tree below this element. Nested containers become one
// member each and collect their own lists, while plain elements are looked through.
void Element::build_nav_children(Element* container, Element* focused) {
    if (!rml_element->IsVisible(false)) return;
    for (Element* c : children) {
        // The focused element is listed even if it is hidden or disabled by now, since
        // find_nav_target needs its position as the starting point.
        if (c == focused) {
            container->nav_children.push_back(c);
            continue;
        }
        if (!c->rml_element->IsVisible(false) || !c->enabled) continue;
        // A nested container is entered provisionally; the pop below takes it back out if nothing
        // in it can be reached. It is still the last entry then, because its descendants went into
        // its own list.
        if (c->get_focusability() == 1 || c->is_nav_container) container->nav_children.push_back(c);
        if (c->is_nav_container) {
            c->nav_children.clear();
            c->build_nav_children(c, focused);
            if (c->nav_children.empty()) c->collect_nav_children(c);
            if (c->nav_children.empty()) container->nav_children.pop_back();
        } else {
            c->build_nav_children(container, focused);
        }
    }
}

namespace {

bool is_vertical(NavigationType t) { return t == NavigationType::VerticalList || t == NavigationType::VerticalGrid; }
bool is_horizontal(NavigationType t) { return t == NavigationType::HorizontalList || t == NavigationType::HorizontalGrid; }
bool is_grid(NavigationType t) { return t == NavigationType::VerticalGrid || t == NavigationType::HorizontalGrid; }
// A list and a grid with the same direction share an axis. Spatial matches nothing, not even
// itself.
bool same_axis(NavigationType a, NavigationType b) {
    return (is_vertical(a) && is_vertical(b)) || (is_horizontal(a) && is_horizontal(b));
}

struct Rect {
    float left, top, right, bottom;
};
Rect content_rect(Element* e) {
    Rml::Element* r = e->get_rml_element();
    const Rml::Vector2f o = r->GetAbsoluteOffset(Rml::BoxArea::Content);
    const Rml::Vector2f s = r->GetBox().GetSize(Rml::BoxArea::Content);
    return {o.x, o.y, o.x + s.x, o.y + s.y};
}

// Measures the smallest gap between facing edges, left to right or top to bottom, and takes the
// lowest. On a tie the earlier member stays, and without an origin there is no answer.
Element* closest_nav_member(Element* origin, const std::vector<Element*>& members) {
    if (!origin) return nullptr;
    const Rect o = content_rect(origin);
    Element* best = nullptr;
    float best_distance = FLT_MAX;
    for (Element* m : members) {
        if (!m || m == origin) continue;
        const Rect r = content_rect(m);
        const float d = std::min({std::fabs(o.right - r.left), std::fabs(o.bottom - r.top), std::fabs(o.left - r.right),
                                  std::fabs(o.top - r.bottom)});
        if (d < best_distance) {
            best_distance = d;
            best = m;
        }
    }
    return best;
}

} // namespace

// Climbs from the element through its containers until one can move in the requested direction. If
// none can, it returns the outermost element, which for a key press is the Document; null means
// that the element was not in its container's list or that the chosen row is empty.
Element* find_nav_target(const NavRequest& request, Element* element, int32_t column) {
    for (;;) {
        Element* container = element->get_navigation_container();
        if (!container) return element;
        auto& members = container->get_nav_children();
        auto it = std::find(members.begin(), members.end(), element);
        if (it == members.end()) return nullptr;
        const int32_t index = int32_t(it - members.begin());
        const int32_t j = index + request.step;
        const bool j_valid = j >= 0 && j < int32_t(members.size()) && members[j];
        const NavigationType ct = container->get_nav_type();
        // Keeps the column when moving between rows of a grid. Down from index 2 of a horizontal
        // grid row first climbs with column 2, then finds the next row in the vertical grid here.
        // If that row has only two members, min(2, 1) picks the last.
        if (column >= 0 && is_grid(ct) && element->is_navigation_container() && is_grid(element->get_nav_type()) &&
            element->get_nav_type() != ct && j_valid) {
            auto& row = members[j]->get_nav_children();
            if (row.empty()) return nullptr;
            return row[std::min<size_t>(size_t(column), row.size() - 1)];
        }
        int32_t next_column = -1;
        if (same_axis(request.list_type, ct)) {
            if (j_valid) return members[j];
            // Only a plain list wraps, because the request's type is a list type and must match
            // exactly. Otherwise the search goes on in the next container up.
            if (ct == request.list_type && container->get_nav_wrapping() && !members.empty())
                return request.step > 0 ? members.front() : members.back();
        } else if (is_grid(ct)) {
            // This grid runs across the movement, so the index in it is the column to keep one
            // level up.
            next_column = index;
        } else if (ct == NavigationType::Spatial) {
            if (Element* found = spatial_nav_search(request, element, members)) return found;
        }
        element = container;
        column = next_column;
    }
}

// Considers only candidates that lie wholly beyond the origin's edge; touching counts. The gap
// along the movement decides and the other axis merely breaks ties: going right, a candidate 10
// pixels away beats one at 20, however far up or down it lies.
Element* spatial_nav_search(const NavRequest& request, Element* origin, const std::vector<Element*>& candidates) {
    if (candidates.empty()) return nullptr;
    const Rect o = content_rect(origin);
    const bool horizontal = request.direction == NavDirection::Left || request.direction == NavDirection::Right;
    Element* best = nullptr;
    float best_primary = FLT_MAX, best_secondary = FLT_MAX;
    for (Element* c : candidates) {
        if (!c || c == origin) continue;
        const Rect r = content_rect(c);
        bool beyond = false;
        switch (request.direction) {
        case NavDirection::Up: beyond = r.bottom <= o.top; break;
        case NavDirection::Right: beyond = o.right <= r.left; break;
        case NavDirection::Down: beyond = o.bottom <= r.top; break;
        case NavDirection::Left: beyond = r.right <= o.left; break;
        }
        if (!beyond) continue;
        const float h = std::min(std::fabs(o.right - r.left), std::fabs(o.left - r.right));
        const float v = std::min(std::fabs(o.bottom - r.top), std::fabs(o.top - r.bottom));
        const float primary = horizontal ? h : v;
        const float secondary = horizontal ? v : h;
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = c;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

// Goes down from a container to an element without members. Along the same axis it enters at the
// near end, so moving down lands on the first member and moving up on the last. Across the axis it
// prefers the member marked as primary focus, then the one closest to the origin.
Element* descend_nav_target(const NavRequest& request, Element* target) {
    while (target && !target->get_nav_children().empty()) {
        auto& members = target->get_nav_children();
        if (same_axis(request.list_type, target->get_nav_type())) {
            target = request.step > 0 ? members.front() : members.back();
            continue;
        }
        Element* primary = nullptr;
        for (Element* m : members)
            if (m && m->get_primary_focus()) {
                primary = m;
                break;
            }
        target = primary ? primary : closest_nav_member(request.origin, members);
    }
    return target;
}

// ---- Tab order --------------------------------------------------------------------------------

FocusAnswer can_focus_element(Rml::Element* e) {
    // Hidden elements and those with focus none shut out everything below them, whereas a missing
    // tab index rules out the element alone.
    if (!e->IsVisible(false) || e->GetComputedValues().focus() == Rml::Style::Focus::None) return FocusAnswer::NotThisOrBelow;
    if (e->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto) return FocusAnswer::Yes;
    return FocusAnswer::NotThis;
}

// Depth first, with the element tested before its children in both directions; only the order of
// the children is reversed.
Rml::Element* search_focus_subtree(Rml::Element* e, bool forward) {
    switch (can_focus_element(e)) {
    case FocusAnswer::Yes: return e;
    case FocusAnswer::NotThisOrBelow: return nullptr;
    case FocusAnswer::NotThis: break;
    }
    const int n = e->GetNumChildren(false);
    for (int i = 0; i < n; ++i) {
        Rml::Element* c = e->GetChild(forward ? i : n - 1 - i);
        if (Rml::Element* found = search_focus_subtree(c, forward)) return found;
    }
    return nullptr;
}

// Going forward starts with the element's own subtree. After that, each level up to the document
// is searched for siblings beyond the branch just left, then the document itself is tried, and
// last the search wraps round to the whole document.
Rml::Element* find_next_tab_element(Rml::Element* current, bool forward) {
    if (forward) {
        for (int i = 0; i < current->GetNumChildren(false); ++i)
            if (Rml::Element* found = search_focus_subtree(current->GetChild(i), forward)) return found;
    }
    Rml::Element* document = current->GetOwnerDocument();
    if (!document) return nullptr;
    for (Rml::Element* child = current; child != document && child->GetParentNode(); child = child->GetParentNode()) {
        Rml::Element* p = child->GetParentNode();
        const int n = p->GetNumChildren(false);
        bool passed = false;
        for (int k = 0; k < n; ++k) {
            Rml::Element* c = p->GetChild(forward ? k : n - 1 - k);
            if (passed)
                if (Rml::Element* found = search_focus_subtree(c, forward)) return found;
            // Set after the test above, so the branch the search came from is not entered again.
            if (c == child) passed = true;
        }
        if (p == document) break;
    }
    if (current != document && can_focus_element(document) == FocusAnswer::Yes) return document;
    const int n = document->GetNumChildren(false);
    for (int k = 0; k < n; ++k)
        if (Rml::Element* found = search_focus_subtree(document->GetChild(forward ? k : n - 1 - k), forward)) return found;
    return nullptr;
}

// ---- Document ---------------------------------------------------------------------------------

namespace {
uint32_t document_counter = 0;
}

Document::Document(ResourceId rid, Rml::ElementDocument* document) : Element(rid, document) {
    // The base constructor used here marks a borrowed element. A document does own its children,
    // so the flag is cleared before any can be registered.
    shim = false;
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_as_navigation_container(NavigationType::VerticalList);
    debug_name = "Document #" + std::to_string(document_counter++);
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Update) | event_bit(EventType::Navigate));
}

Document::~Document() {
    // Done here because the base destructor returns early once shim is set again below, and would
    // leave the children undestroyed.
    if (!children.empty()) {
        ContextId context = get_current_context();
        std::vector<Element*> list = std::move(children);
        children.clear();
        for (Element* child : list) context.destroy_resource(static_cast<Style*>(child));
    }
    if (Rml::Element* p = rml_element->GetParentNode()) {
        // The returned pointer goes out of scope at the end of this block, and the RmlUi document
        // is released with it.
        Rml::ElementPtr gone = p->RemoveChild(rml_element);
    } else {
        // A document that outlives us (the shared placeholder) must not call a gone listener.
        unregister_event_listeners();
    }
    // The base destructor must not detach again.
    shim = true;
}

void Document::process_event(const Event& event) {
    // The focus is read when the queued update arrives and not at the focus event, so after
    // several changes in a row only the final one is recorded. If nothing has focus then, the last
    // focused element is kept.
    if (event.type != EventType::Update || !focus_changed) return;
    if (Element* focused = get_current_context().get_focused_element()) last_focused = focused;
    focus_changed = false;
}

void Document::on_element_focused() {
    // One pending update is enough; process_event clears the flag when it has run.
    if (focus_changed) return;
    focus_changed = true;
    queue_update();
}

void Document::set_hovered_element(Element* element) {
    if (element->get_focusability() == 1) last_hovered = element;
}

// Both members are raw pointers, so this must run before the element they point to is destroyed.
void Document::forget_element(Element* element) {
    if (last_focused == element) last_focused = nullptr;
    if (last_hovered == element) last_hovered = nullptr;
}

bool Document::handle_navigation_key(Rml::Event& event) {
    // Acts only while the key press bubbles up from an element below, and only if no listener on
    // the way has stopped it.
    if (event.GetId() != Rml::EventId::Keydown || event.GetPhase() != Rml::EventPhase::Bubble || !event.IsPropagating())
        return false;
    NavRequest request{};
    switch (event.GetParameter<int>("key_identifier", 0)) {
    case Rml::Input::KI_LEFT: request = {nullptr, -1, NavigationType::HorizontalList, NavDirection::Left}; break;
    case Rml::Input::KI_UP: request = {nullptr, -1, NavigationType::VerticalList, NavDirection::Up}; break;
    case Rml::Input::KI_RIGHT: request = {nullptr, +1, NavigationType::HorizontalList, NavDirection::Right}; break;
    case Rml::Input::KI_DOWN: request = {nullptr, +1, NavigationType::VerticalList, NavDirection::Down}; break;
    default: return false;
    }
    request.origin = get_current_context().get_focused_element();
    // Rebuilt for each key press, as visibility and enabled state may have changed since the last
    // one.
    nav_children.clear();
    build_nav_children(this, request.origin);
    if (!request.origin) return false;
    Element* target = find_nav_target(request, request.origin, -1);
    if (!target) return false;
    // The climb ended at the document, so there is nowhere to go. The key still counts as handled
    // and the focus stays put.
    if (target == this) {
        event.StopPropagation();
        return true;
    }
    Element* result = descend_nav_target(request, target);
    if (!result) return false;
    event.StopPropagation();
    result->focus();
    // Focusing reaches on_element_focused only through an element that listens for focus. For
    // others the update is queued here, so last_focused still follows.
    if (!focus_changed) {
        focus_changed = true;
        queue_update();
    }
    return true;
}

// ---- Container and colours --------------------------------------------------------------------

Container::Container(ResourceId rid, Element* parent_element, FlexDirection direction, JustifyContent justify, uint32_t events)
    : Element(rid, parent_element, events, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

Color lerp_color(Color a, Color b, float t) {
    auto channel = [t](Rml::byte x8, Rml::byte y8) -> Rml::byte {
        const float x = float(x8), y = float(y8);
        // A t of exactly 1 takes the end value directly, free of rounding. Other results are cut,
        // so halfway from 0 to 255 gives 127, and the clamp covers a t outside 0 to 1.
        const float v = t == 1.0f ? y : x + t * (y - x);
        const int i = int(std::trunc(v));
        return Rml::byte(std::clamp(i, 0, 255));
    };
    return Color(channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue), channel(a.alpha, b.alpha));
}

Color get_pulse_color(uint32_t period_ms) {
    const uint64_t ms = uint64_t(osemu::time_since_start() / 1000000);
    const uint32_t phase = uint32_t(ms % period_ms);
    // A triangle wave: with a period of 1000, phase 0 gives 1, phase 500 gives 0 and phase 750
    // gives 0.5. The colour thus starts at SecondaryL, reaches Secondary halfway and returns. The
    // period must not be zero, since the phase is a remainder by it.
    const float t = std::fabs(2.0f * float(phase) / float(period_ms) - 1.0f);
    return lerp_color(*theme::get_theme_color(theme::color::Secondary), *theme::get_theme_color(theme::color::SecondaryL), t);
}

} // namespace kravelui
