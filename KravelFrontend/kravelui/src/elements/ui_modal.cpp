/*
 * Builds modal dialogs that live in a context of their own, with a header, a body, a footer of
 * input prompts and, in the tabbed kind, a row of tabs. Menu actions are looked up in one table,
 * whose labels also feed the footer. A tab change starts in TabSet, reaches TabbedModal through a
 * callback, where the old tab may refuse it, and ends on a later Update that rebuilds the body.
 * Both classes hold an active index, and a refused change has to put the TabSet one back. Elements
 * are created through the current context, so construction happens while the new context is open.
 */
#include <kravelui/elements/ui_modal.h>

#include <kravelui/elements/ui_button.h>

#include <kravelui/core/menu_keys.h>
#include <kravelui/core/ui_state.h>

#include <kravelinput/players.h>
#include <kravelinput/profiles.h>

namespace kravelui {

using theme::color;

ModalOverlay::ModalOverlay(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Block);
    set_position(Position::Absolute);
    set_inset(0.0f, Unit::Dp);
    set_background_color(color::BGOverlay);
}

// Keeps the new context open around the construction, because the constructor fetches it with
// get_current_context() to create the children. The modal starts with Display::None and its
// context is not shown here; that is left to open().
Modal* Modal::create_modal(ModalType type) {
    ContextId context = create_context();
    context.open();
    Modal* modal = context.create_element<Modal>(&context.get_root_element(), context, type);
    context.close();
    return modal;
}

Modal::Modal(ResourceId id, Document* parent, ContextId context_, ModalType type)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false), context(context_), modal_type(type) {
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0.0f, Unit::Dp);

    ContextId c = get_current_context();
    overlay = c.create_element<ModalOverlay>(this);

    // A full-size flex box inside the overlay, there to centre the window and keep 64 dp free
    // around it. The footer is a sibling of this box, attached to the overlay, so it lies outside
    // the window and its column layout.
    Element* centring = c.create_element(overlay, 0, "div", false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f, Unit::Dp);
    centring->set_padding(64.0f, Unit::Dp);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    window = c.create_element(centring, 0, "div", false);
    window->set_display(Display::Flex);
    window->set_position(Position::Relative);
    window->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    window->set_flex_direction(FlexDirection::Column);
    window->set_width(100.0f, Unit::Percent);
    window->set_max_width(1920.0f, Unit::Dp);
    window->set_height(100.0f, Unit::Percent);
    window->set_margin_auto();
    window->set_border_width(theme::border_width, Unit::Dp);
    window->set_border_radius(theme::border_radius_lg, Unit::Dp);
    window->set_border_color(color::Border);
    window->set_background_color(color::ModalOverlay);
    window->set_as_navigation_container(NavigationType::VerticalList);
    window->set_nav_wrapping(true);

    header = c.create_element<ConfigHeaderFooter>(window, true);
    header->set_padding_top(0.0f, Unit::Dp);
    header->set_padding_bottom(0.0f, Unit::Dp);
    header->set_padding_left(8.0f, Unit::Dp);
    header->set_padding_right(8.0f, Unit::Dp);
    header->set_border_top_left_radius(theme::border_radius_lg, Unit::Dp);
    header->set_border_top_right_radius(theme::border_radius_lg, Unit::Dp);

    body = c.create_element(window, 0, "div", false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex_grow(1.0f);
    body->set_flex_shrink(1.0f);
    body->set_flex_basis_auto();
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100.0f, Unit::Percent);

    // This also creates the footer through refresh_prompts(), so overlay has to exist by now.
    add_menu_action(MenuAction::Toggle, [this] { close(); }, "Close");

    // The listener is a member of this modal and Rml keeps a plain pointer to it, so the
    // destructor has to remove it again. Both fields are filled in before it is registered, as
    // ProcessEvent() reads them.
    document_keys.modal = this;
    document_keys.document = parent->get_rml_element();
    if (document_keys.document != nullptr) document_keys.document->AddEventListener(Rml::EventId::Keydown, &document_keys);
}

Modal::~Modal() {
    if (document_keys.document != nullptr) document_keys.document->RemoveEventListener(Rml::EventId::Keydown, &document_keys);
}

// Covers key presses whose target is the document itself, as opposed to an element inside it. The
// phase and target tests drop keys that merely bubble up from a child, which would otherwise close
// the modal from here too. Toggle is the one action forwarded, and it goes through handle_event()
// like other menu actions.
void Modal::DocumentKeys::ProcessEvent(Rml::Event& event) {
    if (!modal->is_open || event.GetPhase() != Rml::EventPhase::Target || event.GetTargetElement() != document) return;
    // A missing parameter reads as 0, and the mask keeps the low byte.
    const uint8_t key = uint8_t(event.GetParameter<int>("key_identifier", 0) & 0xFF);
    if (menu_action_from_key(key) == MenuAction::Toggle) modal->handle_event({EventType::MenuAction, EventMenuAction{MenuAction::Toggle}});
}

// Adding an action that is already present replaces its callback and label. An empty label hides
// the prompt while the action keeps working. The callback must be callable, because
// process_event() runs it without a test.
void Modal::add_menu_action(MenuAction action, std::function<void()> callback, std::string label) {
    menu_actions[action] = MenuActionEntry{std::move(callback), std::move(label)};
    refresh_prompts();
}

void Modal::remove_menu_action(MenuAction action) {
    menu_actions.erase(action);
    refresh_prompts();
}

void Modal::set_on_close(std::function<void()> callback) { on_close = std::move(callback); }

// Finds the device and profile whose bindings the footer should show. In single-player mode
// get_cont_active() decides between controller and keyboard; otherwise player 0's assigned device
// counts. Without such a device the result is device 2 with profile -1, which refresh_prompts()
// treats as nothing to show.
void Modal::current_prompt_source(int32_t& device, int32_t& profile) const {
    if (kravelinput::is_single_player_mode()) {
        if (get_cont_active()) {
            device = int32_t(kravelinput::InputDevice::Controller);
            profile = kravelinput::get_sp_controller_profile();
        } else {
            device = int32_t(kravelinput::InputDevice::Keyboard);
            profile = kravelinput::get_sp_keyboard_profile();
        }
        return;
    }
    const kravelinput::InputDevice d = kravelinput::get_player_device(0, false);
    if (d == kravelinput::InputDevice::None) {
        device = 2;
        profile = -1;
        return;
    }
    device = int32_t(d);
    profile = kravelinput::get_player_input_profile(0, d);
}

// Rebuilds the prompts from the action table. The footer element is made on the first call and
// merely emptied on later ones, so its layout is set once.
void Modal::refresh_prompts() {
    ContextId c = get_current_context();
    if (footer != nullptr) {
        footer->clear_children();
    } else {
        footer = c.create_element(overlay, 0, "div", false);
        footer->set_position(Position::Absolute);
        footer->set_bottom(0.0f, Unit::Dp);
        footer->set_margin_left_auto();
        footer->set_margin_right_auto();
        footer->set_padding_left(64.0f, Unit::Dp);
        footer->set_padding_right(64.0f, Unit::Dp);
        footer->set_width(100.0f, Unit::Percent);
        footer->set_max_width(2048.0f, Unit::Dp);
        footer->set_height(64.0f, Unit::Dp);
        footer->set_display(Display::Flex);
        footer->set_justify_content(JustifyContent::FlexStart);
        footer->set_align_items(AlignItems::Center);
        footer->set_gap(32.0f, Unit::Dp);
    }
    // Stored in the members, not in locals, so that process_event() can compare them with the live
    // source and rebuild when they differ.
    current_prompt_source(prompt_device, prompt_profile);
    // The old prompts are already cleared at this point, so the footer stays empty.
    if (prompt_device == 2) return;

    // This list fixes the order of the prompts, whatever order the actions were added in. An
    // action that is not in it can still run but gets no prompt.
    for (MenuAction action : {MenuAction::Accept, MenuAction::Back, MenuAction::Toggle, MenuAction::TabLeft,
                              MenuAction::TabRight, MenuAction::Apply}) {
        const auto entry = menu_actions.find(action);
        if (entry == menu_actions.end() || entry->second.label.empty()) continue;
        const uint32_t input = get_menu_action_game_input(action);
        if (input == 24) continue;
        std::vector<kravelinput::InputField> bindings;
        // Collects up to two bindings per action. Empty slots are passed over, and so are three
        // keyboard ids; the same numbers from another input type are kept.
        for (uint32_t slot = 0; slot < 2; ++slot) {
            const kravelinput::InputField f =
                kravelinput::get_input_binding(prompt_profile, kravelinput::GameInput(input), slot);
            if (f.input_type == kravelinput::InputType::None) continue;
            if (f.input_type == kravelinput::InputType::Keyboard &&
                (f.input_id == 106 || f.input_id == 107 || f.input_id == 108))
                continue;
            bindings.push_back(f);
        }
        // Tested before the span is created, so an unbound action leaves no lone label behind.
        // With two bindings left, the close action shows "Close:" followed by two glyphs.
        if (bindings.empty()) continue;
        Element* span = c.create_element(footer, 0, "span", false);
        span->set_display(Display::Flex);
        span->set_flex_direction(FlexDirection::Row);
        span->set_align_items(AlignItems::Center);
        span->set_gap(4.0f, Unit::Dp);
        span->set_color(color::TextA80);
        c.create_element<Label>(span, entry->second.label + ":", theme::Typography(5));
        for (const kravelinput::InputField& f : bindings) {
            Label* glyph = c.create_element<Label>(span, f.to_string(), theme::Typography(5));
            // These setters run after the Label constructor has applied its typography, so that
            // the glyph's own font values take effect.
            glyph->set_font_family("promptfont");
            glyph->set_font_size(theme::key_cap_size, Unit::Dp);
            glyph->set_line_height(theme::key_cap_size, Unit::Dp);
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

void Modal::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        // An action without an entry is ignored. The lookup is by action alone, so the label and
        // the footer play no part in it.
        const auto entry = menu_actions.find(std::get<EventMenuAction>(event.variant).action);
        if (entry != menu_actions.end()) entry->second.callback();
        return;
    }
    if (event.type != EventType::Update) return;
    // While closed, the source is not compared. A device changed in that time is picked up by the
    // first Update after opening, because prompt_device and prompt_profile still hold the old
    // pair.
    if (is_open) {
        int32_t device = 2, profile = -1;
        current_prompt_source(device, profile);
        if (device != prompt_device || profile != prompt_profile) refresh_prompts();
    }
    // Queued whether the modal is open or not, which keeps the checks going. TabbedModal depends
    // on these updates too, as it builds its pages in them.
    queue_update();
}

// The context is shown before the modal's own display is switched on, and only if it is hidden, so
// calling this on an open modal changes nothing.
void Modal::open() {
    if (!is_context_shown(context)) show_context(context);
    is_open = true;
    set_display(Display::Block);
}

// Hides the modal without asking anyone; the tabbed close() does its asking first. on_close comes
// last, when is_open is already false, and it runs even if the context was not shown.
void Modal::close_modal() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    is_open = false;
    if (on_close) on_close();
}

bool Modal::close() {
    close_modal();
    return true;
}

// ---- Tabs ------------------------------------------------------------------------------------

Tab::Tab(ResourceId id, Element* parent, int index_, std::string_view text, std::function<void(int)> on_click_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      index(index_), on_click(std::move(on_click_)) {
    set_tab_enabled(true);
    enable_focus();
    set_display(Display::Block);
    set_position(Position::Relative);
    set_margin(0.0f, Unit::Dp);
    set_padding_top(20.0f, Unit::Dp);
    set_padding_bottom(20.0f, Unit::Dp);
    set_padding_left(24.0f, Unit::Dp);
    set_padding_right(24.0f, Unit::Dp);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(color::TextInactive);
    set_background_color(color::Transparent);
    set_opacity(1.0f);
    hover_style.set_color(color::WhiteA80);
    checked_style.set_color(color::White);
    focus_style.set_color(color::WhiteA80);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(color::TextDim);
    disabled_style.set_opacity(0.5f);

    ContextId c = get_current_context();
    label = c.create_element<Label>(this, text, theme::Typography(2));
    indicator = c.create_element(this, 0, "div", false);
    indicator->set_display(Display::Block);
    // Absolute with left and right at 0, the line spans the tab's full width and takes no room
    // from the label.
    indicator->set_position(Position::Absolute);
    indicator->set_height(2.0f, Unit::Dp);
    indicator->set_bottom(2.0f, Unit::Dp);
    indicator->set_left(0.0f, Unit::Dp);
    indicator->set_right(0.0f, Unit::Dp);
    indicator->set_background_color(color::Transparent);

    // Binds each style to a state name. The same names are used with set_style_enabled() and
    // is_style_enabled(), so they have to match exactly.
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

Tab::~Tab() = default;

// Updates this tab alone and tells nobody. TabSet::set_active_tab() calls it on each of its tabs,
// which is what leaves a single one selected.
void Tab::set_selected(bool s) {
    selected = s;
    set_as_primary_focus(s);
    set_style_enabled("checked", s);
    indicator->set_background_color(s ? color::BorderSolid : color::Transparent);
}

// A disabled tab disappears from the row instead of being dimmed in place, and gives up primary
// focus. The selected flag is left alone; moving the selection elsewhere is the job of
// TabSet::set_tab_enabled().
void Tab::set_tab_enabled(bool e) {
    tab_enabled = e;
    set_enabled(e);
    set_focusable(e);
    if (e) {
        set_display(Display::Block);
    } else {
        set_display(Display::None);
        set_as_primary_focus(false);
    }
}

void Tab::process_event(const Event& event) {
    // The callback leads to TabSet::set_active_tab(), so selected may already have changed when
    // the switch below runs.
    if (ButtonStates::handle(*this, event) && on_click) on_click(index);
    switch (event.type) {
    case EventType::Focus:
        // Gaining focus starts the pulse. Each Update then queues the next while the focus style
        // is on, so the loop ends by itself once focus is gone.
        if (std::get<EventFocus>(event.variant).active) queue_update();
        break;
    case EventType::Enable:
        indicator->set_background_color(is_enabled() && selected ? color::BorderSolid : color::Transparent);
        break;
    case EventType::Update:
        if (!is_style_enabled("focus")) break;
        {
            const Color c = get_pulse_color(750);
            focus_style.set_color(c);
            if (selected) indicator->set_background_color(c);
            else indicator->set_background_color(color::Transparent);
            // focus_style was changed after it had been added, so the styles are applied again for
            // the new colour to show.
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0.0f, Unit::Dp);
    set_as_navigation_container(NavigationType::HorizontalList);
}

TabSet::~TabSet() = default;

int TabSet::add_tab(std::string_view text) {
    // The position doubles as the tab's identity in its callback, so tabs has to keep the order in
    // which they were added.
    const int index = int(tabs.size());
    Tab* tab = get_current_context().create_element<Tab>(this, index, text, [this](int clicked) {
        set_active_tab(clicked, true);
    });
    tabs.push_back(tab);
    // The first tab added becomes active at once and without a callback. TabbedModal::open() makes
    // up for this by calling switch_to_tab() itself.
    if (active_tab < 0) {
        active_tab = 0;
        tab->set_selected(true);
    } else {
        tab->set_selected(false);
    }
    return int(tabs.size()) - 1;
}

// An index past the end or equal to the current one does nothing, not even a callback. -1 is
// accepted and clears the selection, since no tab matches it.
void TabSet::set_active_tab(int index, bool notify) {
    if (index >= int(tabs.size()) || index == active_tab) return;
    // Stored before the callback runs, because the callback may call this method again to undo the
    // change. It does so with notify false, which keeps it from starting another round.
    active_tab = index;
    for (size_t i = 0; i < tabs.size(); ++i) tabs[i]->set_selected(int(i) == index);
    if (notify && on_tab_changed) on_tab_changed(active_tab);
}

void TabSet::focus_active_tab() {
    if (active_tab >= 0 && active_tab < int(tabs.size())) tabs[size_t(active_tab)]->focus();
}

// Walks from start in strides of step, wrapping at both ends, and returns the first enabled tab.
// With four tabs, tab 0 disabled, start 3 and step 1, it reaches 4, wraps to 0, skips it and
// returns 1. Coming back round to start returns start if it is enabled, otherwise -1.
int TabSet::find_enabled_tab(int start, int step) const {
    const int count = int(tabs.size());
    if (count == 0) return -1;
    int i = start;
    // The count bounds the walk when start is -1: a wrapped index cannot equal it, so the test for
    // a full circle would not end the loop.
    for (int visited = 0; visited < count; ++visited) {
        i += step;
        while (i < 0) i += count;
        while (i >= count) i -= count;
        if (i == start) return (start >= 0 && start < count && tabs[size_t(start)]->is_tab_enabled()) ? start : -1;
        if (tabs[size_t(i)]->is_tab_enabled()) return i;
    }
    return -1;
}

// Disabling the active tab hands the selection to the next enabled one on the right, wrapping
// round: with three tabs and index 2, it tries 0, then 1. If none is left the selection becomes
// -1. Both outcomes notify, whereas disabling another tab moves nothing.
void TabSet::set_tab_enabled(int index, bool enabled) {
    if (index < 0 || index >= int(tabs.size())) return;
    tabs[size_t(index)]->set_tab_enabled(enabled);
    if (enabled || index != active_tab) return;
    const int count = int(tabs.size());
    for (int k = 1; k < count; ++k) {
        const int i = (index + k) % count;
        if (tabs[size_t(i)]->is_tab_enabled()) {
            set_active_tab(i, true);
            return;
        }
    }
    set_active_tab(-1, true);
}

void TabSet::set_on_tab_changed(std::function<void(int)> callback) { on_tab_changed = std::move(callback); }

// ---- Tabbed modal ----------------------------------------------------------------------------

TabbedModal* TabbedModal::create_modal(ModalType type) {
    ContextId context = create_context();
    context.open();
    TabbedModal* modal = context.create_element<TabbedModal>(&context.get_root_element(), context, type);
    context.close();
    return modal;
}

TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context_, ModalType type)
    : Modal(id, parent, context_, type) {
    // The base constructor has already entered Toggle, so these actions add to it. tab_set does
    // not exist until the first tab is added, hence the tests here and in navigate_tabs().
    add_menu_action(MenuAction::Back, [this] {
        if (tab_set) tab_set->focus_active_tab();
    }, "Back");
    add_menu_action(MenuAction::TabLeft, [this] { navigate_tabs(-1); }, "Previous Tab");
    add_menu_action(MenuAction::TabRight, [this] { navigate_tabs(1); }, "Next Tab");
}

TabbedModal::~TabbedModal() = default;

// can_close and on_closed may be empty: the tab then raises no objection and gets no notice.
// build_page is called without a test, so each tab has to supply one.
void TabbedModal::add_tab(const std::string& name, const std::string& id,
                          std::function<void(ContextId, Element*)> build_page,
                          std::function<bool(TabCloseContext)> can_close,
                          std::function<void(TabCloseContext)> on_closed) {
    TabContext tab;
    tab.name = name;
    tab.id = id;
    tab.build_page = std::move(build_page);
    tab.can_close = std::move(can_close);
    tab.on_closed = std::move(on_closed);
    add_tab(std::move(tab));
}

// tabs and tab_set must grow together, because indexes pass between them unconverted. Adding to
// one alone would make a click open the wrong page.
void TabbedModal::add_tab(TabContext tab) {
    tabs.push_back(std::move(tab));
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    // The tab row is created with the first tab, so a modal without tabs keeps its plain header
    // and its left padding.
    if (tab_set == nullptr) {
        header->set_padding_left(0.0f, Unit::Dp);
        tab_set = get_current_context().create_element<TabSet>(header->left);
        tab_set->set_on_tab_changed([this](int index) { switch_to_tab(index); });
    }
    tab_set->add_tab(tab.name);
}

// Returns the first match, so of two tabs with the same id the later one cannot be reached by
// name. An unknown id gives -1, which the callers ignore.
int TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == id) return int(i);
    }
    return -1;
}

void TabbedModal::select_tab(const std::string& id) {
    const int index = find_tab(id);
    if (index >= 0 && tab_set) tab_set->set_active_tab(index, true);
}

void TabbedModal::set_active_tab_index(int index) {
    if (tab_set) tab_set->set_active_tab(index, true);
}

void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    const int index = find_tab(id);
    if (index >= 0 && tab_set) tab_set->set_tab_enabled(index, enabled);
}

// Runs after TabSet has already moved its selection to new_index. Going from 0 to 2, a refusal by
// tab 0 sets TabSet back to 0 without notifying, and active_tab_index stays 0, so the two agree
// again. If tab 0 agrees, it gets on_closed before the index changes. The page itself is not built
// here.
void TabbedModal::switch_to_tab(int new_index) {
    if (active_tab_index >= 0 && active_tab_index < int(tabs.size())) {
        TabContext& old = tabs[size_t(active_tab_index)];
        if (old.can_close && !old.can_close(TabCloseContext::SwitchTab)) {
            if (tab_set) tab_set->set_active_tab(active_tab_index, false);
            return;
        }
        if (old.on_closed) old.on_closed(TabCloseContext::SwitchTab);
    }
    active_tab_index = new_index;
}

void TabbedModal::navigate_tabs(int step) {
    if (tabs.empty() || tab_set == nullptr) return;
    const int target = tab_set->find_enabled_tab(tab_set->get_active_tab(), step);
    tab_set->set_active_tab(target, true);
    // The switch has already run inside the call above. After a refusal active_tab_index still
    // holds the old tab, so focus is left where it was.
    if (active_tab_index == target) tab_set->focus_active_tab();
}

void TabbedModal::open() {
    Modal::open();
    if (tab_set) {
        tab_set->focus_active_tab();
        // Selecting the first tab raised no callback, so its index is taken over here; the next
        // Update can then build its page.
        switch_to_tab(tab_set->get_active_tab());
    }
}

// A refusal by the active tab keeps the modal open and skips on_closed. Otherwise the tab's
// on_closed runs while the modal is still up, and the modal's own on_close follows once it is
// hidden.
bool TabbedModal::close() {
    if (active_tab_index >= 0 && active_tab_index < int(tabs.size())) {
        TabContext& tab = tabs[size_t(active_tab_index)];
        if (tab.can_close && !tab.can_close(TabCloseContext::CloseModal)) return false;
        if (tab.on_closed) tab.on_closed(TabCloseContext::CloseModal);
    }
    close_modal();
    return true;
}

void TabbedModal::process_event(const Event& event) {
    // Compares the page in the body with the one wanted, so several switches between two updates
    // build just the last: going from 0 to 1 to 2 builds 2 alone. An index of -1 leaves the body
    // empty.
    if (event.type == EventType::Update && built_tab_index != active_tab_index) {
        body->clear_children();
        if (active_tab_index >= 0 && active_tab_index < int(tabs.size()))
            tabs[size_t(active_tab_index)].build_page(context, body);
        built_tab_index = active_tab_index;
    }
    // Also needed after a rebuild, as the base class handles menu actions and queues the next
    // Update.
    Modal::process_event(event);
}

} // namespace kravelui
