// The stack of shown contexts, the capture queries, input modes and focus moves.
#include <kravelui/core/ui_state.h>

#include <algorithm>
#include <atomic>

namespace kravelui {

namespace {

// Copies of the capture answers, written by update_capture_mirrors() and read by the queries
// ending in _now without a lock, so those readers never wait for a frame that holds the UI state
// lock.
std::atomic<bool> capturing_input_mirror{false};
std::atomic<bool> capturing_mouse_mirror{false};
std::atomic<bool> shown_mirror{false};
std::atomic<uint8_t> mouse_flag{0};

constexpr uint32_t no_context = 0xFFFFFFFFu;

// One capturing context anywhere in the stack is enough, even under others that capture nothing;
// an empty stack gives false.
bool any_captures_input(const UIState& s) {
    return std::any_of(s.shown_contexts.begin(), s.shown_contexts.end(),
                       [](const ShownContext& c) { return c.id.captures_input(); });
}
bool any_captures_mouse(const UIState& s) {
    return std::any_of(s.shown_contexts.begin(), s.shown_contexts.end(),
                       [](const ShownContext& c) { return c.id.captures_mouse(); });
}

void reopen(ContextId id) {
    if (id.slot_id != no_context) id.open();
}

} // namespace

// Under the UI state lock: the mirrors the main thread reads.
void update_capture_mirrors(const UIState* s) {
    // A null state, as passed at shutdown, stores false in all three. A change to shown_contexts
    // has to be followed by this call, or the lock-free queries go on answering for the old stack.
    capturing_input_mirror.store(s && any_captures_input(*s));
    capturing_mouse_mirror.store(s && any_captures_mouse(*s));
    shown_mirror.store(s && !s->shown_contexts.empty());
}

// Closes the context open at the time, pushes the new one on the stack, and opens the old one
// again once the lock taken here is released. The UI state lock comes before a context's lock, so
// it isn't taken here with that context still open.
void show_context(ContextId id) {
    const ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(get_ui_state_lock());
        if (UIState* s = get_ui_state()) {
            if (std::any_of(s->shown_contexts.begin(), s->shown_contexts.end(),
                            [&](const ShownContext& c) { return c.id == id; }))
                message_box("Attemped to show the same context twice");
            Rml::ElementDocument* doc = id.get_document();
            s->shown_contexts.push_back({id, doc});
            doc->PullToFront();
            doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
            if (Element* autofocus = id.get_autofocus_element()) {
                // Read after Show(), which may itself have moved the focus. A null leaf or the
                // document itself means no element got the focus back, and mouse mode leaves it
                // so; outside mouse mode the named element takes the focus regardless.
                Rml::Element* restored = doc->GetFocusLeafNode();
                // In mouse mode the document layer's own choice may give back the element focused
                // when the context was shown before (a prompt's former default button); the
                // element the context names now takes its place.
                if (!s->mouse_active || (restored && restored != doc && restored != autofocus->get_rml_element()))
                    autofocus->focus();
            }
            update_capture_mirrors(s);
            owe_ui_frame();
        }
    }
    reopen(previous);
}

// Removes the context and, only if it was the top one, moves the focus to the new top. With a menu
// under a prompt, both capturing the mouse, hiding the prompt focuses the menu; hiding the menu
// leaves the prompt's focus alone.
void hide_context(ContextId id) {
    // Read before the removal, since afterwards top_context() may name another. The id is copied
    // because the returned pointer goes into the vector changed below.
    ContextId top{};
    {
        std::lock_guard lock(get_ui_state_lock());
        if (UIState* s = get_ui_state())
            if (const ShownContext* t = s->top_context()) top = t->id;
    }
    const ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(get_ui_state_lock());
        if (UIState* s = get_ui_state()) {
            auto& stack = s->shown_contexts;
            const auto kept = std::remove_if(stack.begin(), stack.end(), [&](const ShownContext& c) { return c.id == id; });
            if (kept == stack.end()) message_box("Attemped to hide a context that isn't shown");
            stack.erase(kept, stack.end());
            id.get_document()->Hide();
            update_capture_mirrors(s);
            // With nothing left on the stack and no event queued, only this flag makes
            // ui_wants_frame() true.
            owe_ui_frame();
        }
    }
    reopen(previous);
    if (!(top == id) || top.slot_id == no_context) return;
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    const ShownContext* now_top = s ? s->top_context() : nullptr;
    if (!now_top) return;
    // The element last used there comes first; the one the context names stands in when there is
    // none or it can't take the focus now. With neither, the focus isn't moved.
    Element* e = now_top->id.get_last_focused_element();
    if (!e || e->get_focusability() != 1) e = now_top->id.get_autofocus_element();
    if (e) e->focus();
}

void hide_all_contexts() {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    if (!s) return;
    for (const ShownContext& c : s->shown_contexts)
        if (c.document) c.document->Hide();
    if (!s->shown_contexts.empty()) owe_ui_frame();
    s->shown_contexts.clear();
    update_capture_mirrors(s);
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    return s && std::any_of(s->shown_contexts.begin(), s->shown_contexts.end(),
                            [&](const ShownContext& c) { return c.id == id; });
}

bool is_context_capturing_input() {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    return s && any_captures_input(*s);
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    return s && any_captures_mouse(*s);
}

bool is_any_context_shown() {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    return s && !s->shown_contexts.empty();
}

// Each answer is as recent as the last update_capture_mirrors(); two read in a row may come from
// different updates.
bool is_context_capturing_input_now() { return capturing_input_mirror.load(); }
bool is_context_capturing_mouse_now() { return capturing_mouse_mirror.load(); }
bool is_any_context_shown_now() { return shown_mirror.load(); }

// Settles the input mode from what was seen. Navigation wins over the mouse when both were, and
// with neither the mode stays. mode_changed is true only for the call that flips mouse_active,
// which refocus_top_context() relies on right afterwards.
void update_mouse_active(UIState& s, bool mouse_seen, bool navigation_seen) {
    s.mode_changed = false;
    if (navigation_seen) {
        if (s.mouse_active) {
            s.mouse_active = false;
            s.mode_changed = true;
        }
        s.mode_known = true;
    } else if (mouse_seen) {
        if (!s.mouse_active) {
            s.mouse_active = true;
            s.mode_changed = true;
        }
        s.mode_known = true;
    }
    // Until some input has settled the mode, the flag keeps what set_mouse_active_flag() stored.
    if (s.mode_known) mouse_flag.exchange(s.mouse_active ? 1 : 0);
    const ShownContext* top = s.top_context();
    if (!top || !top->document) return;
    Rml::Element* window = top->document->GetElementById("window");
    if (!window) return;
    if (s.mouse_active) {
        if (!window->HasAttribute("mouse-active")) window->SetAttribute("mouse-active", true);
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

// Runs after update_mouse_active(), whose mode_changed it reads. Without navigation it only drops
// the focus on a fresh switch to mouse mode, and not even that while cont_active is set; with
// navigation it looks for an element to hold the focus.
void UIState::refocus_top_context(bool /*mouse_seen*/, bool navigation_seen) {
    const ShownContext* top = top_context();
    if (!top || !top->document) return;
    if (!navigation_seen && !cont_active) {
        if (mouse_active && mode_changed)
            if (Rml::Element* focused = top->document->GetFocusLeafNode()) focused->Blur();
        return;
    }
    if (!navigation_seen) return;
    ContextId id = top->id;
    Rml::ElementDocument* doc = top->document;
    id.open();
    Element* focused = id.get_focused_element();
    // A focused element that still accepts focus is kept, so navigation goes on from where it was;
    // the search below runs only for none, or for one that no longer does.
    if (!focused || focused->get_focusability() != 1) {
        Element* hovered = id.get_root_element().get_last_hovered();
        Element* named = id.get_autofocus_element();
        if (named && named->get_focusability() == 1) {
            // The element the context names (a prompt's default button) before the one under the
            // pointer, which a prompt shown under a resting pointer gives its mouseover too, and
            // before the first in tab order, which may be the button that must not be the default.
            named->focus();
        } else if (hovered && hovered->get_focusability() == 1) {
            hovered->focus();
        } else if (Rml::Element* e = find_autofocus_element(doc)) {
            e->Focus(false);
        }
    }
    id.close();
}

void activate_mouse_mode() {
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    if (!s) return;
    update_mouse_active(*s, true, false);
    s->refocus_top_context(true, false);
}

// Walks the tab order and returns the first element with the autofocus attribute, start included.
// With none, the walk comes round to the first tab element and returns that: for a, b, c it visits
// a, b, c, a and gives a. No tab element at all gives null.
Rml::Element* find_autofocus_element(Rml::Element* start) {
    Rml::Element* first = nullptr;
    for (Rml::Element* e = start; e;) {
        if (e->HasAttribute("autofocus")) return e;
        e = find_next_tab_element(e, true);
        if (!e) return nullptr;
        if (!first) first = e;
        else if (e == first) return first;
    }
    return nullptr;
}

bool get_cont_active() {
    UIState* s = get_ui_state();
    return s && s->cont_active;
}

void set_cont_active(bool active) {
    if (UIState* s = get_ui_state()) s->cont_active = active;
}

bool is_mouse_active() { return mouse_flag.load() != 0; }
void set_mouse_active_flag(bool active) { mouse_flag.exchange(active ? 1 : 0); }

} // namespace kravelui
