// The mod list's pieces: the picture of one mod (thumbnail, name, short description), the
// focusable and draggable entry holding it, and the animated gap between entries.
#pragma once

#include <kravelui/elements/ui_label.h>

#include <kravel/mods/registry.h>

#include <functional>

namespace kravelui {

// Display only: it keeps no mod index and no callbacks, so the same picture serves inside a
// ModEntryButton and as ModMenu's drag_view.
class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    ~ModEntryView() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

    void set_mod_details(const kravel::mods::ModDetails& details);
    void set_mod_thumbnail(const std::string& source);
    void set_mod_enabled(bool enabled);
    void set_selected(bool selected);
    void set_focus(bool focus);

    Image* get_thumbnail_image() const { return thumbnail_image; }
    Label* get_name_label() const { return name_label; }
    Label* get_description_label() const { return description_label; }

private:
    Image* thumbnail_image = nullptr;
    Element* body_container = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style{ResourceId{}};
    Style hover_style{ResourceId{}};
    Style checked_hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
};

// Adds to the picture what the list needs to act on a mod: its index and the two callbacks, which
// take that index as their first argument.
class ModEntryButton : public Element {
public:
    ModEntryButton(ResourceId id, Element* parent, uint32_t mod_index);
    ~ModEntryButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

    void set_selected_callback(std::function<void(uint32_t)> callback);
    void set_drag_callback(std::function<void(uint32_t, EventDrag)> callback);
    // This setter and the two below dereference view without a check, so they may be called only
    // once the entry has its view.
    void set_mod_details(const kravel::mods::ModDetails& details) { view->set_mod_details(details); }
    void set_mod_thumbnail(const std::string& source) { view->set_mod_thumbnail(source); }
    void set_mod_enabled(bool enabled) { view->set_mod_enabled(enabled); }
    void set_selected(bool selected);
    void set_focus(bool focus);

    uint32_t get_mod_index() const { return mod_index; }
    ModEntryView* get_view() const { return view; }

private:
    // Has no default, unlike the other members, so the constructor must set it; the public
    // interface can only read it.
    uint32_t mod_index;
    ModEntryView* view = nullptr;
    std::function<void(uint32_t)> selected_callback;
    std::function<void(uint32_t, EventDrag)> drag_callback;
};

class ModEntrySpacer : public Element {
public:
    ModEntrySpacer(ResourceId id, Element* parent);
    ~ModEntrySpacer() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

    // At the speed below, an animated change from 0 to 100 dp takes a tenth of a second, and one
    // of 20 dp takes 20 ms.
    void set_target_height(float height, bool animate);
    void set_highlighted(bool highlighted);

    float get_height() const { return height; }
    float get_target_height() const { return target_height; }
    bool is_highlighted() const { return highlighted; }

    // Height change per second while animating, in dp.
    static constexpr float speed = 1000.0f;

private:
    void settle();

    // The height shown now, as opposed to target_height, where it is heading; the two differ only
    // while a change is under way.
    float height = 0.0f;
    float target_height = 0.0f;
    bool highlighted = false;
    // The speed is given per second, so a step has to be worked out from the time since the
    // previous update.
    uint64_t last_update_time = 0;
};

} // namespace kravelui
